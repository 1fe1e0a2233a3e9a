// The scenes of part one driven by a scripted song: the beat tables, the
// accent, cycle and offbeat rules, the mod-16 scene and the falling sprite.
// Every picture is one flat colour and every glyph a solid block of its
// own colour and size, so a frame tells exactly which sprite is where and
// in which order it was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/beat_scene.h"
#include "effects/part_one_closing.h"
#include "effects/row_pattern_scenes.h"
#include "effects/testing.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"
#include "tests/support/sprite_sheet.h"

namespace {

using Kit::Scripted::Step;
using Page = std::vector<uint8_t>;
using TestData::Frame;
using TestData::SpriteSheet;
using TestData::WriteSheet;

const SpriteSheet BeatSheet = {{'B', {12, 12, 10}}, {'E', {10, 10, 20}}, {'C', {8, 8, 30}}};
const SpriteSheet AccentSheet = {{'O', {8, 8, 40}},   {'B', {12, 12, 41}}, {'C', {6, 6, 42}},
                                 {'D', {8, 8, 43}},   {'E', {8, 8, 44}},   {'H', {14, 14, 45}},
                                 {'G', {10, 10, 46}}, {'F', {6, 6, 47}},   {'K', {14, 14, 48}},
                                 {'J', {10, 10, 49}}, {'I', {6, 6, 50}}};
const SpriteSheet OffbeatSheet = {{'B', {8, 8, 60}}, {'C', {8, 8, 61}}, {'D', {8, 8, 62}}};
const SpriteSheet Mod16Sheet = {{'E', {14, 14, 70}}, {'F', {10, 10, 71}}, {'G', {6, 6, 72}},
                                {'B', {14, 14, 73}}, {'C', {10, 10, 74}}, {'D', {6, 6, 75}}};
const SpriteSheet FallingSheet = {{'B', {6, 4, 80}}, {'G', {4, 4, 81}}, {'I', {4, 4, 82}},
                                  {'C', {6, 4, 83}}, {'D', {6, 4, 84}}, {'E', {6, 4, 85}},
                                  {'F', {6, 4, 86}}, {'H', {4, 4, 87}}, {'L', {6, 6, 88}},
                                  {'K', {6, 6, 89}}, {'J', {6, 6, 90}}};

// Flat picture colours, one per file.
constexpr uint8_t BeatBackground = 1;
constexpr uint8_t AccentBackground = 2;
constexpr uint8_t OffbeatBackground = 3;
constexpr uint8_t Mod16Background = 4;
constexpr uint8_t FirstSlide = 5;
constexpr uint8_t SecondSlide = 6;
constexpr uint8_t FallingBackground = 7;

// Runs the scene against the steps (one per poll, the last one kept) and
// returns Screen as it was at each poll, then once more at the end: with
// one poll per pass, entry i + 1 is the frame the scene showed for step i.
std::vector<Page> RunRecorded(const std::vector<Step>& steps, const std::function<void()>& scene) {
  std::vector<Page> screens;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 1000) throw std::runtime_error("the scene did not end");
    screens.push_back(TestData::PageCopy(Graphics::Screen()));
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  scene();
  screens.push_back(TestData::PageCopy(Graphics::Screen()));
  return screens;
}

class PartOneScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSheet("data31", BeatSheet);
    WriteSheet("data32", AccentSheet);
    WriteSheet("data27", OffbeatSheet);
    WriteSheet("data23", Mod16Sheet);
    WriteSheet("data26", FallingSheet);
    TestData::WriteFlatPicture("DATA14.DAT", BeatBackground);
    TestData::WriteFlatPicture("DATA02.DAT", AccentBackground);
    TestData::WriteFlatPicture("DATA09.DAT", OffbeatBackground);
    TestData::WriteFlatPicture("DATA01.DAT", Mod16Background);
    TestData::WriteFlatPicture("DATA10.DAT", FirstSlide);
    TestData::WriteFlatPicture("DATA08.DAT", SecondSlide);
    TestData::WriteFlatPicture("DATA11.DAT", FallingBackground);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

// ---------------------------------------------------------------------------
// Beat-table scene

struct Pose {
  int x;
  int y;
};
const Pose BPose[] = {{240, 65}, {220, 85}, {200, 105}, {180, 125}};
const Pose EPose[] = {{120, 140}, {120, 155}};

Frame BeatFrame(int bPose, int ePose, bool withC = false) {
  Frame frame(BeatBackground, BeatSheet);
  if (bPose >= 1 && bPose <= 4) frame.Put('B', BPose[bPose - 1].x, BPose[bPose - 1].y);
  if (ePose >= 1 && ePose <= 2) frame.Put('E', EPose[ePose - 1].x, EPose[ePose - 1].y);
  if (withC) frame.Put('C', 102, 0);
  return frame;
}

struct BeatSweepCase {
  const char* name;
  int16_t variant;
  uint16_t position;
  uint16_t endPosition;
  std::vector<std::pair<int, int>> posesByRow;  // 64 entries, {0, 0} = unlisted
};

std::vector<std::pair<int, int>> Poses(
    std::initializer_list<std::pair<int, std::pair<int, int>>> listed) {
  std::vector<std::pair<int, int>> rows(64, {0, 0});
  for (const auto& [row, pair] : listed) rows[static_cast<size_t>(row)] = pair;
  return rows;
}

const BeatSweepCase BeatSweepCases[] = {
    {"TableA", 1, 8, 7,
     Poses({{0, {1, 2}},  {2, {1, 1}},  {3, {1, 2}},  {4, {4, 1}},  {6, {1, 2}},  {7, {1, 1}},
            {8, {3, 2}},  {10, {1, 1}}, {11, {1, 2}}, {12, {3, 1}}, {14, {3, 2}}, {16, {1, 1}},
            {18, {1, 2}}, {19, {1, 1}}, {20, {4, 2}}, {22, {1, 1}}, {23, {1, 2}}, {24, {3, 1}},
            {26, {1, 2}}, {27, {1, 1}}, {28, {3, 2}}, {30, {2, 1}}, {32, {1, 2}}, {34, {1, 1}},
            {35, {1, 2}}, {36, {4, 1}}, {38, {1, 2}}, {39, {1, 1}}, {40, {3, 2}}, {42, {1, 1}},
            {43, {1, 2}}, {44, {3, 1}}, {46, {3, 2}}, {48, {1, 1}}, {50, {1, 2}}, {51, {1, 1}},
            {52, {4, 2}}, {54, {1, 1}}, {55, {1, 2}}, {56, {3, 1}}, {58, {1, 2}}, {59, {1, 1}},
            {60, {3, 2}}, {62, {3, 1}}})},
    {"TableB", 2, 16, 17,
     Poses({{0, {1, 2}},
            {2, {1, 1}},
            {4, {4, 2}},
            {10, {4, 1}},
            {16, {3, 2}},
            {22, {3, 1}},
            {26, {3, 2}},
            {28, {3, 1}},
            {30, {3, 2}},
            {32, {1, 1}},
            {34, {1, 2}},
            {36, {4, 1}},
            {42, {4, 2}},
            {48, {3, 1}},
            {54, {3, 2}},
            {58, {3, 1}},
            {60, {3, 2}},
            {62, {2, 1}}})},
};

// Every row of a pattern: a listed row draws its pose pair, an unlisted row
// leaves the last frame on the screen.
TEST_F(PartOneScenes, BeatTablesDrawListedRowsAndKeepTheFrameOnOthers) {
  for (const BeatSweepCase& c : BeatSweepCases) {
    SCOPED_TRACE(c.name);
    Graphics::ClearPage(Graphics::Screen(), 0);
    std::vector<Step> steps;
    for (uint16_t row = 0; row < 64; ++row) steps.push_back({c.position, row});
    steps.push_back({c.endPosition, 1});
    const std::vector<Page> screens = RunRecorded(steps, [&] { Effects::BeatScene(c.variant); });
    ASSERT_EQ(screens.size(), steps.size() + 1);
    Page expected(Graphics::PageSize, 0);
    int listed = 0;
    for (size_t row = 0; row < 64; ++row) {
      const auto [b, e] = c.posesByRow[row];
      if (b != 0) {
        expected = BeatFrame(b, e).Pixels();
        ++listed;
      }
      ASSERT_EQ(screens[row + 1], expected) << "row " << row;
    }
    EXPECT_EQ(listed, c.variant == 1 ? 44 : 18);
    EXPECT_EQ(screens.back(), expected) << "the end pass at an unlisted row";
    EXPECT_FALSE(Graphics::FontLoaded());
  }
}

struct CCase {
  const char* name;
  int16_t variant;
  std::vector<Step> steps;  // the end step is added
  uint16_t endPosition;
  Frame expected;
};

// "C" joins the frames of position 10 from row 34 on, both on a listed row
// (inside the frame) and on an unlisted one (over the last frame).
TEST_F(PartOneScenes, SpriteCOnlyFromRow34OfPosition10) {
  const CCase cases[] = {
      {"row 32 of position 10", 1, {{10, 32}}, 11, BeatFrame(1, 2)},
      {"row 33 keeps the frame of row 32", 1, {{10, 32}, {10, 33}}, 11, BeatFrame(1, 2)},
      {"row 34 listed", 1, {{10, 34}}, 11, BeatFrame(1, 1, true)},
      {"row 37 unlisted adds C to the last frame",
       1,
       {{10, 32}, {10, 37}},
       11,
       BeatFrame(1, 2, true)},
      {"row 34 of position 9", 1, {{9, 34}}, 11, BeatFrame(1, 1)},
      {"variant 2 at row 34 of position 16", 2, {{16, 34}}, 17, BeatFrame(1, 2)},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = c.steps;
    steps.push_back({c.endPosition, 1});
    const std::vector<Page> screens = RunRecorded(steps, [&] { Effects::BeatScene(c.variant); });
    EXPECT_EQ(screens[c.steps.size()], c.expected.Pixels());
  }
}

// Entered at an end position the loop makes exactly one pass; a variant
// other than 1 or 2 loads its files and returns without polling.
TEST_F(PartOneScenes, BeatSceneOnePassAtEndPositionsAndNoneForOtherVariants) {
  struct Case {
    int16_t variant;
    uint16_t position;
    uint64_t polls;
  };
  const Case cases[] = {{1, 7, 1}, {1, 11, 1}, {2, 17, 1}, {0, 7, 0}, {3, 17, 0}, {-1, 11, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " at position " << c.position);
    Graphics::ClearPage(Graphics::Screen(), 0);
    Graphics::ClearPage(Graphics::PicturePage(), 0);
    Kit::Scripted::SetSteps({{c.position, 0}});
    Effects::BeatScene(c.variant);
    EXPECT_EQ(Kit::Scripted::PollCount(), c.polls);
    EXPECT_FALSE(Graphics::FontLoaded());
    EXPECT_EQ(Graphics::PicturePage()[0], BeatBackground);
    const Page expected = c.polls == 1 ? BeatFrame(1, 2).Pixels() : Page(Graphics::PageSize, 0);
    EXPECT_EQ(TestData::PageCopy(Graphics::Screen()), expected);
  }
}

// A pose outside its range draws nothing for that sprite.
TEST_F(PartOneScenes, DrawBeatFrameSkipsPosesOutOfRange) {
  Graphics::LoadFont("data31");
  Graphics::LoadPicture("data14.dat");
  Kit::Scripted::SetSteps({{8, 0}});
  SongClock::PollFrame();
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 1}, {5, 2}, {4, 0}, {2, 3}, {255, 255}};
  for (const auto& [b, e] : cases) {
    SCOPED_TRACE(testing::Message() << "poses " << int(b) << ", " << int(e));
    Effects::DrawBeatFrame(b, e);
    EXPECT_EQ(TestData::PageCopy(Graphics::Screen()), BeatFrame(b, e).Pixels());
  }
}

// ---------------------------------------------------------------------------
// Accent, cycle and offbeat scenes

Frame AccentFrame(const std::string& sprites) {
  struct Place {
    char glyph;
    int x;
    int y;
  };
  const Place places[] = {
      {'O', 84, 151}, {'B', 49, 104}, {'C', 49, 104}, {'D', 110, 94}, {'E', 182, 135}};
  Frame frame(AccentBackground, AccentSheet);
  for (char number : sprites) {
    const Place& p = places[number - '1'];
    frame.Put(p.glyph, p.x, p.y);
  }
  return frame;
}

// The accent rows: the sprite numbers drawn, in drawing order.
TEST_F(PartOneScenes, AccentRowsSelectTheirSprites) {
  const std::pair<uint16_t, const char*> rows[] = {
      {0, "21"},    {1, "21"},  {2, "4523"}, {3, "4523"},  {4, ""},  {5, ""},      {14, "4523"},
      {15, "4523"}, {16, "21"}, {17, "21"},  {18, "4523"}, {20, ""}, {32, "21"},   {33, "21"},
      {36, ""},     {48, "21"}, {49, "21"},  {50, "4523"}, {61, ""}, {62, "4523"}, {63, "4523"}};
  std::vector<Step> steps;
  for (const auto& [row, sprites] : rows) steps.push_back({7, row});
  steps.push_back({9, 4});
  const std::vector<Page> screens = RunRecorded(steps, [] { Effects::AccentScene(); });
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(screens[i + 1], AccentFrame(rows[i].second).Pixels()) << "row " << rows[i].first;
  }
  EXPECT_EQ(screens.back(), AccentFrame("").Pixels());
}

TEST_F(PartOneScenes, DrawAccentSpriteIgnoresOtherNumbers) {
  Graphics::LoadFont("data32");
  for (int16_t number : {0, 6, -1, 100}) {
    Graphics::ClearPage(Graphics::WorkPage(), AccentBackground);
    Effects::DrawAccentSprite(number);
    EXPECT_EQ(TestData::PageCopy(Graphics::WorkPage()), AccentFrame("").Pixels()) << number;
  }
  Graphics::ClearPage(Graphics::WorkPage(), AccentBackground);
  Effects::DrawAccentSprite(5);
  EXPECT_EQ(TestData::PageCopy(Graphics::WorkPage()), AccentFrame("5").Pixels());
}

// One pass of the cycle scene at its end position on a row without accent
// sprites, with CycleCounter set so that the pass counts to the value.
TEST_F(PartOneScenes, CycleFramesFollowCycleCounter) {
  struct Case {
    int16_t before;
    int16_t after;
    int frames;  // 0: none, 1: H K, 2: + G J, 3: + F I
  };
  const Case cases[] = {{4, 5, 1},   {5, 6, 2},          {9, 10, 2},   {10, 11, 3},
                        {13, 14, 3}, {14, 15, 1},        {-1, 0, 1},   {-2, -1, 0},
                        {-7, -6, 0}, {32767, -32768, 0}, {-16, -15, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "CycleCounter " << c.after);
    Effects::SetCycleCounterForTests(c.before);
    Kit::Scripted::SetSteps({{19, 4}});
    Effects::AccentCycleScene();
    EXPECT_EQ(Effects::CycleCounterForTests(), c.after);
    Frame expected(AccentBackground, AccentSheet);
    const char left[] = {'H', 'G', 'F'};
    const char right[] = {'K', 'J', 'I'};
    for (int i = 0; i < c.frames; ++i) expected.Put(left[i], 47, 82);
    for (int i = 0; i < c.frames; ++i) expected.Put(right[i], 193, 110);
    EXPECT_EQ(TestData::PageCopy(Graphics::Screen()), expected.Pixels());
  }
}

// CycleCounter goes on across calls: each frame counts one, nothing resets.
TEST_F(PartOneScenes, CycleCounterCarriesOverBetweenCalls) {
  Effects::SetCycleCounterForTests(100);
  Kit::Scripted::SetSteps({{11, 4}, {11, 5}, {15, 6}});
  Effects::AccentCycleScene();
  Kit::Scripted::SetSteps({{18, 0}, {19, 0}});
  Effects::AccentCycleScene();
  EXPECT_EQ(Effects::CycleCounterForTests(), 105);
}

// The end tests of the three scenes: one pass when entered at an end
// position (two polls per pass in the offbeat scene).
TEST_F(PartOneScenes, RowSceneEndPositions) {
  struct Case {
    const char* name;
    std::function<void()> scene;
    std::vector<Step> steps;
    uint64_t polls;
  };
  const Case cases[] = {
      {"accent at 9", [] { Effects::AccentScene(); }, {{9, 4}}, 1},
      {"accent at 6", [] { Effects::AccentScene(); }, {{6, 4}}, 1},
      {"accent runs through 7 and 8", [] { Effects::AccentScene(); }, {{7, 4}, {8, 4}, {9, 4}}, 3},
      {"cycle at 15", [] { Effects::AccentCycleScene(); }, {{15, 4}}, 1},
      {"cycle at 19", [] { Effects::AccentCycleScene(); }, {{19, 4}}, 1},
      {"cycle runs through 18", [] { Effects::AccentCycleScene(); }, {{18, 4}, {19, 4}}, 2},
      {"offbeat at 18", [] { Effects::OffbeatScene(); }, {{18, 4}}, 2},
      {"offbeat runs through 17", [] { Effects::OffbeatScene(); }, {{17, 4}, {17, 4}, {18, 4}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kit::Scripted::SetSteps(c.steps);
    c.scene();
    EXPECT_EQ(Kit::Scripted::PollCount(), c.polls);
    EXPECT_FALSE(Graphics::FontLoaded());
  }
}

// The offbeat rule reads the row of the second poll of each pass; the
// first poll of every pass here is at row 2, which alone would draw "B".
TEST_F(PartOneScenes, OffbeatRowsSelectTheirSprite) {
  const std::pair<uint16_t, char> rows[] = {{2, 'B'}, {10, 'B'}, {18, 'B'}, {4, 'D'},  {12, 'D'},
                                            {6, 'C'}, {14, 'C'}, {0, ' '},  {8, ' '},  {16, ' '},
                                            {1, ' '}, {3, ' '},  {7, ' '},  {63, ' '}, {62, 'C'}};
  std::vector<Step> steps;
  for (const auto& [row, glyph] : rows) {
    steps.push_back({17, 2});
    steps.push_back({17, row});
  }
  steps.push_back({18, 2});
  steps.push_back({18, 1});
  const std::vector<Page> screens = RunRecorded(steps, [] { Effects::OffbeatScene(); });
  const std::map<char, Pose> places = {{'B', {225, 62}}, {'C', {115, 57}}, {'D', {222, 17}}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    Frame expected(OffbeatBackground, OffbeatSheet);
    if (rows[i].second != ' ') {
      const Pose& p = places.at(rows[i].second);
      expected.Put(rows[i].second, p.x, p.y);
    }
    EXPECT_EQ(screens[2 * (i + 1)], expected.Pixels()) << "row " << rows[i].first;
  }
  EXPECT_EQ(screens.back(), Frame(OffbeatBackground, OffbeatSheet).Pixels());
}

// ---------------------------------------------------------------------------
// Part-one closing

// The mod-16 scene never restores its background: each glyph stays until
// a later one covers it, and the smaller later frames leave the rims of
// the earlier ones visible.
TEST_F(PartOneScenes, Mod16ScenePilesItsGlyphs) {
  const std::vector<Step> steps = {{19, 2},  {19, 16}, {19, 17}, {19, 20}, {19, 24},
                                   {19, 28}, {20, 0},  {21, 3},  {22, 0},  {23, 0},
                                   {24, 63}, {24, 63}, {28, 0}};
  const std::vector<Page> screens = RunRecorded(steps, [] { Effects::PartOneClosing(); });
  // Screens 1.. are the frames of steps 0.. (the slides come after).
  Frame expected(Mod16Background, Mod16Sheet);
  EXPECT_EQ(screens[1], expected.Pixels()) << "row 2: the plain picture";
  expected.Put('E', 241, 40).Put('B', 188, 42);
  EXPECT_EQ(screens[2], expected.Pixels()) << "row 16";
  EXPECT_EQ(screens[3], expected.Pixels()) << "row 17 draws nothing";
  expected.Put('F', 241, 40).Put('C', 188, 42);
  EXPECT_EQ(screens[4], expected.Pixels()) << "row 20";
  expected.Put('G', 241, 40).Put('B', 188, 42);
  EXPECT_EQ(screens[5], expected.Pixels()) << "row 24";
  expected.Put('F', 241, 40).Put('D', 188, 42);
  EXPECT_EQ(screens[6], expected.Pixels()) << "row 28";
  expected.Put('E', 241, 40).Put('B', 188, 42);
  EXPECT_EQ(screens[7], expected.Pixels()) << "row 0 of position 20";
}

// The closing's stages on their positions: the mod-16 scene until 21, the
// slides during 21 and 22, the falling sprite from 23, the final frame
// held until the position passes 27.
TEST_F(PartOneScenes, PartOneClosingStagesFollowThePositions) {
  const std::vector<Step> steps = {{19, 1},  {21, 1},  {21, 40}, {22, 0},  {22, 40}, {23, 0},
                                   {24, 63}, {24, 63}, {25, 0},  {27, 63}, {28, 0}};
  const std::vector<Page> screens = RunRecorded(steps, [] { Effects::PartOneClosing(); });
  ASSERT_EQ(screens.size(), steps.size() + 1);
  EXPECT_EQ(screens[1], Frame(Mod16Background, Mod16Sheet).Pixels());
  for (size_t poll : {2, 3})
    EXPECT_EQ(screens[poll], Frame(FirstSlide, Mod16Sheet).Pixels()) << poll;
  for (size_t poll : {4, 5, 6})
    EXPECT_EQ(screens[poll], Frame(SecondSlide, Mod16Sheet).Pixels()) << poll;
  EXPECT_EQ(screens[7],
            Frame(FallingBackground, FallingSheet).Put('B', 45, 96).Put('G', 45, 34).Pixels());
  const Frame final =
      Frame(FallingBackground, FallingSheet).Put('L', 18, 120).Put('K', 71, 101).Put('J', 45, 101);
  for (size_t poll = 8; poll < screens.size(); ++poll)
    EXPECT_EQ(screens[poll], final.Pixels()) << poll;
  EXPECT_EQ(Kit::Scripted::PollCount(), steps.size());
  EXPECT_FALSE(Graphics::FontLoaded());
}

Frame FallingPhaseTwo(int row) {
  Frame f(FallingBackground, FallingSheet);
  if (row < 5) f.Put('C', 45, 96);
  if (row >= 5 && row < 32) f.Put('D', 48, 96);
  if (row >= 32 && row < 48) f.Put('E', 48, 96);
  if (row >= 48 && row < 52) f.Put('F', 47, 95);
  f.Put(row < 55 ? 'G' : 'I', 45, row + 35);
  if (row >= 52 && row < 60) f.Put('H', 42, 98);
  if (row >= 60) f.Put('L', 18, 120);
  if (row > 55) f.Put('K', 71, 101);
  return f;
}

// The falling sprite: phase one draws "B" and, from row 29, "G" at
// y = row - 29; phase two changes frames on its row ranges while "G"
// (then "I") goes on falling at y = row + 35.
TEST_F(PartOneScenes, FallingSpritePhases) {
  const Frame b = Frame(FallingBackground, FallingSheet).Put('B', 45, 96);
  struct Case {
    Step step;
    Frame expected;
  };
  const std::vector<Case> cases = {
      {{23, 0}, b},
      {{23, 28}, b},
      {{23, 29}, Frame(b).Put('G', 45, 0)},
      {{23, 63}, Frame(b).Put('G', 45, 34)},
      {{24, 0}, b},  // the pass that sees position 24 ends phase one
      {{24, 0}, FallingPhaseTwo(0)},
      {{24, 4}, Frame(FallingBackground, FallingSheet).Put('C', 45, 96).Put('G', 45, 39)},
      {{24, 5}, Frame(FallingBackground, FallingSheet).Put('D', 48, 96).Put('G', 45, 40)},
      {{24, 31}, FallingPhaseTwo(31)},
      {{24, 32}, Frame(FallingBackground, FallingSheet).Put('E', 48, 96).Put('G', 45, 67)},
      {{24, 48}, FallingPhaseTwo(48)},
      {{24, 52}, Frame(FallingBackground, FallingSheet).Put('G', 45, 87).Put('H', 42, 98)},
      {{24, 54}, FallingPhaseTwo(54)},
      {{24, 55}, Frame(FallingBackground, FallingSheet).Put('I', 45, 90).Put('H', 42, 98)},
      {{24, 56}, FallingPhaseTwo(56)},
      {{24, 59}, FallingPhaseTwo(59)},
      {{24, 60}, FallingPhaseTwo(60)},
      {{24, 62}, FallingPhaseTwo(62)},
      {{24, 63}, FallingPhaseTwo(63)},
  };
  std::vector<Step> steps;
  for (const Case& c : cases) steps.push_back(c.step);
  steps.push_back({28, 0});
  Graphics::LoadPicture("data11.dat");
  Graphics::LoadFont("data26");
  const std::vector<Page> screens = RunRecorded(steps, [] { Effects::FallingSpriteAnimation(); });
  // Phase passes draw after their poll, so the frame of step i shows at
  // poll i + 1; the last phase-two frame is followed at once by the final
  // frame, which the final wait's poll sees.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    EXPECT_EQ(screens[i + 1], cases[i].expected.Pixels())
        << "step " << i << ": position " << cases[i].step.position << " row " << cases[i].step.row;
  }
  EXPECT_EQ(Kit::Scripted::PollCount(), steps.size());
  EXPECT_EQ(screens.back(), Frame(FallingBackground, FallingSheet)
                                .Put('L', 18, 120)
                                .Put('K', 71, 101)
                                .Put('J', 45, 101)
                                .Pixels());
}

// Entered late, with row 63 already playing, phase two draws one frame
// and goes on to the final frame.
TEST_F(PartOneScenes, FallingSpriteLateEntryIntoPhaseTwo) {
  Graphics::LoadPicture("data11.dat");
  Graphics::LoadFont("data26");
  Kit::Scripted::SetSteps({{24, 63}, {24, 63}, {28, 0}});
  Effects::FallingSpriteAnimation();
  EXPECT_EQ(Kit::Scripted::PollCount(), 3u) << "one pass of each phase, then the final wait";
  EXPECT_EQ(TestData::PageCopy(Graphics::Screen()), Frame(FallingBackground, FallingSheet)
                                                        .Put('L', 18, 120)
                                                        .Put('K', 71, 101)
                                                        .Put('J', 45, 101)
                                                        .Pixels());
  Graphics::FreeFont();
}

}  // namespace
