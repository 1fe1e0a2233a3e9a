// The per-frame log of the show: a header naming the format, one line per
// retrace (frame number, the song position and row as the show last
// polled them, a 64-bit hash of Screen and the DAC) and an end line that
// says how the run ended. The capture tool always writes one; demo writes
// one when MORBIDARIUM_FRAME_LOG names a file, so that the show on the
// real clock can be compared with its capture. The same show on the same
// data on the virtual clock gives the same log, byte for byte. The
// formats are frame_format.cpp's, the file frame_log_file.cpp's, demo's
// hook frame_log_environment.cpp's.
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
  uint64_t frame;    // the retrace, from 1
  bool songPlaying;  // false before the song starts and after it stops
  uint16_t position;
  uint16_t row;
  uint64_t hash;
  bool late = false;  // served late on the real clock (demo's log only)
};

// "000123 12 34 0123456789abcdef"; position and row are "-" while no
// song plays; " late" after a frame that the real clock served late
// (after the retrace after it had come, or more than a millisecond after
// its own): what it shows may differ from the same frame of a capture.
std::string FormatFrame(const FrameRecord& record);

// How a run ended, for the last line of the log.
struct EndRecord {
  uint64_t frames;
  int exitCode;         // -1: ended by a signal
  bool textMode;        // the screen was back in text mode
  std::string stopped;  // why the capture ended the run early ("at the
                        // frame limit"); empty when the show ended it
  bool songStarted;     // the song was started
  uint16_t position;    // as the show last polled them
  uint16_t row;
  int soundRate;  // 0: no sound was rendered; -1: not recorded
  int soundChannels;
};

// "# end: 35612 frames, song at 65 0, exit code 0, text mode, sound 44100 Hz
// stereo"; the song part is "song not started" when it never played, the
// sound part is left out when the sound was not recorded.
std::string FormatEnd(const EndRecord& record);

// The log file being written: the header when it opens, a line for every
// retrace handed to WriteFrame (with the song as the show last polled it),
// the end line when it closes. The lines gather in a buffer that the file
// gets with plain write(2) calls: after every line with flushEachLine (a
// reader that follows the file, demo's log), otherwise whenever the song
// moves on to another position or the buffer fills (the capture's speed),
// and from a signal handler through EndFromSignal.
bool Open(const std::string& file, bool flushEachLine);
// The same on a file opened already (the log takes it over and closes it).
bool Open(int fd, bool flushEachLine);
bool IsOpen();
void WriteFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac);
// Frame lines written, and whether the song was playing at any of them.
uint64_t FramesWritten();
bool SongSeen();
// The sound for the end line of EndFromSignal: rate 0 is no sound (yet),
// -1 (the default) leaves the sound part out.
void NoteSound(int rate, int channels);
// Writes the end line (frames, song position and row and whether it
// started are filled in here), flushes the file to the disk and closes
// it; false when the file could not be written whole (LastError says
// why). Nothing happens when no log is open.
bool Close(EndRecord end);
// The errno of the write that failed, 0 when none did.
int LastError();
// The file Open named ("" for a descriptor).
const std::string& FileName();

// Async-signal-safe, for a handler after which the program ends at once:
// what the buffer holds goes to the file, then an end line that names the
// signal ("ended at once by SIGINT"; the song as the last frame line has
// it) unless the end line is written already, then the file goes to the
// disk. The log stays open (the program is about to end).
enum class Rescue { NothingOpen, Written, Failed };
Rescue EndFromSignal(int signal);

// demo: with MORBIDARIUM_FRAME_LOG=FILE in the environment, every retrace
// from now on goes to FILE and the end line is written on every way out. A
// file that cannot be written ends the program with a message and exit
// code 1.
void StartFromEnvironment();

}  // namespace FrameLog
