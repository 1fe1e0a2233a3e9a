// The audio device on a PulseAudio server (or one that speaks its protocol,
// such as PipeWire's): a playback stream of our own, served by one thread
// that runs the connection's main loop and fills the stream itself. The
// server asks for a whole buffer at a time (the stream's minimum request
// is one buffer), so the thread wakes once a buffer. The server's latency
// is asked on the stream itself: the question goes out as the thread
// wakes for a buffer, and the answer, which comes while the buffer is
// rendered (or is awaited a moment longer without sleeping), is read from
// the stream's timing information before the thread sleeps again, so it
// costs no wake-up of its own.
//
// It is the server's device (Audio::UseServerDevice): tried before SDL's,
// which takes over where no server answers or where SDL_AUDIODRIVER asks
// SDL for another driver. A server that goes away during the show leaves
// the thread asking for each buffer on the clock, so that the song goes on
// in silence in the time it kept.
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/audio.h"

namespace {

// How long the server has to take the connection and the stream.
constexpr int64_t ConnectTimeoutNs = 2000000000;
// How long the server has to take the stream's end as the device closes.
constexpr int64_t CloseTimeoutNs = 200000000;
// How long after its question an answer of the server is awaited without
// sleeping.
constexpr int64_t AnswerSpinNs = 1000000;

// What the thread works with. The thread may still run while the
// program's exit handlers do (a library that calls exit() while the show
// plays), so it lives until the process ends rather than as a static
// object.
struct Output {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  Audio::Client client{};
  int rate = 44100;
  size_t frameBytes = 4;
  size_t bufferBytes = 4096;
  uint64_t writtenBytes = 0;     // everything written to the stream so far
  std::vector<int16_t> scratch;  // where the server's own buffer is too short
  bool questionWanted = false;   // the kit asked for the server's latency
  bool questionOut = false;      // sent, its answer not in yet
  bool lost = false;             // the server went away: buffers on the clock
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::mutex paceLock;
  std::condition_variable paceWake;
};
Output& out = *new Output;

// SDL_AUDIODRIVER names SDL's driver; the server's own device plays where
// it names none or SDL's PulseAudio driver.
bool ServerWanted(std::string* failure) {
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  if (asked == nullptr || *asked == '\0' || std::string_view(asked) == "pulseaudio") return true;
  *failure = std::string("SDL's audio driver ") + asked + " is asked for";
  return false;
}

// One turn of the loop on the opening thread, of at most 10 ms; false
// when the loop fails.
bool Turn() {
  return pa_mainloop_prepare(out.loop, 10000) >= 0 && pa_mainloop_poll(out.loop) >= 0 &&
         pa_mainloop_dispatch(out.loop) >= 0;
}

void StreamState(pa_stream* stream, void*) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) out.lost = true;
}

void ContextState(pa_context* context, void*) {
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) out.lost = true;
}

// The stream's timing, brought up to date by the question sent before the
// latest buffer: the latency of the last sample written so far (what the
// server holds of the stream and its sink's latency), at the moment the
// server answered.
void TimingAnswered(pa_stream* stream, int success, void*) {
  out.questionOut = false;
  if (!success || out.lost) return;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr || timing->read_index_corrupt || !timing->playing ||
      timing->read_index < 0) {
    return;
  }
  const int64_t heldBytes =
      static_cast<int64_t>(out.writtenBytes) - static_cast<int64_t>(timing->read_index);
  const int64_t bytesPerSecond = static_cast<int64_t>(out.rate) * out.frameBytes;
  Audio::LatencyAnswer answer;
  answer.latencyUs = heldBytes * 1000000 / bytesPerSecond + static_cast<int64_t>(timing->sink_usec);
  // The server's moment, from its time of day to the steady clock.
  timeval now{};
  gettimeofday(&now, nullptr);
  const int64_t steadyNow = Audio::SteadyNs();
  const int64_t ageUs = static_cast<int64_t>(pa_timeval_diff(&now, &timing->timestamp)) *
                        (pa_timeval_cmp(&now, &timing->timestamp) >= 0 ? 1 : -1);
  answer.askedNs = answer.answeredNs = steadyNow - ageUs * 1000;
  if (out.client.Answered != nullptr) out.client.Answered(out.client.user, answer);
}

// One buffer from the stream's fill callback to the server.
void WriteBuffer() {
  void* data = nullptr;
  size_t bytes = out.bufferBytes;
  if (pa_stream_begin_write(out.stream, &data, &bytes) < 0 || data == nullptr ||
      bytes < out.bufferBytes) {
    if (data != nullptr) pa_stream_cancel_write(out.stream);
    out.scratch.resize(out.bufferBytes / sizeof(int16_t));
    data = out.scratch.data();
  }
  out.client.Fill(out.client.user, static_cast<int16_t*>(data), out.bufferBytes / out.frameBytes);
  if (pa_stream_write(out.stream, data, out.bufferBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    out.lost = true;
    return;
  }
  out.writtenBytes += out.bufferBytes;
}

// Without a server: each buffer asked for at its time on the clock, its
// sound dropped, until the device closes.
void PaceWithoutServer() {
  std::vector<int16_t> dropped(out.bufferBytes / sizeof(int16_t));
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(out.bufferBytes) * 1000000000 /
                                               (static_cast<int64_t>(out.rate) * out.frameBytes));
  auto next = std::chrono::steady_clock::now();
  std::unique_lock guard(out.paceLock);
  while (!out.stopping.load()) {
    if (out.paceWake.wait_until(guard, next, [] { return out.stopping.load(); })) break;
    guard.unlock();
    out.client.Fill(out.client.user, dropped.data(), out.bufferBytes / out.frameBytes);
    guard.lock();
    next += period;
  }
}

// The thread: the connection's loop, asleep until the server asks for
// sound (or the device closes), then every whole buffer it has room for.
void Run() {
  // Signals are served by the show's thread.
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  pthread_setname_np(pthread_self(), "PulseOutput");
  int64_t questionSentNs = 0;
  while (!out.stopping.load() && !out.lost) {
    size_t writable = pa_stream_writable_size(out.stream);
    if (writable != static_cast<size_t>(-1) && writable >= out.bufferBytes) {
      if (out.questionWanted) {
        // Sent at once (a turn of the loop that does not wait), so that
        // the server answers while the buffer is rendered.
        out.questionWanted = false;
        pa_operation* operation = pa_stream_update_timing_info(out.stream, TimingAnswered, nullptr);
        if (operation != nullptr) {
          pa_operation_unref(operation);
          out.questionOut = true;
          questionSentNs = Audio::SteadyNs();
        }
        pa_mainloop_iterate(out.loop, 0, nullptr);
      }
      while (!out.lost && writable >= out.bufferBytes) {
        WriteBuffer();
        writable -= out.bufferBytes;
      }
      continue;
    }
    // An answer that did not come while the buffer was rendered is
    // awaited by turns that do not sleep, for a moment: the server
    // answers within a fraction of a millisecond.
    while (out.questionOut && !out.lost && Audio::SteadyNs() - questionSentNs < AnswerSpinNs) {
      if (pa_mainloop_iterate(out.loop, 0, nullptr) < 0) out.lost = true;
    }
    if (pa_mainloop_iterate(out.loop, 1, nullptr) < 0) out.lost = true;
  }
  if (out.lost && !out.stopping.load()) PaceWithoutServer();
}

// Closes the stream and the connection (on the opening thread, or once
// the device's thread has ended): the server is told the stream ends and
// has taken it before the connection closes, unless it is gone or takes
// longer than a moment.
void Release() {
  if (out.stream != nullptr) {
    pa_stream_set_state_callback(out.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(out.stream)) &&
        pa_stream_disconnect(out.stream) == 0) {
      const int64_t deadline = Audio::SteadyNs() + CloseTimeoutNs;
      while (pa_stream_get_state(out.stream) != PA_STREAM_TERMINATED &&
             pa_stream_get_state(out.stream) != PA_STREAM_FAILED && Audio::SteadyNs() < deadline &&
             Turn()) {
      }
    }
    pa_stream_unref(out.stream);
    out.stream = nullptr;
  }
  if (out.context != nullptr) {
    pa_context_set_state_callback(out.context, nullptr, nullptr);
    pa_context_disconnect(out.context);
    pa_context_unref(out.context);
    out.context = nullptr;
  }
  if (out.loop != nullptr) {
    pa_mainloop_free(out.loop);
    out.loop = nullptr;
  }
}

bool Fail(std::string* failure, const std::string& reason) {
  *failure = reason;
  Release();
  return false;
}

std::string ContextError(const char* what) {
  return std::string(what) + ": " +
         (out.context != nullptr ? pa_strerror(pa_context_errno(out.context)) : "no connection");
}

bool Open(const Audio::Format& format, const Audio::Client& client, Audio::Opened* opened,
          std::string* failure) {
  if (!ServerWanted(failure)) return false;
  Release();
  out.client = client;
  out.rate = format.rate;
  out.frameBytes = sizeof(int16_t) * static_cast<size_t>(format.channels);
  out.bufferBytes = out.frameBytes * static_cast<size_t>(format.bufferFrames);
  out.writtenBytes = 0;
  out.questionWanted = false;
  out.questionOut = false;
  out.lost = false;
  out.stopping = false;

  out.loop = pa_mainloop_new();
  if (out.loop == nullptr) return Fail(failure, "PulseAudio: no main loop");
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Morbidarium");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
  out.context =
      pa_context_new_with_proplist(pa_mainloop_get_api(out.loop), "Morbidarium", properties);
  pa_proplist_free(properties);
  if (out.context == nullptr) return Fail(failure, "PulseAudio: no context");
  pa_context_set_state_callback(out.context, ContextState, nullptr);
  if (pa_context_connect(out.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Fail(failure, ContextError("PulseAudio"));
  }
  const int64_t deadline = Audio::SteadyNs() + ConnectTimeoutNs;
  while (pa_context_get_state(out.context) != PA_CONTEXT_READY) {
    if (out.lost || Audio::SteadyNs() > deadline || !Turn()) {
      return Fail(failure, ContextError("PulseAudio"));
    }
  }

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<uint32_t>(format.rate);
  spec.channels = static_cast<uint8_t>(format.channels);
  out.stream = pa_stream_new(out.context, "Music", &spec, nullptr);
  if (out.stream == nullptr) return Fail(failure, ContextError("PulseAudio stream"));
  pa_stream_set_state_callback(out.stream, StreamState, nullptr);
  // The server asks for a whole buffer at a time and holds two and a half
  // as the stream's target, of which it gives its sink what lies beyond
  // two requests' worth: room for a buffer to be rendered while two play.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(out.bufferBytes * 5 / 2);
  // It plays from the first buffer on (and again so after running dry).
  attributes.prebuf = static_cast<uint32_t>(out.bufferBytes);
  attributes.minreq = static_cast<uint32_t>(out.bufferBytes);
  attributes.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(out.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY,
                                 nullptr, nullptr) < 0) {
    return Fail(failure, ContextError("PulseAudio stream"));
  }
  while (pa_stream_get_state(out.stream) != PA_STREAM_READY) {
    if (out.lost || Audio::SteadyNs() > deadline || !Turn()) {
      return Fail(failure, ContextError("PulseAudio stream"));
    }
  }
  // What the server holds once it has what it asked for (the whole
  // buffers of its target) and its sink's latency for the stream: from the
  // first sample of a buffer handed over, everything after that buffer's
  // own frames. The server's answers take over from the first one on.
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(out.stream);
  size_t heldBytes = granted != nullptr ? granted->tlength : out.bufferBytes * 2;
  heldBytes = std::max(heldBytes - heldBytes % out.bufferBytes, out.bufferBytes);
  pa_usec_t sinkUs = 0;
  const pa_timing_info* timing = pa_stream_get_timing_info(out.stream);
  if (timing != nullptr) sinkUs = std::min<pa_usec_t>(timing->configured_sink_usec, 1000000);
  opened->bufferFrames = format.bufferFrames;
  opened->latencyFrames = static_cast<int>((heldBytes - out.bufferBytes) / out.frameBytes) +
                          static_cast<int>(static_cast<int64_t>(sinkUs) * format.rate / 1000000);
  opened->discards = false;
  opened->asksLatency = true;
  opened->answersLater = true;
  return true;
}

void Start() {
  out.stopping = false;
  out.thread = std::thread(Run);
}

void Close() {
  {
    std::lock_guard guard(out.paceLock);
    out.stopping = true;
  }
  out.paceWake.notify_all();
  if (out.loop != nullptr) pa_mainloop_wakeup(out.loop);
  if (out.thread.joinable()) out.thread.join();
  Release();
}

// Asked on the device's thread, in the fill: the question goes out as the
// thread wakes for the next buffer.
bool AskLatency(int64_t, Audio::LatencyAnswer* answer) {
  if (answer != nullptr || out.lost) return false;
  out.questionWanted = true;
  return true;
}

const Audio::Device device = {"PulseAudio stream", false,  false, Open, Start, nullptr, Close,
                              AskLatency,          nullptr};

// Linked in, the device is the sound server's.
struct Registration {
  Registration() { Audio::UseServerDevice(&device); }
} registration;

}  // namespace
