// The web output's clock: which of the kit's samples the speaker plays,
// from what the audio context tells of its own time. Plain arithmetic, so
// that it is built and tested on every build, not only the web one.
//
// Each buffer that the script processor asks for carries playbackTime,
// the context time at which its first frame is played. The buffers go on
// from each other in the kit's samples and in the context's frames, so
// from the latest one alone, context time t is the kit's sample
//   firstSample + (t - playbackTime) * rate
// before that buffer as well as inside it (the context's frames come at
// its own rate, and each carries rate / its rate of the kit's samples,
// whatever the resampling between). A buffer the page was too busy to
// fill breaks the chain; the next buffer's playbackTime mends it.
//
// t is the frame at the speaker now, which is not currentTime: that is
// where the next block to be rendered begins. Rendered blocks wait in the
// audio system's buffer (baseLatency) and then pass the output's own
// latency (outputLatency) before they are heard. getOutputTimestamp()
// says it directly: the context time of the frame at the output at a
// moment of the page's clock, to which the time since is added; where a
// browser does not give one, currentTime less both latencies stands in.
#include <algorithm>
#include <cmath>

#include "musickit/internal.h"

namespace Kit {

double SpeakerTime(const AudioContextClock& clock) {
  const double at = clock.stampKnown ? clock.stampTime + std::max(clock.stampAge, 0.0)
                                     : clock.currentTime - clock.baseLatency - clock.outputLatency;
  // Nothing later than the next block to render can be sounding.
  return std::min(at, clock.currentTime);
}

int64_t HeardSampleAt(uint64_t firstSample, uint64_t frames, double playbackTime,
                      double speakerTime, int rate) {
  if (frames == 0) return -1;
  const double offset = std::floor((speakerTime - playbackTime) * rate);
  const double sample = static_cast<double>(firstSample) + offset;
  if (sample < 0.0) return -1;
  // Never past what the next buffer goes on from.
  return std::min<int64_t>(static_cast<int64_t>(sample),
                           static_cast<int64_t>(firstSample + frames) - 1);
}

}  // namespace Kit
