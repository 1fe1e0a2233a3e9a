// The per-frame log's formats: the hash of Screen and the DAC, the frame
// lines and the end line (also built without allocating, for a signal
// handler).
#include "demo/frame_format.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "demo/frame_log.h"
#include "pc/vga.h"

namespace FrameLog {

namespace {

constexpr uint64_t Seed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t Multiplier = 0xFF51AFD7ED558CCDull;

constexpr uint64_t RotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

inline uint64_t LoadLittleEndian64(const uint8_t* bytes) {
  return uint64_t{bytes[0]} | (uint64_t{bytes[1]} << 8) | (uint64_t{bytes[2]} << 16) |
         (uint64_t{bytes[3]} << 24) | (uint64_t{bytes[4]} << 32) | (uint64_t{bytes[5]} << 40) |
         (uint64_t{bytes[6]} << 48) | (uint64_t{bytes[7]} << 56);
}

// Each step is a bijection of the state for a fixed word and of the word
// for a fixed state, so two inputs that differ in one word never meet.
inline uint64_t Mix(uint64_t state, uint64_t word) {
  return RotateLeft((state ^ word) * Multiplier, 29);
}

uint64_t MixBytes(uint64_t state, const uint8_t* bytes, size_t count) {
  static_assert(Vga::ScreenBytes % 8 == 0 && Vga::DacBytes % 8 == 0);
  for (size_t i = 0; i + 8 <= count; i += 8) state = Mix(state, LoadLittleEndian64(bytes + i));
  return state;
}

// The final avalanche, so that nearby frames give unrelated hashes.
uint64_t Finish(uint64_t state) {
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ull;
  state ^= state >> 33;
  return state;
}

}  // namespace

// Screen, then the DAC, as one stream of 64-bit words.
uint64_t FrameHash(const uint8_t* screen, const uint8_t* dac) {
  uint64_t state = MixBytes(Seed, screen, Vga::ScreenBytes);
  state = MixBytes(state, dac, Vga::DacBytes);
  return Finish(state);
}

// One frame's line, without the line end.
std::string FormatFrame(const FrameRecord& record) {
  char line[96];
  if (record.songPlaying) {
    std::snprintf(line, sizeof line, "%06" PRIu64 " %u %u %016" PRIx64, record.frame,
                  unsigned{record.position}, unsigned{record.row}, record.hash);
  } else {
    std::snprintf(line, sizeof line, "%06" PRIu64 " - - %016" PRIx64, record.frame, record.hash);
  }
  std::string text = line;
  if (record.late) text += " late";
  return text;
}

size_t EndText(char* buffer, size_t size, const EndRecord& record, const char* how) {
  SafeText text{buffer, buffer + size};
  text.Add("# end: ");
  text.Add(record.frames);
  text.Add(" frames, ");
  if (record.songStarted) {
    text.Add("song at ");
    text.Add(uint64_t{record.position});
    text.Add(" ");
    text.Add(uint64_t{record.row});
    text.Add(", ");
  } else {
    text.Add("song not started, ");
  }
  text.Add(how);
  text.Add(record.textMode ? ", text mode" : ", graphics mode");
  if (record.soundRate > 0) {
    text.Add(", sound ");
    text.Add(static_cast<uint64_t>(record.soundRate));
    text.Add(record.soundChannels == 1 ? " Hz mono" : " Hz stereo");
  } else if (record.soundRate == 0) {
    text.Add(", no sound");
  }
  return static_cast<size_t>(text.at - buffer);
}

// The last line, without the line end.
std::string FormatEnd(const EndRecord& record) {
  std::string how;
  if (!record.stopped.empty()) {
    how = "stopped " + record.stopped;
  } else if (record.exitCode < 0) {
    how = "ended by a signal";
  } else {
    how = "exit code " + std::to_string(record.exitCode);
  }
  char line[EndLineBytes];
  return std::string(line, EndText(line, sizeof line, record, how.c_str()));
}

}  // namespace FrameLog
