// The playback layer's own controls and records beside the kit's
// interface: the audio buffer size, the output format in use, the row
// stamps and audio callbacks behind GetPlayInfo, the sound rendered on the
// virtual clock, and an offline render of a song file (benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kit::Playback {

// Frames per audio buffer for the next InitSound; 0 lets the kit choose
// (512 up to 24000 Hz, 1024 above).
void SetBufferFrames(int frames);

// The sound of an audio device reaches the speaker ms later than the kit
// reckons from the device's buffering (earlier if negative): the rows are
// reported that much later. For the next InitSound.
void SetAudioOffsetMs(double ms);

// A start at a later moment of the show: the next InitSound on the virtual
// clock renders as the output the sound configuration selects will (its
// mixing) and keeps the sound it rendered last, so that TakeOverLive can
// hand the song to that output at the sample heard at the coming retrace,
// its state carried over.
void SetLiveLater(bool later);
// From the virtual clock (the real one has taken over the show clock) to
// the output the configuration selects: the song goes on from the sample
// of the retrace after the last one served, which is heard secondsUntil
// from now (the caller places that retrace there). A device that does not
// open gives the silent timer, with the usual line.
int TakeOverLive(double* secondsUntil);

struct OutputFormat {
  int rate;                     // mixing rate in Hz
  int channels;                 // 1 mono, 2 stereo
  bool eightBit;                // samples quantised to 8 bits
  int bufferFrames;             // frames per audio buffer
  int latencyFrames;            // frames between a buffer's hand-over and its sound
  bool audioDevice;             // an audio device is open (not No Sound, not virtual)
  const char* deviceName = "";  // its name (pc/audio.h's Device)
};
// The format of the running output (all zero when the kit is not started).
OutputFormat CurrentOutput();

// A change of position or row in the rendered sound: from sample on
// (counted from the start of the output) the song plays position and row.
struct RowStamp {
  uint64_t sample;
  uint16_t position;
  uint16_t row;
};
// The stamps still held, oldest first.
std::vector<RowStamp> RowStamps();

// One hand-over of rendered sound to the output: frames samples from
// firstSample on, at time seconds of MonotonicSeconds.
struct CallbackRecord {
  double time;
  uint64_t firstSample;
  uint32_t frames;
};
// The latest hand-overs still held, oldest first.
std::vector<CallbackRecord> CallbackRecords();

// The playing song's own timeline (the show's waits judge by it): the pass
// (0 from position 0; each restart of the song at its end begins the
// next, from its restart point) and the seconds into it of the sound that
// the last GetPlayInfo reported, false when no song plays; and the seconds
// into a pass at which position first plays row, or a later row of that
// visit (the row that follows when the visit ends before it), negative
// when that pass never does. A jump in the order list stays in its pass.
bool HeardInPass(uint32_t* pass, double* seconds);
double FirstPlayedInPass(uint32_t pass, uint16_t position, uint16_t row);

// The monotonic clock that stamps the hand-overs.
double MonotonicSeconds();

// The sound rendered on the virtual clock, as it is rendered (interleaved
// 16-bit samples); the capture program writes it out.
using AudioSink = void (*)(const int16_t* samples, size_t frames, int channels, int rate);
void SetAudioSink(AudioSink sink);

// Renders seconds of a song file as the output does (slices, stamps kept
// apart from the running output's, 8-bit quantising; silent: the No Sound
// way, timing only); rowChanges counts the position or row changes met.
// Returns a kit error code.
int RenderFileOffline(const char* fileName, int rate, int channels, bool eightBit, bool silent,
                      double seconds, uint64_t* rowChanges);

}  // namespace Kit::Playback
