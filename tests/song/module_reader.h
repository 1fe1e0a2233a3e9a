// A small reader of Scream Tracker 3 module files for the song tests: the
// header counts, the order list, the instrument records and the unpacked
// pattern events, read straight from the bytes (little-endian, spelled
// out), independent of the writer under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/songmaker/songmaker.h"

namespace SongTest {

struct SampleInfo {
  std::string name;
  uint8_t type;
  uint8_t flags;
  size_t offset;
  uint32_t length;
  uint32_t loopStart;
  uint32_t loopEnd;
  uint32_t rate;
};

struct Event {
  int row;
  int channel;
  uint8_t note;  // 255 none, 254 cut
  uint8_t instrument;
  uint8_t command = 0;  // effect letter, A = 1; 0 none
  uint8_t info = 0;
};

struct Module {
  std::vector<uint8_t> bytes;
  int orderCount = 0;
  int instrumentCount = 0;
  int patternCount = 0;
  int channelCount = 0;
  uint8_t speed = 0;
  uint8_t tempo = 0;
  uint16_t sampleFormat = 0;
  std::vector<uint8_t> orders;
  std::vector<SampleInfo> samples;
  std::vector<size_t> patternOffsets;
};

inline uint16_t Read16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Read16(b, at)) | (static_cast<uint32_t>(Read16(b, at + 2)) << 16);
}

inline Module ReadModule(std::vector<uint8_t> bytes) {
  Module m;
  m.bytes = std::move(bytes);
  const auto& b = m.bytes;
  m.orderCount = Read16(b, 32);
  m.instrumentCount = Read16(b, 34);
  m.patternCount = Read16(b, 36);
  m.sampleFormat = Read16(b, 42);
  m.speed = b.at(49);
  m.tempo = b.at(50);
  for (int ch = 0; ch < 32; ++ch) {
    if (b.at(64 + ch) < 16) m.channelCount = ch + 1;
  }
  size_t at = 96;
  for (int i = 0; i < m.orderCount; ++i) m.orders.push_back(b.at(at++));
  std::vector<size_t> instrumentOffsets;
  for (int i = 0; i < m.instrumentCount; ++i, at += 2)
    instrumentOffsets.push_back(size_t{Read16(b, at)} * 16);
  for (int i = 0; i < m.patternCount; ++i, at += 2)
    m.patternOffsets.push_back(size_t{Read16(b, at)} * 16);
  for (size_t r : instrumentOffsets) {
    SampleInfo s;
    s.type = b.at(r);
    s.offset = ((size_t{b.at(r + 13)} << 16) | Read16(b, r + 14)) * 16;
    s.length = Read32(b, r + 16);
    s.loopStart = Read32(b, r + 20);
    s.loopEnd = Read32(b, r + 24);
    s.flags = b.at(r + 31);
    s.rate = Read32(b, r + 32);
    for (size_t i = r + 48; i < r + 76 && b.at(i) != 0; ++i)
      s.name.push_back(static_cast<char>(b.at(i)));
    m.samples.push_back(s);
  }
  return m;
}

// The events of one pattern; rows is set to the number of row ends read.
inline std::vector<Event> UnpackPattern(const Module& m, int pattern, int* rows) {
  const auto& b = m.bytes;
  std::vector<Event> events;
  size_t at = m.patternOffsets.at(pattern);
  const size_t end = at + Read16(b, at);
  at += 2;
  int row = 0;
  while (row < 64 && at < end) {
    uint8_t what = b.at(at++);
    if (what == 0) {
      ++row;
      continue;
    }
    Event e{row, what & 31, 255, 0, 0, 0};
    if (what & 0x20) {
      e.note = b.at(at);
      e.instrument = b.at(at + 1);
      at += 2;
    }
    if (what & 0x40) ++at;
    if (what & 0x80) {
      e.command = b.at(at);
      e.info = b.at(at + 1);
      at += 2;
    }
    events.push_back(e);
  }
  *rows = row;
  return events;
}

// The song as MakeSong makes it, made once per test program.
inline const Module& Song() {
  static const Module module = ReadModule(SongMaker::MakeSong());
  return module;
}

// The 1-based instrument number of the sample with this name, 0 if none.
inline uint8_t InstrumentNamed(const Module& m, const std::string& name) {
  for (size_t i = 0; i < m.samples.size(); ++i) {
    if (m.samples[i].name == name) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

}  // namespace SongTest
