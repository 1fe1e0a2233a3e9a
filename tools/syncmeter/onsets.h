// What the sync meter makes of a recording and a frame log: the onsets
// of the sound (where it jumps out of the quiet before it), the rows of
// the stand-in song that carry a drum, and the lag between a drum row
// heard and the same row shown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace SyncMeter {

// Onsets in samples: a 1 ms hop whose energy over the next 4 ms is at
// least `rise` times that of the 40 ms before it and above `floor` (mean
// square, full scale 1.0), placed at the first sample of that hop that
// reaches a quarter of the hop's peak. Onsets closer than minGap samples
// to the previous one are dropped.
struct OnsetSettings {
  double rise = 8.0;
  double floor = 1e-5;
  int minGap = 2205;  // 50 ms at 44100 Hz
};
struct Onset {
  int64_t sample;
  double strength;  // the mean square of the 4 ms from it
};
std::vector<Onset> FindOnsets(const std::vector<float>& samples, int rate,
                              const OnsetSettings& settings = {});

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

// The rows of the stand-in song on which the kick or the snare strikes.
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
// order): first the lag most rows agree on (every onset within window
// seconds of a drum row votes with its strength: the drums are the loud
// ones), then for each drum row the onset nearest to where that lag puts
// it, within reach seconds; lag = shown - heard (positive: the row is
// shown after it is heard). Onsets of other instruments between the drums
// only add scattered votes. A reach under half a row keeps each drum row
// to its own onset, while a lag far from the agreed one still counts.
struct LagReport {
  int rows = 0;        // drum rows shown
  int matched = 0;     // of those, with an onset in reach
  double mean = 0.0;   // seconds
  double worst = 0.0;  // the largest |lag|, with its sign
  double median = 0.0;
  std::vector<double> lags;  // each matched row's, in the order shown
  double agreed = 0.0;       // the lag most rows agree on
};
LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, double window, double reach = 0.045);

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
// of where the agreed lag puts each row (MatchLags' pairing); rows that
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
                     const std::vector<Heard>& heard, double agreedLag, double reach);

}  // namespace SyncMeter
