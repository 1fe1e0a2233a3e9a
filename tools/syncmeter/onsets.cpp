// The onset finder, the drum rows of the stand-in song, the frame log's
// lines and the lag statistics.
#include "tools/syncmeter/onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "tools/songmaker/score.h"
#include "tools/songmaker/synth.h"

namespace SyncMeter {

namespace {

// Quartering both the signal and the pattern cuts the multiplications of a full search to about a
// sixteenth.
constexpr int Decimation = 4;

// Sums of each `Decimation` samples: the recording at a quarter of the rate,
// low-passed by the sum.
std::vector<float> Decimate(const std::vector<float>& samples) {
  // The division drops up to three trailing samples, so the inner loop never reads past the end:
  // 10 samples give 2 sums.
  std::vector<float> out(samples.size() / Decimation);
  for (size_t i = 0; i < out.size(); ++i) {
    float sum = 0.0f;
    for (int k = 0; k < Decimation; ++k) sum += samples[i * Decimation + k];
    // The sum is not divided by Decimation; that constant factor cancels in Correlation, whose
    // norm and energy come from the same sums.
    out[i] = sum;
  }
  return out;
}

// The normalized correlation of signal from `at` with pattern (whose norm
// is patternNorm), given the energy of that stretch of signal.
double Correlation(const float* signal, const std::vector<float>& pattern, double patternNorm,
                   double energy) {
  float dot = 0.0f;
  for (size_t i = 0; i < pattern.size(); ++i) dot += signal[i] * pattern[i];
  // Silence has no energy and an all-zero pattern no norm; both score 0 instead of dividing by
  // zero.
  if (energy <= 0.0 || patternNorm <= 0.0) return 0.0;
  return dot / (std::sqrt(energy) * patternNorm);
}

double Norm(const std::vector<float>& pattern) {
  double sum = 0.0;
  for (float v : pattern) sum += double{v} * v;
  return std::sqrt(sum);
}

// Prefix sums of the squares.
std::vector<double> SquareSums(const std::vector<float>& signal) {
  // One entry longer than the signal, so the energy of [t, t + n) is sums[t + n] - sums[t] even at
  // the very end. For {1, 2, 3} the sums are {0, 1, 5, 14}, and the last two samples have 14 - 1 =
  // 13.
  std::vector<double> sums(signal.size() + 1, 0.0);
  for (size_t i = 0; i < signal.size(); ++i) sums[i + 1] = sums[i] + double{signal[i]} * signal[i];
  return sums;
}

}  // namespace

// Searches in two stages: every attack is slid over the decimated recording to collect candidates,
// then each survivor is placed exactly by a short search at the full rate. Unusable input gives an
// empty list.
std::vector<Onset> FindOnsets(const std::vector<float>& samples, int rate,
                              const std::vector<std::vector<float>>& attacks,
                              const OnsetSettings& settings) {
  std::vector<Onset> onsets;
  if (rate <= 0 || attacks.empty()) return onsets;
  // Rounded down to a multiple of Decimation so the coarse and full patterns cover the same
  // stretch: 2205 becomes 2204, which is 551 coarse samples.
  const auto length = static_cast<size_t>(settings.length * rate) / Decimation * Decimation;
  if (length < Decimation || samples.size() < length) return onsets;
  // The attacks at full and at a quarter of the rate.
  std::vector<std::vector<float>> full;
  std::vector<std::vector<float>> coarse;
  for (const std::vector<float>& attack : attacks) {
    // Every attack is cut or zero-padded to one length, so the same window and energy lookup serve
    // all of them.
    std::vector<float> a(attack.begin(), attack.begin() + std::min(attack.size(), length));
    a.resize(length, 0.0f);
    coarse.push_back(Decimate(a));
    full.push_back(std::move(a));
  }
  const std::vector<float> low = Decimate(samples);
  const std::vector<double> lowSums = SquareSums(low);
  const std::vector<double> sums = SquareSums(samples);
  const size_t span = length / Decimation;
  // Every match, best attack first, at a quarter of the rate.
  struct Match {
    size_t at;
    double strength;
    int attack;
  };
  std::vector<Match> matches;
  const auto refractory = static_cast<size_t>(settings.refractory * rate / Decimation);
  for (size_t a = 0; a < coarse.size(); ++a) {
    const double norm = Norm(coarse[a]);
    for (size_t t = 0; t + span <= low.size(); ++t) {
      const double c = Correlation(&low[t], coarse[a], norm, lowSums[t + span] - lowSums[t]);
      if (c < settings.match) continue;
      // Matches of one attack come in rising t, so close ones collapse into the strongest, and the
      // refractory time then counts from that one. With refractory 10, matches at 100 (0.6), 105
      // (0.8) and 112 (0.7) leave only 105.
      if (!matches.empty() && t - matches.back().at < refractory &&
          matches.back().attack == static_cast<int>(a)) {
        if (c > matches.back().strength) matches.back() = {t, c, static_cast<int>(a)};
      } else {
        matches.push_back({t, c, static_cast<int>(a)});
      }
    }
  }
  // Matches were appended attack by attack. The merge below subtracts unsigned positions, which
  // would wrap around if they were not ascending.
  std::sort(matches.begin(), matches.end(),
            [](const Match& x, const Match& y) { return x.at < y.at; });
  // Matches of different attacks within the refractory time are one onset.
  std::vector<Match> merged;
  for (const Match& m : matches) {
    if (!merged.empty() && m.at - merged.back().at < refractory) {
      if (m.strength > merged.back().strength) merged.back() = m;
    } else {
      merged.push_back(m);
    }
  }
  // The best of their stretch only, each placed to the sample.
  const auto around = static_cast<size_t>(settings.around * rate / Decimation);
  // from and to bound the matches within `around` of match i. As merged is ascending, both only
  // move forward, and the window always contains match i itself.
  for (size_t i = 0, from = 0, to = 0; i < merged.size(); ++i) {
    while (merged[from].at + around < merged[i].at) ++from;
    while (to < merged.size() && merged[to].at <= merged[i].at + around) ++to;
    double best = 0.0;
    for (size_t k = from; k < to; ++k) best = std::max(best, merged[k].strength);
    // With relative 0.5 and a best of 0.9 nearby, a match of 0.4 is dropped and one of 0.5 stays.
    if (merged[i].strength < settings.relative * best) continue;
    const std::vector<float>& attack = full[merged[i].attack];
    const double norm = Norm(attack);
    // Signed, because the search below may start before sample 0.
    const int64_t centre = static_cast<int64_t>(merged[i].at) * Decimation;
    int64_t bestSample = centre;
    // Below any correlation, so the first candidate in range replaces it. The centre is always in
    // range, since its coarse window fitted in low.
    double bestStrength = -2.0;
    for (int64_t s = centre - 3 * Decimation; s <= centre + 3 * Decimation; ++s) {
      if (s < 0 || static_cast<size_t>(s) + length > samples.size()) continue;
      const double c = Correlation(&samples[s], attack, norm, sums[s + length] - sums[s]);
      if (c > bestStrength) {
        bestStrength = c;
        bestSample = s;
      }
    }
    // The strength reported is the one at the full rate, not the coarse one that was compared with
    // settings.match.
    onsets.push_back({bestSample, bestStrength, merged[i].attack});
  }
  return onsets;
}

// The order is kick, then snare, so an Onset's attack index of 0 or 1 tells them apart when this
// list is given to FindOnsets. Each sound is resampled to rate by linear interpolation.
std::vector<std::vector<float>> DrumAttacks(int rate) {
  std::vector<std::vector<float>> attacks;
  for (const SongMaker::Synth::Sample& sample :
       {SongMaker::Synth::MakeKick(), SongMaker::Synth::MakeSnare()}) {
    std::vector<float> sound;
    const double step = static_cast<double>(sample.rate) / rate;
    // The bound keeps data[i + 1] readable. A step of 0.5, for a sample at half of rate, yields a
    // value at each source point and one midway to the next.
    for (double x = 0.0; x + 1 < static_cast<double>(sample.data.size()); x += step) {
      const auto i = static_cast<size_t>(x);
      const double f = x - static_cast<double>(i);
      // Centres the data on 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
      const double a = (sample.data[i] - 128) / 128.0;
      const double b = (sample.data[i + 1] - 128) / 128.0;
      sound.push_back(static_cast<float>(a + (b - a) * f));
    }
    attacks.push_back(std::move(sound));
  }
  return attacks;
}

std::vector<Row> DrumRows() {
  // A ghost note, under the bass and the hat, is not heard as a drum.
  constexpr int LoudStrike = 32;
  std::vector<Row> rows;
  const std::vector<SongMaker::S3m::Pattern> patterns = SongMaker::Score::Compose();
  for (size_t position = 0; position < patterns.size(); ++position) {
    for (int row = 0; row < SongMaker::S3m::Rows; ++row) {
      const auto& cells = patterns[position].cells[row];
      // A strike needs a real note, the expected instrument and enough volume; a cell without a
      // volume of its own counts as loud.
      const auto strikes = [&](int channel, int instrument) {
        const SongMaker::S3m::Cell& cell = cells[channel];
        return cell.note != SongMaker::S3m::NoNote && cell.note < 0xFE &&
               cell.instrument == instrument &&
               (cell.volume == SongMaker::S3m::NoVolume || cell.volume >= LoudStrike);
      };
      if (strikes(SongMaker::Score::ChKick, SongMaker::Score::InKick) ||
          strikes(SongMaker::Score::ChSnare, SongMaker::Score::InSnare)) {
        // A row is added once even when kick and snare strike together, and position is the
        // pattern's index in the composed list.
        rows.push_back({static_cast<int>(position), row});
      }
    }
  }
  return rows;
}

// Reads frame, position and row, and ignores what follows a further space: "120 3 17 rest" gives
// frame 120, position 3, row 17. On failure *parsed is left untouched.
bool ParseFrameLine(std::string_view line, FrameLine* parsed) {
  if (line.empty() || line[0] == '#') return false;
  // strtoull needs a terminated string, which a string_view does not promise.
  const std::string text(line);
  char* end = nullptr;
  const unsigned long long frame = std::strtoull(text.c_str(), &end, 10);
  // An end pointer that has not moved means no number was read.
  if (end == text.c_str() || *end != ' ') return false;
  char* positionEnd = nullptr;
  const long position = std::strtol(end + 1, &positionEnd, 10);
  if (positionEnd == end + 1 || *positionEnd != ' ') return false;
  char* rowEnd = nullptr;
  const long row = std::strtol(positionEnd + 1, &rowEnd, 10);
  if (rowEnd == positionEnd + 1 || (*rowEnd != ' ' && *rowEnd != '\0')) return false;
  *parsed = {frame, {static_cast<int>(position), static_cast<int>(row)}};
  return true;
}

namespace {

// Takes a copy, so the caller's order survives. The list must not be empty: an even count averages
// the middle two, and zero would index before the start.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The mean, median, percentiles and worst of report's lags, and whether
// enough rows were matched.
void Summarise(LagReport* report, double enough);

// The index of the time nearest to t no further than reach from it, or -1.
long Nearest(const std::vector<double>& times, double t, double reach) {
  // times must be ascending. Only the first time at or after t and the one before it can be
  // nearest.
  const auto next = std::lower_bound(times.begin(), times.end(), t);
  long best = -1;
  double distance = reach;
  if (next != times.end() && *next - t <= distance) {
    best = next - times.begin();
    distance = *next - t;
  }
  // distance has shrunk to the later time's, so the earlier one wins only if as near or nearer.
  // For times {1.0, 1.5}, t 1.25 and reach 0.3, the tie goes to index 0.
  if (next != times.begin() && t - *(next - 1) <= distance) best = next - 1 - times.begin();
  return best;
}

}  // namespace

// Picks the nearest rank without interpolating, from an ascending list. Of 21 values, 0.05 takes
// index 1 and 0.95 index 19; of ten, 0.05 takes the smallest.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  const auto at = static_cast<size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(sorted.size() - 1, at)];
}

// Works in two passes: a wide search gives a typical lag, then a narrow search around that lag
// picks each row's onset. A lag is shown time minus heard time, so it is positive when the row
// appears after its sound.
LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, const MatchSettings& settings) {
  LagReport report;
  const std::set<Row> drums(drumRows.begin(), drumRows.end());
  std::vector<const Shown*> rows;
  for (const Shown& s : shown) {
    if (drums.count(s.row) != 0) rows.push_back(&s);
  }
  report.rows = static_cast<int>(rows.size());
  std::vector<double> heardSeconds;
  for (const Heard& h : heard) heardSeconds.push_back(h.seconds);
  std::sort(heardSeconds.begin(), heardSeconds.end());
  // Each row's nearest onset to the time it was shown.
  std::vector<double> first;
  for (const Shown* s : rows) {
    // The lag is still unknown here, so some rows may pick a neighbouring onset; the medians below
    // limit their influence.
    const long h = Nearest(heardSeconds, s->seconds, settings.window);
    if (h >= 0) first.push_back(s->seconds - heardSeconds[h]);
  }
  // Median cannot take an empty list, so with no onset in the window every drum row is reported
  // unmatched.
  if (first.empty()) {
    for (const Shown* s : rows) report.unmatched.push_back(s->row);
    return report;
  }
  // Their median, then the median of those in reach of it, until it stands.
  double estimate = Median(first);
  // The cap ends the loop should the estimate keep moving between values.
  for (int round = 0; round < 20; ++round) {
    std::vector<double> close;
    for (double lag : first) {
      if (std::fabs(lag - estimate) <= settings.reach) close.push_back(lag);
    }
    // Possible when an even count splits: lags 0.0 and 0.2 have median 0.1, and a reach of 0.05
    // holds neither. The estimate then stays at 0.1.
    if (close.empty()) break;
    const double next = Median(close);
    if (next == estimate) break;
    estimate = next;
  }
  report.estimate = estimate;
  // Each row's own onset: the nearest to where the estimate puts it.
  for (const Shown* s : rows) {
    // A row shown at 12.08 with an estimate of 0.08 looks for its onset around 12.00.
    const long h = Nearest(heardSeconds, s->seconds - estimate, settings.reach);
    if (h < 0) {
      report.unmatched.push_back(s->row);
      continue;
    }
    report.lags.push_back(s->seconds - heardSeconds[h]);
    // lagRows runs parallel to lags: entry i of one belongs to entry i of the other.
    report.lagRows.push_back(*s);
  }
  Summarise(&report, settings.enough);
  return report;
}

// Looks for each onset where the fitted row clock puts the row, not near its shown time, so a late
// frame changes the lag but not the onset chosen. The row indices must be those the clock was
// fitted on.
LagReport OnRowClock(const std::vector<Numbered>& rows, const std::vector<Row>& drumRows,
                     const std::vector<Heard>& heard, const RowClock& clock, double tolerance,
                     double enough) {
  LagReport report;
  const std::set<Row> drums(drumRows.begin(), drumRows.end());
  std::vector<double> heardSeconds;
  for (const Heard& h : heard) heardSeconds.push_back(h.seconds);
  std::sort(heardSeconds.begin(), heardSeconds.end());
  for (const Numbered& r : rows) {
    // Rows that did not directly follow the one before are left out of the count too, so they do
    // not lower the match rate.
    if (drums.count(r.row) == 0 || !r.followed) continue;
    ++report.rows;
    // Fewer than two points make no line, and every counted row is then unmatched. Otherwise start
    // 1.0, rowSeconds 0.125 and index 8 look around 2.0.
    const long h = clock.used >= 2
                       ? Nearest(heardSeconds, clock.start + clock.rowSeconds * r.index, tolerance)
                       : -1;
    if (h < 0) {
      report.unmatched.push_back(r.row);
      continue;
    }
    report.lags.push_back(r.seconds - heardSeconds[h]);
    report.lagRows.push_back({r.row, r.seconds});
  }
  Summarise(&report, enough);
  // No separate estimate is made here, so the median stands in; Summarise must have run first.
  report.estimate = report.median;
  return report;
}

namespace {

void Summarise(LagReport* report, double enough) {
  report->matched = static_cast<int>(report->lags.size());
  report->enough = report->rows > 0 && report->MatchRate() >= enough;
  // Without lags the statistics keep the values they had, and Median is never given an empty list.
  if (report->lags.empty()) return;
  double sum = 0.0;
  for (double lag : report->lags) {
    sum += lag;
    // Compared by size but stored with its sign: lags 0.02 and -0.05 give a worst of -0.05.
    if (std::fabs(lag) > std::fabs(report->worst)) report->worst = lag;
  }
  report->mean = sum / static_cast<double>(report->lags.size());
  // Sorted as a copy, since reordering lags would break its pairing with lagRows.
  std::vector<double> sorted = report->lags;
  std::sort(sorted.begin(), sorted.end());
  report->median = Median(sorted);
  report->low = Percentile(sorted, 0.05);
  report->high = Percentile(sorted, 0.95);
}

}  // namespace

// Gives each shown row a running index across patterns, so that time can be fitted as a line over
// it. Indices strictly rise, and rowSeconds must not be zero.
std::vector<Numbered> NumberRows(const std::vector<Shown>& shown, double rowSeconds) {
  std::vector<Numbered> rows;
  for (const Shown& s : shown) {
    if (rows.empty()) {
      // The first row has no predecessor, so it does not count as followed.
      rows.push_back({0, s.row, s.seconds, false});
      continue;
    }
    const Numbered& last = rows.back();
    // Either the next row of the same pattern or row 0 of the next position.
    const bool next = (s.row.position == last.row.position && s.row.row == last.row.row + 1) ||
                      (s.row.position == last.row.position + 1 && s.row.row == 0);
    int step = 1;
    if (!next && s.row.position == last.row.position && s.row.row > last.row.row) {
      // Rows skipped inside a pattern are counted exactly: row 10 to row 13 is a step of 3.
      step = s.row.row - last.row.row;
    } else if (!next) {
      // Across patterns the step comes from the elapsed time: 0.36 s at 0.12 s a row gives 3. The
      // minimum of 1 keeps a repeated row from sharing an index.
      step = std::max(1, static_cast<int>(std::lround((s.seconds - last.seconds) / rowSeconds)));
    }
    if (s.row.position < last.row.position) break;  // the song went back
    rows.push_back({last.index + step, s.row, s.seconds, next});
  }
  return rows;
}

// Pairs each followed drum row with its nearest onset and fits onset time against row index, so
// the line follows the sound, not the display. With under two pairs the default clock is returned.
RowClock FitRowClock(const std::vector<Numbered>& rows, const std::vector<Row>& drumRows,
                     const std::vector<Heard>& heard, double estimatedLag, double reach) {
  RowClock clock;
  const std::set<Row> drums(drumRows.begin(), drumRows.end());
  struct Point {
    double index;
    double seconds;
  };
  std::vector<Point> points;
  for (const Numbered& r : rows) {
    if (drums.count(r.row) == 0 || !r.followed) continue;
    const double expected = r.seconds - estimatedLag;
    // Starts out of reach, so a row with no onset near enough fails the check below.
    double best = reach + 1.0;
    for (const Heard& h : heard) {
      if (std::fabs(h.seconds - expected) < std::fabs(best)) best = h.seconds - expected;
    }
    // expected + best is the heard time itself.
    if (std::fabs(best) <= reach) points.push_back({static_cast<double>(r.index), expected + best});
  }
  // Least squares about the means; use must not be empty. spread and rms are the largest and the
  // root-mean-square distance from the line.
  const auto fit = [&](const std::vector<Point>& use) {
    double mi = 0.0;
    double ms = 0.0;
    for (const Point& p : use) {
      mi += p.index;
      ms += p.seconds;
    }
    mi /= static_cast<double>(use.size());
    ms /= static_cast<double>(use.size());
    double sxx = 0.0;
    double sxy = 0.0;
    for (const Point& p : use) {
      sxx += (p.index - mi) * (p.index - mi);
      sxy += (p.index - mi) * (p.seconds - ms);
    }
    RowClock c;
    c.rowSeconds = sxx > 0.0 ? sxy / sxx : 0.0;
    c.start = ms - c.rowSeconds * mi;
    c.used = static_cast<int>(use.size());
    double squares = 0.0;
    for (const Point& p : use) {
      const double off = p.seconds - (c.start + c.rowSeconds * p.index);
      c.spread = std::max(c.spread, std::fabs(off));
      squares += off * off;
    }
    c.rms = std::sqrt(squares / static_cast<double>(use.size()));
    return c;
  };
  if (points.size() < 2) return clock;
  clock = fit(points);
  std::vector<Point> close;
  // Fits again on the points within 3 ms of the first line, so stray pairings stop pulling it.
  // used, spread and rms then describe the kept points only; if fewer than two remain, the first
  // fit stands.
  for (const Point& p : points) {
    if (std::fabs(p.seconds - (clock.start + clock.rowSeconds * p.index)) <= 0.003)
      close.push_back(p);
  }
  if (close.size() >= 2) clock = fit(close);
  return clock;
}

// Estimates the true item rate and the time of item 0 from arrivals that can be late. Arrivals
// must not precede the first one in time, as the stretch number is converted to an unsigned index.
ClockFit FitClock(const std::vector<Arrival>& arrivals, double nominalRate, double span) {
  ClockFit fit;
  if (arrivals.empty() || nominalRate <= 0.0 || span <= 0.0) return fit;
  // The earliest arrival of each stretch, as the delay over the nominal
  // clock from the first arrival.
  struct Point {
    double index;
    double delay;
  };
  std::vector<Point> lowest;
  const double origin = arrivals.front().seconds;
  for (const Arrival& a : arrivals) {
    // At a nominal 48000, item 96000 is due at 2.0 s; arriving at 2.01 it has a delay of 0.01.
    const double delay = a.seconds - a.first / nominalRate;
    const auto stretch = static_cast<size_t>(std::floor((a.seconds - origin) / span));
    // An index of -1 marks a stretch with no arrival yet; those still empty are erased before the
    // fit.
    if (stretch >= lowest.size()) lowest.resize(stretch + 1, {-1.0, 0.0});
    Point& p = lowest[stretch];
    if (p.index < 0.0 || delay < p.delay) p = {a.first, delay};
  }
  std::erase_if(lowest, [](const Point& p) { return p.index < 0.0; });
  // A line through the earliest arrivals (least squares), moved down to
  // the lowest of them: no item arrives before its time.
  double slope = 0.0;
  double meanIndex = 0.0;
  double meanDelay = 0.0;
  for (const Point& p : lowest) {
    meanIndex += p.index;
    meanDelay += p.delay;
  }
  meanIndex /= static_cast<double>(lowest.size());
  meanDelay /= static_cast<double>(lowest.size());
  double sxx = 0.0;
  double sxy = 0.0;
  for (const Point& p : lowest) {
    sxx += (p.index - meanIndex) * (p.index - meanIndex);
    sxy += (p.index - meanIndex) * (p.delay - meanDelay);
  }
  // A single stretch leaves the slope at 0, and the nominal rate is returned.
  if (sxx > 0.0) slope = sxy / sxx;
  double below = 0.0;
  double above = 0.0;
  for (const Point& p : lowest) {
    const double off = p.delay - (meanDelay + slope * (p.index - meanIndex));
    below = std::min(below, off);
    above = std::max(above, off);
  }
  // slope is the extra seconds per item, so it adds to the item's period, not to the rate: 1e-9 on
  // 48000 gives about 47997.7.
  fit.rate = 1.0 / (1.0 / nominalRate + slope);
  // The line's value at index 0, lowered by below, which is zero or negative.
  fit.start = meanDelay - slope * meanIndex + below;
  fit.spread = above - below;
  fit.points = static_cast<int>(lowest.size());
  return fit;
}

// Keeps the first read and each one that comes more than gap after the read just before it. With
// gap 0.005, reads at 0, 0.001, 0.010 and 0.011 give 0 and 0.010; reads must be in time order.
std::vector<Arrival> BurstStarts(const std::vector<Arrival>& reads, double gap) {
  std::vector<Arrival> starts;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (i == 0 || reads[i].seconds - reads[i - 1].seconds > gap) starts.push_back(reads[i]);
  }
  return starts;
}

}  // namespace SyncMeter
