// The scripted song clock that scene tests poll.
#include "tests/support/scripted_clock.h"

#include <gtest/gtest.h>

#include "pc/timing.h"

namespace {

Kit::PlayInfo Poll() {
  Kit::PlayInfo info{};
  EXPECT_EQ(Kit::Scripted::Player()->GetPlayInfo(&info), 0);
  return info;
}

TEST(ScriptedClock, StepsOnePerPollAndTheLastIsKept) {
  Kit::Scripted::SetSteps({{0, 3}, {1, 0}, {1, 1}});
  EXPECT_EQ(Poll().row, 3);
  EXPECT_EQ(Poll().position, 1);
  for (int i = 0; i < 3; ++i) {
    const Kit::PlayInfo info = Poll();
    EXPECT_EQ(info.position, 1);
    EXPECT_EQ(info.row, 1);
  }
  EXPECT_EQ(Kit::Scripted::PollCount(), 5u);
  Kit::Scripted::SetSteps({});
  EXPECT_EQ(Poll().row, 0);
  EXPECT_EQ(Kit::Scripted::PollCount(), 1u);
}

TEST(ScriptedClock, FunctionOfThePollIndex) {
  Kit::Scripted::SetFunction([](uint64_t i) {
    return Kit::Scripted::Step{static_cast<uint16_t>(i / 64), static_cast<uint16_t>(i % 64)};
  });
  for (uint64_t i = 0; i < 130; ++i) {
    const Kit::PlayInfo info = Poll();
    ASSERT_EQ(info.position * 64u + info.row, i);
    ASSERT_EQ(info.newRow, 1);
  }
}

TEST(ScriptedClock, SteadyPaceOnTheShowClock) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Kit::Scripted::SetTimed(1.0, 10.0);
  EXPECT_EQ(Poll().row, 0);  // before the start
  Timing::SleepUntil(1.05);
  EXPECT_EQ(Poll().row, 0);
  EXPECT_EQ(Poll().newRow, 0);
  Timing::SleepUntil(1.0 + 6.45);  // 64.5 rows in
  const Kit::PlayInfo info = Poll();
  EXPECT_EQ(info.position, 1);
  EXPECT_EQ(info.row, 0);
  EXPECT_EQ(info.newRow, 1);
}

}  // namespace
