// The sync meter's own parts: onsets found in a made recording where its
// bursts start, the drum rows of the stand-in song, the frame log's lines,
// and the lags matched from shown rows and heard onsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/syncmeter/onsets.h"

namespace {

using SyncMeter::Row;

constexpr int Rate = 44100;

// A burst of each kind (a kick's falling thump, a snare's noise), always
// the same sound, at full scale.
std::vector<float> Burst(int kind) {
  std::vector<float> burst(Rate / 10);
  uint32_t seed = 99;
  for (size_t i = 0; i < burst.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    const double decay = std::exp(-static_cast<double>(i) / (0.02 * Rate));
    const double t = static_cast<double>(i) / Rate;
    const double thump = std::sin(2 * M_PI * (50.0 * t + 300.0 * 0.01 * (1 - std::exp(-t / 0.01))));
    burst[i] = static_cast<float>(decay * (kind == 0 ? thump : noise));
  }
  return burst;
}

// Quiet noise with the bursts from the given samples on, the kinds in turn.
std::vector<float> Recording(const std::vector<int64_t>& starts, size_t length, double level) {
  std::vector<float> samples(length);
  uint32_t seed = 1;
  for (float& s : samples) {
    seed = seed * 1103515245u + 12345u;
    s = 0.001f * (static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f);
  }
  for (size_t b = 0; b < starts.size(); ++b) {
    const std::vector<float> burst = Burst(static_cast<int>(b % 2));
    for (size_t i = 0; i < burst.size() && starts[b] + i < length; ++i)
      samples[starts[b] + i] += static_cast<float>(level * burst[i]);
  }
  return samples;
}

TEST(SyncMeterOnsets, FoundAtTheFirstSampleOfEachBurst) {
  const std::vector<int64_t> starts = {4410, 9000, 14000, 19500, 26000, 30100};
  const std::vector<std::vector<float>> attacks = {Burst(0), Burst(1)};
  for (double level : {0.8, 0.1, 0.005}) {
    const std::vector<SyncMeter::Onset> found =
        SyncMeter::FindOnsets(Recording(starts, 40000, level), Rate, attacks);
    ASSERT_EQ(found.size(), starts.size()) << level;
    for (size_t i = 0; i < starts.size(); ++i) {
      EXPECT_NEAR(found[i].sample, starts[i], 2) << level << " " << i;
      EXPECT_EQ(found[i].attack, static_cast<int>(i % 2)) << level << " " << i;
      EXPECT_GT(found[i].strength, 0.9) << level << " " << i;
    }
  }
}

TEST(SyncMeterOnsets, NothingInQuietOrSteadySound) {
  const std::vector<std::vector<float>> attacks = {Burst(0), Burst(1)};
  EXPECT_TRUE(SyncMeter::FindOnsets(Recording({}, 40000, 0.0), Rate, attacks).empty());
  std::vector<float> steady(40000);
  for (size_t i = 0; i < steady.size(); ++i)
    steady[i] =
        0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / Rate));
  EXPECT_TRUE(SyncMeter::FindOnsets(steady, Rate, attacks).empty());
  EXPECT_TRUE(SyncMeter::FindOnsets({}, Rate, attacks).empty());
  EXPECT_TRUE(SyncMeter::FindOnsets(steady, Rate, {}).empty());
}

TEST(SyncMeterRows, DrumRowsOfTheStandInSong) {
  const std::vector<Row> rows = SyncMeter::DrumRows();
  ASSERT_GT(rows.size(), 500u);
  for (const Row& r : rows) {
    ASSERT_GE(r.position, 0);
    ASSERT_LT(r.position, 66);
    ASSERT_GE(r.row, 0);
    ASSERT_LT(r.row, 64);
  }
}

TEST(SyncMeterRows, FrameLines) {
  const struct {
    const char* line;
    bool parsed;
    uint64_t frame;
    Row row;
  } cases[] = {
      {"000123 12 34 0123456789abcdef", true, 123, {12, 34}},
      {"000001 0 0 ffffffffffffffff", true, 1, {0, 0}},
      {"000007 - - 0123456789abcdef", false, 0, {}},
      {"# morbidarium capture log 1: frame position row hash", false, 0, {}},
      {"# end: 35612 frames", false, 0, {}},
      {"", false, 0, {}},
      {"12x 1 2 00", false, 0, {}},
  };
  for (const auto& c : cases) {
    SyncMeter::FrameLine parsed{};
    ASSERT_EQ(SyncMeter::ParseFrameLine(c.line, &parsed), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(parsed.frame, c.frame) << c.line;
    EXPECT_EQ(parsed.row, c.row) << c.line;
  }
}

// Drum rows every 111 ms, heard 12 ms (+-3 ms) before they are shown,
// among softer onsets of other instruments half a row away; one row heard
// nowhere near.
TEST(SyncMeterLags, TheMedianLagThenEachRowsOwn) {
  std::vector<Row> drums;
  std::vector<SyncMeter::Shown> shown;
  std::vector<SyncMeter::Heard> heard;
  for (int row = 0; row < 40; ++row) {
    const double t = 1.0 + row * 0.111;
    shown.push_back({{0, row}, t});
    if (row % 2 == 1) continue;  // not a drum row
    drums.push_back({0, row});
    if (row == 20) continue;  // heard nowhere near
    const double lag = 0.012 + 0.003 * ((row / 2) % 3 - 1);
    heard.push_back({t - lag, 1.0});
    heard.push_back({t - lag + 0.054, 0.2});  // the hat between, softer
  }
  std::sort(heard.begin(), heard.end(),
            [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  const SyncMeter::LagReport report = SyncMeter::MatchLags(shown, drums, heard);
  EXPECT_EQ(report.rows, 20);
  EXPECT_EQ(report.matched, 19);
  ASSERT_EQ(report.unmatched.size(), 1u);
  EXPECT_EQ(report.unmatched[0], (Row{0, 20}));
  EXPECT_TRUE(report.enough);  // 95 %
  EXPECT_NEAR(report.mean, 0.012, 0.001);
  EXPECT_NEAR(report.median, 0.012, 1e-9);
  EXPECT_NEAR(report.estimate, 0.012, 1e-9);
  EXPECT_NEAR(report.worst, 0.015, 1e-9);
  EXPECT_NEAR(report.low, 0.009, 1e-9);
  EXPECT_NEAR(report.high, 0.015, 1e-9);
  const SyncMeter::LagReport none = SyncMeter::MatchLags(shown, drums, {});
  EXPECT_EQ(none.matched, 0);
  EXPECT_EQ(none.unmatched.size(), 20u);
  EXPECT_FALSE(none.enough);
}

// Each drum row with its drum 20 ms before it is shown and two louder
// sounds of other instruments anywhere within half a row: many rows'
// nearest onset is another sound, yet the median finds the drums' lag and
// every row is paired with its drum. A lag beyond the reach of the
// estimate is not measured: the row is unmatched, and below 90 % of the
// rows the report is not enough.
TEST(SyncMeterLags, OtherSoundsNearTheRowsDoNotMoveTheLag) {
  std::vector<Row> drums;
  std::vector<SyncMeter::Shown> shown;
  std::vector<SyncMeter::Heard> heard;
  uint32_t seed = 5;
  const auto uniform = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  int nearerThanTheDrum = 0;
  for (int row = 0; row < 60; ++row) {
    const double t = 1.0 + row * 0.111 * 4;
    shown.push_back({{row / 16, row % 16}, t});
    drums.push_back({row / 16, row % 16});
    const double lag = row == 30 ? 0.060 : 0.020;
    heard.push_back({t - lag, 0.5});
    for (int k = 0; k < (row == 30 ? 0 : 2); ++k) {
      const double other = t + (uniform() * 2 - 1) * 0.055;
      if (std::fabs(other - (t - lag)) < 0.002) continue;
      nearerThanTheDrum += std::fabs(other - t) < lag ? 1 : 0;
      heard.push_back({other, 1.0});
    }
  }
  ASSERT_GT(nearerThanTheDrum, 15);  // a nearest onset alone would be wrong
  std::sort(heard.begin(), heard.end(),
            [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  const SyncMeter::LagReport report = SyncMeter::MatchLags(shown, drums, heard);
  EXPECT_NEAR(report.estimate, 0.020, 0.001);
  ASSERT_EQ(report.matched, 59);
  ASSERT_EQ(report.unmatched.size(), 1u);
  EXPECT_EQ(report.unmatched[0], (Row{1, 14}));  // row 30: 40 ms beyond the others
  for (double lag : report.lags) EXPECT_NEAR(lag, 0.020, 1e-9);
  EXPECT_TRUE(report.enough);
  SyncMeter::MatchSettings strict;
  strict.enough = 0.99;
  EXPECT_FALSE(SyncMeter::MatchLags(shown, drums, heard, strict).enough);
}

// Arrivals at or after their time, in batches, on a clock 500 ppm fast:
// the fitted line finds the start and the rate within the arrivals' own
// lowest delay.
TEST(SyncMeterClock, FittedFromTheLowerEdgeOfTheArrivals) {
  const double start = 3.0;
  const double rate = Rate * 1.0005;
  std::vector<SyncMeter::Arrival> arrivals;
  uint32_t seed = 7;
  for (int batch = 0; batch < 20000; ++batch) {
    seed = seed * 1103515245u + 12345u;
    const double delay = 0.0001 + ((seed >> 8) % 1000) * 5e-6;  // 0.1 to 5 ms
    const double first = batch * 88.0;
    arrivals.push_back({start + (first + 88.0) / rate + delay, first});
  }
  const SyncMeter::ClockFit fit = SyncMeter::FitClock(arrivals, Rate, 0.5);
  EXPECT_NEAR(fit.rate, rate, 0.5);
  // Sample 0 sounds at start; the batch's last sample is there at arrival.
  EXPECT_NEAR(fit.start, start + 88.0 / rate + 0.0001, 0.0002);
  EXPECT_LT(fit.spread, 0.0002);
  EXPECT_GT(fit.points, 70);
  EXPECT_EQ(SyncMeter::FitClock({}, Rate, 0.5).points, 0);
}

// A null sink's monitor: blocks of 190 samples taken when their first
// sample plays, cut into the recorder's fragments of 88 (the rest carried
// into the next block's first fragment), a fragment's reads microseconds
// apart. Fitted on every read the clock comes out a fragment and more
// early; on the first read of each burst, on time.
TEST(SyncMeterClock, ABlockOfTheMonitorCountsFromItsFirstRead) {
  const double start = 2.0;
  std::vector<SyncMeter::Arrival> reads;
  double sent = 0.0;  // samples handed to the reader so far
  for (int block = 0; block < 20000; ++block) {
    const double taken = start + block * 190.0 / Rate + 0.00005;
    const double end = (block + 1) * 190.0;
    for (int n = 0; sent + 88.0 <= end; ++n) {
      reads.push_back({taken + n * 0.00002, sent});
      sent += 88.0;
    }
  }
  const SyncMeter::ClockFit everyRead = SyncMeter::FitClock(reads, Rate, 0.5);
  const SyncMeter::ClockFit bursts =
      SyncMeter::FitClock(SyncMeter::BurstStarts(reads, 0.0005), Rate, 0.5);
  EXPECT_LT(everyRead.start, start - 88.0 / Rate);
  EXPECT_NEAR(bursts.start, start, 0.0001);
  EXPECT_NEAR(bursts.rate, Rate, 0.5);
  EXPECT_EQ(SyncMeter::BurstStarts({}, 0.0005).size(), 0u);
}

// Rows numbered as played: steps within a position and across one; a row
// met after a stretch without polls is numbered but not followed.
TEST(SyncMeterRows, NumberedAsPlayed) {
  const double row = 0.111;
  const std::vector<SyncMeter::Shown> shown = {
      {{0, 62}, 0.0},    {{0, 63}, row},       {{1, 0}, 2 * row},  {{1, 4}, 6 * row},
      {{1, 5}, 7 * row}, {{2, 3}, 12.1 * row}, {{2, 4}, 13 * row}, {{1, 0}, 14 * row},
  };
  const std::vector<SyncMeter::Numbered> rows = SyncMeter::NumberRows(shown, row);
  const struct {
    int index;
    bool followed;
  } expected[] = {{0, false}, {1, true}, {2, true}, {6, false}, {7, true}, {12, false}, {13, true}};
  ASSERT_EQ(rows.size(), std::size(expected));  // the song going back ends it
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].index, expected[i].index) << i;
    EXPECT_EQ(rows[i].followed, expected[i].followed) << i;
  }
}

}  // namespace
