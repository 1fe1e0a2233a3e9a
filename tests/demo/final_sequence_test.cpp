// The final part as a whole on a steady song from the end of position 55:
// the opening picture under black until 56, the still picture of 58
// without a fade, and the end at 65. Pictures are flat colours of their
// own, glyphs solid blocks whose colour is their code.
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
  return static_cast<uint8_t>(1 + (entry * 5 + component) % 63);
}

struct Seen {
  Page screen;
  Dac dac;
};

uint8_t At(const Page& page, int x, int y) { return page[static_cast<size_t>(320 * y + x)]; }

bool Black(const Dac& dac) {
  return std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; });
}

class FinalSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    TestData::WriteCodeFont("data24", 4, 4);
    TestData::WriteCodeFont("data33", 4, 4);
    TestData::WriteFlatPicture("DATA39.DAT", 211, PictureLevel);
    TestData::WriteFlatPicture("DATA41.DAT", 212, PictureLevel);
    TestData::WriteFlatPicture("DATA07.DAT", 213, PictureLevel);
    TestData::WriteFlatPicture("DATA18.DAT", 214, PictureLevel);
    TestData::WritePcx(
        "DATA40.DAT", 320, 200,
        [](int x, int y) -> uint8_t { return x >= 100 && x < 200 && y >= 120 ? 170 : 215; },
        TestData::Palette8(PictureLevel));
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

TEST_F(FinalSequence, PlaysFromPosition56ToTheEnd) {
  const double start = Timing::Now() - (55 * 64 + 60) / RowsPerSecond;
  std::map<std::pair<int, int>, Seen> seen;
  Kit::Scripted::SetFunction([&](uint64_t) {
    const auto rows = static_cast<int>(std::floor((Timing::Now() - start) * RowsPerSecond));
    const Step step{static_cast<uint16_t>(rows / 64), static_cast<uint16_t>(rows % 64)};
    if (step.position > 66) throw std::runtime_error("the final part did not end");
    const std::pair<int, int> key{step.position, step.row};
    if (!seen.contains(key)) {
      Seen& s = seen[key];
      s.screen = TestData::PageCopy(Graphics::Screen());
      std::copy_n(Vga::DacData(), 768, s.dac.begin());
    }
    return step;
  });
  Show::FinalSequence();

  // Shown under black before 56, faded in during it.
  EXPECT_EQ(At(seen.at({55, 62}).screen, 0, 0), 211);
  EXPECT_TRUE(Black(seen.at({55, 62}).dac));
  EXPECT_EQ(seen.at({56, 20}).dac[3 * 211], PictureLevel(211, 0));

  // The flips, then the still picture from the start of 58, in its own
  // palette at once (a fade would take seven rows).
  EXPECT_EQ(At(seen.at({57, 30}).screen, 0, 0), 213);
  EXPECT_EQ(At(seen.at({57, 30}).screen, 169, 61), 'G');
  const Seen& still = seen.at({58, 1});
  EXPECT_EQ(At(still.screen, 0, 0), 212);
  EXPECT_EQ(still.dac[3 * 212], PictureLevel(212, 0));
  EXPECT_EQ(At(seen.at({58, 63}).screen, 0, 0), 212);
  EXPECT_EQ(At(seen.at({59, 10}).screen, 0, 0), 213);

  // The fire burns inside its window during 61; the picture stays around it.
  const Seen& fire = seen.at({61, 40});
  EXPECT_EQ(At(fire.screen, 0, 0), 215);
  const bool burning = std::any_of(fire.screen.begin() + 320 * 150, fire.screen.end(),
                                   [](uint8_t v) { return v != 170 && v != 215 && v != 0; });
  EXPECT_TRUE(burning);

  // The closing sprites over their picture, then black at 65.
  EXPECT_EQ(At(seen.at({63, 10}).screen, 104, 120), 'k');
  EXPECT_EQ(At(seen.at({63, 10}).screen, 0, 0), 214);
  EXPECT_EQ(SongClock::PlayInfo().position, 65);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(Graphics::FontLoaded());
}

}  // namespace
