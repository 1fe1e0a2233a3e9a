// The outputs that play the stream, as one table of operations each: the
// program's audio device (pc/audio.h; its fill callback renders and
// publishes each hand-over, or, on a device with a play clock of its own,
// renders while the device places each block on that clock), the timing
// in silence for No Sound, rendered in blocks ahead of the sample heard on
// the program's timer thread, the show clock where a program has neither,
// and the virtual clock, on which the show's own thread renders
// sample-exactly up to the time it asks about.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "pc/audio.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Kit {

namespace {

OutputStream stream;

// A live start pending for the next real output (StartOutputsAt): its
// first sample, and the sound kept from it on.
bool liveStart = false;
uint64_t liveSample = 0;
std::vector<int16_t>& keptSound = *new std::vector<int16_t>;  // from keptFrom on
uint64_t keptFrom = 0;
bool keepingSound = false;
// Sound kept: more than the look-ahead renders past the coming retrace.
constexpr size_t KeptFrames = 4096;

// The show's Pause: from this moment on (0: not held) the output renders
// nothing and the sample heard stands still.
std::atomic<int64_t> heldSinceNs{0};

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
// The timer's blocks follow each other without a gap, and the next one is
// handed over before the last ends: a moment before the latest hand-over
// lies in the block before it.
double HandedOverAt(const HandOver& latest, int64_t now) {
  double sample = 0.0;
  if (steadyHandOvers) {
    if (SteadyHandOver(now, &sample)) return sample;
    return static_cast<double>(latest.firstSample) +
           std::max<int64_t>(now - latest.timeNs, 0) * 1e-9 * stream.renderer.rate;
  }
  return static_cast<double>(latest.firstSample) +
         static_cast<double>(now - latest.timeNs) * 1e-9 * stream.renderer.rate;
}

// The sample at the speaker at the instant atNs (MonotonicNs), on the real
// clock, to a fraction: the sample handed over then less the output's
// latency; held, the one at the speaker when the hold began. Negative
// before the first hand-over.
double HeardAt(int64_t atNs) {
  const HandOver latest = LatestHandOver(stream.handOvers);
  if (latest.frames == 0) return -1.0;
  const int64_t held = heldSinceNs.load();
  const double heard = HandedOverAt(latest, held != 0 ? held : atNs) - stream.latencyFrames;
  // Never past what the next hand-over continues from.
  const double end =
      static_cast<double>(latest.firstSample + latest.frames) - stream.latencyFrames - 1.0;
  return std::min(heard, end);
}

// The sample that the play information reports on the real clock: the one
// heard in the middle of the coming frame's time on the screen. A row can
// only appear at a retrace; the frame drawn now is shown at the next one
// and stays until the one after, so the row heard half a retrace after the
// coming retrace is shown at the retrace nearest to its first sample,
// never more than half a retrace early or late. It is the sample at that
// moment of the show clock, which does not move between retraces: every
// poll until the retrace reports the same one. Held, the sample heard.
int64_t ReportedSampleReal() {
  const int64_t nowNs = MonotonicNs();
  const double showNow = Timing::Now();
  const double heardNow = HeardAt(nowNs);
  if (heardNow < 0.0 || heldSinceNs.load() != 0) {
    return heardNow < 0.0 ? -1 : static_cast<int64_t>(std::floor(heardNow));
  }
  const double ahead = Timing::ComingRetraceTime() + 0.5 / Vga::RetraceHz - showNow;
  const double at = heardNow + ahead * stream.renderer.rate;
  const HandOver latest = LatestHandOver(stream.handOvers);
  // Not past the sound rendered so far: its rows are not known yet.
  const int64_t rendered =
      std::max(renderedEnd.load(), static_cast<int64_t>(latest.firstSample + latest.frames)) - 1;
  const auto heard = static_cast<int64_t>(std::floor(heardNow));
  return std::min<int64_t>(static_cast<int64_t>(std::floor(at)), std::max(rendered, heard));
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

// A live start: the first buffer handed over begins at the live sample,
// with the sound kept from it, the rest rendered now.
void PrimeLiveBuffer() {
  liveStart = false;
  const size_t frames = static_cast<size_t>(stream.bufferFrames);
  const size_t channels = static_cast<size_t>(stream.renderer.channels);
  std::lock_guard lock(stream.renderMutex);
  aheadBuffer.assign(frames * channels, 0);
  const uint64_t end = keptFrom + keptSound.size() / channels;
  uint64_t first = std::max(liveSample, keptFrom);
  if (stream.renderer.frontier > first + frames) first = stream.renderer.frontier - frames;
  size_t kept = 0;
  for (uint64_t sample = first; sample < std::min(end, stream.renderer.frontier);
       ++sample, ++kept) {
    for (size_t c = 0; c < channels; ++c) {
      aheadBuffer[kept * channels + c] = keptSound[(sample - keptFrom) * channels + c];
    }
  }
  kept = static_cast<size_t>(stream.renderer.frontier - first);
  if (kept < frames) Render(stream.renderer, aheadBuffer.data() + kept * channels, frames - kept);
  aheadFirst = first;
  aheadFrames = frames;
  renderedEnd = static_cast<int64_t>(stream.renderer.frontier);
  keptSound.clear();
}

// Output thread: hands over frames samples into out (the buffer rendered
// ahead; silent: nothing into out) and renders the next one; beforeHandOver
// (if any) runs once that is done, just before the hand-over is published.
void RenderAndHandOver(int16_t* out, size_t frames, void (*beforeHandOver)()) {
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
  if (beforeHandOver != nullptr) beforeHandOver();
  PublishHandOver(stream.handOvers, {first, frames, MonotonicNs()});
}

// --- the program's audio device ---------------------------------------------

const Audio::Device* device = nullptr;  // the one open
Audio::Opened opened;
std::string deviceFailure;

// The latest answers of the sound server, as latencies from the sample
// handed over. A single answer is good to a block of the server's sink or
// so (its queue drains in blocks): the mean of the middle half of the last
// 32 is the one in force. They are asked eight times a second until there
// are 32 (four seconds), then once a second: each one makes the audio
// thread wait for the server once more, a sleep and a wake-up beside the
// device's own.
constexpr int LatencyAnswers = 32;
constexpr int64_t LatencyQuestionsFirstNs = 125000000;
constexpr int64_t LatencyQuestionsThenNs = 1000000000;
std::array<int, LatencyAnswers> latencyAnswers{};
int latencyCount = 0;
int64_t nextLatencyQuestionNs = 0;

// An answer of the server, asked from the audio thread before it hands over
// the next buffer: the device has written every buffer handed over so far
// and nothing of the next (it writes a buffer in pieces as the server asks
// for them, and comes back for the next one only when the last piece is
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

// Audio thread, as it starts on a buffer: when one is due, a question to
// the server goes out, and its answer is taken once the buffer is
// rendered, before the hand-over (waited for at most 3 ms more; an answer
// comes in a fraction of one, partly while the thread renders).
bool PostLatencyQuestionWhenDue() {
  if (!opened.asksLatency || heldSinceNs.load() != 0) return false;
  const int64_t now = MonotonicNs();
  if (now < nextLatencyQuestionNs) return false;
  nextLatencyQuestionNs =
      now + (latencyCount < LatencyAnswers ? LatencyQuestionsFirstNs : LatencyQuestionsThenNs);
  return device->AskLatency(0, nullptr);
}

// Audio thread, before the hand-over of the buffer on which the question
// went out (the latest hand-over is still the one before it).
void TakeLatencyAnswer() {
  Audio::LatencyAnswer answer;
  if (device->AskLatency(3000000, &answer))
    ServerLatency(answer.latencyUs, answer.askedNs, answer.answeredNs);
}

// The fill callback of a device that hands over as it returns. A device
// whose server answers later sends the question with a coming buffer and
// gives the answer through Answered.
void FillAndHandOver(void*, int16_t* out, size_t frames) {
  const bool asked = PostLatencyQuestionWhenDue();
  RenderAndHandOver(out, frames, asked && !opened.answersLater ? TakeLatencyAnswer : nullptr);
}

// Audio thread, between two fills: an answer of a device whose server
// answers later, for the last sample handed over so far.
void Answered(void*, const Audio::LatencyAnswer& answer) {
  ServerLatency(answer.latencyUs, answer.askedNs, answer.answeredNs);
}

// --- a device with a play clock of its own ----------------------------------

// The device's blocks are rendered as it asks for them and placed on its
// clock as it plays them; the sample heard is found from that clock
// (web_clock.cpp). Held, the device's clock stands still: the sample heard
// is the one at the speaker when the hold came, until the device plays
// again.
struct PlayClockState {
  bool running = false;
  bool held = false;
  bool resuming = false;  // released, until the device asks for sound again
  double heldTime = 0.0;  // the play clock's time at the speaker when held
};
PlayClockState playClock;

// The device numbers the samples it asks for from its start: the stream's
// sample clockBase is its first. A live start begins at the live sample,
// and the device is first given the sound kept from it (clockLead, from
// clockLeadAt on), then what is rendered.
uint64_t clockBase = 0;
std::vector<int16_t>& clockLead = *new std::vector<int16_t>;
size_t clockLeadAt = 0;

// A live start on a device with a play clock: its first sample is the live
// sample (or the first one kept, where the sound kept begins later), and
// the sound kept from there to what is rendered is its lead.
void PrimeClockLead() {
  liveStart = false;
  const size_t channels = static_cast<size_t>(stream.renderer.channels);
  std::lock_guard lock(stream.renderMutex);
  const uint64_t end =
      std::min<uint64_t>(keptFrom + keptSound.size() / channels, stream.renderer.frontier);
  const uint64_t first = std::min(std::max(liveSample, keptFrom), end);
  // Sound not kept between the end of the kept sound and the frontier is
  // silence where it would be (the kept sound reaches past the look-ahead).
  clockLead.assign(static_cast<size_t>(stream.renderer.frontier - first) * channels, 0);
  std::copy(keptSound.begin() + static_cast<std::ptrdiff_t>((first - keptFrom) * channels),
            keptSound.begin() + static_cast<std::ptrdiff_t>((end - keptFrom) * channels),
            clockLead.begin());
  clockLeadAt = 0;
  clockBase = first;
  keptSound.clear();
}

double SpeakerTimeNow() {
  Audio::PlayClock clock{};
  device->ReadClock(&clock);
  return SpeakerTime(clock);
}

int64_t SampleHeardPlayClock() {
  const HandOver latest = LatestHandOver(stream.handOvers);
  if (latest.frames == 0) return -1;
  const double at = playClock.held || playClock.resuming ? playClock.heldTime : SpeakerTimeNow();
  return HeardSampleAt(latest.firstSample, latest.frames, latest.timeNs * 1e-9, at,
                       stream.renderer.rate);
}

// The fill callback: frames samples rendered into out (a silent renderer
// leaves its zeros as they are).
void FillRendered(void*, int16_t* out, size_t frames) {
  std::lock_guard lock(stream.renderMutex);
  const size_t channels = static_cast<size_t>(stream.renderer.channels);
  const size_t lead = std::min(frames, (clockLead.size() - clockLeadAt) / channels);
  if (lead > 0) {
    if (!stream.renderer.silent) {
      std::copy_n(clockLead.begin() + static_cast<std::ptrdiff_t>(clockLeadAt), lead * channels,
                  out);
    }
    clockLeadAt += lead * channels;
    if (clockLeadAt == clockLead.size()) {
      clockLead.clear();
      clockLeadAt = 0;
    }
  }
  if (lead < frames) Render(stream.renderer, out + lead * channels, frames - lead);
}

void Placed(void*, const Audio::PlacedBlock& block) {
  playClock.resuming = false;
  PublishHandOver(stream.handOvers,
                  {clockBase + block.firstSample, block.frames, block.firstSampleNs});
  stream.latencyFrames =
      static_cast<int>(std::lround((block.blockTime - SpeakerTimeNow()) * stream.renderer.rate));
}

void HoldPlayClock(bool held) {
  if (held == playClock.held) return;
  if (held && !playClock.resuming) playClock.heldTime = playClock.running ? SpeakerTimeNow() : 0.0;
  playClock.held = held;
  playClock.resuming = !held;
  if (playClock.running) device->Hold(held);
}

// --- opening the device ------------------------------------------------------

// Opens the program's device for the stream as it is prepared, and starts
// it; silent, its sound is silence. The sound server's own device goes
// first where the program links one; where it does not open, the program's
// device, whose reason is the one told where neither opens.
int StartDevice(bool silent) {
  deviceFailure.clear();
  const std::array<const Audio::Device*, 2> linked = {Audio::LinkedServerDevice(),
                                                      Audio::LinkedDevice()};
  if (linked[0] == nullptr && linked[1] == nullptr) {
    deviceFailure = "this program has no audio device";
    return errSDFailure;
  }
  const Audio::Format format{stream.renderer.rate, stream.renderer.channels,
                             stream.renderer.eightBit, stream.bufferFrames};
  device = nullptr;
  for (const Audio::Device* candidate : linked) {
    if (candidate == nullptr) continue;
    steadyHandOvers = !candidate->ownClock;
    steadyFrom = 0;
    aheadFrames = 0;
    renderedEnd = 0;
    playClock = PlayClockState{};
    const Audio::Client client{nullptr, candidate->ownClock ? FillRendered : FillAndHandOver,
                               Placed, Answered};
    opened = Audio::Opened{};
    deviceFailure.clear();
    if (candidate->Open(format, client, &opened, &deviceFailure)) {
      device = candidate;
      break;
    }
  }
  if (device == nullptr) return errSDFailure;
  stream.bufferFrames = opened.bufferFrames;
  clockBase = 0;
  clockLead.clear();
  clockLeadAt = 0;
  if (liveStart && device->ownClock) {
    PrimeClockLead();
  } else if (liveStart) {
    PrimeLiveBuffer();
  }
  // A device with a play clock says its latency from that clock as it
  // plays.
  stream.latencyFrames = opened.latencyFrames + (device->ownClock ? 0 : stream.offsetFrames);
  latencyCount = 0;
  nextLatencyQuestionNs = 0;
  // A device whose sound goes nowhere makes only the song's timing, as
  // for No Sound (the same stamps at the same samples).
  {
    std::lock_guard lock(stream.renderMutex);
    stream.renderer.silent = silent || opened.discards;
  }
  if (device->ownClock) playClock.running = true;
  device->Start();
  return errOK;
}

int StartHeard() { return StartDevice(false); }
int StartSilent() { return StartDevice(true); }

void StopDevice() {
  if (device == nullptr) return;
  device->Close();
  playClock.running = false;
  device = nullptr;
}

int64_t SampleHeardDevice() {
  return device != nullptr && device->ownClock ? SampleHeardPlayClock() : ReportedSampleReal();
}

void HoldDevice(bool held) {
  if (device != nullptr && device->ownClock) {
    HoldPlayClock(held);
  } else {
    HoldOutput(held);
    if (device != nullptr && device->Hold != nullptr) device->Hold(held);
  }
}

// --- No Sound: the timer ---------------------------------------------------

// While a song plays the timer renders eight buffers at a time, ahead of
// the sample heard: the stamps of a block are there before its first
// sample is due, and the thread wakes a few times a second. The blocks are
// whole buffers, so the slices, and with them the stamps, fall where an
// audio device's would. Each is handed over TimerLeadNs before the one
// before it ends, so that the play information, which looks ahead up to a
// retrace and a half, always finds its rows rendered.
constexpr int SongBlockBuffers = 8;
constexpr int64_t TimerLeadNs = 40000000;

// The timer thread's tick: renders the next block when it is due and
// returns when to look again.
int64_t TimerTick(void*) {
  std::lock_guard lock(stream.renderMutex);
  const int rate = stream.renderer.rate;
  const HandOver latest = LatestHandOver(stream.handOvers);
  const int64_t now = MonotonicNs();
  // Where the block handed over last ends (later by a hold's length
  // once it is released).
  const int64_t end = latest.frames == 0
                          ? now
                          : latest.timeNs + static_cast<int64_t>(latest.frames) * 1000000000 / rate;
  // Held (the show's Pause): the song stands still; look again soon.
  if (heldSinceNs.load() != 0) return now + 5000000;
  if (now + TimerLeadNs + 200000 < end) return end - TimerLeadNs;
  // The next block sounds from where the last ends, so the clock does not
  // drift by the wake-ups' delays; after a long stall (a stopped process)
  // the song goes on from now instead of racing through what it missed.
  const int64_t start = end < now - 250000000 ? now : end;
  const uint64_t first = stream.renderer.frontier;
  const size_t frames = static_cast<size_t>(stream.bufferFrames) *
                        (stream.renderer.song != nullptr ? SongBlockBuffers : 1);
  Render(stream.renderer, nullptr, frames);
  PublishHandOver(stream.handOvers, {first, frames, start});
  return start + static_cast<int64_t>(frames) * 1000000000 / rate - TimerLeadNs;
}

const Audio::Timer* timer = nullptr;  // the one running

int StartTimer() {
  steadyHandOvers = false;
  steadyFrom = 0;
  renderedEnd = 0;
  timer = Audio::LinkedTimer();
  if (timer == nullptr) return errSDFailure;
  if (liveStart) {
    // The sound from the live sample to what is rendered goes on now.
    liveStart = false;
    keptSound.clear();
    PublishHandOver(stream.handOvers,
                    {liveSample, stream.renderer.frontier - liveSample, MonotonicNs()});
  }
  timer->Start(TimerTick, nullptr);
  return errOK;
}

void StopTimer() {
  if (timer != nullptr) timer->Stop();
  timer = nullptr;
}

// --- the virtual clock -----------------------------------------------------

double virtualBase = 0.0;
bool virtualRunning = false;
Playback::AudioSink audioSink = nullptr;

// Renders up to and including sample, in whole slices of the song's grid
// (silence up to its first sample): a slice's stamp, at its first sample,
// is known only once the whole slice is read, and the real outputs read
// far ahead, so every stamp up to the sample asked about is there, as it
// is for them.
void RenderVirtualUpTo(int64_t sample) {
  Renderer& renderer = stream.renderer;
  std::array<int16_t, SliceFrames * 2> buffer;
  while (static_cast<int64_t>(renderer.frontier) <= sample) {
    size_t frames = SliceFrames;
    if (renderer.song != nullptr) {
      frames = renderer.frontier < renderer.songFrom
                   ? std::min<uint64_t>(SliceFrames, renderer.songFrom - renderer.frontier)
                   : SliceFrames - (renderer.frontier - renderer.songFrom) % SliceFrames;
    }
    buffer.fill(0);
    Render(renderer, buffer.data(), frames);
    if (audioSink != nullptr) audioSink(buffer.data(), frames, renderer.channels, renderer.rate);
    if (keepingSound) {
      const size_t channels = static_cast<size_t>(renderer.channels);
      keptSound.insert(keptSound.end(), buffer.begin(), buffer.begin() + frames * channels);
      if (keptSound.size() > 2 * KeptFrames * channels) {
        const size_t drop = keptSound.size() / channels - KeptFrames;
        keptSound.erase(keptSound.begin(), keptSound.begin() + drop * channels);
        keptFrom += drop;
      }
    }
  }
}

// The song's first sample and the time of the show clock at which it is
// heard, once a song is placed: the play information counts from there,
// so that it reports the same sample at the same moment as the real clock
// does from the retrace its song starts at.
bool songPlaced = false;
uint64_t songSample = 0;
double songTime = 0.0;

int StartVirtual() {
  virtualBase = Timing::Now();
  virtualRunning = true;
  songPlaced = false;
  return errOK;
}

void StopVirtual() { virtualRunning = false; }

// The sample heard in the middle of the coming frame's time on the screen,
// as on the real clock (ReportedSampleReal), with the sound rendered up to
// it.
int64_t SampleHeardVirtual() {
  return static_cast<int64_t>(VirtualSampleAt(Timing::ComingRetraceTime() + 0.5 / Vga::RetraceHz));
}

}  // namespace

OutputStream& Stream() { return stream; }

void KeepVirtualSound(bool keep) {
  keepingSound = keep;
  keptSound.clear();
  keptFrom = stream.renderer.frontier;
}

// The sample heard at a moment of the show clock: from the song's first
// sample and its time once a song is placed, else from the output's start;
// the sound rendered up to it.
uint64_t VirtualSampleAt(double seconds) {
  const int rate = stream.renderer.rate;
  int64_t sample = static_cast<int64_t>(std::floor((seconds - virtualBase) * rate));
  if (songPlaced) {
    sample = static_cast<int64_t>(songSample) +
             static_cast<int64_t>(std::floor((seconds - songTime) * rate));
  }
  sample = std::max<int64_t>(sample, 0);
  RenderVirtualUpTo(sample);
  return static_cast<uint64_t>(sample);
}

void StartOutputsAt(uint64_t sample) {
  liveStart = true;
  liveSample = std::min(sample, stream.renderer.frontier);
  keepingSound = false;
}

uint64_t SongStartSample() {
  if (!virtualRunning) return stream.renderer.frontier;
  // The sound so far, up to now, with what played.
  const int rate = stream.renderer.rate;
  const double now = Timing::Now();
  RenderVirtualUpTo(static_cast<int64_t>(std::floor((now - virtualBase) * rate)));
  // The first retrace after the last one served at which the song can be
  // heard from its first sample on.
  const double earliest = virtualBase + static_cast<double>(stream.renderer.frontier) / rate;
  auto retrace = static_cast<uint64_t>(std::llround(Timing::NextRetraceTime() * Vga::RetraceHz));
  while (static_cast<double>(retrace) / Vga::RetraceHz < earliest) ++retrace;
  songTime = static_cast<double>(retrace) / Vga::RetraceHz;
  songSample = static_cast<uint64_t>(std::ceil((songTime - virtualBase) * rate));
  songSample = std::max<uint64_t>(songSample, stream.renderer.frontier);
  songPlaced = true;
  return songSample;
}

void PlaceSongStart(uint64_t sample) {
  if (virtualRunning) return;
  double heard = -1.0;
  if (device != nullptr && device->ownClock) {
    heard = static_cast<double>(SampleHeardPlayClock());
  } else {
    heard = HeardAt(MonotonicNs());
  }
  if (heard < 0.0) return;
  Timing::PlaceNextRetrace((static_cast<double>(sample) - heard) / stream.renderer.rate);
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
  steadyFrom = stream.handOvers.logCount.load();
  heldSinceNs = 0;
}

std::string DeviceFailure() { return deviceFailure; }
const char* OpenDeviceName() { return device != nullptr ? device->name : ""; }

const Output HeardDeviceOutput = {"audio device",    true,      false, StartHeard, StopDevice,
                                  SampleHeardDevice, HoldDevice};
const Output SilentDeviceOutput = {"audio device, silent", false,     true, StartSilent, StopDevice,
                                   SampleHeardDevice,      HoldDevice};
const Output TimerOutput = {"timer",   false, true, StartTimer, StopTimer, ReportedSampleReal,
                            HoldOutput};
const Output ShowClockOutput = {"show clock",       false,     true, StartVirtual, StopVirtual,
                                SampleHeardVirtual, HoldOutput};
const Output VirtualOutput = {"virtual clock",    false,     false, StartVirtual, StopVirtual,
                              SampleHeardVirtual, HoldOutput};

namespace Playback {

// Where the virtual clock's sound goes.
void SetAudioSink(AudioSink sink) { audioSink = sink; }

}  // namespace Playback

}  // namespace Kit
