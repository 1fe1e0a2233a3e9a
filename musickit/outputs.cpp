// The outputs that play the stream, as one table of operations each: an
// SDL audio device (its callback renders and publishes each hand-over), a
// real-time timer thread that renders only the song's timing, in blocks
// ahead of the sample heard, for No Sound, and the
// virtual clock, on which the show's own thread renders sample-exactly up
// to the time it asks about. The web build has neither the SDL device nor
// the timer thread (it starts no thread): every card plays through Web
// Audio there (web_output.cpp).
#ifndef __EMSCRIPTEN__
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#ifndef __EMSCRIPTEN__
#include <thread>
#endif
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Kit {

namespace {

OutputStream stream;

// The show's Pause: from this moment on (0: not held) the output renders
// nothing and the sample heard stands still.
std::atomic<int64_t> heldSinceNs{0};

#ifndef __EMSCRIPTEN__
// The end of the sound an audio device's thread rendered so far (its
// stamps are known up to there); 0 for the other outputs.
std::atomic<int64_t> renderedEnd{0};

// Whether the sample handed over is read from the latest hand-overs
// together (an audio device) or from the latest one alone (the timer,
// whose hand-overs are exact).
bool steadyHandOvers = false;
// The first logged hand-over that counts: the ones before a hold lie on
// the clock as it was before the held time.
std::atomic<uint64_t> steadyFrom{0};

// An audio device asks for each buffer when its queue has room, late by a
// varying part of a block (a sound server asks in steps of its sink's
// blocks; a thread wakes when it can), so one hand-over places the sample
// handed over only to a few milliseconds. The median of the latest 64
// (a second and a half of buffers) over the nominal rate places it to a
// fraction of one; false with fewer than 16 of them.
bool SteadyHandOver(int64_t now, double* sample) {
  const uint64_t count = stream.handOvers.logCount.load(std::memory_order_acquire);
  constexpr uint64_t Used = 64;
  const uint64_t oldest = std::max<uint64_t>(steadyFrom.load(), count > Used ? count - Used : 0);
  if (count < oldest + 16) return false;
  const double nsPerSample = 1e9 / stream.renderer.rate;
  std::array<double, Used> offsets{};
  size_t n = 0;
  for (uint64_t index = oldest; index < count; ++index) {
    const HandOverSlot& slot = stream.handOvers.log[index % HandOverLogSize];
    offsets[n++] =
        static_cast<double>(slot.timeNs.load(std::memory_order_relaxed) - now) -
        static_cast<double>(slot.firstSample.load(std::memory_order_relaxed)) * nsPerSample;
  }
  std::nth_element(offsets.begin(), offsets.begin() + n / 2, offsets.begin() + n);
  *sample = -offsets[n / 2] / nsPerSample;
  return true;
}

// The sample handed over at now, as the output's clock has it.
double HandedOverAt(const HandOver& latest, int64_t now) {
  double sample = 0.0;
  if (steadyHandOvers && SteadyHandOver(now, &sample)) return sample;
  return static_cast<double>(latest.firstSample) +
         std::max<int64_t>(now - latest.timeNs, 0) * 1e-9 * stream.renderer.rate;
}

// The sample at the speaker now, on the real clock: the sample handed over
// now less the output's latency.
int64_t HeardSampleReal() {
  const HandOver latest = LatestHandOver(stream.handOvers);
  if (latest.frames == 0) return -1;
  const int64_t held = heldSinceNs.load();
  const int64_t now = held != 0 ? held : MonotonicNs();
  const int64_t start = static_cast<int64_t>(latest.firstSample) - stream.latencyFrames;
  const int64_t heard =
      static_cast<int64_t>(std::floor(HandedOverAt(latest, now))) - stream.latencyFrames;
  // Never past what the next hand-over continues from.
  return std::min<int64_t>(heard, start + static_cast<int64_t>(latest.frames) - 1);
}

// The sample that the play information reports on the real clock: the one
// heard in the middle of the coming frame's time on the screen. A row can
// only appear at a retrace; the frame drawn now is shown at the next one
// and stays until the one after, so the row heard half a retrace after the
// coming retrace is shown at the retrace nearest to its first sample,
// never more than half a retrace early or late. Held, the sample heard.
int64_t ReportedSampleReal() {
  const int64_t heard = HeardSampleReal();
  if (heard < 0 || heldSinceNs.load() != 0) return heard;
  const double now = Timing::Now();
  const double nextRetrace = (std::floor(now * Vga::RetraceHz) + 1.0) / Vga::RetraceHz;
  const double ahead = nextRetrace - now + 0.5 / Vga::RetraceHz;
  const HandOver latest = LatestHandOver(stream.handOvers);
  // Not past the sound rendered so far: its rows are not known yet.
  const int64_t rendered =
      std::max(renderedEnd.load(), static_cast<int64_t>(latest.firstSample + latest.frames)) - 1;
  return std::min<int64_t>(heard + static_cast<int64_t>(ahead * stream.renderer.rate),
                           std::max(rendered, heard));
}

// One buffer rendered ahead of the one handed over (an audio device): its
// rows are stamped a buffer before it is handed over, so that the play
// information can look ahead to the coming frame's time on the screen even
// where the device plays the sound sooner than that after its hand-over.
// The sound is the same, only made earlier. Under renderMutex.
// The audio thread may still run while the program's exit handlers do (a
// library that calls exit(), such as Xlib on a lost display), so the
// buffer lives until the process ends rather than as a static object.
std::vector<int16_t>& aheadBuffer = *new std::vector<int16_t>;
uint64_t aheadFirst = 0;
size_t aheadFrames = 0;  // 0: none rendered yet

// Output thread: hands over frames samples into out (the buffer rendered
// ahead; silent: nothing into out) and renders the next one.
void RenderAndHandOver(int16_t* out, size_t frames) {
  std::lock_guard lock(stream.renderMutex);
  const size_t values = frames * static_cast<size_t>(stream.renderer.channels);
  if (heldSinceNs.load() != 0) {
    std::fill(out, out + values, int16_t{0});
    return;
  }
  if (aheadFrames != frames) {
    aheadFirst = stream.renderer.frontier;
    aheadBuffer.assign(values, 0);
    Render(stream.renderer, aheadBuffer.data(), frames);
    aheadFrames = frames;
  }
  if (stream.renderer.silent) {
    std::fill(out, out + values, int16_t{0});
  } else {
    std::copy(aheadBuffer.begin(), aheadBuffer.end(), out);
  }
  const uint64_t first = aheadFirst;
  aheadFirst = stream.renderer.frontier;
  Render(stream.renderer, aheadBuffer.data(), frames);
  renderedEnd = static_cast<int64_t>(stream.renderer.frontier);
  PublishHandOver(stream.handOvers, {first, frames, MonotonicNs()});
}

// --- an SDL audio device ---------------------------------------------------

SDL_AudioDeviceID audioDevice = 0;
std::string deviceFailure;

// The latest answers of the sound server (server_latency.cpp), as latencies
// from the sample handed over. A single answer is good to a block of the
// server's sink or so (its queue drains in blocks): the mean of the middle
// half of the last 32 (four seconds of them) is the one in force.
constexpr int LatencyAnswers = 32;
std::array<int, LatencyAnswers> latencyAnswers{};
int latencyCount = 0;
bool latencyWatched = false;
int64_t nextLatencyQuestionNs = 0;

// An answer of the server, asked from the audio thread before it hands over
// the next buffer: SDL has written every buffer handed over so far and
// nothing of the next (it writes a buffer in pieces as the server asks for
// them, and comes back for the next one only when the last piece is
// written), so between askedNs and answeredNs the end of the latest
// hand-over is the last sample the server has, and it sounds latencyUs
// later. An answer that took over 3 ms says too little of when it held;
// held, an answer says nothing of the playing.
void ServerLatency(int64_t latencyUs, int64_t askedNs, int64_t answeredNs) {
  const HandOver latest = LatestHandOver(stream.handOvers);
  if (latest.frames == 0 || heldSinceNs.load() != 0 || latencyUs > 1000000) return;
  if (answeredNs - askedNs > 3000000) return;
  const int rate = stream.renderer.rate;
  const double heard = static_cast<double>(latest.firstSample + latest.frames) -
                       static_cast<double>(latencyUs) * rate / 1e6;
  const int64_t timeNs = askedNs + (answeredNs - askedNs) / 2;
  const int answer = static_cast<int>(std::lround(HandedOverAt(latest, timeNs) - heard));
  latencyAnswers[latencyCount % LatencyAnswers] = answer;
  ++latencyCount;
  const int held = std::min(latencyCount, LatencyAnswers);
  std::array<int, LatencyAnswers> sorted = latencyAnswers;
  std::sort(sorted.begin(), sorted.begin() + held);
  const int from = held / 4;
  const int to = held - held / 4;
  double sum = 0.0;
  for (int i = from; i < to; ++i) sum += sorted[i];
  stream.latencyFrames = static_cast<int>(std::lround(sum / (to - from))) + stream.offsetFrames;
}

// Audio thread, before a hand-over: eight times a second, the server's
// latency, waited for at most 3 ms (an answer comes in a fraction of one).
void AskLatencyWhenDue() {
  if (!latencyWatched || heldSinceNs.load() != 0) return;
  const int64_t now = MonotonicNs();
  if (now < nextLatencyQuestionNs) return;
  nextLatencyQuestionNs = now + 125000000;
  ServerLatencyAnswer answer;
  if (AskServerLatency(3000000, &answer))
    ServerLatency(answer.latencyUs, answer.askedNs, answer.answeredNs);
}

void AudioCallback(void*, Uint8* bytes, int length) {
  const size_t frames = static_cast<size_t>(length) / (2 * stream.renderer.channels);
  AskLatencyWhenDue();
  RenderAndHandOver(reinterpret_cast<int16_t*>(bytes), frames);
}

int StartDevice() {
  deviceFailure.clear();
  steadyHandOvers = true;
  steadyFrom = 0;
  aheadFrames = 0;
  renderedEnd = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    deviceFailure = SDL_GetError();
    return errSDFailure;
  }
  SDL_AudioSpec want{};
  want.freq = stream.renderer.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(stream.renderer.channels);
  want.samples = static_cast<Uint16>(stream.bufferFrames);
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audioDevice == 0) {
    deviceFailure = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return errSDFailure;
  }
  stream.bufferFrames = have.samples;
  // The dummy and disk drivers play a buffer while they wait after its
  // hand-over; other outputs hold one more buffer. A sound server holds up
  // to one buffer (SDL asks it for a target length of one, and writes the
  // next as it drains), and its sink adds the latency it reports; the
  // server's answers for the stream itself take over within a second.
  const char* driver = SDL_GetCurrentAudioDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  int latency = (name == "dummy" || name == "disk") ? 0 : stream.bufferFrames;
  if (name == "pulseaudio" || name == "pipewire") {
    latency = stream.bufferFrames;
    const int64_t sinkUs = ServerSinkLatencyUs();
    if (sinkUs > 0 && sinkUs < 1000000) {
      latency += static_cast<int>(sinkUs * stream.renderer.rate / 1000000);
    }
  }
  stream.latencyFrames = latency + stream.offsetFrames;
  latencyCount = 0;
  nextLatencyQuestionNs = 0;
  latencyWatched = (name == "pulseaudio" || name == "pipewire") && StartServerLatencyWatch();
  // The dummy driver's sound goes nowhere: only the song's timing is made,
  // as for No Sound (the same stamps at the same samples).
  {
    std::lock_guard lock(stream.renderMutex);
    stream.renderer.silent = name == "dummy";
  }
  SDL_PauseAudioDevice(audioDevice, 0);
  return errOK;
}

void StopDevice() {
  SDL_CloseAudioDevice(audioDevice);
  StopServerLatencyWatch();
  audioDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// --- No Sound: a timer thread ----------------------------------------------

std::thread timerThread;
std::mutex timerMutex;
std::condition_variable timerWake;
bool timerRunning = false;

// While a song plays the timer renders eight buffers at a time, ahead of
// the sample heard: the stamps of a block are there before its first
// sample is due, and the thread wakes a few times a second. The blocks are
// whole buffers, so the slices, and with them the stamps, fall where an
// audio device's would.
constexpr int SongBlockBuffers = 8;

void TimerLoop() {
  // Signals are served by the show's thread, whose restore steps stop this
  // one.
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::unique_lock wakeLock(timerMutex);
  while (timerRunning) {
    wakeLock.unlock();
    int64_t wakeAt = 0;
    {
      std::lock_guard lock(stream.renderMutex);
      const int rate = stream.renderer.rate;
      const HandOver latest = LatestHandOver(stream.handOvers);
      const int64_t now = MonotonicNs();
      // Where the block handed over last ends (later by a hold's length
      // once it is released).
      const int64_t end = latest.frames == 0 ? now
                                             : latest.timeNs + static_cast<int64_t>(latest.frames) *
                                                                   1000000000 / rate;
      if (heldSinceNs.load() != 0) {
        // Held (the show's Pause): the song stands still; look again soon.
        wakeAt = now + 5000000;
      } else if (now + 200000 < end) {
        wakeAt = end;
      } else {
        // The next block sounds from where the last ends, so the clock
        // does not drift by the wake-ups' delays; after a long stall (a
        // stopped process) the song goes on from now instead of racing
        // through what it missed.
        const int64_t start = end < now - 250000000 ? now : end;
        const uint64_t first = stream.renderer.frontier;
        const size_t frames = static_cast<size_t>(stream.bufferFrames) *
                              (stream.renderer.song != nullptr ? SongBlockBuffers : 1);
        Render(stream.renderer, nullptr, frames);
        PublishHandOver(stream.handOvers, {first, frames, start});
        wakeAt = start + static_cast<int64_t>(frames) * 1000000000 / rate;
      }
    }
    wakeLock.lock();
    const std::chrono::steady_clock::time_point wake{std::chrono::nanoseconds(wakeAt)};
    timerWake.wait_until(wakeLock, wake, [] { return !timerRunning; });
  }
}

int StartTimer() {
  steadyHandOvers = false;
  steadyFrom = 0;
  renderedEnd = 0;
  timerRunning = true;
  timerThread = std::thread(TimerLoop);
  return errOK;
}

void StopTimer() {
  {
    std::lock_guard lock(timerMutex);
    timerRunning = false;
  }
  timerWake.notify_all();
  if (timerThread.joinable()) timerThread.join();
}

// A program that returns from main with the timer running still ends
// cleanly: the thread is stopped before it is destroyed.
struct TimerGuard {
  ~TimerGuard() { StopTimer(); }
} timerGuard;
#endif

// --- the virtual clock -----------------------------------------------------

double virtualBase = 0.0;
bool virtualRunning = false;
Playback::AudioSink audioSink = nullptr;

int64_t HeardSampleVirtual() {
  const double elapsed = Timing::Now() - virtualBase;
  if (elapsed < 0.0) return -1;
  return static_cast<int64_t>(std::floor(elapsed * stream.renderer.rate));
}

// Renders whole slices up to and including sample.
void RenderVirtualUpTo(int64_t sample) {
  Renderer& renderer = stream.renderer;
  std::array<int16_t, SliceFrames * 2> buffer;
  while (static_cast<int64_t>(renderer.frontier) <= sample) {
    Render(renderer, buffer.data(), SliceFrames);
    if (audioSink != nullptr)
      audioSink(buffer.data(), SliceFrames, renderer.channels, renderer.rate);
  }
}

// The time of the next row change after the sample heard now, rendering
// ahead (at most two seconds) to find it; 0 when there is none to find.
double NextRowTime() {
  if (!virtualRunning || stream.renderer.song == nullptr) return 0.0;
  const int64_t heard = HeardSampleVirtual();
  RenderVirtualUpTo(heard);
  const int rate = stream.renderer.rate;
  const int64_t limit = heard + 2 * static_cast<int64_t>(rate);
  for (;;) {
    uint64_t next = 0;
    if (FirstStampAfter(stream.stamps, heard, &next)) {
      return virtualBase + (static_cast<double>(next) + 0.5) / rate;
    }
    if (static_cast<int64_t>(stream.renderer.frontier) > limit) return 0.0;
    RenderVirtualUpTo(static_cast<int64_t>(stream.renderer.frontier));
  }
}

int StartVirtual() {
  virtualBase = Timing::Now();
  virtualRunning = true;
  Timing::SetIdleHint(NextRowTime);
  return errOK;
}

void StopVirtual() {
  Timing::SetIdleHint(nullptr);
  virtualRunning = false;
}

int64_t SampleHeardVirtual() {
  const int64_t heard = HeardSampleVirtual();
  RenderVirtualUpTo(heard);
  return heard;
}

}  // namespace

OutputStream& Stream() { return stream; }

double NextRowTimeBefore(int64_t heard, int64_t reach) {
  uint64_t next = 0;
  if (!FirstStampAfter(stream.stamps, heard, &next)) return 0.0;
  if (static_cast<int64_t>(next) >= reach) return 0.0;
  // A little after the change's first sample, so that it is heard then.
  return Timing::Now() +
         static_cast<double>(static_cast<int64_t>(next) - heard) / stream.renderer.rate + 1e-4;
}

// Held, the output plays silence and renders nothing; released, the
// latest hand-over is moved on by the time held, so the song goes on
// from the very sample it stood at.
void HoldOutput(bool held) {
  if (held == (heldSinceNs.load() != 0)) return;
  std::lock_guard lock(stream.renderMutex);
  if (held) {
    heldSinceNs = std::max<int64_t>(MonotonicNs(), 1);
    return;
  }
  const HandOver latest = LatestHandOver(stream.handOvers);
  if (latest.frames != 0) {
    PublishHandOver(stream.handOvers, {latest.firstSample, latest.frames,
                                       latest.timeNs + (MonotonicNs() - heldSinceNs.load())});
  }
#ifndef __EMSCRIPTEN__
  steadyFrom = stream.handOvers.logCount.load();
#endif
  heldSinceNs = 0;
}

#ifndef __EMSCRIPTEN__
std::string DeviceFailure() { return deviceFailure; }

const Output DeviceOutput = {"audio device",     true,      false, StartDevice, StopDevice,
                             ReportedSampleReal, HoldOutput};
const Output TimerOutput = {"timer",   false, true, StartTimer, StopTimer, ReportedSampleReal,
                            HoldOutput};
#else
const Output ShowClockOutput = {"show clock",       false,     true, StartVirtual, StopVirtual,
                                SampleHeardVirtual, HoldOutput};
#endif
const Output VirtualOutput = {"virtual clock",    false,     false, StartVirtual, StopVirtual,
                              SampleHeardVirtual, HoldOutput};

namespace Playback {

// Where the virtual clock's sound goes.
void SetAudioSink(AudioSink sink) { audioSink = sink; }

}  // namespace Playback

}  // namespace Kit
