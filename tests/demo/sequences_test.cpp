// The opening and the title steps of parts one and two on a scripted
// song: the picture steps' waits, the cards' waits, the 33 blur passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "demo/sequences.h"
#include "graphics/blur.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/keyboard.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/demo/show_stage.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"

namespace {

using ShowStage::Step;
using Page = std::vector<uint8_t>;

class Sequences : public ::testing::Test {
 protected:
  void SetUp() override {
    ShowStage::WriteShowFiles();
    TestData::EnterSceneStage();
    Show::SetMusicEnabled(false);
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

Page Flat(uint8_t colour) { return Page(Graphics::PageSize, colour); }

// The card as the sequence draws it, on a black WorkPage.
Page Card(const std::vector<std::tuple<int, int, std::string>>& lines) {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::LoadFont("data38");
  for (const auto& [x, y, text] : lines)
    Graphics::DrawText(static_cast<int16_t>(x), static_cast<int16_t>(y), text);
  Graphics::FreeFont();
  return TestData::PageCopy(Graphics::WorkPage());
}

// A picture step fades in only on its own position (at once when the song
// is already past it) and fades out at the first poll whose row is past
// its row.
TEST_F(Sequences, ShowPictureUntilWaitsForItsPositionAndRow) {
  struct Case {
    const char* file;
    uint8_t position;
    uint8_t row;
    std::vector<Step> steps;
    std::vector<bool> blackAtPoll;
  };
  const Case cases[] = {
      {"data05.dat",
       1,
       48,
       {{0, 10}, {0, 60}, {1, 0}, {1, 30}, {1, 48}, {1, 49}},
       {true, true, true, false, false, false}},
      {"data16.dat", 2, 62, {{2, 0}, {2, 62}, {2, 63}}, {true, false, false}},
      {"data04.dat", 0, 48, {{1, 0}, {1, 30}, {1, 49}}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<bool> black;
    std::vector<Page> screens;
    ShowStage::ScriptThenPace(
        c.steps, 0,
        [&](uint64_t, const Step&) {
          black.push_back(ShowStage::DacBlack());
          screens.push_back(TestData::PageCopy(Graphics::Screen()));
        },
        c.steps.size() - 1);
    Show::ShowPictureUntil(c.file, c.position, c.row);
    EXPECT_EQ(black, c.blackAtPoll);
    std::string upper = c.file;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(screens.front(), Flat(ShowStage::ColourOf(upper))) << "shown under the black palette";
    EXPECT_TRUE(ShowStage::DacBlack()) << "faded out";
  }
}

// The steps up to the card, then the card's first wait at the given row.
std::vector<Step> TitleSteps(uint16_t cardRow) {
  return {{0, 49}, {0, 49}, {1, 49}, {1, 49}, {2, 63}, {2, 63}, {3, cardRow}, {3, 49}, {3, 49}};
}

// The card's first wait has no position test and ends in the first poll
// whose row is 17 or more, at once when the row is already past.
TEST_F(Sequences, TitleCardFadesInAtRow17) {
  struct Case {
    uint16_t cardRow;
    uint64_t polls;
    bool blackAtPoll7;
  };
  const Case cases[] = {{16, 9, true}, {17, 8, false}, {40, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card drawn at row " << c.cardRow);
    std::vector<bool> black;
    ShowStage::ScriptThenPace(
        TitleSteps(c.cardRow), 0,
        [&](uint64_t, const Step&) { black.push_back(ShowStage::DacBlack()); }, 8);
    Show::PartOneTitle();
    EXPECT_EQ(Kit::Scripted::PollCount(), c.polls);
    ASSERT_GE(black.size(), 8u);
    EXPECT_TRUE(black[6]) << "the card is drawn under the black palette";
    EXPECT_EQ(black[7], c.blackAtPoll7);
    EXPECT_FALSE(Graphics::FontLoaded());
  }
}

// The card dissolves in exactly 33 blur passes, one retrace each, right
// after the poll that sees row 49.
TEST_F(Sequences, TitleCardDissolvesInThirtyThreePasses) {
  uint64_t retraceAtLastPoll = 0;
  ShowStage::ScriptThenPace(
      TitleSteps(20), 0, [&](uint64_t, const Step&) { retraceAtLastPoll = Vga::RetraceCount(); },
      7);
  Show::PartOneTitle();
  EXPECT_EQ(Vga::RetraceCount() - retraceAtLastPoll, 33u);
  const Page dissolved = TestData::PageCopy(Graphics::Screen());

  Page reference = Card({{95, 64, "PART"}, {185, 63, "1:"}, {15, 94, "THE TORVAL BAND"}});
  for (int pass = 0; pass < 32; ++pass) Graphics::RisingBlurStep();
  const Page after32 = TestData::PageCopy(Graphics::WorkPage());
  Graphics::RisingBlurStep();
  const Page after33 = TestData::PageCopy(Graphics::WorkPage());
  Graphics::RisingBlurStep();
  ASSERT_NE(after32, after33);
  ASSERT_NE(TestData::PageCopy(Graphics::WorkPage()), after33);
  EXPECT_EQ(dissolved, after33);
  EXPECT_NE(dissolved, reference) << "the card changed";
}

// Part two's card is complete before its font is freed, fades in at once
// while position 28 plays and dissolves from row 48; the two scenes follow
// and the sequence returns faded out at position 36.
TEST_F(Sequences, PartTwoCardAndScenes) {
  const Page card = Card({{95, 64, "PART"},
                          {185, 63, "2:"},
                          {15, 94, "A POISON PER DAY"},
                          {15, 115, "KEEPS DEATH AWAY"}});
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  std::vector<Page> screens;
  std::vector<bool> black;
  std::vector<uint64_t> retraces;
  ShowStage::ScriptThenPace(
      {{28, 0}, {28, 47}, {28, 48}}, ShowStage::SongRowsPerSecond,
      [&](uint64_t poll, const Step&) {
        if (poll > 3) return;
        screens.push_back(TestData::PageCopy(Graphics::Screen()));
        black.push_back(ShowStage::DacBlack());
        retraces.push_back(Vga::RetraceCount());
      },
      500000);
  Show::PartTwoSequence();
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[0], card);
  EXPECT_TRUE(black[0]);
  EXPECT_FALSE(black[1]) << "faded in after the first poll at position 28";
  EXPECT_EQ(screens[2], card) << "no blur before row 48";
  // 33 blur passes, a retrace each, then the rising sprites' first frame
  // under the black palette, shown at the retrace that the scene's first
  // poll serves.
  EXPECT_EQ(retraces[3] - retraces[2], 33u + 1u);
  EXPECT_EQ(SongClock::PlayInfo().position, 36);
  EXPECT_TRUE(ShowStage::DacBlack());
  EXPECT_FALSE(Graphics::FontLoaded());
  EXPECT_EQ(Graphics::PicturePage()[0], ShowStage::ColourOf("DATA15.DAT"));
}

// The opening: the picture faded in, held 5 s without a poll (a key
// pressed meanwhile stays in the buffer), faded out; the song is not
// started while MusicEnabled is false.
TEST_F(Sequences, OpeningHoldsItsPictureWithoutPolling) {
  Graphics::FreePages();
  Kit::Scripted::SetSteps({{0, 0}});
  Keyboard::Clear();
  Keyboard::PushKey('x');
  const double start = Timing::Now();
  Show::OpeningSequence();
  const double elapsed = Timing::Now() - start;
  const double fades = 4 * 64 / Vga::RetraceHz;
  EXPECT_GE(elapsed, 5.0 + fades - 2 / Vga::RetraceHz);
  EXPECT_LT(elapsed, 5.0 + fades + 0.1);
  EXPECT_EQ(Kit::Scripted::PollCount(), 0u);
  EXPECT_TRUE(Keyboard::KeyWaiting());
  Keyboard::Clear();
  const Page picture = Flat(ShowStage::ColourOf("DATA20.DAT"));
  EXPECT_EQ(TestData::PageCopy(Graphics::Screen()), picture);
  EXPECT_EQ(TestData::PageCopy(Graphics::WorkPage()), picture);
  EXPECT_EQ(TestData::PageCopy(Graphics::PicturePage()), picture);
  EXPECT_TRUE(ShowStage::DacBlack());
}

}  // namespace
