// The scenes of part two driven by a scripted song: the rising sprites'
// steps and fades, BlinkOverlay on its counter, and the blink scene's
// sliding sprites. Pictures are one flat colour, glyphs solid blocks of
// their own colour and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/part_two_scenes.h"
#include "effects/testing.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/timing.h"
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

// The three 'C' sprites the blink scene draws about x.
Frame CTriple(Frame frame, int x) {
  return frame.Put('C', x, 117).Put('C', x - 1, 116).Put('C', x, 115);
}

const SpriteSheet RisingSheet = {{'B', {6, 6, 10}}, {'C', {6, 6, 11}}, {'D', {6, 6, 12}},
                                 {'E', {6, 6, 13}}, {'F', {6, 6, 14}}, {'G', {6, 6, 15}}};
// The blink place stacks E, G, F, H from the largest to the smallest, so
// every glyph drawn there stays visible.
const SpriteSheet BlinkSheet = {{'E', {16, 16, 20}}, {'G', {12, 12, 21}}, {'F', {8, 8, 22}},
                                {'H', {4, 4, 23}},   {'D', {6, 6, 24}},   {'C', {6, 6, 25}},
                                {'I', {6, 6, 26}},   {'B', {6, 6, 27}}};

constexpr uint8_t RisingBackground = 1;
constexpr uint8_t BlinkBackground = 2;

bool DacBlack() {
  for (int i = 0; i < 256; ++i) {
    const Graphics::Rgb c = Graphics::GetColor(static_cast<uint8_t>(i));
    if (c.red != 0 || c.green != 0 || c.blue != 0) return false;
  }
  return true;
}

// What was on the screen and in the DAC when a poll was made.
struct Seen {
  Page screen;
  bool dacBlack;
  double time;
};

// Runs the scene against the steps (one per poll, the last one kept),
// recording each poll; a last record is taken at the end.
std::vector<Seen> RunRecorded(const std::vector<Step>& steps, const std::function<void()>& scene) {
  std::vector<Seen> seen;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 1000) throw std::runtime_error("the scene did not end");
    seen.push_back({TestData::PageCopy(Graphics::Screen()), DacBlack(), Timing::Now()});
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  scene();
  seen.push_back({TestData::PageCopy(Graphics::Screen()), DacBlack(), Timing::Now()});
  return seen;
}

class PartTwoScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSheet("data34", RisingSheet);
    WriteSheet("data35", BlinkSheet);
    TestData::WriteFlatPicture("DATA17.DAT", RisingBackground);
    TestData::WriteFlatPicture("DATA15.DAT", BlinkBackground);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

// The rising sprites: each step's frame stays on the screen through the
// wait that follows it and gives way at the first poll past the row.
TEST_F(PartTwoScenes, RisingSpritesClimbOnTheirRows) {
  const std::vector<Step> steps = {
      {28, 0},  {29, 0},   // 0-1   wait for 29, fade in
      {29, 10}, {30, 0},   // 2-3   wait for 30
      {30, 16}, {30, 17},  // 4-5   row > 16
      {30, 32}, {30, 33},  // 6-7   row > 32
      {30, 48}, {30, 49},  // 8-9   row > 48
      {30, 60}, {31, 0},   // 10-11 wait for 31
      {31, 16}, {31, 17},  // 12-13 row > 16 (after the pause)
      {31, 32}, {31, 33},  // 14-15 row > 32
      {31, 48}, {31, 49},  // 16-17 row > 48, fade out
  };
  const std::vector<Seen> seen = RunRecorded(steps, [] { Effects::RisingSpritesScene(); });
  ASSERT_EQ(seen.size(), steps.size() + 1);

  const Frame start = Frame(RisingBackground, RisingSheet).Put('E', 144, 65);
  const Frame first = Frame(start).Put('B', 114, 144);
  const Frame second = Frame(start).Put('C', 116, 144).Put('B', 114, 92);
  const Frame third = Frame(start).Put('F', 138, 156).Put('C', 116, 102).Put('B', 114, 50);
  const Frame fourth =
      Frame(start).Put('D', 144, 130).Put('F', 138, 106).Put('C', 116, 52).Put('B', 114, 0);
  const Frame fifth = Frame(RisingBackground, RisingSheet).Put('D', 144, 130).Put('G', 132, 63);
  const Frame sixth = Frame(RisingBackground, RisingSheet).Put('G', 132, 128);
  const Frame reloaded(RisingBackground, RisingSheet);
  const std::pair<size_t, const Frame*> expected[] = {
      {0, &start},  {3, &start},  {4, &first},     {5, &first},     {6, &second},   {7, &second},
      {8, &third},  {9, &third},  {10, &fourth},   {11, &fourth},   {12, &fifth},   {13, &fifth},
      {14, &sixth}, {15, &sixth}, {16, &reloaded}, {17, &reloaded}, {18, &reloaded}};
  for (const auto& [poll, frame] : expected)
    EXPECT_EQ(seen[poll].screen, frame->Pixels()) << "poll " << poll;

  EXPECT_TRUE(seen[0].dacBlack);
  EXPECT_TRUE(seen[1].dacBlack) << "black until position 29 is seen";
  EXPECT_FALSE(seen[2].dacBlack);
  EXPECT_FALSE(seen[17].dacBlack);
  EXPECT_TRUE(seen[18].dacBlack) << "faded out at the end";
  EXPECT_GE(seen[12].time - seen[11].time, 0.060) << "the 60 ms pause at position 31";
  EXPECT_FALSE(Graphics::FontLoaded());
}

// BlinkOverlay counts one frame and draws "E", then "G", "F", "H" on the
// counts whose remainders (truncating) fall in their ranges.
TEST_F(PartTwoScenes, BlinkOverlayGlyphsFollowBlinkCounter) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "EGFH"},  {2, "EGFH"},  {3, "EGFH"},   {4, "EGFH"},
      {5, "EGH"},   {29, "EGH"},  {30, "E"},     {99, "E"},
      {100, "EF"},  {300, "EFH"}, {330, "E"},    {1000, "EGF"},
      {1005, "EG"}, {-5, "EGFH"}, {-40, "EGFH"}, {std::numeric_limits<int32_t>::min(), "EGFH"}};
  Graphics::LoadFont("data35");
  for (const auto& [count, glyphs] : cases) {
    SCOPED_TRACE(testing::Message() << "BlinkCounter " << count);
    Effects::SetBlinkCounterForTests(static_cast<int32_t>(static_cast<uint32_t>(count) - 1u));
    Graphics::ClearPage(Graphics::WorkPage(), BlinkBackground);
    Effects::BlinkOverlay();
    EXPECT_EQ(Effects::BlinkCounterForTests(), count);
    Frame expected(BlinkBackground, BlinkSheet);
    for (const char* g = glyphs; *g != '\0'; ++g) expected.Put(*g, 126, 47);
    EXPECT_EQ(TestData::PageCopy(Graphics::WorkPage()), expected.Pixels());
  }
}

// The blink scene from its fade-in to its fade-out. BlinkCounter starts at
// 29, so every overlay of the run (counts 30 to 41) is "E" alone.
TEST_F(PartTwoScenes, BlinkSceneSlidesItsSpritesWithTheRows) {
  const std::vector<Step> steps = {
      {31, 0},  {32, 0},                       // 0-1   wait for 32, fade in
      {32, 5},  {33, 0},                       // 2-3   loop one
      {33, 31}, {33, 32}, {33, 62}, {33, 63},  // 4-7   loop two, ends after row 63
      {34, 0},  {35, 0},                       // 8-9   loop three
      {35, 15}, {35, 16}, {35, 29}, {35, 30},  // 10-13 loop four
      {35, 31}, {35, 32},                      // 14-15 wait for row > 31
      {35, 44}, {35, 45}, {36, 0},             // 16-18 loop five
  };
  Effects::SetBlinkCounterForTests(29);
  const std::vector<Seen> seen = RunRecorded(steps, [] { Effects::BlinkScene(); });
  ASSERT_EQ(seen.size(), steps.size() + 1);

  const Frame overlay = Frame(BlinkBackground, BlinkSheet).Put('E', 126, 47);
  const Frame plain(BlinkBackground, BlinkSheet);
  // The frame of the pass that polled step i is seen at poll i + 1.
  const std::pair<size_t, Frame> expected[] = {
      {1, plain},
      {5, Frame(overlay).Put('D', 181, 152)},
      {6, CTriple(overlay, 148)},
      {7, CTriple(overlay, 118)},
      {8, CTriple(overlay, 117)},
      {9, CTriple(plain, 116).Put('I', 134, 97).Put('E', 126, 47)},
      {11, CTriple(plain, 131).Put('E', 126, 47)},
      {12, Frame(plain).Put('D', 182, 152).Put('E', 126, 47)},
      {13, Frame(plain).Put('D', 195, 152).Put('E', 126, 47)},
      {14, overlay},
      {16, overlay},
      {17, Frame(plain).Put('H', 126, 47).Put('B', 113, 87).Put('G', 126, 47)},
      {18, Frame(plain).Put('H', 126, 47)},
  };
  for (const auto& [poll, frame] : expected)
    EXPECT_EQ(seen[poll].screen, frame.Pixels()) << "poll " << poll;

  EXPECT_TRUE(seen[1].dacBlack);
  EXPECT_FALSE(seen[2].dacBlack);
  EXPECT_TRUE(seen.back().dacBlack);
  EXPECT_EQ(Effects::BlinkCounterForTests(), 29 + 12) << "one count per overlay, nothing reset";
  EXPECT_EQ(Kit::Scripted::PollCount(), steps.size());
  EXPECT_FALSE(Graphics::FontLoaded());
}

}  // namespace
