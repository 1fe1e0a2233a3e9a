// The music kit's pieces as its own files see them (and its tests): the
// row clock (the stamp ring and the hand-over clock), the renderer, the
// outputs as a table of operations, and the stream they share.
//
// The output thread renders in small slices and stamps every change of
// position or row with the first sample of its slice, in a ring of atomics.
// GetPlayInfo finds the sample now at the speaker (samples handed over,
// minus the output's buffering, plus the time since the last hand-over)
// and reports the stamp in force there.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/audio.h"

struct openmpt_module;
struct openmpt_module_ext;

namespace Kit {

struct SongTimeline;

struct Song {
  openmpt_module_ext* moduleExt;  // owns module
  openmpt_module* module;
  ModulePlayer* player;
  int channelCount;
  SongTimeline* timeline = nullptr;  // the song's play order (renderer.cpp)
};

// --- the row clock (rowclock.cpp) ------------------------------------------

// Position, row, pattern, speed and tempo in one word, so that a stamp is
// two atomic words.
struct SongState {
  uint16_t position;
  uint16_t row;
  uint16_t pattern;
  uint8_t speed;
  uint8_t tempo;
};

uint64_t Pack(const SongState& state);
SongState Unpack(uint64_t word);

inline constexpr size_t StampRingSize = 4096;

struct StampSlot {
  std::atomic<uint64_t> sample{0};
  std::atomic<uint64_t> state{0};
};

// The latest StampRingSize - 1 changes of the song's state, each from its
// first sample on (the slot before them is the one written next). One thread writes (the output
// thread, or the show's thread on the virtual clock); any thread reads.
struct StampRing {
  std::array<StampSlot, StampRingSize> slots;
  std::atomic<uint64_t> count{0};  // stamps pushed since the last clear
};

// Empties the ring; no writer may run meanwhile.
void ClearStamps(StampRing& ring);
// Writer only: from sample on (not before the newest stamp's), state holds.
void PushStamp(StampRing& ring, uint64_t sample, uint64_t state);
// The state in force at sample (the newest stamp at or before it), or
// false when no stamp held lies at or before it.
// With stampSample, the first sample of the state found too.
bool StateAt(const StampRing& ring, int64_t sample, uint64_t* state,
             uint64_t* stampSample = nullptr);
// The sample of the first stamp after sample, or false when there is none
// yet; any thread.
bool FirstStampAfter(const StampRing& ring, int64_t sample, uint64_t* stampSample);
// The stamps held, oldest first.
std::vector<Playback::RowStamp> HeldStamps(const StampRing& ring);

// One hand-over of rendered sound to the output.
struct HandOver {
  uint64_t firstSample;
  uint64_t frames;
  int64_t timeNs;  // on MonotonicNs
};

inline constexpr size_t HandOverLogSize = 256;

struct HandOverSlot {
  std::atomic<int64_t> timeNs{0};
  std::atomic<uint64_t> firstSample{0};
  std::atomic<uint32_t> frames{0};
};

// The latest hand-over, published by the output thread under a sequence
// lock, and a log of the latest HandOverLogSize of them. One writer.
struct HandOverClock {
  std::atomic<uint32_t> sequence{0};  // odd while the writer is in the middle
  std::atomic<uint64_t> firstSample{0};
  std::atomic<uint64_t> frames{0};
  std::atomic<int64_t> timeNs{0};
  std::array<HandOverSlot, HandOverLogSize> log;
  std::atomic<uint64_t> logCount{0};
};

// Forgets every hand-over; no writer may run meanwhile.
void ClearHandOvers(HandOverClock& clock);
// Writer only.
void PublishHandOver(HandOverClock& clock, const HandOver& handOver);
// The latest hand-over, whole (frames 0 before the first).
HandOver LatestHandOver(const HandOverClock& clock);
// The logged hand-overs, oldest first.
std::vector<Playback::CallbackRecord> HeldHandOvers(const HandOverClock& clock);

// The clock of the hand-overs, in nanoseconds.
int64_t MonotonicNs();

// --- the renderer (renderer.cpp) -------------------------------------------

// Slices short enough that a stamp lies at most 0.73 ms (at 44100 Hz)
// before the row's first sample.
inline constexpr int SliceFrames = 32;

struct Renderer {
  Song* song = nullptr;
  int rate = 44100;
  int channels = 2;
  bool eightBit = false;
  bool silent = false;          // the sound goes nowhere: only its timing is made
  StampRing* stamps = nullptr;  // where changes are stamped (none: only counted)
  uint64_t frontier = 0;        // samples rendered so far
  uint64_t songFrom = 0;        // the song's first sample (silence before it)
  uint64_t lastState = 0;
  uint64_t changes = 0;
};

// The position, row, pattern, speed and tempo the module plays now.
SongState CurrentState(openmpt_module* module);
// frames samples into out (null: rendered into nothing), stamping every
// change of position or row with the first sample of its slice. A silent
// renderer mixes mono into scratch and leaves out untouched (null is fine).
void Render(Renderer& renderer, int16_t* out, size_t frames);
// The song's mixing for a renderer that is silent or heard. Silent, every
// channel plays at volume 0 (the mixer then only steps the voices on),
// with no interpolation and no volume ramps: the ticks, and so the rows and their
// stamps, fall on the same samples as when heard, at a small part of the
// cost. Heard: the module library's default mixing.
void SetSilentMixing(Song& song, bool silent);
// The whole file through the kit's file layer into the module library;
// the module is (*moduleExt)'s, freed with FreeModule.
// With timeline, the song's play order too (free it with FreeTimeline).
int LoadModuleFile(const char* fileName, openmpt_module_ext** moduleExt,
                   SongTimeline** timeline = nullptr);
void FreeModule(openmpt_module_ext* moduleExt);
// The song's play order, learnt ahead of the playing song as far as a
// question needs: the seconds into a pass (pass 0 from position 0, the
// later ones from the restart point) at which position first plays row or
// a later row of that visit (when the visit ends before it, the row that
// follows), negative when the pass never does; and which pass, and how far
// into it, lies the given time of play since the song started.
double TimelineFirstPlayed(SongTimeline& timeline, uint32_t pass, uint16_t position, uint16_t row);
void TimelinePass(SongTimeline& timeline, double seconds, uint32_t* pass, double* intoPass);
void FreeTimeline(SongTimeline* timeline);
// A song file loaded and set to play from position 0 as PlaySong starts
// it, with the mixing of a silent or heard renderer, for renders apart
// from the running output (probe.cpp; tests); free it with
// FreeModule(song->moduleExt).
int OpenSongApart(const char* fileName, bool silent, Song* song);
// The module library's random dither of 16-bit sound, on (its default) or
// off, so that every render of the song gives the same samples.
void SetDither(Song& song, bool on);

// --- the outputs (outputs.cpp) ---------------------------------------------

// The sound of the running output: what its thread renders and the records
// it keeps for the show's thread.
struct OutputStream {
  Renderer renderer;       // the output thread's, under renderMutex
  std::mutex renderMutex;  // taken briefly by the show's thread
  int bufferFrames = 0;
  std::atomic<int> latencyFrames{0};  // between a buffer's hand-over and its sound
  int offsetFrames = 0;               // the audio offset, added to a device's latency
  StampRing stamps;
  HandOverClock handOvers;
};
OutputStream& Stream();

// One way to play the stream. Start runs with the stream prepared (format,
// buffer size, the clock cleared) and may change its buffer size and
// latency; SampleHeard gives the sample at the speaker now (-1 before the
// first), and on the virtual clock renders the sound up to it first.
struct Output {
  const char* name;
  bool audioDevice;  // an audio device of the machine plays it
  bool silent;       // its sound goes nowhere
  int (*Start)();
  void (*Stop)();
  int64_t (*SampleHeard)();
  // The show's Pause (Timing's hold hook): the output stands still at the
  // sample heard and goes on from it when released.
  void (*Hold)(bool held);
};

// The program's audio device (pc/audio.h), heard or playing silence (a
// device that keeps the time of a silent card).
extern const Output HeardDeviceOutput;
extern const Output SilentDeviceOutput;
extern const Output TimerOutput;  // No Sound: the program's timer thread
// Where the program has neither timer nor device: the song rendered in
// silence as the show clock asks about it, as on the virtual clock.
extern const Output ShowClockOutput;
extern const Output VirtualOutput;  // sample-exact on the virtual clock

// The hold of the outputs that hand over on MonotonicNs: held, the output
// plays silence and its sample heard stands still.
void HoldOutput(bool held);

// The song that starts now: the first sample it can start at, under
// renderMutex (on the virtual clock, the sample heard at the first retrace
// after the last one served at which it can be heard, the sound up to now
// rendered first); then, without the lock, PlaceSongStart moves the real
// clock's coming retrace to the moment that sample is heard, so that the
// song starts at the same retrace on both clocks however long its load
// took.
uint64_t SongStartSample();
void PlaceSongStart(uint64_t sample);

// A live start (Playback::TakeOverLive): the virtual clock keeps the sound
// it rendered last; the sample heard at a time of the show clock there;
// the real output started next begins at sample, with the kept sound from
// it on (an audio device's first buffer), its clock from now.
void KeepVirtualSound(bool keep);

uint64_t VirtualSampleAt(double seconds);
void StartOutputsAt(uint64_t sample);

// Why the audio device did not start (the device's reason), after it
// failed.
std::string DeviceFailure();
// The name of the audio device open ("" for none).
const char* OpenDeviceName();

// --- the web output's clock (web_clock.cpp) -------------------------------

// What an audio context says of its clock at one moment, in seconds on
// its own time line (that of currentTime); stampKnown where
// getOutputTimestamp() placed a frame at the speaker.
using AudioContextClock = Audio::PlayClock;

// The context time of the frame at the speaker now.
double SpeakerTime(const AudioContextClock& clock);

// The kit's sample at the speaker at context time speakerTime, from the
// buffer handed over last: frames samples from firstSample on, whose first
// frame the context plays at playbackTime. Never past that buffer's last
// sample; -1 before sample 0.
int64_t HeardSampleAt(uint64_t firstSample, uint64_t frames, double playbackTime,
                      double speakerTime, int rate);

// --- the players' play information (api.cpp) ------------------------------

int GetPlayInfoOfSong(PlayInfo* info);

}  // namespace Kit
