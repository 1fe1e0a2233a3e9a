// The show from the opening through part two on a song at the real pace:
// every scene's picture is up during the positions the scenes are timed
// for, and the chain hands over from sequence to sequence without waiting
// a pattern too long.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

#include "demo/sequences.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "songclock/songclock.h"
#include "tests/demo/show_stage.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"

namespace {

using ShowStage::ColourOf;
using ShowStage::Step;

TEST(ShowTimeline, OpeningThroughPartTwoKeepsToTheSong) {
  TestData::ScratchDir scratch;
  ShowStage::WriteShowFiles();
  TestData::EnterSceneStage();
  Graphics::FreePages();
  Show::SetMusicEnabled(false);
  Show::OpeningSequence();

  // The picture behind the frames at every poll in rows 2 to 40 of a
  // position: past the polls that end the scene before, and before the
  // steps that load the next picture late in a pattern.
  std::map<uint16_t, std::set<uint8_t>> pictureAt;
  ShowStage::ScriptThenPace(
      {}, ShowStage::SongRowsPerSecond,
      [&](uint64_t, const Step& step) {
        if (step.row >= 2 && step.row <= 40)
          pictureAt[step.position].insert(Graphics::PicturePage()[0]);
      },
      2000000);
  Show::PartOneTitle();
  Show::PartOneSequence();
  Show::PartTwoSequence();

  // Each position's scene by its picture; positions 3 to 5 hold the part-one
  // card (drawn on WorkPage over the last title picture's PicturePage), 28
  // the part-two card on a cleared PicturePage.
  const char* const pictureOfPosition[] = {
      "DATA04.DAT", "DATA05.DAT", "DATA16.DAT", "DATA16.DAT", "DATA16.DAT", "DATA16.DAT",
      "DATA14.DAT", "DATA02.DAT", "DATA02.DAT", "DATA14.DAT", "DATA14.DAT", "DATA02.DAT",
      "DATA02.DAT", "DATA02.DAT", "DATA02.DAT", "DATA14.DAT", "DATA14.DAT", "DATA09.DAT",
      "DATA02.DAT", "DATA01.DAT", "DATA01.DAT", "DATA10.DAT", "DATA08.DAT", "DATA11.DAT",
      "DATA11.DAT", "DATA11.DAT", "DATA11.DAT", "DATA11.DAT", nullptr,      "DATA17.DAT",
      "DATA17.DAT", "DATA17.DAT", "DATA15.DAT", "DATA15.DAT", "DATA15.DAT", "DATA15.DAT"};
  std::map<uint16_t, std::set<uint8_t>> expected;
  for (uint16_t position = 0; position < std::size(pictureOfPosition); ++position) {
    const char* file = pictureOfPosition[position];
    expected[position] = {file != nullptr ? ColourOf(file) : uint8_t{0}};
  }
  EXPECT_EQ(pictureAt, expected);
  EXPECT_EQ(SongClock::PlayInfo().position, 36) << "part two returns as position 36 begins";
  EXPECT_LT(SongClock::PlayInfo().row, 2);
  EXPECT_FALSE(Graphics::FontLoaded());
  TestData::LeaveSceneStage();
}

}  // namespace
