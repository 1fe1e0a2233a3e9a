// Shared by the graphics tests: the test environment (virtual clock,
// capture display whose frames a test may record, mode 0x13, pages), and
// writers of small picture, font and palette files in the work directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "tests/support/datafiles.h"

namespace GraphicsTest {

using Bytes = std::vector<uint8_t>;
using Dac = std::array<uint8_t, Vga::DacBytes>;

// The DAC of every retrace served while recording is on.
inline bool recording = false;
inline std::vector<Dac> recordedDacs;

inline void RecordFrame(uint64_t, const uint8_t*, const uint8_t* dac) {
  if (recording) {
    Dac copy;
    std::copy(dac, dac + Vga::DacBytes, copy.begin());
    recordedDacs.push_back(copy);
  }
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Capture);
    Display::SetFrameSink(RecordFrame);
    Graphics::SetGraphicsMode();
    Graphics::AllocatePages();
  }
};

inline ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

inline Dac ReadWholeDac() {
  Dac dac;
  std::copy(Vga::DacData(), Vga::DacData() + Vga::DacBytes, dac.begin());
  return dac;
}

inline void WriteWholeDac(const Dac& dac) {
  for (int i = 0; i < Vga::DacEntries; ++i) {
    Vga::WriteDac(static_cast<uint8_t>(i), dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]);
  }
}

// A palette that uses every level 0..63 in every component.
inline Dac VariedDac() {
  Dac dac;
  for (int i = 0; i < Vga::DacBytes; ++i) {
    dac[i] = static_cast<uint8_t>((i * 7 + i / 3) % 64);
  }
  return dac;
}

using TestData::GlyphRecord;
using TestData::SolidGlyph;

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  TestData::WriteBytes(name, bytes);
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutInt16(Bytes& bytes, size_t at, int16_t value) {
  const auto word = static_cast<uint16_t>(value);
  bytes[at] = static_cast<uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

// A PCX file: a 128-byte header with the given window, the codes as they
// stand, the marker 12 and a 768-byte palette (8-bit values).
inline Bytes PcxFile(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax, const Bytes& codes,
                     const Bytes& palette = Bytes(768, 0)) {
  Bytes file(128 + codes.size() + 1 + 768, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  PutInt16(file, 4, xMin);
  PutInt16(file, 6, yMin);
  PutInt16(file, 8, xMax);
  PutInt16(file, 10, yMax);
  file[65] = 1;
  const int width = xMax - xMin + 1;
  PutInt16(file, 66, static_cast<int16_t>(width + (width & 1)));
  std::copy(codes.begin(), codes.end(), file.begin() + 128);
  file[128 + codes.size()] = 12;
  std::copy_n(palette.begin(), std::min<size_t>(palette.size(), 768), file.end() - 768);
  return file;
}

// Codes for count pixels of one value, in runs of at most 63.
inline void AppendRun(Bytes& codes, int count, uint8_t value) {
  while (count > 0) {
    const int run = count < 63 ? count : 63;
    codes.push_back(static_cast<uint8_t>(0xC0 | run));
    codes.push_back(value);
    count -= run;
  }
}

// A font file: a 20-byte header of any content, then the records.
inline Bytes FontFile(const std::vector<GlyphRecord>& records) {
  Bytes file = TestData::MakeFont(records);
  std::fill_n(file.begin(), 20, uint8_t{0xEE});
  return file;
}

// Every page cleared to 0; a test fixture's usual start.
inline void ClearPages() {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

}  // namespace GraphicsTest
