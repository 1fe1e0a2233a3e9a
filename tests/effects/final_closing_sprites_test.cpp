// The closing sprites on a scripted song: the glyphs on the screen after
// each row, and the catch-up of one frame a poll when rows are skipped.
// Every glyph is a solid block of its own colour; a glyph counts as shown
// when its bottom-right pixel has its colour, and the four glyphs of the
// place (107, 98) have different sizes, so one drawn over another leaves
// the larger one's corner visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/closing_sprites.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;

constexpr uint8_t Background = 250;

struct Sprite {
  int x;
  int y;
  uint8_t size;
};

const std::map<char, Sprite> Sprites = {
    {'k', {104, 120, 2}}, {'a', {107, 98, 4}},  {'b', {107, 98, 3}},  {'c', {107, 98, 2}},
    {'d', {107, 98, 1}},  {'f', {114, 99, 2}},  {'g', {108, 88, 2}},  {'h', {103, 125, 2}},
    {'i', {105, 125, 2}}, {'j', {109, 124, 2}}, {'Z', {110, 90, 2}},  {'B', {110, 85, 2}},
    {'C', {122, 100, 2}}, {'D', {122, 95, 2}},  {'E', {133, 108, 2}}, {'F', {135, 104, 2}},
    {'G', {143, 111, 2}}, {'H', {143, 109, 2}}, {'I', {149, 117, 2}}, {'J', {149, 114, 2}},
};

// The glyphs shown, in the order of the sheet's codes.
std::string Shown(const uint8_t* screen) {
  std::string shown;
  for (const auto& [code, s] : Sprites) {
    const int corner = 320 * (s.y + s.size - 1) + s.x + s.size - 1;
    if (screen[corner] == static_cast<uint8_t>(code)) shown += code;
  }
  return shown;
}

std::string Sorted(std::string glyphs) {
  std::sort(glyphs.begin(), glyphs.end());
  return glyphs;
}

// Runs the scene; entry i is what the screen showed after step i.
std::vector<std::string> ShownAfterSteps(const std::vector<Step>& steps) {
  std::vector<std::string> shown;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 200) throw std::runtime_error("the scene did not end");
    if (poll > 0) shown.push_back(Shown(Graphics::Screen()));
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  Effects::ClosingSpriteScene();
  shown.push_back(Shown(Graphics::Screen()));
  return shown;
}

class ClosingSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    TestData::WritePcx(
        "DATA18.DAT", 320, 200, [](int, int) { return Background; },
        TestData::Palette8([](int entry, int c) { return 1 + (entry + c) % 63; }));
    std::vector<TestData::GlyphRecord> glyphs;
    for (const auto& [code, s] : Sprites) {
      glyphs.push_back(TestData::SolidGlyph(code, s.size, s.size, static_cast<uint8_t>(code)));
    }
    TestData::WriteFont("data33", glyphs);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

struct Expected {
  uint16_t position;
  uint16_t row;
  const char* shown;
};

TEST_F(ClosingSprites, FramesFollowTheirRows) {
  std::vector<Step> steps;
  for (uint16_t position = 62; position <= 64; ++position) {
    for (uint16_t row = 0; row < 64; ++row) steps.push_back({position, row});
  }
  steps.push_back({65, 0});
  const std::vector<std::string> shown = ShownAfterSteps(steps);
  ASSERT_EQ(shown.size(), steps.size());
  const Expected cases[] = {
      {62, 47, ""},    {62, 48, "ak"},  {62, 63, "ak"},  {63, 0, "ck"},   {63, 15, "ck"},
      {63, 16, "cfk"}, {63, 17, "cfk"}, {63, 18, "cgk"}, {63, 19, "cgk"}, {63, 28, "ck"},
      {63, 32, "ak"},  {63, 38, "bk"},  {63, 42, "bdk"}, {63, 43, "bdk"}, {63, 44, "dhk"},
      {63, 45, "dik"}, {63, 46, "djk"}, {63, 47, "dik"}, {63, 48, "dhk"}, {63, 58, "djk"},
      {63, 59, "dik"}, {63, 63, "dik"}, {64, 0, "Z"},    {64, 1, "Z"},    {64, 2, "B"},
      {64, 14, "H"},   {64, 15, "I"},   {64, 16, "J"},   {64, 17, ""},    {64, 63, ""},
  };
  for (const Expected& e : cases) {
    const size_t index = static_cast<size_t>(64 * (e.position - 62) + e.row);
    EXPECT_EQ(shown[index], Sorted(e.shown)) << e.position << ":" << e.row;
  }
  // Black from row 17 of 64 and after the return.
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(SongClock::PlayInfo().position, 65);
  EXPECT_FALSE(Graphics::FontLoaded());
}

// A row far ahead passes every wait it has reached, one frame per poll.
TEST_F(ClosingSprites, SkippedRowsCatchUpOneFramePerPoll) {
  std::vector<Step> steps = {{62, 0}, {62, 50}, {63, 0}};
  steps.insert(steps.end(), 12, Step{63, 40});
  steps.insert(steps.end(), 30, Step{63, 63});
  steps.push_back({64, 0});
  steps.insert(steps.end(), 12, Step{64, 40});
  steps.push_back({65, 0});
  const std::vector<std::string> shown = ShownAfterSteps(steps);
  const std::vector<std::string> expectedAt40 = {"cfk", "cgk", "cfk", "cgk", "cfk",
                                                 "cgk", "ck",  "ak",  "bk",  "bk"};
  for (size_t i = 0; i < expectedAt40.size(); ++i) {
    EXPECT_EQ(shown[3 + i], expectedAt40[i]) << "poll " << i << " at row 40";
  }
  // At row 63: "b" "d", then h, i, j, i four times, one a poll.
  const size_t at63 = 3 + 12;
  EXPECT_EQ(shown[at63], "bdk");
  const char cycle[] = {'h', 'i', 'j', 'i'};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(shown[at63 + 1 + i], Sorted(std::string("dk") + cycle[i % 4])) << "cycle poll " << i;
  }
  EXPECT_EQ(SongClock::PlayInfo().position, 65);
}

}  // namespace
