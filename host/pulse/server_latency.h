// What a PulseAudio server (or one that speaks its protocol) says of the
// latency of the sound that SDL's audio device hands it: once for its
// default sink, and while the stream plays for this process's own playback
// stream, over a connection that a thread of its own holds.
#pragma once

#include <cstdint>

#include "pc/audio.h"

namespace Pulse {

// The latency of the server's default sink in microseconds, as the server
// reports it, or -1 when there is none to ask.
int64_t SinkLatencyUs();

// While the stream plays, a thread of its own holds a connection to the
// server, to ask for the latency of this process's own playback stream
// (what the server holds of it plus its sink's latency: the latency of the
// last sample the server has of it). False when there is no server client
// to ask with.
bool StartLatencyWatch();
void StopLatencyWatch();

// Asks the watch's connection for that latency and waits for the answer,
// at most timeoutNs: true with the answer and the times (Audio::SteadyNs)
// the question went out and the answer came; false when the watch is not
// connected, the stream is not found or no answer came in time. With no
// answer to fill, the question only goes out (true when it did), and the
// next call takes its answer instead of asking again.
bool AskStreamLatency(int64_t timeoutNs, Audio::LatencyAnswer* answer);

}  // namespace Pulse
