// The frame flips of the final part on a scripted song: the frame on the
// screen after each row, the early end of position 57, and the fade of the
// second scene. Every frame is a solid block of its own colour at the one
// sprite place, so one pixel names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/frame_flips.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;

constexpr uint8_t Background = 200;

// The glyph whose colour is at the sprite place, '-' for the picture.
char FrameAt(const std::vector<uint8_t>& screen) {
  const uint8_t v = screen[320 * 61 + 169];
  return v == Background ? '-' : static_cast<char>(v);
}

// Runs the scene; entry i of the result is the frame after step i.
std::vector<char> FramesAfterSteps(const std::vector<Step>& steps, void (*scene)()) {
  std::vector<char> frames;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 200) throw std::runtime_error("the scene did not end");
    if (poll > 0) frames.push_back(FrameAt(TestData::PageCopy(Graphics::Screen())));
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  scene();
  frames.push_back(FrameAt(TestData::PageCopy(Graphics::Screen())));
  return frames;
}

std::vector<Step> EveryRow(uint16_t position, uint16_t lastRow, Step after) {
  std::vector<Step> steps;
  for (uint16_t row = 0; row <= lastRow; ++row) steps.push_back({position, row});
  steps.push_back(after);
  return steps;
}

struct RowFrame {
  uint16_t row;
  char frame;
};

class FlipScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    TestData::WritePcx(
        "DATA07.DAT", 320, 200, [](int, int) { return Background; },
        TestData::Palette8([](int entry, int c) { return 1 + (entry + c) % 63; }));
    std::vector<TestData::GlyphRecord> glyphs;
    for (char c = 'B'; c <= 'I'; ++c)
      glyphs.push_back(TestData::SolidGlyph(c, 8, 8, static_cast<uint8_t>(c)));
    TestData::WriteFont("data24", glyphs);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

TEST_F(FlipScenes, SceneAShowsItsFramesOnTheirRows) {
  const std::vector<Step> steps = EveryRow(57, 63, {58, 0});
  const std::vector<char> frames = FramesAfterSteps(steps, Effects::FlipSceneA);
  ASSERT_EQ(frames.size(), steps.size());
  const RowFrame expected[] = {
      {0, 'B'},  {3, 'B'},  {4, 'E'},  {5, 'E'},  {6, 'B'},  {27, 'E'},
      {28, 'G'}, {31, 'G'}, {32, 'B'}, {57, 'B'}, {58, 'E'}, {59, 'E'},
      {60, 'B'}, {61, 'B'}, {62, 'E'}, {63, 'E'}, {64, 'E'}};  // 64: the step of position 58
  for (const RowFrame& e : expected) EXPECT_EQ(frames[e.row], e.frame) << "row " << e.row;
  EXPECT_FALSE(Graphics::FontLoaded());
}

// Position 58 before row 62: the wait of "B" ends on that poll, "E" is
// drawn and the scene returns on the next.
TEST_F(FlipScenes, SceneAEndsAtOnceWhenPosition58ComesEarly) {
  const std::vector<Step> steps = EveryRow(57, 60, {58, 0});
  const std::vector<char> frames = FramesAfterSteps(steps, Effects::FlipSceneA);
  EXPECT_EQ(frames[60], 'B');
  EXPECT_EQ(frames.back(), 'E');
  EXPECT_EQ(Kit::Scripted::PollCount(), steps.size() + 1);
}

// Rows skipped between polls never stall a wait: each poll past a
// threshold moves on.
TEST_F(FlipScenes, SceneACatchesUpOnSkippedRows) {
  std::vector<Step> steps = {{57, 0}, {57, 9}, {57, 9}};
  steps.insert(steps.end(), 30, Step{57, 63});
  steps.push_back({58, 0});
  const std::vector<char> frames = FramesAfterSteps(steps, Effects::FlipSceneA);
  // 57:9 passes rows 4 and 6 on two polls, then 57:63 runs through the
  // remaining frames one a poll: "E" 10 ... "G" 32 ... the last "B" and
  // "E" of the position.
  const std::string expected = "BEBEBEBEBEGBEBEBEBEBEBE";
  EXPECT_EQ(std::string(frames.begin(), frames.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_EQ(frames.back(), 'E');
  EXPECT_EQ(SongClock::PlayInfo().position, 58);
}

TEST_F(FlipScenes, SceneBFlipsAndEndsFadedOut) {
  const std::vector<Step> steps = EveryRow(59, 63, {60, 0});
  const std::vector<char> frames = FramesAfterSteps(steps, Effects::FlipSceneB);
  const RowFrame expected[] = {{0, 'E'},  {3, 'E'},  {4, 'D'},  {8, 'C'},  {12, 'B'}, {16, 'F'},
                               {20, 'E'}, {56, 'F'}, {58, 'G'}, {60, 'H'}, {61, 'H'}, {62, 'I'}};
  for (const RowFrame& e : expected) EXPECT_EQ(frames[e.row], e.frame) << "row " << e.row;
  EXPECT_EQ(SongClock::PlayInfo().position, 60);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(Graphics::FontLoaded());
}

}  // namespace
