// web_output_check SONG: the kit's web output under node, played into a
// stand-in AudioContext whose clock the check sets and whose player it
// drives block by block: a script processor asked as a browser's audio
// thread would ask it, or the page's audio worklet, whose blocks the
// device's pump posts as the context's clock moves on.
// For each case (cards and No Sound, the context's rate the kit's or
// another, with output timestamps or only the latencies, either player) it
// checks
//   - the sound of each buffer against the song rendered apart, resampled
//     to the context's rate (No Sound: silence);
//   - GetPlayInfo at half a sample before and after every row change:
//     the row heard flips at the change's own sample, counted from the
//     first buffer's playbackTime;
//   - Pause: the context is suspended, the row stands still while held
//     and after the release until the context plays again;
//   - the player is gone after CloseSound.
// Then a browser without Web Audio: the song keeps its time all the same.
// Prints one line per case; ends with 1 when any check fails.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"

// The stand-in context: Module.morbidAudioContext, with a page clock of its
// own (performance.now) so that the times are exact.
EM_JS(void, FakeInstall, (int rate, int timestamps, int worklet), {
  var fake = {sampleRate : rate,
              currentTime : 0,
              baseLatency : 0.01,
              outputLatency : 0.02,
              state : "running",
              destination : {},
              node : null,
              stamp : {contextTime : 0, performanceTime : 0},
              suspends : 0,
              resumes : 0,
              createScriptProcessor : function(size, inputs, outputs){
                  var node = {bufferSize : size,
                              outputs : outputs,
                              connected : false,
                              onaudioprocess : null,
                              connect : function(to){node.connected = to == fake.destination; },
        disconnect: function() {
  node.connected = false; }
}
;
fake.node = node;
return node;
}
, suspend : function() {
  fake.state = "suspended";
  fake.suspends++;
  return Promise.resolve();
}
, resume : function() {
  fake.state = "running";
  fake.resumes++;
  return Promise.resolve();
}
}
;
// The worklet's node: what the pump posts to it waits in posted.
if (worklet) {
  Module.morbidAudioWorklet = "morbid-player";
  globalThis.AudioWorkletNode = function(context, name, options) {
    var node = this;
    node.name = name;
    node.connected = false;
    node.port = {posted : [], postMessage : function(message){node.port.posted.push(message);
  }
};
node.connect = function(to) { node.connected = to == context.destination; };
node.disconnect = function() { node.connected = false; };
fake.node = node;
}
;
}
else {
  delete Module.morbidAudioWorklet;
  delete globalThis.AudioWorkletNode;
}
if (timestamps) fake.getOutputTimestamp = function() {
    return fake.stamp;
  };
Module.pageNow = 1000;
  Object.defineProperty(globalThis, "performance",
                        {value: {now: function() { return Module.pageNow;
  }
  }
  , configurable : true, writable : true
  });
  Module.morbidAudioContext = fake;
  });

  EM_JS(void, FakeRemove, (), { delete Module.morbidAudioContext; });

  // The frame at the speaker is at context time speaker, currentTime a
  // little ahead; with timestamps the context says so through one taken
  // 3 ms ago, without them through its latencies.
  EM_JS(void, FakeClock, (double speaker), {
    var fake = Module.morbidAudioContext;
    fake.currentTime = speaker + fake.baseLatency + fake.outputLatency;
    fake.stamp = {contextTime : speaker - 0.003, performanceTime : Module.pageNow - 3};
  });

  // Asks for the next buffer from playbackTime on and copies its two channels
  // into out (2 x the node's size); the node's size, or 0 with no node. The
  // worklet's block is posted by the pump when the context's clock comes
  // within two blocks of it (the first is placed one block ahead); -1 when the pump posts
  // any other block or none.
EM_JS(int, FakeProcess, (double playbackTime, float* out), {
  var fake = Module.morbidAudioContext;
  var node = fake.node;
  if (node && node.port) {
    if (!node.connected || !Module.morbidAudioPump) return 0;
    var size = node.morbidFrames;
    var frame = Math.round(playbackTime * fake.sampleRate);
    var saved = fake.currentTime;
    fake.currentTime = (frame - size) / fake.sampleRate;
    Module.morbidAudioPump();
    fake.currentTime = saved;
    var posted = node.port.posted.splice(0);
    if (posted.length != 1 || posted[0].frame != frame || posted[0].length != size) return -1;
    HEAPF32.set(posted[0].channels[0], out >> 2);
    HEAPF32.set(posted[0].channels[1], (out >> 2) + size);
    return size;
  }
  if (!node || !node.onaudioprocess || !node.connected) return 0;
  var size = node.bufferSize;
  var channels = [ new Float32Array(size), new Float32Array(size) ];
  node.onaudioprocess({
    playbackTime: playbackTime,
    outputBuffer: {
      length: size,
      numberOfChannels: 2,
      getChannelData: function(channel) { return channels[channel]; }
}
});
HEAPF32.set(channels[0], out >> 2);
HEAPF32.set(channels[1], (out >> 2) + size);
return size;
});

EM_JS(int, FakeNodeSize, (), {
  var node = Module.morbidAudioContext.node;
  return node ? (node.bufferSize || node.morbidFrames) : 0;
});
EM_JS(int, FakeNodeLive, (), {
  var node = Module.morbidAudioContext.node;
  return node && node.connected && (node.onaudioprocess || Module.morbidAudioPump) ? 1 : 0;
});
EM_JS(int, FakeSuspended, (), { return Module.morbidAudioContext.state == "suspended" ? 1 : 0; });

namespace {

const char* songFile = nullptr;
int failures = 0;

void Fail(const std::string& what, const std::string& detail) {
  std::printf("FAIL %s: %s\n", what.c_str(), detail.c_str());
  ++failures;
}

// The song rendered apart, as the output renders it.
struct Reference {
  std::vector<int16_t> samples;
  std::unique_ptr<Kit::StampRing> stamps = std::make_unique<Kit::StampRing>();
  int channels = 2;
};

Reference RenderApart(int rate, int channels, bool silent, uint64_t frames) {
  Reference reference;
  reference.channels = channels;
  Kit::Song song{};
  if (Kit::OpenSongApart(songFile, silent, &song) != Kit::errOK) return reference;
  Kit::SetDither(song, false);
  Kit::Renderer renderer;
  renderer.song = &song;
  renderer.rate = rate;
  renderer.channels = channels;
  renderer.silent = silent;
  renderer.stamps = reference.stamps.get();
  renderer.lastState = Kit::Pack({0, 0, 0, 0, 0});
  Kit::PushStamp(*reference.stamps, 0, Kit::Pack(Kit::CurrentState(song.module)));
  const int bufferFrames = rate <= 24000 ? 512 : 1024;
  std::vector<int16_t> buffer(static_cast<size_t>(bufferFrames) * channels);
  while (renderer.frontier < frames) {
    Kit::Render(renderer, buffer.data(), bufferFrames);
    reference.samples.insert(reference.samples.end(), buffer.begin(), buffer.end());
  }
  Kit::FreeModule(song.moduleExt);
  return reference;
}

std::string RowText(uint16_t position, uint16_t row) {
  return std::to_string(position) + ":" + std::to_string(row);
}

std::string ExpectedAt(const Reference& reference, int64_t sample) {
  uint64_t word = 0;
  if (!Kit::StateAt(*reference.stamps, sample, &word)) return "none";
  const Kit::SongState state = Kit::Unpack(word);
  return RowText(state.position, state.row);
}

std::string Heard() {
  Kit::PlayInfo info{};
  Kit::PlayerTable()[0]->GetPlayInfo(&info);
  return RowText(info.position, info.row);
}

void Configure(int16_t device, uint16_t rate, int16_t mode) {
  Sound::ResetSoundConfig();
  Sound::ResetDeviceList();
  Sound::SoundConfig() = {device, 0x220, 5, 1, -1, rate, mode};
}

struct Case {
  const char* name;
  int16_t device;
  uint16_t rate;
  int16_t mode;  // 10 16-bit stereo, 9 16-bit mono
  int contextRate;
  bool timestamps;
  bool worklet = false;
};

constexpr double FirstPlayback = 0.5;  // the first buffer's playbackTime
constexpr double Seconds = 12.0;

void Check(const Case& c) {
  const bool noSound = c.device == Sound::NoSoundDevice;
  const int channels = c.mode == 9 ? 1 : 2;
  FakeInstall(c.contextRate, c.timestamps ? 1 : 0, c.worklet ? 1 : 0);
  Configure(c.device, c.rate, c.mode);
  if (Kit::InitSound() != Kit::errOK) return Fail(c.name, "InitSound failed");
  const Kit::Playback::OutputFormat format = Kit::Playback::CurrentOutput();
  if (format.audioDevice == noSound) Fail(c.name, "audioDevice says the wrong thing");
  if (FakeNodeLive() == 0) Fail(c.name, "no player on the context's output");
  Kit::Song* song = nullptr;
  if (Kit::ReadModule(songFile, Kit::PlayerTable()[0], &song) != Kit::errOK) {
    Kit::CloseSound();
    return Fail(c.name, "the song does not load");
  }
  // The library dithers at random; without it the sound is the same on
  // every render.
  Kit::SetDither(*song, false);
  Kit::PlaySong(song, 0);

  const int rate = format.rate;
  const auto kitFrames = static_cast<uint64_t>(Seconds * rate) + 4096;
  const Reference reference = RenderApart(rate, channels, noSound, kitFrames);
  const std::vector<Kit::Playback::RowStamp> stamps = Kit::HeldStamps(*reference.stamps);
  const int size = FakeNodeSize();
  std::vector<float> out(2 * static_cast<size_t>(size));
  // The kit's sample (and the part of the next) at the context's frame k.
  const auto kitAt = [&](uint64_t k, uint64_t* sample, double* part) {
    const uint64_t scaled = k * static_cast<uint64_t>(rate);
    *sample = scaled / c.contextRate;
    *part = static_cast<double>(scaled % c.contextRate) / c.contextRate;
  };
  const auto timeOf = [&](double sample) { return FirstPlayback + sample / rate; };

  int rowsChecked = 0;
  int soundErrors = 0;
  size_t nextStamp = 1;  // stamps[0] is the start
  bool paused = false;
  const int buffers = static_cast<int>(Seconds * c.contextRate / size);
  for (int n = 0; n < buffers; ++n) {
    const uint64_t frame0 = static_cast<uint64_t>(n) * size;
    const double playback = static_cast<double>(frame0) / c.contextRate + FirstPlayback;
    FakeClock(playback - 0.05);
    const int given = FakeProcess(playback, out.data());
    if (given == -1) return Fail(c.name, "the worklet's block is not the one placed next");
    if (given != size) return Fail(c.name, "no buffer");
    for (int k = 0; k < size; ++k) {
      uint64_t sample = 0;
      double part = 0.0;
      kitAt(frame0 + k, &sample, &part);
      for (int channel = 0; channel < 2; ++channel) {
        const int from = channel % channels;
        const double a = reference.samples[sample * channels + from];
        const double b = part > 0.0 ? reference.samples[(sample + 1) * channels + from] : a;
        const double expected = noSound ? 0.0 : (a + (b - a) * part) / 32768.0;
        if (std::fabs(out[channel * size + k] - expected) > 1e-6 && soundErrors++ < 3) {
          Fail(c.name, "buffer " + std::to_string(n) + " frame " + std::to_string(k) + " channel " +
                           std::to_string(channel) + ": " +
                           std::to_string(out[channel * size + k]) + " for " +
                           std::to_string(expected));
        }
      }
    }
    uint64_t end = 0;
    double part = 0.0;
    kitAt(frame0 + size, &end, &part);
    // Pause half way, just before a row change: the row stands still while
    // held, and after the release until the context plays on (the next
    // buffer); this buffer's changes are checked with the next one's.
    if (!paused && n >= buffers / 2 && nextStamp < stamps.size() &&
        stamps[nextStamp].sample < end) {
      paused = true;
      const double heldAt = timeOf(static_cast<double>(stamps[nextStamp].sample) - 0.5);
      FakeClock(heldAt);
      const std::string atHold = Heard();
      Timing::Hold();
      if (FakeSuspended() != 1) Fail(c.name, "the context is not suspended on Pause");
      FakeClock(heldAt + 3.0);
      const std::string held = Heard();
      Timing::Release();
      if (FakeSuspended() != 0) Fail(c.name, "the context is not resumed on release");
      const std::string released = Heard();
      if (held != atHold || released != atHold) {
        Fail(c.name, "held at " + atHold + ", then " + held + " and " + released);
      }
      continue;
    }
    // Every row change in this buffer, heard at its own sample.
    for (; nextStamp < stamps.size() && stamps[nextStamp].sample < end; ++nextStamp) {
      const auto s = static_cast<int64_t>(stamps[nextStamp].sample);
      FakeClock(timeOf(s - 0.5));
      const std::string before = Heard();
      FakeClock(timeOf(s + 0.5));
      const std::string after = Heard();
      if (before != ExpectedAt(reference, s - 1) || after != ExpectedAt(reference, s)) {
        Fail(c.name, "at sample " + std::to_string(s) + " heard " + before + " then " + after +
                         ", the song plays " + ExpectedAt(reference, s - 1) + " then " +
                         ExpectedAt(reference, s));
      } else {
        ++rowsChecked;
      }
    }
  }
  if (!paused) Fail(c.name, "no row change to pause before");
  if (rowsChecked < 40) Fail(c.name, "only " + std::to_string(rowsChecked) + " row changes met");
  Kit::ReleaseModule(song);
  Kit::CloseSound();
  if (FakeNodeLive() != 0) Fail(c.name, "the player still plays after CloseSound");
  std::printf("%s %s: %d row changes heard at their samples, blocks of %d frames\n",
              failures == 0 ? "ok" : "after failures,", c.name, rowsChecked, size);
}

// No Web Audio at all: the card plays in silence on the show clock.
void CheckWithoutWebAudio() {
  const char* name = "no Web Audio";
  FakeRemove();
  Configure(3, 44100, 10);
  if (Kit::InitSound() != Kit::errOK) return Fail(name, "InitSound failed");
  if (Kit::Playback::CurrentOutput().audioDevice) Fail(name, "an audio device is said to play");
  Kit::Song* song = nullptr;
  if (Kit::ReadModule(songFile, Kit::PlayerTable()[0], &song) != Kit::errOK) {
    Kit::CloseSound();
    return Fail(name, "the song does not load");
  }
  Kit::PlaySong(song, 0);
  const std::string start = Heard();
  // A second of the show clock, waited for without a sleep (a sleep in a
  // page needs Asyncify, which this program is built without).
  const double until = Timing::Now() + 1.0;
  while (Timing::Now() < until) {
  }
  const std::string later = Heard();
  if (later == start) Fail(name, "the song stands at " + start + " after a second");
  Kit::ReleaseModule(song);
  Kit::CloseSound();
  std::printf("ok %s: the song went from %s to %s in a second\n", name, start.c_str(),
              later.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: web_output_check SONG\n", stderr);
    return 2;
  }
  songFile = argv[1];
  Display::Use(Display::Backend::Headless);
  const Case cases[] = {
      {"card, 44100 Hz stereo, context at 44100 Hz with timestamps", 3, 44100, 10, 44100, true},
      {"card, 44100 Hz stereo, context at 48000 Hz with latencies only", 3, 44100, 10, 48000,
       false},
      {"card, 22050 Hz mono, context at 48000 Hz with timestamps", 3, 22050, 9, 48000, true},
      {"No Sound, 44100 Hz, context at 48000 Hz", Sound::NoSoundDevice, 44100, 10, 48000, true},
      {"card, 44100 Hz stereo, worklet at 48000 Hz with timestamps", 3, 44100, 10, 48000, true,
       true},
      {"card, 22050 Hz mono, worklet at 44100 Hz with latencies only", 3, 22050, 9, 44100, false,
       true},
  };
  for (const Case& c : cases) Check(c);
  CheckWithoutWebAudio();
  return failures == 0 ? 0 : 1;
}
