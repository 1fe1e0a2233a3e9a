// The sound server's latency where its client library is not there: no
// server to ask, so the SDL device reckons with its own buffering alone.
#include "host/pulse/server_latency.h"

namespace Pulse {

int64_t SinkLatencyUs() { return -1; }
bool StartLatencyWatch() { return false; }
void StopLatencyWatch() {}
bool AskStreamLatency(int64_t, Audio::LatencyAnswer*) { return false; }

}  // namespace Pulse
