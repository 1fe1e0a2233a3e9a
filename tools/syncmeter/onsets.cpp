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

std::vector<Onset> FindOnsets(const std::vector<float>& samples, int rate,
                              const OnsetSettings& settings) {
  std::vector<Onset> onsets;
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
  int64_t last = -settings.minGap - 1;
  for (size_t h = Before; h + Ahead <= hops; ++h) {
    double now = 0.0;
    for (int k = 0; k < Ahead; ++k) now += energy[h + k];
    now /= Ahead;
    double before = 0.0;
    for (int k = 1; k <= Before; ++k) before += energy[h - k];
    before /= Before;
    if (now < settings.floor || now < settings.rise * before) continue;
    // The first sample of the hop (or the next) that reaches a quarter of
    // the peak of the hops ahead.
    float peak = 0.0f;
    const size_t first = h * hop;
    for (size_t i = first; i < first + static_cast<size_t>(Ahead * hop); ++i) {
      peak = std::max(peak, std::fabs(samples[i]));
    }
    size_t at = first;
    while (at < first + static_cast<size_t>(Ahead * hop) && std::fabs(samples[at]) < peak / 4) ++at;
    const auto onset = static_cast<int64_t>(at);
    if (onset - last > settings.minGap) {
      onsets.push_back({onset, now});
      last = onset;
    }
    h += Ahead;  // the same rise is not found again
  }
  return onsets;
}

std::vector<Row> DrumRows() {
  std::vector<Row> rows;
  const std::vector<SongMaker::S3m::Pattern> patterns = SongMaker::Score::Compose();
  for (size_t position = 0; position < patterns.size(); ++position) {
    for (int row = 0; row < SongMaker::S3m::Rows; ++row) {
      const auto& cells = patterns[position].cells[row];
      const auto strikes = [&](int channel) {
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
  const std::string text(line);
  char* end = nullptr;
  const unsigned long long frame = std::strtoull(text.c_str(), &end, 10);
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

LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, double window) {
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
    if (sum > bestVotes) {
      bestVotes = sum;
      bestBin = bin;
    }
  }
  const double agreed = (bestBin - (bins - 1) / 2.0) / 1000.0;
  // Each row's own onset: the one nearest to where the agreed lag puts it,
  // no further than 15 ms from there (a row is shown at a retrace, up to
  // 14.3 ms after it was reported).
  constexpr double Reach = 0.015;
  std::vector<double> lags;
  for (double t : rowTimes) {
    const double expected = t - agreed;
    const auto next = std::lower_bound(heardSeconds.begin(), heardSeconds.end(), expected);
    double best = Reach + 1.0;
    if (next != heardSeconds.end()) best = *next - expected;
    if (next != heardSeconds.begin() && expected - *(next - 1) < std::fabs(best)) {
      best = *(next - 1) - expected;
    }
    if (std::fabs(best) > Reach) continue;
    lags.push_back(t - (expected + best));  // shown - heard
  }
  report.matched = static_cast<int>(lags.size());
  if (lags.empty()) return report;
  double sum = 0.0;
  for (double lag : lags) {
    sum += lag;
    if (std::fabs(lag) > std::fabs(report.worst)) report.worst = lag;
  }
  report.mean = sum / static_cast<double>(lags.size());
  std::sort(lags.begin(), lags.end());
  report.median = lags[lags.size() / 2];
  return report;
}

}  // namespace SyncMeter
