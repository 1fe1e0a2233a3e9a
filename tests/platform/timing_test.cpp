// The retrace clock on the virtual clock: exact tick times, no drift,
// every crossed retrace served, idle steps.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display.h"
#include "platform/timing.h"
#include "platform/vga.h"

namespace {

std::vector<uint64_t> servedRetraces;

void RecordRetrace(uint64_t retrace, const uint8_t*, const uint8_t*) {
  servedRetraces.push_back(retrace);
}

class RetraceClock : public ::testing::Test {
 protected:
  void SetUp() override {
    Timing::UseClock(Timing::ClockKind::Virtual);
    servedRetraces.clear();
    Display::SetFrameSink(RecordRetrace);
  }
  void TearDown() override {
    Display::SetFrameSink(nullptr);
    Timing::SetIdleHint(nullptr);
  }
};

TEST_F(RetraceClock, TickNLiesAtNOverRetraceHzWithoutDrift) {
  for (uint64_t n = 1; n <= 10000; ++n) {
    Vga::WaitRetrace();
    if (n == 1 || n == 70 || n == 10000) {
      EXPECT_DOUBLE_EQ(Timing::Now(), static_cast<double>(n) / Vga::RetraceHz) << n;
      EXPECT_EQ(Vga::RetraceCount(), n);
    }
  }
  EXPECT_NEAR(Timing::Now(), 10000 / 70.086, 1e-3);
  ASSERT_EQ(servedRetraces.size(), 10000u);
  EXPECT_EQ(servedRetraces.front(), 1u);
  EXPECT_EQ(servedRetraces.back(), 10000u);
}

TEST_F(RetraceClock, WaitsServeEveryRetraceTheyCross) {
  Timing::DelayMs(1000);  // 70.086 retraces fall inside one second
  EXPECT_DOUBLE_EQ(Timing::Now(), 1.0);
  EXPECT_EQ(Vga::RetraceCount(), 70u);
  std::vector<uint64_t> expected;
  for (uint64_t n = 1; n <= 70; ++n) expected.push_back(n);
  EXPECT_EQ(servedRetraces, expected);
  // A wait cut into small pieces keeps the same ticks.
  for (int i = 0; i < 1000; ++i) Timing::DelayMs(1);
  EXPECT_EQ(Vga::RetraceCount(), 140u);
  EXPECT_EQ(servedRetraces.size(), 140u);
  Vga::WaitRetrace();
  EXPECT_DOUBLE_EQ(Timing::Now(), 141 / Vga::RetraceHz);
}

double hintAt = 0.0;
double Hint() { return hintAt; }

TEST_F(RetraceClock, IdleFollowsTheHintUpToTheNextRetrace) {
  struct Case {
    bool withHint;
    double hint;
    double expected;
  };
  const double firstTick = 1 / Vga::RetraceHz;
  const Case cases[] = {
      {false, 0.0, 0.001},         // no hint: one millisecond
      {true, 0.0005, 0.0005},      // a hint in the future
      {true, 0.0, 0.001},          // a hint in the past: one millisecond
      {true, 1.0, firstTick},      // a hint beyond the next retrace
  };
  for (const Case& c : cases) {
    Timing::UseClock(Timing::ClockKind::Virtual);
    hintAt = c.hint;
    Timing::SetIdleHint(c.withHint ? Hint : nullptr);
    Timing::Idle();
    EXPECT_DOUBLE_EQ(Timing::Now(), c.expected) << c.hint;
  }
}

}  // namespace
