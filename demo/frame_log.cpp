// Hash, lines and file of the per-frame log.
#include "demo/frame_log.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "musickit/kit.h"
#include "pc/console.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "songclock/songclock.h"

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
  return line;
}

// The last line, without the line end.
std::string FormatEnd(const EndRecord& record) {
  std::string line = "# end: " + std::to_string(record.frames) + " frames, ";
  if (record.songStarted) {
    line += "song at " + std::to_string(record.position) + " " + std::to_string(record.row) + ", ";
  } else {
    line += "song not started, ";
  }
  if (!record.stopped.empty()) {
    line += "stopped " + record.stopped;
  } else if (record.exitCode < 0) {
    line += "ended by a signal";
  } else {
    line += "exit code " + std::to_string(record.exitCode);
  }
  line += record.textMode ? ", text mode" : ", graphics mode";
  if (record.soundRate < 0) return line;
  if (record.soundRate > 0) {
    line += ", sound " + std::to_string(record.soundRate) + " Hz " +
            (record.soundChannels == 1 ? "mono" : "stereo");
  } else {
    line += ", no sound";
  }
  return line;
}

namespace {

FILE* logFile = nullptr;
bool flushLines = false;
uint64_t framesWritten = 0;
bool songSeen = false;
bool writeFailed = false;
std::string logName;

void PutLine(const std::string& line) {
  if (std::fputs(line.c_str(), logFile) < 0 || std::fputc('\n', logFile) == EOF) writeFailed = true;
  if (flushLines && std::fflush(logFile) != 0) writeFailed = true;
}

void OnRetrace(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  WriteFrame(retrace, screen, dac);
}

// demo's last restore step: the end line, on every way out.
void CloseDemoLog() {
  Display::SetFrameSink(nullptr);
  EndRecord end{};
  end.exitCode = Runtime::EndingCode();
  end.textMode = Vga::VideoMode() != 0x13;
  end.soundRate = -1;
  if (!Close(end))
    std::fprintf(stderr, "demo: could not write the frame log %s\n", logName.c_str());
}

}  // namespace

bool Open(const std::string& file, bool flushEachLine) {
  logFile = std::fopen(file.c_str(), "w");
  if (logFile == nullptr) return false;
  logName = file;
  flushLines = flushEachLine;
  framesWritten = 0;
  songSeen = false;
  writeFailed = false;
  if (!flushEachLine) {
    static char buffer[1 << 20];
    std::setvbuf(logFile, buffer, _IOFBF, sizeof buffer);
  }
  PutLine(std::string(Header));
  return true;
}

bool IsOpen() { return logFile != nullptr; }

void WriteFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  if (logFile == nullptr) return;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  const bool playing = Kit::SongPlaying() == 1;
  songSeen = songSeen || playing;
  ++framesWritten;
  PutLine(FormatFrame({retrace, playing, info.position, info.row, FrameHash(screen, dac)}));
}

uint64_t FramesWritten() { return framesWritten; }

bool SongSeen() { return songSeen; }

bool Close(EndRecord end) {
  if (logFile == nullptr) return true;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  end.frames = framesWritten;
  end.songStarted = songSeen;
  end.position = info.position;
  end.row = info.row;
  PutLine(FormatEnd(end));
  const bool closed = std::fclose(logFile) == 0;
  logFile = nullptr;
  return closed && !writeFailed;
}

void StartFromEnvironment() {
  const std::string file(
      Environment::Get(Environment::Variable::FrameLog).value_or(std::string_view()));
  if (file.empty()) return;
  if (!Open(file, true)) {
    Console::WriteLn("Cannot write the frame log " + file);
    Runtime::Exit(1);
  }
  Runtime::AddRestoreStep(CloseDemoLog);
  Display::SetFrameSink(OnRetrace);
}

}  // namespace FrameLog
