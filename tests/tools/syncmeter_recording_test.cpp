// The sync meter on a made recording of the stand-in song's drums: the
// kick and the snare at the sample times of their rows, heard a known lag
// before the rows are shown, among hats, a bass, plucks at random times,
// a pad and noise, with frames presented late. The onsets found and the
// rows matched give back the lag of every drum row, or say that they
// cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "tools/songmaker/score.h"
#include "tools/syncmeter/onsets.h"

namespace {

using SyncMeter::Row;

constexpr int Rate = 44100;
constexpr double RowSeconds = SongMaker::Score::Speed * 2.5 / SongMaker::Score::Tempo;
constexpr double Retrace = 800.0 * 449.0 / 25175000.0;
// The stretch of the song: two positions with drums, from 0.5 s on.
constexpr int FirstPosition = 6;
constexpr int Positions = 2;
constexpr double Start = 0.5;

struct Made {
  std::vector<float> samples;
  std::vector<SyncMeter::Shown> shown;  // every row of the stretch
  std::vector<Row> drums;               // the drum rows struck
  std::vector<double> lags;             // beside drums: each one's true lag
};

struct Case {
  double lag;     // seconds, shown - heard
  bool noise;     // a pad and white noise under it all
  bool late;      // some frames presented one or two retraces late
  double struck;  // the share of the drum rows whose drum is played
};

uint32_t seed = 1;
double Uniform() {
  seed = seed * 1103515245u + 12345u;
  return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
}

void Add(std::vector<float>& samples, double at, const std::vector<float>& sound, double level) {
  const auto first = static_cast<size_t>(std::lround(at * Rate));
  for (size_t i = 0; i < sound.size() && first + i < samples.size(); ++i)
    samples[first + i] += static_cast<float>(level * sound[i]);
}

// A decaying sound from its first sample: a saw at frequency, or high
// noise (frequency 0).
std::vector<float> Decaying(double frequency, double decay, double seconds) {
  std::vector<float> sound(static_cast<size_t>(seconds * Rate));
  double previous = 0.0;
  for (size_t i = 0; i < sound.size(); ++i) {
    const double t = static_cast<double>(i) / Rate;
    double v = 0.0;
    if (frequency > 0.0) {
      v = 2.0 * std::fmod(t * frequency, 1.0) - 1.0;
    } else {
      const double n = Uniform() * 2 - 1;
      v = n - previous;
      previous = n;
    }
    sound[i] = static_cast<float>(v * std::exp(-t / decay));
  }
  return sound;
}

Made Make(const Case& c) {
  seed = 7;
  Made made;
  const int rows = Positions * SongMaker::S3m::Rows;
  made.samples.assign(static_cast<size_t>((Start + (rows + 4) * RowSeconds) * Rate), 0.0f);
  const std::vector<SongMaker::S3m::Pattern> patterns = SongMaker::Score::Compose();
  const std::vector<std::vector<float>> drums = SyncMeter::DrumAttacks(Rate);
  const std::vector<float> hat = Decaying(0.0, 0.015, 0.08);
  const std::vector<float> bass = Decaying(73.4, 0.2, 0.4);
  const std::vector<float> pluck = Decaying(220.0, 0.08, 0.3);
  const std::set<Row> drumRows = [] {
    const std::vector<Row> all = SyncMeter::DrumRows();
    return std::set<Row>(all.begin(), all.end());
  }();
  std::vector<double> strikes;
  int drumCount = 0;
  for (int n = 0; n < rows; ++n) {
    const Row row{FirstPosition + n / SongMaker::S3m::Rows, n % SongMaker::S3m::Rows};
    const double heard = Start + n * RowSeconds;
    const auto& cells = patterns[row.position].cells[row.row];
    double shown = heard + c.lag;
    if (drumRows.count(row) != 0) {
      ++drumCount;
      if (c.late && drumCount % 5 == 0) shown += Retrace;
      if (c.late && drumCount % 11 == 0) shown += 2 * Retrace;
      if (std::fmod(drumCount * c.struck, 1.0) < c.struck - 1e-9 || c.struck >= 1.0) {
        const auto strike = [&](int channel, int instrument, const std::vector<float>& sound) {
          const SongMaker::S3m::Cell& cell = cells[channel];
          if (cell.instrument != instrument) return;
          const int volume = cell.volume == SongMaker::S3m::NoVolume ? 64 : cell.volume;
          Add(made.samples, heard, sound, 0.6 * volume / 64.0);
        };
        strike(SongMaker::Score::ChKick, SongMaker::Score::InKick, drums[0]);
        strike(SongMaker::Score::ChSnare, SongMaker::Score::InSnare, drums[1]);
        strikes.push_back(heard);
      }
      made.drums.push_back(row);
      made.lags.push_back(shown - heard);
    }
    made.shown.push_back({row, shown});
    if (n % 2 == 1) Add(made.samples, heard, hat, 0.2);
    if (n % 4 == 2) Add(made.samples, heard, bass, 0.3);
  }
  // Plucks at any time, but not on a drum.
  for (int k = 0; k < 40; ++k) {
    const double at = Start + Uniform() * rows * RowSeconds;
    const bool onDrum = std::any_of(strikes.begin(), strikes.end(),
                                    [&](double s) { return std::fabs(s - at) < 0.02; });
    if (!onDrum) Add(made.samples, at, pluck, 0.4);
  }
  if (c.noise) {
    for (size_t i = 0; i < made.samples.size(); ++i) {
      const double t = static_cast<double>(i) / Rate;
      const double pad = std::sin(2 * M_PI * 146.8 * t) + std::sin(2 * M_PI * 174.6 * t) +
                         std::sin(2 * M_PI * 220.0 * t);
      made.samples[i] += static_cast<float>(0.08 * pad + 0.08 * (Uniform() * 2 - 1));
    }
  }
  return made;
}

struct Measured {
  SyncMeter::LagReport report;
  SyncMeter::LagReport confirmed;
  SyncMeter::RowClock clock;
};

Measured Measure(const Made& made) {
  std::vector<SyncMeter::Heard> heard;
  for (const SyncMeter::Onset& onset :
       SyncMeter::FindOnsets(made.samples, Rate, SyncMeter::DrumAttacks(Rate)))
    heard.push_back({static_cast<double>(onset.sample) / Rate, onset.strength});
  Measured m;
  const SyncMeter::MatchSettings settings;
  m.report = SyncMeter::MatchLags(made.shown, made.drums, heard, settings);
  const std::vector<SyncMeter::Numbered> numbered = SyncMeter::NumberRows(made.shown, RowSeconds);
  m.clock = SyncMeter::FitRowClock(numbered, made.drums, heard, m.report.estimate, settings.reach);
  m.confirmed = SyncMeter::OnRowClock(numbered, made.drums, heard, m.clock, 0.002);
  return m;
}

// The estimate at the lag injected; every drum row paired with its drum
// by the estimate (but a late one where another sound lies nearer) and on
// the row clock, each at its own lag within a millisecond.
TEST(SyncMeterRecording, EveryDrumRowAtItsLag) {
  const Case cases[] = {
      {0.000, false, false, 1.0}, {0.007, false, false, 1.0}, {-0.020, false, false, 1.0},
      {0.050, false, false, 1.0}, {0.000, true, false, 1.0},  {0.007, true, false, 1.0},
      {-0.020, true, false, 1.0}, {0.050, true, false, 1.0},  {0.000, true, true, 1.0},
      {0.007, true, true, 1.0},   {-0.020, true, true, 1.0},  {0.050, true, true, 1.0},
  };
  for (const Case& c : cases) {
    const Made made = Make(c);
    ASSERT_GT(made.drums.size(), 30u);
    const Measured m = Measure(made);
    const std::string name =
        "lag " + std::to_string(c.lag) + (c.noise ? " noise" : "") + (c.late ? " late" : "");
    EXPECT_NEAR(m.report.estimate, c.lag, 0.001) << name;
    EXPECT_EQ(m.report.rows, static_cast<int>(made.drums.size())) << name;
    EXPECT_GE(m.report.matched, m.report.rows - (c.late ? 2 : 0)) << name;
    EXPECT_TRUE(m.report.enough) << name;
    EXPECT_NEAR(m.clock.rowSeconds, RowSeconds, 2e-6) << name;  // 0.25 ms over the stretch
    EXPECT_NEAR(m.clock.start, Start, 0.0005) << name;
    // The first row shown was not followed: the clock does not measure it.
    const size_t first = made.drums.front() == made.shown.front().row ? 1 : 0;
    EXPECT_EQ(m.confirmed.rows, m.report.rows - static_cast<int>(first)) << name;
    EXPECT_EQ(m.confirmed.matched, m.confirmed.rows) << name;
    EXPECT_TRUE(m.confirmed.enough) << name;
    ASSERT_EQ(m.confirmed.lagRows.size(), made.drums.size() - first) << name;
    double worst = 0.0;
    for (size_t i = first; i < made.drums.size(); ++i) {
      EXPECT_EQ(m.confirmed.lagRows[i - first].row, made.drums[i]) << name;
      EXPECT_NEAR(m.confirmed.lags[i - first], made.lags[i], 0.001) << name << " row " << i;
      if (std::fabs(made.lags[i]) > std::fabs(worst)) worst = made.lags[i];
    }
    EXPECT_NEAR(m.confirmed.estimate, c.lag, 0.001) << name;
    EXPECT_NEAR(m.confirmed.worst, worst, 0.001) << name;
  }
}

// A recording the meter cannot match says so: a lag past half a row, drums
// left out of a quarter of their rows, no drums at all.
TEST(SyncMeterRecording, NotEnoughMatchedIsNoLag) {
  const Case cases[] = {
      {0.080, true, false, 1.0},
      {0.000, true, false, 0.75},
      {0.007, true, true, 0.0},
  };
  for (const Case& c : cases) {
    const Made made = Make(c);
    const Measured m = Measure(made);
    const std::string name = "lag " + std::to_string(c.lag) + " struck " + std::to_string(c.struck);
    EXPECT_FALSE(m.confirmed.enough) << name;
    EXPECT_LT(m.confirmed.MatchRate(), 0.9) << name;
    EXPECT_EQ(m.confirmed.matched + static_cast<int>(m.confirmed.unmatched.size()),
              m.confirmed.rows)
        << name;
  }
}

}  // namespace
