// The web output: the stream played through Web Audio, on the page's main
// thread, for every card (No Sound too: its silent render, silence out).
//
// The page makes the AudioContext in the click that starts the show (a
// browser starts sound only after a gesture) and leaves it in
// Module.morbidAudioContext; without one the output makes its own. A
// ScriptProcessorNode asks for each buffer on the main thread, while the
// show sleeps in a wait; the kit renders it as a sound card's callback
// would (whole buffers of the kit's size, so the stamps fall on the same
// samples as on the desktop), resampled to the context's rate where that
// differs from the mixing rate. Each buffer's hand-over carries its
// playbackTime, and the sample heard is found from the context's clock
// (web_clock.cpp), so GetPlayInfo gives the row at the speaker.
//
// The show's Pause suspends the context, so the sound stops where it is
// and goes on from there; the sample heard stands still from the moment of
// the hold until the context plays again.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "pc/timing.h"

extern "C" float* morbid_web_audio_render(int frames, double playbackTime);

namespace {

// The context's sample rate, after making the context where the page has
// none; 0 where there is no Web Audio.
EM_JS(int, MorbidAudioContextRate, (), {
  var context = Module.morbidAudioContext;
  if (!context) {
    var Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) return 0;
    try {
      context = new Context();
    } catch (error) {
      return 0;
    }
    Module.morbidAudioContext = context;
  }
  return context.sampleRate | 0;
});

// The script processor on the context's output: each buffer it asks for
// is the kit's render, channels wide (a mono render goes to both sides).
// 0 when the context refuses one.
EM_JS(int, MorbidAudioConnect, (int bufferFrames, int channels), {
  var context = Module.morbidAudioContext;
  var node;
  try {
    node = context.createScriptProcessor(bufferFrames, 1, 2);
  } catch (error) {
    return 0;
  }
  node.onaudioprocess = function(event) {
    var output = event.outputBuffer;
    var frames = output.length;
    var samples = _morbid_web_audio_render(frames, event.playbackTime) >> 2;
    for (var channel = 0; channel < output.numberOfChannels; ++channel) {
      var data = output.getChannelData(channel);
      if (samples == 0) {
        data.fill(0);
      } else {
        var from = samples + (channel % channels) * frames;
        data.set(HEAPF32.subarray(from, from + frames));
      }
    }
  };
  node.connect(context.destination);
  Module.morbidAudioNode = node;
  // A context made without a gesture may wait for one; asking costs nothing.
  if (context.state == "suspended" && context.resume) context.resume().catch(function(){});
  return 1;
});

EM_JS(void, MorbidAudioDisconnect, (), {
  var node = Module.morbidAudioNode;
  if (!node) return;
  node.onaudioprocess = null;
  node.disconnect();
  delete Module.morbidAudioNode;
});

// The context's clock now, as six numbers: currentTime, baseLatency,
// outputLatency, whether getOutputTimestamp() placed a frame at the
// speaker, that frame's context time and its age in seconds.
EM_JS(void, MorbidAudioReadClock, (double* clock), {
  var context = Module.morbidAudioContext;
  var at = clock >> 3;
  HEAPF64[at] = context.currentTime;
  HEAPF64[at + 1] = context.baseLatency || 0;
  HEAPF64[at + 2] = context.outputLatency || 0;
  HEAPF64[at + 3] = 0;
  if (context.getOutputTimestamp && globalThis.performance) {
    var stamp = context.getOutputTimestamp();
    // Both are 0 until the output has played.
    if (stamp && stamp.performanceTime > 0) {
      HEAPF64[at + 3] = 1;
      HEAPF64[at + 4] = stamp.contextTime;
      HEAPF64[at + 5] = (performance.now() - stamp.performanceTime) / 1000;
    }
  }
});

// The show's Pause: the context's time and sound stand still.
EM_JS(void, MorbidAudioHold, (int held), {
  var context = Module.morbidAudioContext;
  var change = held ? context.suspend : context.resume;
  if (change) change.call(context).catch(function(){});
});

}  // namespace

namespace Kit {

namespace {

struct WebState {
  bool running = false;
  int contextRate = 0;
  // Context frames asked for so far; frame k is the kit's sample
  // k * rate / contextRate, in whole numbers so that nothing drifts.
  uint64_t contextFrames = 0;
  // The kit's samples from pendingStart on, rendered and not yet played
  // (interleaved).
  uint64_t pendingStart = 0;
  std::vector<int16_t> pending;
  std::vector<float> output;  // the buffer for the context, one channel after the other
  bool held = false;
  bool resuming = false;  // released, until the context asks for sound again
  double heldTime = 0.0;  // the context time at the speaker when held
  std::string failure;
};

WebState web;

double SpeakerTimeNow() {
  double numbers[6] = {};
  MorbidAudioReadClock(numbers);
  return SpeakerTime(
      {numbers[0], numbers[1], numbers[2], numbers[3] != 0.0, numbers[4], numbers[5]});
}

int64_t SampleHeardWeb() {
  const HandOver latest = LatestHandOver(Stream().handOvers);
  if (latest.frames == 0) return -1;
  const double at = web.held || web.resuming ? web.heldTime : SpeakerTimeNow();
  return HeardSampleAt(latest.firstSample, latest.frames, latest.timeNs * 1e-9, at,
                       Stream().renderer.rate);
}

// The idle hint: the next row change that the buffers handed over hold.
double NextRowTimeWeb() {
  const HandOver latest = LatestHandOver(Stream().handOvers);
  if (latest.frames == 0 || web.held) return 0.0;
  return NextRowTimeBefore(SampleHeardWeb(),
                           static_cast<int64_t>(latest.firstSample + latest.frames));
}

// The kit's sample and the part of the next one at context frame k.
void KitPosition(uint64_t k, uint64_t* sample, double* part) {
  const uint64_t scaled = k * static_cast<uint64_t>(Stream().renderer.rate);
  const auto rate = static_cast<uint64_t>(web.contextRate);
  *sample = scaled / rate;
  *part = static_cast<double>(scaled % rate) / static_cast<double>(rate);
}

// Renders whole buffers of the kit's size until sample last is there. A
// silent render leaves its zeros as they are.
void RenderThrough(uint64_t last) {
  OutputStream& stream = Stream();
  Renderer& renderer = stream.renderer;
  const auto frames = static_cast<size_t>(stream.bufferFrames);
  while (renderer.frontier <= last) {
    const size_t at = web.pending.size();
    web.pending.resize(at + frames * renderer.channels, 0);
    Render(renderer, web.pending.data() + at, frames);
  }
}

// The script processor's buffer: about two of the kit's buffers at the
// context's rate, a power of two as the node needs. The page fills it
// between the show's frames, so it must last longer than one.
int ProcessorFrames(int contextRate) {
  const OutputStream& stream = Stream();
  const double frames = 2.0 * stream.bufferFrames * contextRate / stream.renderer.rate;
  const int power = static_cast<int>(std::lround(std::log2(std::max(frames, 1.0))));
  return 1 << std::clamp(power, 9, 14);
}

int StartWeb() {
  web = WebState{};
  const int contextRate = MorbidAudioContextRate();
  if (contextRate <= 0) {
    web.failure = "this browser has no Web Audio";
    return errSDFailure;
  }
  web.contextRate = contextRate;
  const int processorFrames = ProcessorFrames(contextRate);
  if (MorbidAudioConnect(processorFrames, Stream().renderer.channels) == 0) {
    web.failure = "the audio context gives no script processor";
    return errSDFailure;
  }
  // Until the first buffer says otherwise: the node's two buffers.
  Stream().latencyFrames =
      static_cast<int>(2LL * processorFrames * Stream().renderer.rate / contextRate);
  web.running = true;
  Timing::SetIdleHint(NextRowTimeWeb);
  return errOK;
}

void StopWeb() {
  Timing::SetIdleHint(nullptr);
  MorbidAudioDisconnect();
  web.running = false;
  web.pending.clear();
}

void HoldWeb(bool held) {
  if (held == web.held) return;
  if (held && !web.resuming) web.heldTime = web.running ? SpeakerTimeNow() : 0.0;
  web.held = held;
  web.resuming = !held;
  if (web.running) MorbidAudioHold(held ? 1 : 0);
}

}  // namespace

std::string DeviceFailure() { return web.failure; }

const Output WebOutput = {"web audio", true, false, StartWeb, StopWeb, SampleHeardWeb, HoldWeb};
const Output WebSilentOutput = {"web audio, silent", false,  true, StartWeb, StopWeb,
                                SampleHeardWeb,      HoldWeb};

}  // namespace Kit

// The next buffer for the context: frames frames from its playbackTime on,
// one channel after the other as floats; null while the output is not
// running. The page's main thread calls it, never during the show's own
// code (only while that sleeps in a wait), so nothing else touches the
// stream meanwhile.
extern "C" EMSCRIPTEN_KEEPALIVE float* morbid_web_audio_render(int frames, double playbackTime) {
  using namespace Kit;
  if (!web.running || frames <= 0) return nullptr;
  web.resuming = false;
  OutputStream& stream = Stream();
  const int channels = stream.renderer.channels;
  const auto count = static_cast<uint64_t>(frames);

  // The last frame's sample, and the one after it where the frame lies
  // between the two.
  uint64_t last = 0;
  double part = 0.0;
  KitPosition(web.contextFrames + count - 1, &last, &part);
  RenderThrough(part > 0.0 ? last + 1 : last);
  uint64_t end = 0;
  KitPosition(web.contextFrames + count, &end, &part);
  uint64_t first = 0;
  double firstPart = 0.0;
  web.output.resize(count * channels);
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t sample = 0;
    KitPosition(web.contextFrames + k, &sample, &part);
    if (k == 0) {
      first = sample;
      firstPart = part;
    }
    const size_t at = static_cast<size_t>(sample - web.pendingStart) * channels;
    for (int channel = 0; channel < channels; ++channel) {
      const double a = web.pending[at + channel];
      const double b = part > 0.0 ? web.pending[at + channels + channel] : a;
      web.output[channel * count + k] = static_cast<float>((a + (b - a) * part) / 32768.0);
    }
  }
  web.contextFrames += count;
  // The samples before the next buffer's first are played.
  const size_t played = static_cast<size_t>(end - web.pendingStart) * channels;
  web.pending.erase(web.pending.begin(), web.pending.begin() + played);
  web.pendingStart = end;

  // The buffer's first frame sounds a part of the way from sample first to
  // the next: sample first itself is heard that much before playbackTime.
  PublishHandOver(stream.handOvers,
                  {first, end - first,
                   static_cast<int64_t>(
                       std::llround((playbackTime - firstPart / stream.renderer.rate) * 1e9))});
  stream.latencyFrames =
      static_cast<int>(std::lround((playbackTime - SpeakerTimeNow()) * stream.renderer.rate));
  return web.output.data();
}
