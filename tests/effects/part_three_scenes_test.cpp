// The picture scenes of part three against a scripted song: the panel's
// rectangle and its own fade, the flash scene's compound wait, and the
// staged sprites' red dots and entry. Pictures are flat or split into a
// few colours and every glyph is a solid block of its own colour, so one
// pixel tells what the screen shows.
#include "effects/part_three_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/vga.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;
using Page = std::vector<uint8_t>;
using Dac = std::array<uint8_t, Vga::DacBytes>;

// What was on the screen and in the DAC when a poll came, and the step it
// was then handed.
struct Snapshot {
  Page screen;
  Dac dac;
};

Dac DacCopy() {
  Dac dac{};
  std::copy_n(Vga::DacData(), Vga::DacBytes, dac.begin());
  return dac;
}

// Runs the scene on the steps (one per poll, the last kept) and returns
// one snapshot per poll and one at the end: entry i + 1 is what the scene
// made of step i.
std::vector<Snapshot> RunRecorded(const std::vector<Step>& steps, void (*scene)()) {
  std::vector<Snapshot> snapshots;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 200) throw std::runtime_error("the scene did not end");
    snapshots.push_back({TestData::PageCopy(Graphics::Screen()), DacCopy()});
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  scene();
  snapshots.push_back({TestData::PageCopy(Graphics::Screen()), DacCopy()});
  return snapshots;
}

uint8_t At(const Page& page, int x, int y) { return page[static_cast<size_t>(320 * y + x)]; }

// Every entry a distinct, non-black colour.
uint8_t Level(int entry, int component) {
  return static_cast<uint8_t>(1 + (entry + 11 * component) % 63);
}

constexpr uint8_t Background = 100;
constexpr uint8_t PanelColour = 190;  // one of the panel's own entries

class PartThreeScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    // data13: the panel's area in an entry of 185..224, the rest not.
    TestData::WritePcx(
        "DATA13.DAT", 320, 200,
        [](int x, int y) {
          return (x >= 29 && x <= 310 && y >= 100 && y <= 190) ? PanelColour : Background;
        },
        TestData::Palette8(Level));
    for (const char* name : {"DATA06.DAT", "DATA12.DAT", "DATA21.DAT"}) {
      TestData::WritePcx(
          name, 320, 200, [](int, int) { return Background; }, TestData::Palette8(Level));
    }
    TestData::WriteFont("data29",
                        {TestData::SolidGlyph('D', 4, 4, 11), TestData::SolidGlyph('C', 4, 4, 12),
                         TestData::SolidGlyph('E', 4, 4, 13), TestData::SolidGlyph('P', 6, 6, 14),
                         TestData::SolidGlyph('B', 4, 4, 15)});
    std::vector<TestData::GlyphRecord> staged;
    for (char c = 'B'; c <= 'K'; ++c)
      staged.push_back(TestData::SolidGlyph(c, 4, 4, static_cast<uint8_t>(c)));
    TestData::WriteFont("data30", staged);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

struct PanelPixel {
  int x;
  int y;
  bool cleared;
};

// The rectangle x 29..310, y 100..190 with both ends included.
TEST_F(PartThreeScenes, PanelRectangleIsClearedEdgesIncluded) {
  const std::vector<Snapshot> shots =
      RunRecorded({{41, 0}, {41, 20}, {41, 40}}, Effects::PanelFadeScene);
  const Page& first = shots[0].screen;  // shown before the wait for position 41
  const PanelPixel cases[] = {{29, 100, true},  {310, 190, true},  {170, 150, true},
                              {28, 100, false}, {311, 190, false}, {29, 99, false},
                              {310, 191, false}};
  for (const PanelPixel& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(At(first, c.x, c.y), c.cleared ? 0 : Background);
  }
  // After the first fade the whole picture is back on the screen.
  EXPECT_EQ(At(shots[1].screen, 29, 100), PanelColour);
}

// The second fade brings in entries 185..224 and changes nothing else;
// the scene ends black.
TEST_F(PartThreeScenes, PanelFadeTouchesOnlyThePanelEntries) {
  const std::vector<Snapshot> shots =
      RunRecorded({{41, 0}, {41, 20}, {41, 40}}, Effects::PanelFadeScene);
  const Dac& beforeSecondFade = shots[1].dac;
  const Dac& afterSecondFade = shots[2].dac;
  for (int entry = 0; entry < 256; ++entry) {
    SCOPED_TRACE(entry);
    const bool panel = entry >= 185 && entry <= 224;
    for (int c = 0; c < 3; ++c) {
      const size_t i = static_cast<size_t>(3 * entry + c);
      EXPECT_EQ(afterSecondFade[i], Level(entry, c));
      if (panel) {
        EXPECT_EQ(beforeSecondFade[i], 0);
      } else {
        EXPECT_EQ(beforeSecondFade[i], afterSecondFade[i]);
      }
    }
  }
  EXPECT_TRUE(std::all_of(shots.back().dac.begin(), shots.back().dac.end(),
                          [](uint8_t v) { return v == 0; }));
}

// "B" replaces "P" only at position 44 past row 7: row 8 of 43 and row 7
// of 44 leave "P".
TEST_F(PartThreeScenes, FlashSceneWaitsForPosition44AndRow8) {
  const std::vector<Step> steps = {{42, 0}, {42, 32}, {43, 0}, {43, 34},
                                   {43, 8}, {44, 7},  {44, 8}, {44, 32}};
  const std::vector<Snapshot> shots = RunRecorded(steps, Effects::FlashScene);
  ASSERT_EQ(shots.size(), steps.size() + 1);
  EXPECT_EQ(At(shots[5].screen, 115, 75), 14) << "after row 8 of position 43";
  EXPECT_EQ(At(shots[6].screen, 115, 75), 14) << "after row 7 of position 44";
  EXPECT_EQ(At(shots[7].screen, 115, 75), 15) << "after row 8 of position 44";
  EXPECT_EQ(At(shots[7].screen, 120, 80), 14) << "P shows around B";
  EXPECT_EQ(At(shots[7].screen, 140, 109), Background) << "E is gone";
  EXPECT_FALSE(Graphics::FontLoaded());
}

struct StagedCase {
  const char* name;
  std::vector<Step> steps;
  // After each step: 0 the picture is not shown yet, 1 the picture without
  // the dots, 2 the red dots on it.
  std::vector<int> after;
};

// The dots are on after row 4, off from row 12, on again from row 24; the
// first wait ends at row 60 of 50 or at once on 51.
TEST_F(PartThreeScenes, StagedSpritesRedDotsAndEntry) {
  const StagedCase cases[] = {
      {"from 50",
       {{50, 58}, {50, 60}, {51, 3}, {51, 4}, {51, 11}, {51, 12}, {51, 23}, {51, 24}},
       {0, 1, 1, 2, 2, 1, 1, 2}},
      {"entered at 51", {{51, 0}, {51, 4}, {51, 12}, {51, 24}}, {1, 2, 1, 2}},
  };
  for (const StagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics::ClearPage(Graphics::Screen(), 0);
    const std::vector<Snapshot> shots = RunRecorded(c.steps, Effects::StagedSpritesScene);
    ASSERT_EQ(shots.size(), c.steps.size() + 1);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Page& screen = shots[i + 1].screen;
      const uint8_t picture = c.after[i] == 0 ? 0 : Background;
      const uint8_t dot = c.after[i] == 2 ? 254 : picture;
      EXPECT_EQ(At(screen, 0, 0), picture);
      EXPECT_EQ(At(screen, 152, 185), dot);
      EXPECT_EQ(At(screen, 153, 185), dot);
      EXPECT_EQ(At(screen, 154, 185), picture);
    }
    const Dac& dac = shots.back().dac;
    EXPECT_EQ(dac[3 * 254], 63);
    EXPECT_EQ(dac[3 * 254 + 1], 0);
    EXPECT_EQ(dac[3 * 254 + 2], 0);
    // All the sprites of the last group are drawn.
    EXPECT_EQ(At(shots.back().screen, 219, 129), 'H');
    EXPECT_EQ(At(shots.back().screen, 120, 20), 'I');
    EXPECT_FALSE(Graphics::FontLoaded());
  }
}

}  // namespace
