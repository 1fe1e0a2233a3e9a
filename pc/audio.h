// The PC's sound output, which the music kit drives: an audio device that
// plays a stream of 16-bit samples and asks for each buffer through a fill
// callback, and a timer thread that keeps the stream's time where nothing
// is heard. The hosts implement them (host/pulse_audio, host/sdl_audio,
// host/web_audio, host/audio_timer); each registers its own from the
// library that the build links into a program, so what a program links is
// what it has. A program that links none plays in silence on the show
// clock (and on the virtual clock, which needs neither).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Audio {

// The clock of the hand-overs and of the sound server's answers, in
// nanoseconds.
inline int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The stream a device is opened for.
struct Format {
  int rate;          // frames per second
  int channels;      // 1 mono, 2 stereo (interleaved)
  bool eightBit;     // quantised to 8 bits (the samples still come as 16-bit values)
  int bufferFrames;  // frames per buffer asked for
};

// What a device says of itself once it is open.
struct Opened {
  int bufferFrames = 0;      // the buffer size it asks for
  int latencyFrames = 0;     // from a buffer's hand-over to its sound, as far as it knows
  bool discards = false;     // its sound goes nowhere (a dummy driver): only the timing counts
  bool asksLatency = false;  // AskLatency can ask a sound server
  // The server's answers come later, through Client::Answered: AskLatency
  // only posts a question, which the device sends with a coming buffer.
  bool answersLater = false;
};

// A sound server's answer: the latency of the last sample it has of this
// process's stream, and when (SteadyNs) the question went out and the
// answer came.
struct LatencyAnswer {
  int64_t latencyUs = -1;
  int64_t askedNs = 0;
  int64_t answeredNs = 0;
};

// A play clock of the device's own at one moment, in seconds on its time
// line.
struct PlayClock {
  double currentTime;    // where the next block that the device renders begins
  double baseLatency;    // from the device's graph to the audio system
  double outputLatency;  // from the audio system to the speaker (0: not known)
  bool stampKnown;       // the device placed a frame at the speaker:
  double stampTime;      // that frame's time,
  double stampAge;       // this many seconds ago
};

// A block that a device with a play clock of its own is about to play.
struct PlacedBlock {
  uint64_t firstSample;   // the stream's samples from firstSample on,
  uint64_t frames;        // this many of them;
  int64_t firstSampleNs;  // firstSample sounds at this time of the play clock
  double blockTime;       // and the block's first frame at this one (seconds)
};

// The stream's side of an open device, called on the device's thread (in
// a page: when the page asks for sound).
struct Client {
  void* user;
  // frames frames of the stream into out. A device without a play clock
  // hands them over as the call returns (at SteadyNs).
  void (*Fill)(void* user, int16_t* out, size_t frames);
  // A device with a play clock: where the block it plays next sounds.
  void (*Placed)(void* user, const PlacedBlock& block);
  // A device whose server answers later (Opened::answersLater), on the
  // device's thread between two fills: the latency of the last sample
  // handed over so far, at the moment the server gave it.
  void (*Answered)(void* user, const LatencyAnswer& answer);
};

// An audio device, as one table of operations.
struct Device {
  const char* name;
  bool ownClock;         // its sound lies on a play clock of its own (Placed, ReadClock)
  bool keepsSilentTime;  // it plays silence for a silent card, in the time of its sound
  // Opens the device (silent until Start), or false with the reason.
  bool (*Open)(const Format& format, const Client& client, Opened* opened, std::string* failure);
  // From now on the device asks for sound.
  void (*Start)();
  // The show's Pause: held, the device's sound and clock stand still (null:
  // it plays on, and the stream fills silence).
  void (*Hold)(bool held);
  void (*Close)();
  // Asks the sound server and waits for its answer, at most timeoutNs;
  // false without one (null: no server to ask). With answer null the
  // question only goes out, and the next call waits for its answer.
  bool (*AskLatency)(int64_t timeoutNs, LatencyAnswer* answer);
  // The play clock now (null without one).
  void (*ReadClock)(PlayClock* clock);
};

// A thread that calls tick at once and then at each time (SteadyNs) that
// tick returns, until Stop; it takes no signals.
struct Timer {
  using Tick = int64_t (*)(void* user);
  void (*Start)(Tick tick, void* user);
  void (*Stop)();
};

namespace Linked {
inline const Device*& DeviceSlot() {
  static const Device* device = nullptr;
  return device;
}
inline const Device*& ServerDeviceSlot() {
  static const Device* device = nullptr;
  return device;
}
inline const Timer*& TimerSlot() {
  static const Timer* timer = nullptr;
  return timer;
}
}  // namespace Linked

// A host registers its device and timer as the program starts (from a
// static object of the library linked in). A device that plays only where
// its own sound server is there registers as the server's: it is tried
// first, and the program's device where it does not open.
inline void UseDevice(const Device* device) { Linked::DeviceSlot() = device; }
inline void UseServerDevice(const Device* device) { Linked::ServerDeviceSlot() = device; }
inline void UseTimer(const Timer* timer) { Linked::TimerSlot() = timer; }

// The devices and the timer that the program links; null for none.
inline const Device* LinkedDevice() { return Linked::DeviceSlot(); }
inline const Device* LinkedServerDevice() { return Linked::ServerDeviceSlot(); }
inline const Timer* LinkedTimer() { return Linked::TimerSlot(); }

}  // namespace Audio
