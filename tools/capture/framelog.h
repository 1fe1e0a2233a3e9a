// The capture's per-frame log: a header naming the format, one line per
// retrace (frame number, the song position and row as the show last
// polled them, a 64-bit hash of Screen and the DAC) and an end line that
// says how the run ended. The same show on the same data gives the same
// log, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace FrameLog {

// The first line of every log.
inline constexpr std::string_view Header =
    "# morbidarium capture log 1: frame position row hash(Screen 64000 + DAC 768)";

// A 64-bit hash of the 64000 Screen bytes followed by the 768 DAC bytes,
// read as little-endian 64-bit words whatever the machine; any change of
// a single word changes it.
uint64_t FrameHash(const uint8_t* screen, const uint8_t* dac);

struct FrameRecord {
  uint64_t frame;        // the retrace, from 1
  bool songPlaying;      // false before the song starts and after it stops
  uint16_t position;
  uint16_t row;
  uint64_t hash;
};

// "000123 12 34 0123456789abcdef"; position and row are "-" while no
// song plays.
std::string FormatFrame(const FrameRecord& record);

// How a run ended, for the last line of the log.
struct EndRecord {
  uint64_t frames;
  int exitCode;          // -1: ended by a signal
  bool textMode;         // the screen was back in text mode
  bool stoppedEarly;     // the frame limit ended the run
  bool songStarted;      // the song was started
  uint16_t position;     // as the show last polled them
  uint16_t row;
  int soundRate;         // 0: no sound was rendered
  int soundChannels;
};

// "# end: 35612 frames, song at 65 0, exit code 0, text mode, sound 44100 Hz
// stereo"; the song part is "song not started" when it never played.
std::string FormatEnd(const EndRecord& record);

}  // namespace FrameLog
