// The latency a PulseAudio server reports, asked over a connection of our
// own: SDL hands its buffers to the server but does not say how long
// the server holds them before they sound. Once, at the start, for the
// default sink; then, while the stream plays, for this process's own
// playback stream (what the server holds of it plus its sink's latency),
// since that changes as the stream runs. Those questions are asked by the
// audio thread, which takes their answers before it returns its buffer:
// until then, what SDL has written to the server is known to the sample.
// A question goes out as the thread starts on a buffer and is answered
// while it renders, so that taking the answer seldom has to wait. Built where the server's
// client library is there (server_latency_none.cpp elsewhere).
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/pulse/server_latency.h"

namespace Pulse {

namespace {

struct Query {
  bool done = false;
  int64_t latencyUs = -1;
};

void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol != 0 || info == nullptr) {
    query->done = true;
    return;
  }
  query->latencyUs = static_cast<int64_t>(info->latency);
}

// A main loop and a context connected to the server, or neither.
struct Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  Connection(const char* name) {
    loop = pa_mainloop_new();
    if (loop == nullptr) return;
    context = pa_context_new(pa_mainloop_get_api(loop), name);
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_unref(context);
      context = nullptr;
    }
  }
  ~Connection() {
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }
  // One turn of the loop of at most timeoutUs; false when the connection
  // is gone.
  bool Turn(int timeoutUs) {
    if (context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
    return pa_mainloop_prepare(loop, timeoutUs) >= 0 && pa_mainloop_poll(loop) >= 0 &&
           pa_mainloop_dispatch(loop) >= 0;
  }
  bool Ready() const {
    return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY;
  }
};

// --- the watch of this process's stream ------------------------------------

std::thread watchThread;
std::atomic<bool> watching{false};

struct StreamQuery {
  bool done = false;
  int64_t latencyUs = -1;
  std::string pid;
  uint32_t index = PA_INVALID_INDEX;  // the stream's, where it was found
};

void SinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto* query = static_cast<StreamQuery*>(data);
  if (eol != 0 || info == nullptr) {
    query->done = true;
    return;
  }
  const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (pid == nullptr || query->pid != pid || info->corked) return;
  query->latencyUs = static_cast<int64_t>(info->buffer_usec + info->sink_usec);
  query->index = info->index;
}

// The questions of the audio thread and their answers. The watch's loop is
// published here while it runs, so that a question can wake it; it is
// taken away under the lock before it is freed.
std::mutex askLock;
std::condition_variable answered;
pa_mainloop* askLoop = nullptr;
bool askReady = false;     // connected: a question can be served
uint64_t askWanted = 0;    // the number of the latest question
uint64_t askAnswered = 0;  // the number of the latest question served
uint64_t askPosted = 0;    // a question sent ahead whose answer is not taken yet
Audio::LatencyAnswer askAnswer;
bool askAnswerGood = false;

void WatchLoop() {
  // Signals are served by the show's thread.
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Connection connection("morbidarium latency");
  {
    std::lock_guard guard(askLock);
    askLoop = connection.loop;
  }
  const std::string pid = std::to_string(getpid());
  pa_operation* operation = nullptr;
  StreamQuery query;
  // The stream's index once a question found it: the next ones ask for
  // that stream alone rather than for the list of every stream.
  uint32_t streamIndex = PA_INVALID_INDEX;
  uint64_t serving = 0;
  int64_t sentNs = 0;
  const auto serve = [&](bool good) {
    std::lock_guard guard(askLock);
    askAnswer = {query.latencyUs, sentNs, Audio::SteadyNs()};
    askAnswerGood = good && query.latencyUs >= 0;
    askAnswered = serving;
    answered.notify_all();
  };
  // Asleep between questions: a question and the stop wake the loop.
  while (watching.load() && connection.Turn(1000000)) {
    if (operation != nullptr && query.done) {
      pa_operation_unref(operation);
      operation = nullptr;
      streamIndex = query.index;
      serve(true);
    }
    if (operation == nullptr && connection.Ready()) {
      std::lock_guard guard(askLock);
      askReady = true;
      if (askWanted == askAnswered || askWanted == serving) continue;
      serving = askWanted;
      query = StreamQuery{false, -1, pid};
      sentNs = Audio::SteadyNs();
      operation =
          streamIndex != PA_INVALID_INDEX
              ? pa_context_get_sink_input_info(connection.context, streamIndex, SinkInputInfo,
                                               &query)
              : pa_context_get_sink_input_info_list(connection.context, SinkInputInfo, &query);
      if (operation == nullptr) break;
    }
  }
  if (operation != nullptr) {
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    serve(false);
  }
  std::lock_guard guard(askLock);
  askLoop = nullptr;
  askReady = false;
  askAnswered = askWanted;
  askAnswerGood = false;
  answered.notify_all();
}

}  // namespace

bool AskStreamLatency(int64_t timeoutNs, Audio::LatencyAnswer* answer) {
  std::unique_lock guard(askLock);
  if (askLoop == nullptr || !askReady) {
    askPosted = 0;
    return false;
  }
  uint64_t number = askPosted;
  askPosted = 0;
  if (number == 0 || answer == nullptr) {
    number = ++askWanted;
    pa_mainloop_wakeup(askLoop);
  }
  if (answer == nullptr) {
    askPosted = number;
    return true;
  }
  const bool served = answered.wait_for(guard, std::chrono::nanoseconds(timeoutNs),
                                        [&] { return askAnswered >= number; });
  if (!served || askAnswered != number || !askAnswerGood) return false;
  *answer = askAnswer;
  return true;
}

int64_t SinkLatencyUs() {
  Connection connection("morbidarium latency");
  Query query;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pa_operation* operation = nullptr;
  // Turns of the loop of at most 10 ms each, for half a second at most.
  while (!query.done && std::chrono::steady_clock::now() < deadline && connection.Turn(10000)) {
    if (connection.Ready() && operation == nullptr) {
      operation =
          pa_context_get_sink_info_by_name(connection.context, "@DEFAULT_SINK@", SinkInfo, &query);
      if (operation == nullptr) break;
    }
  }
  if (operation != nullptr) pa_operation_unref(operation);
  return query.latencyUs;
}

bool StartLatencyWatch() {
  StopLatencyWatch();
  watching = true;
  watchThread = std::thread(WatchLoop);
  return true;
}

void StopLatencyWatch() {
  watching = false;
  {
    std::lock_guard guard(askLock);
    if (askLoop != nullptr) pa_mainloop_wakeup(askLoop);
  }
  if (watchThread.joinable()) watchThread.join();
}

// A program that returns from main with the watch running still ends
// cleanly.
struct WatchGuard {
  ~WatchGuard() { StopLatencyWatch(); }
} watchGuard;

}  // namespace Pulse
