// The latency a PulseAudio server reports for its default sink, asked
// over a connection of the kit's own: SDL hands its buffers to the server
// but does not say how long the server holds them before they sound.
#include "musickit/internal.h"

#if defined(MORBID_HAVE_PULSE)
#include <pulse/pulseaudio.h>

#include <chrono>
#endif

namespace Kit {

#if defined(MORBID_HAVE_PULSE)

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

}  // namespace

int64_t ServerSinkLatencyUs() {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return -1;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "morbidarium latency");
  Query query;
  if (context != nullptr &&
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pa_operation* operation = nullptr;
    // Turns of the loop of at most 10 ms each, for half a second at most.
    while (!query.done && std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && operation == nullptr) {
        operation = pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", SinkInfo, &query);
        if (operation == nullptr) break;
      }
      if (pa_mainloop_prepare(loop, 10000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    if (operation != nullptr) pa_operation_unref(operation);
    pa_context_disconnect(context);
  }
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  return query.latencyUs;
}

#else

int64_t ServerSinkLatencyUs() { return -1; }

#endif

}  // namespace Kit
