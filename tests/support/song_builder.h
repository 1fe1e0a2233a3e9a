// Small tracker modules written byte by byte for the kit's tests and
// benchmark: a 4-channel M.K. module of 64-row patterns at a fixed speed
// and tempo, a note on every row, and headers with chosen signatures.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSong {

struct SongShape {
  int orders = 4;   // order i plays pattern i
  int restart = 0;  // byte 951
  int speed = 3;    // ticks per row
  int tempo = 125;  // BPM: a tick lasts 2.5 / tempo seconds (125 as
                    // the format starts, so row 0 is no longer)
};

// Frames of one row at a rate: speed * rate * 2.5 / tempo.
inline double RowFrames(const SongShape& shape, int rate) {
  return shape.speed * rate * 2.5 / shape.tempo;
}

inline void PutBigEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// A playable M.K. module: sample 1 a looped square wave, a note on
// channel 0 at every row, speed and tempo set on row 0 of pattern 0.
inline std::vector<uint8_t> BuildMod(const SongShape& shape) {
  constexpr size_t HeaderSize = 1084;
  constexpr size_t PatternSize = 64 * 4 * 4;
  constexpr size_t SampleBytes = 64;
  std::vector<uint8_t> bytes(HeaderSize + shape.orders * PatternSize + SampleBytes, 0);
  std::memcpy(bytes.data(), "kit test song", 13);
  // Sample 1: name, length in words, finetune, volume, loop start, loop length.
  const size_t sample = 20;
  std::memcpy(&bytes[sample], "square", 6);
  PutBigEndian16(bytes, sample + 22, SampleBytes / 2);
  bytes[sample + 25] = 64;
  PutBigEndian16(bytes, sample + 26, 0);
  PutBigEndian16(bytes, sample + 28, SampleBytes / 2);
  for (int i = 1; i < 31; ++i) PutBigEndian16(bytes, 20 + i * 30 + 28, 1);
  bytes[950] = static_cast<uint8_t>(shape.orders);
  bytes[951] = static_cast<uint8_t>(shape.restart);
  for (int i = 0; i < shape.orders; ++i) bytes[952 + i] = static_cast<uint8_t>(i);
  std::memcpy(&bytes[1080], "M.K.", 4);
  for (int pattern = 0; pattern < shape.orders; ++pattern) {
    for (int row = 0; row < 64; ++row) {
      uint8_t* cell = &bytes[HeaderSize + pattern * PatternSize + row * 16];
      const uint16_t period = row % 2 == 0 ? 428 : 214;  // C-2, C-3
      cell[0] = static_cast<uint8_t>(period >> 8);       // sample 1: high nibble 0
      cell[1] = static_cast<uint8_t>(period);
      cell[2] = 0x10;  // sample 1, no effect
      if (pattern == 0 && row == 0) {
        cell[4 + 2] = 0x0F;  // channel 1: speed
        cell[4 + 3] = static_cast<uint8_t>(shape.speed);
        cell[8 + 2] = 0x0F;  // channel 2: tempo
        cell[8 + 3] = static_cast<uint8_t>(shape.tempo);
      }
    }
  }
  uint8_t* wave = &bytes[HeaderSize + shape.orders * PatternSize];
  for (size_t i = 0; i < SampleBytes; ++i) wave[i] = i < SampleBytes / 2 ? 0x50 : 0xB0;
  return bytes;
}

// 1084 zero bytes with text at offset.
inline std::vector<uint8_t> HeaderWith(
    std::initializer_list<std::pair<int, std::string_view>> marks, size_t size = 1084) {
  std::vector<uint8_t> bytes(size, 0);
  for (const auto& [offset, text] : marks) std::memcpy(&bytes[offset], text.data(), text.size());
  return bytes;
}

inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A fresh directory of its own for one test, entered on construction and
// removed on destruction, so tests that write "music.dat" never meet.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (previous_ / "kit-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace TestSong
