// The web output's clock, which is plain arithmetic and so is tested on
// every build: the context time at the speaker from what an audio context
// reports, and the kit's sample heard at it from the latest buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "musickit/internal.h"

namespace {

struct SpeakerCase {
  const char* what;
  Kit::AudioContextClock clock;
  double speaker;
};

void PrintTo(const SpeakerCase& c, std::ostream* out) { *out << c.what; }

class SpeakerTime : public testing::TestWithParam<SpeakerCase> {};

TEST_P(SpeakerTime, FromTheContextsClock) {
  EXPECT_DOUBLE_EQ(Kit::SpeakerTime(GetParam().clock), GetParam().speaker);
}

// currentTime 10 s, baseLatency 10 ms, outputLatency 30 ms throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeakerTime,
    testing::Values(
        SpeakerCase{"a timestamp, moved on by its age", {10.0, 0.01, 0.03, true, 9.90, 0.05}, 9.95},
        SpeakerCase{"a timestamp of this moment", {10.0, 0.01, 0.03, true, 9.97, 0.0}, 9.97},
        SpeakerCase{"a page clock a little behind the timestamp's",
                    {10.0, 0.01, 0.03, true, 9.97, -0.002},
                    9.97},
        SpeakerCase{"a stale timestamp: never past the next block",
                    {10.0, 0.01, 0.03, true, 9.90, 0.5},
                    10.0},
        SpeakerCase{"no timestamp: less both latencies", {10.0, 0.01, 0.03, false, 0.0, 0.0}, 9.96},
        SpeakerCase{
            "no timestamp, no output latency known", {10.0, 0.01, 0.0, false, 0.0, 0.0}, 9.99}));

struct HeardCase {
  const char* what;
  double speaker;  // the latest buffer: samples 44100..46147, first played at 2.0 s
  int64_t heard;
};

void PrintTo(const HeardCase& c, std::ostream* out) { *out << c.what; }

class HeardSample : public testing::TestWithParam<HeardCase> {};

TEST_P(HeardSample, FromTheLatestBuffer) {
  EXPECT_EQ(Kit::HeardSampleAt(44100, 2048, 2.0, GetParam().speaker, 44100), GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeardSample,
                         testing::Values(HeardCase{"its first frame", 2.0, 44100},
                                         HeardCase{"half a sample on", 2.0 + 0.5 / 44100, 44100},
                                         HeardCase{"half a sample before", 2.0 - 0.5 / 44100,
                                                   44099},
                                         HeardCase{"inside it", 2.0 + 441.5 / 44100, 44541},
                                         HeardCase{"in the buffers before it", 1.5, 22050},
                                         HeardCase{"its last sample", 2.0 + 2047.5 / 44100, 46147},
                                         HeardCase{"past it: its last sample", 2.5, 46147},
                                         HeardCase{"before the song's first sample", 0.9, -1}));

TEST(HeardSample, NoneBeforeTheFirstBuffer) {
  EXPECT_EQ(Kit::HeardSampleAt(0, 0, 0.0, 1.0, 44100), -1);
}

// Buffers of 2048 frames at 48000 Hz carry 1881.6 samples of a 44100 Hz
// song each: stamped the web output's way (the first whole sample at the
// time it is heard, before the buffer's playbackTime by its part), any of
// them gives the same sample for a moment that they cover.
TEST(HeardSample, EveryBufferGivesTheSameSample) {
  constexpr uint64_t Rate = 44100, ContextRate = 48000, Size = 2048;
  constexpr double FirstPlayback = 0.25;
  struct Buffer {
    uint64_t first, frames;
    double time;
  };
  const auto bufferAt = [&](uint64_t n) {
    const uint64_t first = n * Size * Rate / ContextRate;
    const uint64_t end = (n + 1) * Size * Rate / ContextRate;
    const double part = static_cast<double>(n * Size * Rate % ContextRate) / ContextRate;
    const double playback = FirstPlayback + static_cast<double>(n * Size) / ContextRate;
    return Buffer{first, end - first, playback - part / Rate};
  };
  for (uint64_t n = 0; n < 50; ++n) {
    const Buffer earlier = bufferAt(n);
    const Buffer latest = bufferAt(n + 3);
    for (uint64_t sample = earlier.first; sample < earlier.first + earlier.frames; sample += 97) {
      const double at = FirstPlayback + (static_cast<double>(sample) + 0.5) / Rate;
      ASSERT_EQ(Kit::HeardSampleAt(earlier.first, earlier.frames, earlier.time, at, Rate),
                static_cast<int64_t>(sample));
      ASSERT_EQ(Kit::HeardSampleAt(latest.first, latest.frames, latest.time, at, Rate),
                static_cast<int64_t>(sample))
          << "buffer " << n;
    }
  }
}

}  // namespace
