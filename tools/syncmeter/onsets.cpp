// The onset finder, the drum rows of the stand-in song, the frame log's
// lines and the lag statistics.
#include "tools/syncmeter/onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "tools/songmaker/score.h"

namespace SyncMeter {

// Cuts the samples into hops of about 1 ms, takes each hop's mean square, and slides a 4-hop
// window against the 40 hops before it. Samples past the last whole hop are ignored, and a rise
// within the first 40 hops is not tested at its own hop, having too little before it.
std::vector<Onset> FindOnsets(const std::vector<float>& samples, int rate,
                              const OnsetSettings& settings) {
  std::vector<Onset> onsets;
  // At 44100 Hz this gives 44 samples; the lower bound of 1 keeps the division below valid for
  // rates under 1000.
  const int hop = std::max(1, rate / 1000);
  const size_t hops = samples.size() / hop;
  if (hops < 50) return onsets;
  std::vector<double> energy(hops, 0.0);
  for (size_t h = 0; h < hops; ++h) {
    double sum = 0.0;
    for (int i = 0; i < hop; ++i) sum += double{samples[h * hop + i]} * samples[h * hop + i];
    energy[h] = sum / hop;
  }
  constexpr int Ahead = 4;
  constexpr int Before = 40;
  // Starts just far enough back that an onset at sample 0 would still pass the minGap test.
  int64_t last = -settings.minGap - 1;
  for (size_t h = Before; h + Ahead <= hops; ++h) {
    double now = 0.0;
    for (int k = 0; k < Ahead; ++k) now += energy[h + k];
    now /= Ahead;
    double before = 0.0;
    for (int k = 1; k <= Before; ++k) before += energy[h - k];
    before /= Before;
    // After pure silence the rise test passes for any energy, so the floor alone keeps faint noise
    // out.
    if (now < settings.floor || now < settings.rise * before) continue;
    // The first sample of the hop (or the next) that reaches a quarter of
    // the peak of the hops ahead.
    float peak = 0.0f;
    const size_t first = h * hop;
    for (size_t i = first; i < first + static_cast<size_t>(Ahead * hop); ++i) {
      peak = std::max(peak, std::fabs(samples[i]));
    }
    // The scan stops inside the window at the latest on the peak sample itself, which is never
    // below a quarter of the peak.
    size_t at = first;
    while (at < first + static_cast<size_t>(Ahead * hop) && std::fabs(samples[at]) < peak / 4) ++at;
    const auto onset = static_cast<int64_t>(at);
    // The gap is measured from the last onset kept; a dropped one does not move it.
    if (onset - last > settings.minGap) {
      onsets.push_back({onset, now});
      last = onset;
    }
    h += Ahead;  // the same rise is not found again
  }
  return onsets;
}

// Walks patterns and rows in ascending order and adds a row once even when both channels strike. A
// row's position is the pattern's index in what Compose returns.
std::vector<Row> DrumRows() {
  std::vector<Row> rows;
  const std::vector<SongMaker::S3m::Pattern> patterns = SongMaker::Score::Compose();
  for (size_t position = 0; position < patterns.size(); ++position) {
    for (int row = 0; row < SongMaker::S3m::Rows; ++row) {
      const auto& cells = patterns[position].cells[row];
      const auto strikes = [&](int channel) {
        // Note values of 0xFE and above do not count as strikes.
        return cells[channel].note != SongMaker::S3m::NoNote && cells[channel].note < 0xFE;
      };
      if (strikes(SongMaker::Score::ChKick) || strikes(SongMaker::Score::ChSnare)) {
        rows.push_back({static_cast<int>(position), row});
      }
    }
  }
  return rows;
}

bool ParseFrameLine(std::string_view line, FrameLine* parsed) {
  if (line.empty() || line[0] == '#') return false;
  // strtoull needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string text(line);
  char* end = nullptr;
  // Base 10 is given outright so that leading zeros do not matter: "000123" reads as 123.
  const unsigned long long frame = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ' ') return false;
  char* positionEnd = nullptr;
  const long position = std::strtol(end + 1, &positionEnd, 10);
  // A "-" in place of the position leaves strtol with nothing consumed, so such lines are refused
  // here. The output is written only once all three numbers have parsed.
  if (positionEnd == end + 1 || *positionEnd != ' ') return false;
  char* rowEnd = nullptr;
  const long row = std::strtol(positionEnd + 1, &rowEnd, 10);
  if (rowEnd == positionEnd + 1 || (*rowEnd != ' ' && *rowEnd != '\0')) return false;
  *parsed = {frame, {static_cast<int>(position), static_cast<int>(row)}};
  return true;
}

// Needs heard sorted by time, because both passes use binary search. The votes give only a coarse
// lag to search around; the reported lags are measured from the onsets themselves.
LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, double window, double reach) {
  LagReport report;
  const std::set<Row> drums(drumRows.begin(), drumRows.end());
  std::vector<double> rowTimes;
  for (const Shown& s : shown) {
    if (drums.count(s.row) != 0) rowTimes.push_back(s.seconds);
  }
  report.rows = static_cast<int>(rowTimes.size());
  if (rowTimes.empty() || heard.empty()) return report;
  std::vector<double> heardSeconds;
  for (const Heard& h : heard) heardSeconds.push_back(h.seconds);
  // The lag most rows agree on: every onset within the window of a drum row
  // votes for its lag, in 1 ms bins summed over 5 ms.
  const int bins = static_cast<int>(std::ceil(window * 1000)) * 2 + 1;
  std::vector<double> votes(bins, 0.0);
  for (double t : rowTimes) {
    auto h = std::lower_bound(heardSeconds.begin(), heardSeconds.end(), t - window);
    for (; h != heardSeconds.end() && *h <= t + window; ++h) {
      const int bin = static_cast<int>(std::lround((t - *h) * 1000 + (bins - 1) / 2.0));
      if (bin >= 0 && bin < bins) votes[bin] += heard[h - heardSeconds.begin()].strength;
    }
  }
  int bestBin = 0;
  double bestVotes = -1.0;
  for (int bin = 0; bin < bins; ++bin) {
    double sum = 0.0;
    for (int k = std::max(0, bin - 2); k <= std::min(bins - 1, bin + 2); ++k) sum += votes[k];
    // The strict comparison keeps the lowest bin on a tie.
    if (sum > bestVotes) {
      bestVotes = sum;
      bestBin = bin;
    }
  }
  const double agreed = (bestBin - (bins - 1) / 2.0) / 1000.0;
  report.agreed = agreed;
  // Each row's own onset: the one nearest to where the agreed lag puts it,
  // no further than reach from there.
  const double Reach = reach;
  std::vector<double> lags;
  for (double t : rowTimes) {
    // Lag is shown minus heard, so the sound is expected at the shown time less the lag.
    const double expected = t - agreed;
    const auto next = std::lower_bound(heardSeconds.begin(), heardSeconds.end(), expected);
    // Begins beyond reach, so a row with no onset near it is skipped below. The nearest onset is
    // either the first at or after the expected time or the one just before it.
    double best = Reach + 1.0;
    if (next != heardSeconds.end()) best = *next - expected;
    if (next != heardSeconds.begin() && expected - *(next - 1) < std::fabs(best)) {
      best = *(next - 1) - expected;
    }
    if (std::fabs(best) > Reach) continue;
    lags.push_back(t - (expected + best));  // shown - heard
  }
  report.matched = static_cast<int>(lags.size());
  // Copied before the sort below, which would lose the order shown.
  report.lags = lags;
  if (lags.empty()) return report;
  double sum = 0.0;
  for (double lag : lags) {
    sum += lag;
    if (std::fabs(lag) > std::fabs(report.worst)) report.worst = lag;
  }
  report.mean = sum / static_cast<double>(lags.size());
  std::sort(lags.begin(), lags.end());
  // For an even count this is the upper of the two middle lags.
  report.median = lags[lags.size() / 2];
  return report;
}

std::vector<Numbered> NumberRows(const std::vector<Shown>& shown, double rowSeconds) {
  std::vector<Numbered> rows;
  for (const Shown& s : shown) {
    if (rows.empty()) {
      rows.push_back({0, s.row, s.seconds, false});
      continue;
    }
    // This reference is used only before the push_back, which may move the elements.
    const Numbered& last = rows.back();
    const bool next = (s.row.position == last.row.position && s.row.row == last.row.row + 1) ||
                      (s.row.position == last.row.position + 1 && s.row.row == 0);
    int step = 1;
    if (!next && s.row.position == last.row.position && s.row.row > last.row.row) {
      step = s.row.row - last.row.row;
    } else if (!next) {
      // With rows of 0.12 s, a pause of 0.60 s counts as 5 rows. The minimum of 1 keeps the
      // indices strictly rising; rowSeconds must not be zero.
      step = std::max(1, static_cast<int>(std::lround((s.seconds - last.seconds) / rowSeconds)));
    }
    if (s.row.position < last.row.position) break;  // the song went back
    rows.push_back({last.index + step, s.row, s.seconds, next});
  }
  return rows;
}

RowClock FitRowClock(const std::vector<Numbered>& rows, const std::vector<Row>& drumRows,
                     const std::vector<Heard>& heard, double agreedLag, double reach) {
  RowClock clock;
  const std::set<Row> drums(drumRows.begin(), drumRows.end());
  struct Point {
    double index;
    double seconds;
  };
  std::vector<Point> points;
  for (const Numbered& r : rows) {
    if (drums.count(r.row) == 0 || !r.followed) continue;
    const double expected = r.seconds - agreedLag;
    double best = reach + 1.0;
    for (const Heard& h : heard) {
      if (std::fabs(h.seconds - expected) < std::fabs(best)) best = h.seconds - expected;
    }
    if (std::fabs(best) <= reach) points.push_back({static_cast<double>(r.index), expected + best});
  }
  // Least squares about the means: onsets at 1.00, 1.48 and 1.96 s for rows 0, 4 and 8 give sxy
  // 3.84 over sxx 32, so 0.12 s per row and a start of 1.00 s.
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
  // Fewer than two points fix no line, so the zeroed clock with used = 0 is returned.
  if (points.size() < 2) return clock;
  clock = fit(points);
  std::vector<Point> close;
  for (const Point& p : points) {
    if (std::fabs(p.seconds - (clock.start + clock.rowSeconds * p.index)) <= 0.003)
      close.push_back(p);
  }
  // If too few points lie close, the first fit stands.
  if (close.size() >= 2) clock = fit(close);
  return clock;
}

// Arrivals must not precede the first one, since the stretch number is cast to an unsigned type,
// and their item indices must not be negative, since -1 marks an empty stretch.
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
    const double delay = a.seconds - a.first / nominalRate;
    const auto stretch = static_cast<size_t>(std::floor((a.seconds - origin) / span));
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
  // With a single stretch the slope stays 0 and the nominal rate is returned.
  if (sxx > 0.0) slope = sxy / sxx;
  double below = 0.0;
  double above = 0.0;
  for (const Point& p : lowest) {
    const double off = p.delay - (meanDelay + slope * (p.index - meanIndex));
    below = std::min(below, off);
    above = std::max(above, off);
  }
  // The slope is extra seconds per item, so it adds to the nominal period: at 48000 per second, a
  // slope of 2e-9 gives about 47995.4.
  fit.rate = 1.0 / (1.0 / nominalRate + slope);
  fit.start = meanDelay - slope * meanIndex + below;
  fit.spread = above - below;
  fit.points = static_cast<int>(lowest.size());
  return fit;
}

std::vector<Arrival> BurstStarts(const std::vector<Arrival>& reads, double gap) {
  std::vector<Arrival> starts;
  for (size_t i = 0; i < reads.size(); ++i) {
    // Compares with the read just before, not the burst's start, so a burst longer than gap stays
    // whole: with a gap of 0.002, reads at 0, 0.001 and 0.010 s keep the first and last.
    if (i == 0 || reads[i].seconds - reads[i - 1].seconds > gap) starts.push_back(reads[i]);
  }
  return starts;
}

}  // namespace SyncMeter
