// What the sync meter makes of a recording and a frame log: the onsets
// of the sound (the drums' attacks), the rows of
// the stand-in song that carry a drum, and the lag between a drum row
// heard and the same row shown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace SyncMeter {

// Onsets in samples, found as the attacks of known sounds (the drums):
// where the recording matches the first `length` seconds of one of the
// attacks (each as it sounds at rate from its first sample), the
// normalized correlation of the two at least `match` and at least
// `relative` times the best match within `around` seconds either side. A
// sound that is not the attack (a pad, a hat, the noise of a wind) hardly
// correlates with it, however loud: the threshold is relative to the
// energy of the recording under the attack. Matches within `refractory`
// seconds of each other are one onset, the best of them. The search runs
// on the recording and the attacks at a quarter of the rate, then each
// onset is placed to the sample at the full rate.
struct OnsetSettings {
  double match = 0.4;
  double relative = 0.4;
  double around = 1.0;
  double refractory = 0.030;
  double length = 0.030;
};
struct Onset {
  int64_t sample;
  double strength;  // the normalized correlation with the attack, to 1.0
  int attack;       // which of them
};
std::vector<Onset> FindOnsets(const std::vector<float>& samples, int rate,
                              const std::vector<std::vector<float>>& attacks,
                              const OnsetSettings& settings = {});

// The kick's and the snare's sound in the stand-in song, as played at rate
// (the samples of the song at their own pitch, resampled linearly).
std::vector<std::vector<float>> DrumAttacks(int rate);

// A sound heard at seconds, as loud as strength.
struct Heard {
  double seconds;
  double strength;
};

// A song position and row.
struct Row {
  int position;
  int row;
  bool operator==(const Row&) const = default;
  bool operator<(const Row& other) const {
    return position != other.position ? position < other.position : row < other.row;
  }
};

// The rows of the stand-in song on which the kick or the snare strikes at
// half its volume or louder (not a tom on the snare's channel, not a ghost
// note).
std::vector<Row> DrumRows();

// One line of the frame log: "000123 12 34 0123456789abcdef" (or "- -"
// while no song plays); false for the header, the end line and anything
// else.
struct FrameLine {
  uint64_t frame;
  Row row;
};
bool ParseFrameLine(std::string_view line, FrameLine* parsed);

// A row first shown at time seconds (of the clock the heard times use).
struct Shown {
  Row row;
  double seconds;
};

// The lag of the drum rows shown against the onsets heard (in time
// order), lag = shown - heard (positive: the row is shown after it is
// heard). First each drum row's nearest onset within `window` seconds of
// the time it was shown; the estimate is the median of those lags, then
// again the median of the lags within `reach` of it, until it stands
// (onsets of other instruments and drums not found are left out by it,
// whatever their number, as long as most rows have their own). Then each
// drum row is paired with the onset nearest to where the estimate puts
// it, no further than reach from there: matched. A row with no onset in
// reach is unmatched, not measured: its lag is not known. A run is
// measured when at least `enough` of its drum rows are matched; below
// that the estimate itself is not to be trusted.
struct MatchSettings {
  double window = 0.055;  // half a row of the stand-in song
  double reach = 0.030;   // two retraces and the half of one a row may fall on
  double enough = 0.9;
};
struct LagReport {
  int rows = 0;        // drum rows shown
  int matched = 0;     // of those, with an onset in reach
  double mean = 0.0;   // seconds, of the matched rows
  double worst = 0.0;  // the largest |lag|, with its sign
  double median = 0.0;
  double low = 0.0;            // 5 % of the matched rows' lags lie below
  double high = 0.0;           // and 5 % above
  std::vector<double> lags;    // each matched row's, in the order shown
  std::vector<Shown> lagRows;  // beside lags: the row and when it was shown
  std::vector<Row> unmatched;
  double estimate = 0.0;  // the median lag the rows were paired by
  bool enough = false;    // matched reaches settings.enough of rows
  double MatchRate() const { return rows > 0 ? static_cast<double>(matched) / rows : 0.0; }
};
LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, const MatchSettings& settings = {});

// The value below which fraction p of the sorted values lie (nearest rank).
double Percentile(const std::vector<double>& sorted, double p);

// Items (samples of a recording, frames of a log) that reach a reader in
// batches: count items from the index first on arrived at seconds. Each
// arrives at or after its true time, first / rate after a start, on a clock
// that may run a little fast or slow against the reader's.
struct Arrival {
  double seconds;
  double first;
};
// The true times as a line fitted to the lower edge of the arrivals (the
// earliest of each stretch of span seconds): item n at start + n / rate.
// spread is how far those earliest arrivals lie from the line at most;
// points how many stretches it rests on.
struct ClockFit {
  double start = 0.0;
  double rate = 0.0;
  double spread = 0.0;
  int points = 0;
};
ClockFit FitClock(const std::vector<Arrival>& arrivals, double nominalRate, double span);

// A sink's monitor carries each block of sound when the sink takes it from
// its streams, at the time its first sample plays; the rest of the block
// plays after it arrives. A block reaches the reader in a burst of reads
// (the recorder's fragments, a few microseconds apart): only the first read
// of each burst, the one after a pause of more than gap seconds, arrives at
// its own time or later, and the clock is fitted on those.
std::vector<Arrival> BurstStarts(const std::vector<Arrival>& reads, double gap);

// The song's rows as played, numbered: each row shown gets the count of
// rows played before it (the song has rows of one length, rowSeconds: one
// speed and tempo throughout). A row that follows the row shown before it
// (the next row, or row 0 of the next position) was met by a show that
// polled the song all along; after a stretch in which the show did not
// poll (a fade, a load) the rows skipped are counted from the row numbers
// within a position, or from the time between across one, and the first
// row shown then does not count as followed: it was shown late by the
// show's own design, not by the clock.
struct Numbered {
  int index;
  Row row;
  double seconds;
  bool followed;
};
std::vector<Numbered> NumberRows(const std::vector<Shown>& shown, double rowSeconds);

// The time each row is heard, as a line through the drum rows' onsets:
// row n at start + n * rowSeconds. The onsets are those found within reach
// of where the estimated lag puts each row (MatchLags' pairing); rows that
// lie more than 3 ms off the first line are left out of the second.
// spread is how far the rows used lie from the line at most.
struct RowClock {
  double start = 0.0;
  double rowSeconds = 0.0;
  double spread = 0.0;
  double rms = 0.0;  // of the rows used about the line
  int used = 0;
};
RowClock FitRowClock(const std::vector<Numbered>& rows, const std::vector<Row>& drumRows,
                     const std::vector<Heard>& heard, double estimatedLag, double reach);

// The drum rows shown (of rows, numbered as played) each paired with the
// onset nearest to the time the row clock gives its row, within tolerance
// seconds of it: the sound keeps to its rows, so a drum is heard where the
// clock puts it whenever its row was shown, and the lag of a row shown
// late is measured whatever its size. A row with no onset there is
// unmatched (its drum was not found). The estimate is the median lag.
LagReport OnRowClock(const std::vector<Numbered>& rows, const std::vector<Row>& drumRows,
                     const std::vector<Heard>& heard, const RowClock& clock, double tolerance,
                     double enough = 0.9);

}  // namespace SyncMeter
