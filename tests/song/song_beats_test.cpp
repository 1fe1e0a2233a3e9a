// The drums of the song against the scenes that move with them: read back
// from the file, the kicks and snares of a scene's positions fall only on
// rows where its sprites change, and on every row where they make their
// main move. The scene rules are restated here from the scenes themselves.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/song/module_reader.h"

namespace {

using SongTest::Song;

// Beat table A and B as (row, pose of sprite B).
struct BeatRow {
  int row;
  int pose;
};
constexpr std::array<BeatRow, 44> BeatTableA = {
    {{0, 1},  {2, 1},  {3, 1},  {4, 4},  {6, 1},  {7, 1},  {8, 3},  {10, 1}, {11, 1},
     {12, 3}, {14, 3}, {16, 1}, {18, 1}, {19, 1}, {20, 4}, {22, 1}, {23, 1}, {24, 3},
     {26, 1}, {27, 1}, {28, 3}, {30, 2}, {32, 1}, {34, 1}, {35, 1}, {36, 4}, {38, 1},
     {39, 1}, {40, 3}, {42, 1}, {43, 1}, {44, 3}, {46, 3}, {48, 1}, {50, 1}, {51, 1},
     {52, 4}, {54, 1}, {55, 1}, {56, 3}, {58, 1}, {59, 1}, {60, 3}, {62, 3}}};
constexpr std::array<BeatRow, 18> BeatTableB = {{{0, 1},
                                                 {2, 1},
                                                 {4, 4},
                                                 {10, 4},
                                                 {16, 3},
                                                 {22, 3},
                                                 {26, 3},
                                                 {28, 3},
                                                 {30, 3},
                                                 {32, 1},
                                                 {34, 1},
                                                 {36, 4},
                                                 {42, 4},
                                                 {48, 3},
                                                 {54, 3},
                                                 {58, 3},
                                                 {60, 3},
                                                 {62, 2}}};

template <size_t N>
std::set<int> TableRows(const std::array<BeatRow, N>& table) {
  std::set<int> rows;
  for (const BeatRow& b : table) rows.insert(b.row);
  return rows;
}

// Rows where sprite B jumps to another pose (the pattern repeats, so row 0
// compares with the last entry).
template <size_t N>
std::set<int> PoseChanges(const std::array<BeatRow, N>& table) {
  std::set<int> rows;
  for (size_t i = 0; i < N; ++i) {
    if (table[i].pose != table[(i + N - 1) % N].pose) rows.insert(table[i].row);
  }
  return rows;
}

// What the accent scenes draw on a row: 1 the accent pair, 2 the group, 0 none.
int AccentDrawing(int row) {
  if (row % 16 == 0 || row % 16 == 1) return 1;
  if (row % 4 == 2 || row % 4 == 3) return 2;
  return 0;
}

std::set<int> RowsWhere(const std::function<bool(int)>& test) {
  std::set<int> rows;
  for (int r = 0; r < 64; ++r) {
    if (test(r)) rows.insert(r);
  }
  return rows;
}

std::set<int> FlipARows() {
  std::set<int> rows = {0,  4,  6,  10, 12, 14, 16, 20, 22, 26, 28, 32,
                        36, 38, 42, 44, 46, 48, 52, 54, 58, 60, 62};
  return rows;
}

std::set<int> FlipBRows() {
  std::set<int> rows = RowsWhere([](int r) { return r % 4 == 0 && r <= 56; });
  rows.insert({58, 60, 62});
  return rows;
}

struct SceneCase {
  std::string scene;
  std::vector<int> positions;
  bool onlyOnMoves;        // no kick or snare on other rows
  std::set<int> moveRows;  // where the sprites change
  std::set<int> keyRows;   // each needs a kick or a snare
  std::set<int> hatRows;   // each needs a hat
};

std::vector<SceneCase> SceneCases() {
  const std::set<int> accentMoves =
      RowsWhere([](int r) { return AccentDrawing(r) != AccentDrawing((r + 63) % 64); });
  return {
      {"beat table A",
       {6, 9, 10},
       true,
       TableRows(BeatTableA),
       PoseChanges(BeatTableA),
       TableRows(BeatTableA)},
      {"beat table B",
       {15, 16},
       true,
       TableRows(BeatTableB),
       PoseChanges(BeatTableB),
       TableRows(BeatTableB)},
      {"accent", {7, 8, 11, 12, 13, 14, 18}, true, accentMoves, {0, 16, 32, 48}, {}},
      {"offbeat",
       {17},
       true,
       RowsWhere([](int r) { return r % 8 == 2 || r % 8 == 4 || r % 8 == 6; }),
       RowsWhere([](int r) { return r % 8 == 4; }),
       RowsWhere([](int r) { return r % 8 == 2 || r % 8 == 6; })},
      {"mod 16",
       {19, 20},
       true,
       RowsWhere([](int r) { return r % 4 == 0; }),
       RowsWhere([](int r) { return r % 4 == 0; }),
       {}},
      {"rising sprites", {30, 31}, false, {}, {17, 33, 49}, {}},
      {"flash", {42}, false, {}, {32}, {}},
      {"flash", {43}, false, {}, {0, 34}, {}},
      {"flash", {44}, false, {}, {8}, {}},
      {"frame run forward", {50}, false, {}, {16, 24, 28, 33, 36, 40, 47}, {}},
      {"staged sprites", {51}, false, {}, {4, 12, 24}, {}},
      {"frame run backward", {52}, false, {}, {0, 8, 20, 22, 24, 27, 30}, {}},
      {"flip A", {57}, true, FlipARows(), FlipARows(), {}},
      {"flip B", {59}, true, FlipBRows(), FlipBRows(), {}},
      {"closing sprites", {62}, false, {}, {48}, {}},
      {"closing sprites",
       {63},
       false,
       {},
       {16, 18, 20, 22, 24, 26, 28, 32, 38, 42, 44, 48, 52, 56},
       {}},
      {"closing sprites", {64}, false, {}, {2, 4, 6, 8, 10, 12, 14, 15, 16, 17}, {}},
  };
}

// Rows of a position on which one of the instruments strikes a note.
std::set<int> StrikeRows(int position, const std::set<uint8_t>& instruments) {
  const SongTest::Module& m = Song();
  int rows = 0;
  std::set<int> strikes;
  for (const SongTest::Event& e : SongTest::UnpackPattern(m, m.orders.at(position), &rows)) {
    if (e.note < 254 && instruments.count(e.instrument)) strikes.insert(e.row);
  }
  return strikes;
}

TEST(SongBeats, KicksAndSnaresFallWhereTheScenesMove) {
  const SongTest::Module& m = Song();
  const uint8_t kick = SongTest::InstrumentNamed(m, "Kick");
  const uint8_t snare = SongTest::InstrumentNamed(m, "Snare");
  const std::set<uint8_t> hats = {SongTest::InstrumentNamed(m, "Closed hat"),
                                  SongTest::InstrumentNamed(m, "Open hat")};
  ASSERT_NE(kick, 0);
  ASSERT_NE(snare, 0);
  for (const SceneCase& c : SceneCases()) {
    for (int position : c.positions) {
      SCOPED_TRACE(c.scene + ", position " + std::to_string(position));
      const std::set<int> drums = StrikeRows(position, {kick, snare});
      EXPECT_FALSE(drums.empty());
      if (c.onlyOnMoves) {
        for (int row : drums) EXPECT_TRUE(c.moveRows.count(row)) << "drum on still row " << row;
      }
      for (int row : c.keyRows) EXPECT_TRUE(drums.count(row)) << "no kick or snare on row " << row;
      const std::set<int> hatRows = StrikeRows(position, hats);
      for (int row : c.hatRows) EXPECT_TRUE(hatRows.count(row)) << "no hat on row " << row;
    }
  }
}

// The show's quiet places stay without drums: the opening picture before
// the song, the black pauses and the last chord.
TEST(SongBeats, PausesAndTheLastChordHaveNoDrums) {
  const SongTest::Module& m = Song();
  const std::set<uint8_t> drums = {SongTest::InstrumentNamed(m, "Kick"),
                                   SongTest::InstrumentNamed(m, "Snare")};
  for (int position : {0, 1, 36, 37, 53, 54, 65}) {
    EXPECT_TRUE(StrikeRows(position, drums).empty()) << "position " << position;
  }
}

// The title cards and the fire open with a crash.
TEST(SongBeats, SectionsOpenWithACrash) {
  const SongTest::Module& m = Song();
  const uint8_t crash = SongTest::InstrumentNamed(m, "Crash");
  ASSERT_NE(crash, 0);
  for (int position : {3, 6, 28, 40, 49, 61, 65}) {
    EXPECT_TRUE(StrikeRows(position, {crash}).count(0)) << "position " << position;
  }
}

}  // namespace
