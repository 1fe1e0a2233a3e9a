// The audio device of a browser page: Web Audio, on the page's main
// thread. The page makes the AudioContext in the click that starts the
// show (a browser starts sound only after a gesture) and leaves it in
// Module.morbidAudioContext; without one the device makes its own. On the
// main thread, while the show sleeps in a wait, the page's pump posts each
// block to the page's audio worklet (or, without one, a ScriptProcessorNode
// asks for it); the device fills it from the stream's fill
// callback in whole buffers of the stream's size (so that the stream's
// timing is the same as a sound card's), resampled to the context's rate
// where that differs from the stream's. Each block is placed on the
// context's clock from its playbackTime, and the clock itself is read for
// the stream (the frame at the speaker); the show's Pause suspends the
// context, so its sound and its clock stand still.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/audio.h"

extern "C" float* morbid_web_audio_render(int frames, double playbackTime);

namespace {

// clang-format off
// The context's sample rate, after making the context where the page has
// none; 0 where there is no Web Audio.
EM_JS(int, MorbidAudioContextRate, (), {
  // The page withholds sound (its "play without sound").
  if (Module.morbidNoSound) return -1;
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

// The player on the context's output: each block is the kit's render,
// channels wide (a mono render goes to both sides). Where the page has
// loaded its worklet (Module.morbidAudioWorklet names the processor), an
// AudioWorkletNode plays the blocks that the page's main thread posts to it,
// each at the context frame it is placed at: a pump (Module.morbidAudioPump,
// run by a timer while the show sleeps) keeps two blocks ahead of the
// context's clock, and after a stall longer than that places the next block
// ahead again. Elsewhere a ScriptProcessorNode asks for each block itself.
// 0 when the context gives neither.
EM_JS(int, MorbidAudioConnect, (int bufferFrames, int channels), {
  var context = Module.morbidAudioContext;
  var node;
  var worklet = Module.morbidAudioWorklet;
  if (worklet && typeof AudioWorkletNode !== "undefined") {
    try {
      node = new AudioWorkletNode(
          context, worklet, {numberOfInputs : 0, numberOfOutputs : 1, outputChannelCount : [2]});
    } catch (error) {
      node = null;
    }
  }
  if (node) {
    var rate = context.sampleRate;
    var next = -1;
    var pump = function() {
      var now = Math.round(context.currentTime * rate);
      if (next < now + 256) next = now + bufferFrames;
      while (next < now + 2 * bufferFrames) {
        var samples = _morbid_web_audio_render(bufferFrames, next / rate) >> 2;
        if (samples == 0) return;
        var left = HEAPF32.slice(samples, samples + bufferFrames);
        var right = channels > 1 ? HEAPF32.slice(samples + bufferFrames, samples + 2 * bufferFrames)
                                 : left.slice();
        node.port.postMessage({frame : next, length : bufferFrames, channels : [ left, right ]},
                              [ left.buffer, right.buffer ]);
        next += bufferFrames;
      }
    };
    node.morbidFrames = bufferFrames;
    node.morbidTimer = setInterval(pump, 4);
    if (node.morbidTimer && node.morbidTimer.unref) node.morbidTimer.unref();
    Module.morbidAudioPump = pump;
  } else {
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
  }
  node.connect(context.destination);
  Module.morbidAudioNode = node;
  // A context made without a gesture may wait for one; asking costs nothing.
  if (context.state == "suspended" && context.resume) context.resume().catch(function(){});
  return 1;
});

EM_JS(void, MorbidAudioDisconnect, (), {
  var node = Module.morbidAudioNode;
  if (!node) return;
  if (node.morbidTimer) clearInterval(node.morbidTimer);
  if (node.port) node.port.postMessage("stop");
  node.onaudioprocess = null;
  node.disconnect();
  delete Module.morbidAudioNode;
  delete Module.morbidAudioPump;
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

// clang-format on

}  // namespace

namespace {

struct WebState {
  bool running = false;
  Audio::Format format{};
  Audio::Client client{};
  int contextRate = 0;
  // Context frames asked for so far; frame k is the stream's sample
  // k * rate / contextRate, in whole numbers so that nothing drifts.
  uint64_t contextFrames = 0;
  // The stream's samples from pendingStart on, filled and not yet played
  // (interleaved).
  uint64_t pendingStart = 0;
  std::vector<int16_t> pending;
  std::vector<float> output;  // the buffer for the context, one channel after the other
};

WebState web;

// The stream's sample and the part of the next one at context frame k.
void StreamPosition(uint64_t k, uint64_t* sample, double* part) {
  const uint64_t scaled = k * static_cast<uint64_t>(web.format.rate);
  const auto rate = static_cast<uint64_t>(web.contextRate);
  *sample = scaled / rate;
  *part = static_cast<double>(scaled % rate) / static_cast<double>(rate);
}

// Fills whole buffers of the stream's size until sample last is there. A
// silent stream leaves its zeros as they are.
void FillThrough(uint64_t last) {
  const int channels = web.format.channels;
  const auto frames = static_cast<size_t>(web.format.bufferFrames);
  while (web.pendingStart + web.pending.size() / channels <= last) {
    const size_t at = web.pending.size();
    web.pending.resize(at + frames * channels, 0);
    web.client.Fill(web.client.user, web.pending.data() + at, frames);
  }
}

// The player's block: about two of the stream's buffers at the context's
// rate, a power of two as a script processor needs. The page fills it
// between the show's frames, so it must last longer than one.
int ProcessorFrames(int contextRate) {
  const double frames = 2.0 * web.format.bufferFrames * contextRate / web.format.rate;
  const int power = static_cast<int>(std::lround(std::log2(std::max(frames, 1.0))));
  return 1 << std::clamp(power, 9, 14);
}

bool Open(const Audio::Format& format, const Audio::Client& client, Audio::Opened* opened,
          std::string* failure) {
  web = WebState{};
  web.format = format;
  web.client = client;
  const int contextRate = MorbidAudioContextRate();
  if (contextRate < 0) {
    *failure = "the page plays without sound";
    return false;
  }
  if (contextRate == 0) {
    *failure = "this browser has no Web Audio";
    return false;
  }
  web.contextRate = contextRate;
  const int processorFrames = ProcessorFrames(contextRate);
  if (MorbidAudioConnect(processorFrames, format.channels) == 0) {
    *failure = "the audio context gives no audio worklet or script processor";
    return false;
  }
  opened->bufferFrames = format.bufferFrames;
  // Until the first block says otherwise: the player's two blocks.
  opened->latencyFrames = static_cast<int>(2LL * processorFrames * format.rate / contextRate);
  return true;
}

void Start() { web.running = true; }

void Hold(bool held) {
  if (web.running) MorbidAudioHold(held ? 1 : 0);
}

void Close() {
  MorbidAudioDisconnect();
  web.running = false;
  web.pending.clear();
}

void ReadClock(Audio::PlayClock* clock) {
  double numbers[6] = {};
  MorbidAudioReadClock(numbers);
  *clock = {numbers[0], numbers[1], numbers[2], numbers[3] != 0.0, numbers[4], numbers[5]};
}

const Audio::Device device = {"Web Audio", true,  true,    Open,     Start,
                              Hold,        Close, nullptr, ReadClock};

// Linked in, the device is the program's.
struct Registration {
  Registration() { Audio::UseDevice(&device); }
} registration;

}  // namespace

// The next buffer for the context: frames frames from its playbackTime on,
// one channel after the other as floats; null while the device is not
// running. The page's main thread calls it, never during the show's own
// code (only while that sleeps in a wait), so nothing else touches the
// stream meanwhile.
extern "C" EMSCRIPTEN_KEEPALIVE float* morbid_web_audio_render(int frames, double playbackTime) {
  if (!web.running || frames <= 0) return nullptr;
  const int channels = web.format.channels;
  const int rate = web.format.rate;
  const auto count = static_cast<uint64_t>(frames);

  // The last frame's sample, and the one after it where the frame lies
  // between the two.
  uint64_t last = 0;
  double part = 0.0;
  StreamPosition(web.contextFrames + count - 1, &last, &part);
  FillThrough(part > 0.0 ? last + 1 : last);
  uint64_t end = 0;
  StreamPosition(web.contextFrames + count, &end, &part);
  uint64_t first = 0;
  double firstPart = 0.0;
  web.output.resize(count * channels);
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t sample = 0;
    StreamPosition(web.contextFrames + k, &sample, &part);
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
  web.client.Placed(
      web.client.user,
      {first, end - first,
       static_cast<int64_t>(std::llround((playbackTime - firstPart / rate) * 1e9)), playbackTime});
  return web.output.data();
}
