// The music kit's interface: sound start and shutdown on the output that
// the sound configuration selects, loading, playing and stopping songs,
// the play information of the sound being heard, and the playback layer's
// controls and records.
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "pc/audio.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"

namespace Kit {

namespace {

const Output* running = nullptr;  // none while the kit is not started
int bufferFramesOverride = 0;
// A start at a later moment: the next InitSound renders on the virtual
// clock for the device that takes over later (TakeOverLive).
bool liveLater = false;
const Sound::SoundDevice* liveDevice = nullptr;
double audioOffsetMs = 0.0;

ModulePlayer* currentPlayer = nullptr;
int songPlaying = 0;
bool hooksRegistered = false;

// Show thread: the last sample reported, so the reports never go back.
int64_t lastHeard = -1;
uint16_t lastReportedRow = 0xFFFF;
uint16_t lastReportedPosition = 0xFFFF;
// The output's sample at which the song playing began; the song's time of
// play is counted from it.
uint64_t songStartSample = 0;
// The first sample of the row reported last.
int64_t reportedRowSample = -1;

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

// The one line that says a card plays in silence, and why.
void WarnNoAudioOutput(const Sound::SoundDevice& device, const std::string& reason) {
  const uint16_t type = device.cardType;
  const std::string_view card =
      type >= 1 && type <= device.cardTypeCount && type <= device.cardTypeNames.size()
          ? device.cardTypeNames[type - 1]
          : device.idText;
  std::string line(card);
  line += ": no audio output opens (";
  // The device's reason may carry what the environment named: no control
  // byte of it reaches the terminal.
  for (char c : reason.empty() ? std::string("no reason given") : reason) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  line += "); the song plays in silence\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void ResetClock() {
  ClearStamps(Stream().stamps);
  ClearHandOvers(Stream().handOvers);
  lastHeard = -1;
  reportedRowSample = -1;
  lastReportedRow = 0xFFFF;
  lastReportedPosition = 0xFFFF;
}

}  // namespace

int GetPlayInfoOfSong(PlayInfo* info) {
  if (info == nullptr) return errInvalidArguments;
  int64_t heard = running != nullptr ? running->SampleHeard() : -1;
  heard = std::max(heard, lastHeard);
  lastHeard = heard;

  uint64_t word = 0;
  uint64_t rowSample = 0;
  const bool stamped = StateAt(Stream().stamps, heard, &word, &rowSample);
  const SongState state = stamped ? Unpack(word) : SongState{0, 0, 0, 0, 0};
  reportedRowSample = stamped ? static_cast<int64_t>(rowSample) : -1;
  Song* song = Stream().renderer.song;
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

namespace {

// The output that plays the device on the real clock. A silent card keeps
// time on the program's timer, or on its audio device where that plays
// silence in the time of its sound (a browser page's, so that every card
// keeps the same time); without either, on the show clock.
const Output* LiveOutput(const Sound::SoundDevice& device) {
  const bool noSound = &device == &Sound::SoundDeviceList()[Sound::NoSoundDevice];
  const Audio::Device* audioDevice = Audio::LinkedDevice();
  const Output* fallback = Audio::LinkedTimer() != nullptr ? &TimerOutput : &ShowClockOutput;
  if (!noSound) return &HeardDeviceOutput;
  return audioDevice != nullptr && audioDevice->keepsSilentTime ? &SilentDeviceOutput : fallback;
}

// Starts the output; the card stands for a card in the machine, the audio
// output is only where its sound goes: with none, the card plays on the
// silent timer of No Sound (without a timer: on the show clock), with the
// same timing.
int StartOutput(const Output* chosen, const Sound::SoundDevice& device) {
  OutputStream& stream = Stream();
  const Output* fallback = Audio::LinkedTimer() != nullptr ? &TimerOutput : &ShowClockOutput;
  int result = chosen->Start();
  if (result != errOK && chosen != &VirtualOutput && chosen != fallback) {
    if (chosen->audioDevice) WarnNoAudioOutput(device, DeviceFailure());
    chosen = fallback;
    stream.renderer.silent = chosen->silent;
    result = chosen->Start();
  }
  if (result != errOK) return result;
  running = chosen;
  Timing::SetHoldHook(running->Hold);
  return errOK;
}

}  // namespace

// Applies the sound configuration and starts the output it selects.
int InitSound() {
  if (running != nullptr) return errOK;
  if (!hooksRegistered) {
    hooksRegistered = true;
    SetShutdownHook(CloseSound);
    Runtime::AddRestoreStep([] { CloseSound(); });
  }
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  if (device == nullptr) return errSDFailure;
  const Sound::SoundConfigRecord& config = Sound::SoundConfig();

  OutputStream& stream = Stream();
  stream.renderer = Renderer{};
  stream.renderer.rate = ChooseRate(config.mixingRate);
  ChooseMode(config.outputMode, device->outputModes, &stream.renderer.channels,
             &stream.renderer.eightBit);
  stream.renderer.stamps = &stream.stamps;
  stream.bufferFrames = bufferFramesOverride != 0 ? bufferFramesOverride
                                                  : (stream.renderer.rate <= 24000 ? 512 : 1024);
  stream.latencyFrames = 0;
  stream.offsetFrames =
      static_cast<int>(std::lround(audioOffsetMs * stream.renderer.rate / 1000.0));
  ResetClock();
  PushStamp(stream.stamps, 0, Pack({0, 0, 0, 0, 0}));

  const Output* live = LiveOutput(*device);
  const Output* chosen = Timing::Clock() == Timing::ClockKind::Virtual ? &VirtualOutput : live;
  // A start at a later moment renders on the virtual clock as the output
  // that takes over will.
  stream.renderer.silent = liveLater && chosen == &VirtualOutput ? live->silent : chosen->silent;
  KeepVirtualSound(liveLater && chosen == &VirtualOutput);
  liveDevice = device;
  return StartOutput(chosen, *device);
}

// Stops the output and whatever else the kit started; idempotent.
int CloseSound() {
  if (running == nullptr) return errOK;
  Timing::SetHoldHook(nullptr);
  running->Hold(false);
  running->Stop();
  running = nullptr;
  // The output thread has stopped; only a restore step run by a signal
  // that came in while the show's thread held the lock finds it taken.
  std::unique_lock lock(Stream().renderMutex, std::try_to_lock);
  Stream().renderer.song = nullptr;
  songPlaying = 0;
  return errOK;
}

// Loads the whole file into the player's song.
int ReadModule(const char* fileName, ModulePlayer* player, Song** song) {
  if (fileName == nullptr || player == nullptr || song == nullptr) return errInvalidArguments;
  openmpt_module_ext* moduleExt = nullptr;
  SongTimeline* timeline = nullptr;
  const int result = LoadModuleFile(fileName, &moduleExt, &timeline);
  if (result != errOK) return result;
  openmpt_module* module = openmpt_module_ext_get_module(moduleExt);
  Song* loaded = new (std::nothrow)
      Song{moduleExt, module, player, openmpt_module_get_num_channels(module), timeline};
  if (loaded == nullptr) {
    FreeModule(moduleExt);
    FreeTimeline(timeline);
    return errOutOfMemory;
  }
  *song = loaded;
  return errOK;
}

// The song plays from position 0; at its end it goes on at the module's
// restart position, as the kit of the time did. Its first sample is heard
// at a retrace: the first after the last one served on the virtual clock,
// the same one on the real clock, whose time is moved to it (however long
// the load took, the show's frames count on as if it took none).
int PlaySong(Song* song, int extraChannels) {
  if (song == nullptr || extraChannels < 0) return errInvalidArguments;
  if (running == nullptr) return errNoChannels;
  OutputStream& stream = Stream();
  uint64_t first = 0;
  {
    std::lock_guard lock(stream.renderMutex);
    first = SongStartSample();
    openmpt_module_set_repeat_count(song->module, -1);
    openmpt_module_set_position_order_row(song->module, 0, 0);
    SetSilentMixing(*song, stream.renderer.silent);
    stream.renderer.song = song;
    stream.renderer.songFrom = first;
    stream.renderer.lastState = Pack({0, 0, 0, 0, 0});
    songStartSample = first;
    PushStamp(stream.stamps, first, Pack(CurrentState(song->module)));
  }
  PlaceSongStart(first);
  currentPlayer = song->player;
  songPlaying = 1;
  return errOK;
}

// Stops the song; the output goes on in silence.
int StopSong(Song* song) {
  if (song == nullptr) return errInvalidArguments;
  OutputStream& stream = Stream();
  std::lock_guard lock(stream.renderMutex);
  if (stream.renderer.song == song) {
    stream.renderer.song = nullptr;
    songPlaying = 0;
  }
  return errOK;
}

// Frees a song (stopping it first when it plays).
int ReleaseModule(Song* song) {
  if (song == nullptr) return errInvalidArguments;
  StopSong(song);
  FreeModule(song->moduleExt);
  FreeTimeline(song->timeline);
  delete song;
  return errOK;
}

// The player of the song last started.
ModulePlayer* CurrentPlayer() { return currentPlayer; }

// 1 while a song plays.
int SongPlaying() { return songPlaying; }

namespace Playback {

void SetLiveLater(bool later) { liveLater = later; }

int TakeOverLive(double* secondsUntil) {
  *secondsUntil = 0.0;
  if (running != &VirtualOutput || liveDevice == nullptr) return errOK;
  const Sound::SoundDevice& device = *liveDevice;
  liveLater = false;
  // The sample heard at the retrace the live show begins with, and the
  // sound up to the look-ahead rendered from it: the real output goes on
  // from there.
  const uint64_t first = VirtualSampleAt(Timing::NextRetraceTime());
  running->Stop();
  running = nullptr;
  StartOutputsAt(first);
  const int result = StartOutput(LiveOutput(device), device);
  if (result != errOK) return result;
  // The first buffer handed over begins with that sample: it is heard
  // after the output's latency.
  *secondsUntil = static_cast<double>(Stream().latencyFrames) / Stream().renderer.rate;
  return errOK;
}

// Buffer size for the next InitSound (0: the kit's choice).
void SetBufferFrames(int frames) { bufferFramesOverride = std::clamp(frames, 0, 8192); }

// The audio offset for the next InitSound.
void SetAudioOffsetMs(double ms) { audioOffsetMs = std::clamp(ms, -1000.0, 1000.0); }

// The running output's format.
OutputFormat CurrentOutput() {
  if (running == nullptr) return {};
  const OutputStream& stream = Stream();
  return {stream.renderer.rate,
          stream.renderer.channels,
          stream.renderer.eightBit,
          stream.bufferFrames,
          stream.latencyFrames,
          running->audioDevice,
          running->audioDevice ? OpenDeviceName() : ""};
}

// The held stamps, oldest first.
std::vector<RowStamp> RowStamps() { return HeldStamps(Stream().stamps); }

// The held hand-overs, oldest first.
std::vector<CallbackRecord> CallbackRecords() { return HeldHandOvers(Stream().handOvers); }

// The playing song's time of play at the start of the row last reported
// (its stamp), in its pass: a row is reached with its stamp, as the
// reported row changes.
bool HeardInPass(uint32_t* pass, double* seconds) {
  Song* song = Stream().renderer.song;
  if (song == nullptr || song->timeline == nullptr || reportedRowSample < 0) return false;
  const int64_t played =
      std::max<int64_t>(reportedRowSample - static_cast<int64_t>(songStartSample), 0);
  TimelinePass(*song->timeline, static_cast<double>(played) / Stream().renderer.rate, pass,
               seconds);
  return true;
}

// The first play of a row in a pass, two slices before the module
// library's time for it: its seek times and the stamps of the rendered
// rows can differ by a few samples, and no row is that short.
double FirstPlayedInPass(uint32_t pass, uint16_t position, uint16_t row) {
  Song* song = Stream().renderer.song;
  if (song == nullptr || song->timeline == nullptr) return -1.0;
  const double seconds = TimelineFirstPlayed(*song->timeline, pass, position, row);
  if (seconds < 0.0) return seconds;
  return std::max(seconds - 2.0 * SliceFrames / Stream().renderer.rate, 0.0);
}

// The clock of the hand-overs, in seconds.
double MonotonicSeconds() { return MonotonicNs() * 1e-9; }

}  // namespace Playback

}  // namespace Kit
