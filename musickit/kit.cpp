// The music kit's playback: the module players (S3M, MOD, MTM), song
// loading and playing over libopenmpt, the audio output (an SDL audio
// device, a real-time timer thread for No Sound, or sample-exact rendering
// on the virtual clock) and the play information of the sound being heard.
//
// The output thread renders in small slices and stamps every change of
// position or row with the first sample of its slice, in a ring of atomics.
// GetPlayInfo finds the sample now at the speaker (samples handed over,
// minus the output's buffering, plus the time since the last hand-over)
// and reports the stamp in force there.
#include "musickit/kit.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "musickit/playback.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"

namespace Kit {

struct Song {
  openmpt_module* module;
  ModulePlayer* player;
  int channelCount;
};

namespace {

// --- module identification ---------------------------------------------

bool BytesAt(const uint8_t* header, int offset, std::string_view text) {
  return std::memcmp(header + offset, text.data(), text.size()) == 0;
}

int IdentifyS3M(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  *recognised = BytesAt(header, 44, "SCRM") ? 1 : 0;
  return errOK;
}

int IdentifyMOD(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  const bool known = BytesAt(header, 1080, "M.K.") || BytesAt(header, 1080, "M!K!") ||
                     BytesAt(header, 1080, "FLT4") || BytesAt(header, 1080, "OCTA") ||
                     BytesAt(header, 1081, "CHN") || BytesAt(header, 1082, "CH") ||
                     BytesAt(header, 1080, "TDZ");
  *recognised = known ? 1 : 0;
  return errOK;
}

int IdentifyMTM(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  *recognised = BytesAt(header, 0, "MTM") ? 1 : 0;
  return errOK;
}

int GetPlayInfoOfSong(PlayInfo* info);

ModulePlayer s3mPlayer = {"Scream Tracker 3 Module Player", IdentifyS3M, GetPlayInfoOfSong};
ModulePlayer modPlayer = {"Protracker Module Player", IdentifyMOD, GetPlayInfoOfSong};
ModulePlayer mtmPlayer = {"Multitracker Module Player", IdentifyMTM, GetPlayInfoOfSong};
ModulePlayer* const playerTable[PlayerCount] = {&s3mPlayer, &modPlayer, &mtmPlayer};

// --- the stamp ring ------------------------------------------------------

// Position, row, pattern, speed and tempo in one word, so that a stamp is
// two atomic words.
struct SongState {
  uint16_t position;
  uint16_t row;
  uint16_t pattern;
  uint8_t speed;
  uint8_t tempo;
};

uint64_t Pack(const SongState& state) {
  return uint64_t{state.position} | uint64_t{state.row} << 16 | uint64_t{state.pattern} << 32 |
         uint64_t{state.speed} << 48 | uint64_t{state.tempo} << 56;
}

SongState Unpack(uint64_t word) {
  return {static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16),
          static_cast<uint16_t>(word >> 32), static_cast<uint8_t>(word >> 48),
          static_cast<uint8_t>(word >> 56)};
}

constexpr size_t StampRingSize = 4096;

struct StampSlot {
  std::atomic<uint64_t> sample{0};
  std::atomic<uint64_t> state{0};
};

std::array<StampSlot, StampRingSize> stampRing;
std::atomic<uint64_t> stampCount{0};

// Output thread (or the show thread on the virtual clock) only.
void PushStamp(uint64_t sample, uint64_t state) {
  const uint64_t index = stampCount.load(std::memory_order_relaxed);
  StampSlot& slot = stampRing[index % StampRingSize];
  slot.sample.store(sample, std::memory_order_relaxed);
  slot.state.store(state, std::memory_order_relaxed);
  stampCount.store(index + 1, std::memory_order_release);
}

// The state in force at sample (the newest stamp at or before it), or
// false when no stamp lies at or before it.
bool StateAt(int64_t sample, uint64_t* state) {
  for (;;) {
    const uint64_t count = stampCount.load(std::memory_order_acquire);
    const uint64_t oldest = count > StampRingSize ? count - StampRingSize : 0;
    bool found = false;
    uint64_t foundIndex = 0;
    uint64_t foundState = 0;
    for (uint64_t index = count; index > oldest; --index) {
      const StampSlot& slot = stampRing[(index - 1) % StampRingSize];
      const uint64_t stampSample = slot.sample.load(std::memory_order_relaxed);
      if (sample >= 0 && stampSample <= static_cast<uint64_t>(sample)) {
        found = true;
        foundIndex = index - 1;
        foundState = slot.state.load(std::memory_order_relaxed);
        break;
      }
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint64_t after = stampCount.load(std::memory_order_relaxed);
    // The slot may have been rewritten while it was read: look again.
    if (found && after >= foundIndex + StampRingSize) continue;
    if (found) *state = foundState;
    return found;
  }
}

// --- the hand-over clock -------------------------------------------------

// The latest hand-over, published by the output thread as a sequence lock.
std::atomic<uint32_t> clockSequence{0};
std::atomic<uint64_t> clockFirstSample{0};
std::atomic<uint64_t> clockFrames{0};
std::atomic<int64_t> clockTimeNs{0};

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr size_t CallbackLogSize = 256;
struct CallbackSlot {
  std::atomic<int64_t> timeNs{0};
  std::atomic<uint64_t> firstSample{0};
  std::atomic<uint32_t> frames{0};
};
std::array<CallbackSlot, CallbackLogSize> callbackLog;
std::atomic<uint64_t> callbackCount{0};

void PublishHandOver(uint64_t firstSample, uint64_t frames, int64_t timeNs) {
  const uint32_t sequence = clockSequence.load(std::memory_order_relaxed);
  clockSequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  clockFirstSample.store(firstSample, std::memory_order_relaxed);
  clockFrames.store(frames, std::memory_order_relaxed);
  clockTimeNs.store(timeNs, std::memory_order_relaxed);
  clockSequence.store(sequence + 2, std::memory_order_release);

  const uint64_t index = callbackCount.load(std::memory_order_relaxed);
  CallbackSlot& slot = callbackLog[index % CallbackLogSize];
  slot.timeNs.store(timeNs, std::memory_order_relaxed);
  slot.firstSample.store(firstSample, std::memory_order_relaxed);
  slot.frames.store(static_cast<uint32_t>(frames), std::memory_order_relaxed);
  callbackCount.store(index + 1, std::memory_order_release);
}

void ReadHandOver(uint64_t* firstSample, uint64_t* frames, int64_t* timeNs) {
  for (;;) {
    const uint32_t before = clockSequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    *firstSample = clockFirstSample.load(std::memory_order_relaxed);
    *frames = clockFrames.load(std::memory_order_relaxed);
    *timeNs = clockTimeNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (clockSequence.load(std::memory_order_relaxed) == before) return;
  }
}

// --- rendering -----------------------------------------------------------

// Slices short enough that a stamp lies at most 0.73 ms (at 44100 Hz)
// before the row's first sample.
constexpr int SliceFrames = 32;

struct Renderer {
  Song* song = nullptr;
  int rate = 44100;
  int channels = 2;
  bool eightBit = false;
  bool stamping = true;  // into the ring of the running output
  uint64_t frontier = 0;  // samples rendered so far
  uint64_t lastState = 0;
  uint64_t changes = 0;
};

int32_t CurrentTempo(openmpt_module* module) {
#if OPENMPT_API_VERSION_AT_LEAST(0, 7, 0)
  return static_cast<int32_t>(openmpt_module_get_current_tempo2(module));
#else
  return openmpt_module_get_current_tempo(module);
#endif
}

SongState CurrentState(openmpt_module* module) {
  const auto clampU16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
  const auto clampU8 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {clampU16(openmpt_module_get_current_order(module)),
          clampU16(openmpt_module_get_current_row(module)),
          clampU16(openmpt_module_get_current_pattern(module)),
          clampU8(openmpt_module_get_current_speed(module)),
          clampU8(CurrentTempo(module))};
}

// 8-bit output as the card plays it: each sample rounded to 8 bits.
void QuantiseTo8Bit(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int level = std::min((samples[i] + 128) >> 8, 127);
    samples[i] = static_cast<int16_t>(level * 256);
  }
}

// frames samples into out (null: rendered into nothing), stamping every
// change of position or row with the first sample of its slice.
void Render(Renderer& renderer, int16_t* out, size_t frames) {
  std::array<int16_t, SliceFrames * 2> scratch;
  size_t done = 0;
  while (done < frames) {
    const size_t count = std::min<size_t>(SliceFrames, frames - done);
    int16_t* slice = out != nullptr ? out + done * renderer.channels : scratch.data();
    const size_t values = count * renderer.channels;
    size_t rendered = 0;
    if (renderer.song != nullptr) {
      openmpt_module* module = renderer.song->module;
      rendered = renderer.channels == 2
                     ? openmpt_module_read_interleaved_stereo(module, renderer.rate, count, slice)
                     : openmpt_module_read_mono(module, renderer.rate, count, slice);
      if (renderer.eightBit) QuantiseTo8Bit(slice, rendered * renderer.channels);
      const uint64_t state = Pack(CurrentState(module));
      const SongState now = Unpack(state);
      const SongState last = Unpack(renderer.lastState);
      if (now.position != last.position || now.row != last.row) {
        ++renderer.changes;
        if (renderer.stamping) PushStamp(renderer.frontier, state);
      }
      renderer.lastState = state;
    }
    std::fill(slice + rendered * renderer.channels, slice + values, int16_t{0});
    renderer.frontier += count;
    done += count;
  }
}

// --- the output ----------------------------------------------------------

enum class OutputKind { None, Device, Timer, Virtual };

OutputKind outputKind = OutputKind::None;
Renderer output;
std::mutex renderMutex;  // the song of the output; taken briefly by the show
int bufferFrames = 0;
int bufferFramesOverride = 0;
int latencyFrames = 0;
SDL_AudioDeviceID audioDevice = 0;

std::thread timerThread;
std::mutex timerMutex;
std::condition_variable timerWake;
bool timerRunning = false;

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

double virtualBase = 0.0;
Playback::AudioSink audioSink = nullptr;

ModulePlayer* currentPlayer = nullptr;
int songPlaying = 0;
bool hooksRegistered = false;

// Show thread: the last sample reported, so the reports never go back.
int64_t lastHeard = -1;
uint16_t lastReportedRow = 0xFFFF;
uint16_t lastReportedPosition = 0xFFFF;

void AudioCallback(void*, Uint8* stream, int length) {
  std::lock_guard lock(renderMutex);
  const size_t frames = static_cast<size_t>(length) / (2 * output.channels);
  const uint64_t first = output.frontier;
  Render(output, reinterpret_cast<int16_t*>(stream), frames);
  PublishHandOver(first, frames, MonotonicNs());
}

void TimerLoop() {
  // Signals are served by the show's thread, whose restore steps stop this
  // one.
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const double chunkSeconds = static_cast<double>(bufferFrames) / output.rate;
  auto next = std::chrono::steady_clock::now();
  std::unique_lock wakeLock(timerMutex);
  while (timerRunning) {
    wakeLock.unlock();
    {
      std::lock_guard lock(renderMutex);
      const uint64_t first = output.frontier;
      Render(output, nullptr, bufferFrames);
      PublishHandOver(first, bufferFrames, MonotonicNs());
    }
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(chunkSeconds));
    // After a long stall (a stopped process) the song goes on from now
    // instead of racing through what it missed.
    const auto now = std::chrono::steady_clock::now();
    if (next < now - std::chrono::milliseconds(250)) next = now;
    wakeLock.lock();
    timerWake.wait_until(wakeLock, next, [] { return !timerRunning; });
  }
}

// The sample at the speaker now, on the real clock.
int64_t HeardSampleReal() {
  uint64_t first = 0;
  uint64_t frames = 0;
  int64_t timeNs = 0;
  ReadHandOver(&first, &frames, &timeNs);
  if (frames == 0) return -1;
  const double elapsed = std::max<int64_t>(MonotonicNs() - timeNs, 0) * 1e-9;
  const int64_t start = static_cast<int64_t>(first) - latencyFrames;
  const int64_t heard = start + static_cast<int64_t>(elapsed * output.rate);
  // Never past what the next hand-over continues from.
  return std::min<int64_t>(heard, start + static_cast<int64_t>(frames) - 1);
}

int64_t HeardSampleVirtual() {
  const double elapsed = Timing::Now() - virtualBase;
  if (elapsed < 0.0) return -1;
  return static_cast<int64_t>(std::floor(elapsed * output.rate));
}

// Virtual clock: renders whole slices up to and including sample.
void RenderVirtualUpTo(int64_t sample) {
  std::array<int16_t, SliceFrames * 2> buffer;
  while (static_cast<int64_t>(output.frontier) <= sample) {
    Render(output, buffer.data(), SliceFrames);
    if (audioSink != nullptr) audioSink(buffer.data(), SliceFrames, output.channels, output.rate);
  }
}

// Virtual clock: the time of the next row change after the sample heard
// now, rendering ahead (at most two seconds) to find it; 0 when there is
// none to find.
double NextRowTime() {
  if (outputKind != OutputKind::Virtual || output.song == nullptr) return 0.0;
  const int64_t heard = HeardSampleVirtual();
  RenderVirtualUpTo(heard);
  const int64_t limit = heard + 2 * static_cast<int64_t>(output.rate);
  for (;;) {
    const uint64_t count = stampCount.load(std::memory_order_acquire);
    uint64_t next = 0;
    bool found = false;
    for (uint64_t index = count; index > 0 && count - index < StampRingSize; --index) {
      const uint64_t sample = stampRing[(index - 1) % StampRingSize].sample.load();
      if (static_cast<int64_t>(sample) <= heard) break;
      next = sample;
      found = true;
    }
    if (found) return virtualBase + (static_cast<double>(next) + 0.5) / output.rate;
    if (static_cast<int64_t>(output.frontier) > limit) return 0.0;
    RenderVirtualUpTo(static_cast<int64_t>(output.frontier));
  }
}

int GetPlayInfoOfSong(PlayInfo* info) {
  if (info == nullptr) return errInvalidArguments;
  int64_t heard = -1;
  if (outputKind == OutputKind::Virtual) {
    heard = HeardSampleVirtual();
    RenderVirtualUpTo(heard);
  } else if (outputKind != OutputKind::None) {
    heard = HeardSampleReal();
  }
  heard = std::max(heard, lastHeard);
  lastHeard = heard;

  uint64_t word = 0;
  const SongState state = StateAt(heard, &word) ? Unpack(word) : SongState{0, 0, 0, 0, 0};
  Song* song = output.song;
  info->channelCount = static_cast<uint16_t>(song != nullptr ? song->channelCount : 0);
  info->newRow = (state.row != lastReportedRow || state.position != lastReportedPosition) ? 1 : 0;
  info->speed = state.speed;
  info->tempo = state.tempo;
  info->position = state.position;
  info->pattern = state.pattern;
  info->row = state.row;
  info->playerValue = 0;
  lastReportedRow = state.row;
  lastReportedPosition = state.position;
  return errOK;
}

// Mixing rate: unset (0 or 65535) gives 44100 Hz; below the 8000 Hz that
// the mixer makes at the least, 8000.
int ChooseRate(uint16_t mixingRate) {
  if (mixingRate == 0 || mixingRate == 0xFFFF) return 44100;
  return std::max<int>(mixingRate, 8000);
}

// Output mode bits: a missing mono/stereo or 8/16-bit choice is filled
// with the device's best (stereo before mono, 16 bits before 8).
void ChooseMode(int16_t outputMode, uint16_t deviceModes, int* channels, bool* eightBit) {
  const int mode = outputMode < 0 ? 0 : outputMode;
  const int best = deviceModes == 0 ? (Sound::ModeStereo | Sound::Mode16Bit) : deviceModes;
  int channelBits = mode & (Sound::ModeMono | Sound::ModeStereo);
  if (channelBits == 0) channelBits = best & (Sound::ModeMono | Sound::ModeStereo);
  int widthBits = mode & (Sound::Mode8Bit | Sound::Mode16Bit);
  if (widthBits == 0) widthBits = best & (Sound::Mode8Bit | Sound::Mode16Bit);
  *channels = (channelBits & Sound::ModeStereo) || channelBits == 0 ? 2 : 1;
  *eightBit = (widthBits & Sound::Mode16Bit) == 0 && (widthBits & Sound::Mode8Bit) != 0;
}

int OpenDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return errSDFailure;
  SDL_AudioSpec want{};
  want.freq = output.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(output.channels);
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audioDevice == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return errSDFailure;
  }
  bufferFrames = have.samples;
  // The dummy and disk drivers play a buffer while they wait after its
  // hand-over; a sound server holds about one more buffer.
  const char* driver = SDL_GetCurrentAudioDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  latencyFrames = (name == "dummy" || name == "disk") ? 0 : bufferFrames;
  SDL_PauseAudioDevice(audioDevice, 0);
  return errOK;
}

void ResetClock() {
  stampCount.store(0);
  callbackCount.store(0);
  clockSequence.store(0);
  clockFirstSample.store(0);
  clockFrames.store(0);
  clockTimeNs.store(0);
  lastHeard = -1;
  lastReportedRow = 0xFFFF;
  lastReportedPosition = 0xFFFF;
}

int LoadModuleFile(const char* fileName, openmpt_module** module) {
  KitFile* file = nullptr;
  int result = KitOpenFile(fileName, &file);
  if (result != errOK) return result;
  uint64_t size = 0;
  result = KitFileSize(file, &size);
  void* data = nullptr;
  if (result == errOK) result = KitAlloc(static_cast<size_t>(size), &data);
  if (result == errOK) result = KitReadFile(file, data, static_cast<size_t>(size));
  const int closed = KitCloseFile(file);
  if (result == errOK) result = closed;
  if (result == errOK) {
    *module = openmpt_module_create_from_memory2(data, static_cast<size_t>(size),
                                                 openmpt_log_func_silent, nullptr,
                                                 openmpt_error_func_ignore, nullptr, nullptr,
                                                 nullptr, nullptr);
    if (*module == nullptr) result = errInvalidModule;
  }
  if (data != nullptr) KitFree(data);
  return result;
}

}  // namespace

// S3M, MOD, MTM.
ModulePlayer* const* PlayerTable() { return playerTable; }

// Applies the sound configuration and starts the output it selects.
int InitSound() {
  if (outputKind != OutputKind::None) return errOK;
  if (!hooksRegistered) {
    hooksRegistered = true;
    SetShutdownHook(CloseSound);
    Runtime::AddRestoreStep([] { CloseSound(); });
  }
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  if (device == nullptr) return errSDFailure;
  const Sound::SoundConfigRecord& config = Sound::SoundConfig();

  output = Renderer{};
  output.rate = ChooseRate(config.mixingRate);
  ChooseMode(config.outputMode, device->outputModes, &output.channels, &output.eightBit);
  bufferFrames = bufferFramesOverride != 0 ? bufferFramesOverride
                                           : (output.rate <= 24000 ? 512 : 1024);
  latencyFrames = 0;
  ResetClock();
  PushStamp(0, Pack({0, 0, 0, 0, 0}));

  const bool noSound = device == &Sound::SoundDeviceList()[Sound::NoSoundDevice];
  if (Timing::Clock() == Timing::ClockKind::Virtual) {
    virtualBase = Timing::Now();
    Timing::SetIdleHint(NextRowTime);
    outputKind = OutputKind::Virtual;
  } else if (noSound) {
    timerRunning = true;
    timerThread = std::thread(TimerLoop);
    outputKind = OutputKind::Timer;
  } else {
    const int result = OpenDevice();
    if (result != errOK) return result;
    outputKind = OutputKind::Device;
  }
  return errOK;
}

// Stops the output and whatever else the kit started; idempotent.
int CloseSound() {
  switch (outputKind) {
    case OutputKind::None:
      return errOK;
    case OutputKind::Device:
      SDL_CloseAudioDevice(audioDevice);
      audioDevice = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      break;
    case OutputKind::Timer:
      StopTimer();
      break;
    case OutputKind::Virtual:
      Timing::SetIdleHint(nullptr);
      break;
  }
  outputKind = OutputKind::None;
  // The output thread has stopped; only a restore step run by a signal
  // that came in while the show's thread held the lock finds it taken.
  std::unique_lock lock(renderMutex, std::try_to_lock);
  output.song = nullptr;
  songPlaying = 0;
  return errOK;
}

// Loads the whole file into the player's song.
int ReadModule(const char* fileName, ModulePlayer* player, Song** song) {
  if (fileName == nullptr || player == nullptr || song == nullptr) return errInvalidArguments;
  openmpt_module* module = nullptr;
  const int result = LoadModuleFile(fileName, &module);
  if (result != errOK) return result;
  Song* loaded = new (std::nothrow) Song{module, player, openmpt_module_get_num_channels(module)};
  if (loaded == nullptr) {
    openmpt_module_destroy(module);
    return errOutOfMemory;
  }
  *song = loaded;
  return errOK;
}

// The song plays from position 0; at its end it goes on at the module's
// restart position, as the kit of the time did.
int PlaySong(Song* song, int extraChannels) {
  if (song == nullptr || extraChannels < 0) return errInvalidArguments;
  if (outputKind == OutputKind::None) return errNoChannels;
  if (outputKind == OutputKind::Virtual) RenderVirtualUpTo(HeardSampleVirtual());
  {
    std::lock_guard lock(renderMutex);
    openmpt_module_set_repeat_count(song->module, -1);
    openmpt_module_set_position_order_row(song->module, 0, 0);
    output.song = song;
    output.lastState = Pack({0, 0, 0, 0, 0});
    PushStamp(output.frontier, Pack(CurrentState(song->module)));
  }
  currentPlayer = song->player;
  songPlaying = 1;
  return errOK;
}

// Stops the song; the output goes on in silence.
int StopSong(Song* song) {
  if (song == nullptr) return errInvalidArguments;
  std::lock_guard lock(renderMutex);
  if (output.song == song) {
    output.song = nullptr;
    songPlaying = 0;
  }
  return errOK;
}

// Frees a song (stopping it first when it plays).
int ReleaseModule(Song* song) {
  if (song == nullptr) return errInvalidArguments;
  StopSong(song);
  openmpt_module_destroy(song->module);
  delete song;
  return errOK;
}

// The player of the song last started.
ModulePlayer* CurrentPlayer() { return currentPlayer; }

// 1 while a song plays.
int SongPlaying() { return songPlaying; }

// Order count, one pass's length, channels, and the peak of a render.
int ProbeModule(const char* fileName, bool measurePeak, ModuleFacts* facts) {
  if (fileName == nullptr || facts == nullptr) return errInvalidArguments;
  openmpt_module* module = nullptr;
  const int result = LoadModuleFile(fileName, &module);
  if (result != errOK) return result;
  openmpt_module_select_subsong(module, 0);
  facts->orderCount = openmpt_module_get_num_orders(module);
  facts->durationSeconds = openmpt_module_get_duration_seconds(module);
  facts->channelCount = openmpt_module_get_num_channels(module);
  facts->peakLevel = 0.0;
  if (measurePeak) {
    openmpt_module_set_repeat_count(module, 0);
    std::array<float, 4096 * 2> buffer;
    double peak = 0.0;
    for (;;) {
      const size_t frames = openmpt_module_read_interleaved_float_stereo(module, 44100, 4096,
                                                                         buffer.data());
      if (frames == 0) break;
      for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::fabs(double{buffer[i]}));
    }
    facts->peakLevel = std::min(peak, 1.0);
  }
  openmpt_module_destroy(module);
  return errOK;
}

namespace Playback {

// Buffer size for the next InitSound (0: the kit's choice).
void SetBufferFrames(int frames) { bufferFramesOverride = std::clamp(frames, 0, 8192); }

// The running output's format.
OutputFormat CurrentOutput() {
  if (outputKind == OutputKind::None) return {};
  return {output.rate, output.channels, output.eightBit, bufferFrames, latencyFrames,
          outputKind == OutputKind::Device};
}

// The held stamps, oldest first.
std::vector<RowStamp> RowStamps() {
  std::vector<RowStamp> stamps;
  const uint64_t count = stampCount.load(std::memory_order_acquire);
  const uint64_t oldest = count > StampRingSize ? count - StampRingSize : 0;
  for (uint64_t index = oldest; index < count; ++index) {
    const StampSlot& slot = stampRing[index % StampRingSize];
    const SongState state = Unpack(slot.state.load(std::memory_order_relaxed));
    stamps.push_back({slot.sample.load(std::memory_order_relaxed), state.position, state.row});
  }
  return stamps;
}

// The held hand-overs, oldest first.
std::vector<CallbackRecord> CallbackRecords() {
  std::vector<CallbackRecord> records;
  const uint64_t count = callbackCount.load(std::memory_order_acquire);
  const uint64_t oldest = count > CallbackLogSize ? count - CallbackLogSize : 0;
  for (uint64_t index = oldest; index < count; ++index) {
    const CallbackSlot& slot = callbackLog[index % CallbackLogSize];
    records.push_back({slot.timeNs.load(std::memory_order_relaxed) * 1e-9,
                       slot.firstSample.load(std::memory_order_relaxed),
                       slot.frames.load(std::memory_order_relaxed)});
  }
  return records;
}

// The clock of the hand-overs, in seconds.
double MonotonicSeconds() { return MonotonicNs() * 1e-9; }

// Where the virtual clock's sound goes.
void SetAudioSink(AudioSink sink) { audioSink = sink; }

// An offline render of a song file, the output's way.
int RenderFileOffline(const char* fileName, int rate, int channels, bool eightBit,
                      double seconds, uint64_t* rowChanges) {
  if (fileName == nullptr || rowChanges == nullptr || rate < 8000 || seconds < 0.0 ||
      (channels != 1 && channels != 2)) {
    return errInvalidArguments;
  }
  openmpt_module* module = nullptr;
  const int result = LoadModuleFile(fileName, &module);
  if (result != errOK) return result;
  Song song{module, &modPlayer, openmpt_module_get_num_channels(module)};
  openmpt_module_set_repeat_count(module, -1);
  Renderer renderer;
  renderer.song = &song;
  renderer.rate = rate;
  renderer.channels = channels;
  renderer.eightBit = eightBit;
  renderer.stamping = false;
  std::array<int16_t, 1024 * 2> buffer;
  auto remaining = static_cast<uint64_t>(seconds * rate);
  while (remaining > 0) {
    const size_t frames = std::min<uint64_t>(remaining, 1024);
    Render(renderer, buffer.data(), frames);
    remaining -= frames;
  }
  *rowChanges = renderer.changes;
  openmpt_module_destroy(module);
  return errOK;
}

}  // namespace Playback

}  // namespace Kit
