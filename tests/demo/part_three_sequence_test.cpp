// Part three as a whole on a steady song from the end of position 39: the
// title card as written, the still picture of position 49, and the state
// it hands on. Each picture is one flat colour of its own and each glyph a
// solid block whose colour is its code, so a pixel tells what is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "demo/sequences.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;
using Page = std::vector<uint8_t>;
using Dac = std::array<uint8_t, 768>;

constexpr double RowsPerSecond = 8.0;

uint8_t PictureLevel(int entry, int component) {
  return static_cast<uint8_t>(1 + (entry * 3 + component) % 63);
}

struct Seen {
  Page screen;
  Dac dac;
};

class PartThreeSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> titlePalette(768);
    for (int i = 0; i < 768; ++i)
      titlePalette[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + i % 63);
    TestData::WriteBytes("DATA42.DAT", titlePalette);
    for (const char* font : {"data38", "data29", "data22", "data37", "data30"})
      TestData::WriteCodeFont(font, 6, 8);
    TestData::WriteFlatPicture("DATA13.DAT", 201, PictureLevel);
    TestData::WriteFlatPicture("DATA06.DAT", 202, PictureLevel);
    TestData::WriteFlatPicture("DATA03.DAT", 203, PictureLevel);
    TestData::WriteFlatPicture("DATA19.DAT", 204, PictureLevel);
    TestData::WriteFlatPicture("DATA21.DAT", 205, PictureLevel);
    TestData::WriteFlatPicture("DATA12.DAT", 206, PictureLevel);
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  // The sequence on the steady song; the screen and DAC at the first poll
  // of every row.
  std::map<std::pair<int, int>, Seen> Run() {
    const double start = Timing::Now() - (39 * 64 + 56) / RowsPerSecond;
    std::map<std::pair<int, int>, Seen> seen;
    Kit::Scripted::SetFunction([&](uint64_t) {
      const auto rows = static_cast<int>(std::floor((Timing::Now() - start) * RowsPerSecond));
      const Step step{static_cast<uint16_t>(rows / 64), static_cast<uint16_t>(rows % 64)};
      if (step.position > 53) throw std::runtime_error("part three did not end");
      const std::pair<int, int> key{step.position, step.row};
      if (!seen.contains(key)) {
        Seen& s = seen[key];
        s.screen = TestData::PageCopy(Graphics::Screen());
        std::copy_n(Vga::DacData(), 768, s.dac.begin());
      }
      return step;
    });
    Show::PartThreeSequence();
    return seen;
  }

  TestData::ScratchDir scratch_;
};

uint8_t At(const Page& page, int x, int y) { return page[static_cast<size_t>(320 * y + x)]; }

bool Black(const Dac& dac) {
  return std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; });
}

TEST_F(PartThreeSequence, PlaysFromTheTitleCardToPosition52) {
  const std::map<std::pair<int, int>, Seen> seen = Run();

  // The card waits under a black palette: "BURRIED" with its double R
  // (pen steps of 8), then the fade at position 40.
  const Seen& card = seen.at({39, 60});
  EXPECT_TRUE(Black(card.dac));
  const std::string word = "BURRIED";
  for (size_t i = 0; i < word.size(); ++i) {
    EXPECT_EQ(At(card.screen, 15 + 8 * static_cast<int>(i), 94), word[i]) << i;
  }
  EXPECT_EQ(At(card.screen, 95, 64), 'P');
  EXPECT_EQ(At(card.screen, 185, 63), '3');
  EXPECT_FALSE(Black(seen.at({40, 20}).dac));

  // The scenes in their positions.
  EXPECT_EQ(At(seen.at({41, 10}).screen, 0, 0), 201);
  EXPECT_EQ(At(seen.at({43, 10}).screen, 0, 0), 202);
  EXPECT_EQ(At(seen.at({46, 30}).screen, 0, 0), 203);

  // The still picture is on the screen at 49, faded in, until 50.
  const Seen& still = seen.at({49, 30});
  EXPECT_EQ(At(still.screen, 0, 0), 204);
  EXPECT_EQ(still.dac[3 * 204], PictureLevel(204, 0));
  EXPECT_EQ(At(seen.at({49, 63}).screen, 0, 0), 204);

  // The frame runs and the staged sprites follow on their own picture.
  EXPECT_EQ(At(seen.at({50, 20}).screen, 0, 0), 205);
  EXPECT_EQ(At(seen.at({50, 20}).screen, 86, 127), 'B');
  EXPECT_EQ(At(seen.at({51, 30}).screen, 0, 0), 206);
  EXPECT_EQ(At(seen.at({52, 5}).screen, 105, 127), 'J');

  EXPECT_EQ(SongClock::PlayInfo().position, 52);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(Graphics::FontLoaded());
}

}  // namespace
