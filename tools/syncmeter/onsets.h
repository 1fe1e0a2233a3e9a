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
// it, within 15 ms; lag = shown - heard (positive: the row is shown after
// it is heard). Onsets of other instruments between the drums only add
// scattered votes.
struct LagReport {
  int rows = 0;        // drum rows shown
  int matched = 0;     // of those, with an onset in the window
  double mean = 0.0;   // seconds
  double worst = 0.0;  // the largest |lag|, with its sign
  double median = 0.0;
};
LagReport MatchLags(const std::vector<Shown>& shown, const std::vector<Row>& drumRows,
                    const std::vector<Heard>& heard, double window);

}  // namespace SyncMeter
