// The retrace clock on the virtual clock: exact tick times, no drift,
// every crossed retrace served, idle steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"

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
      {false, 0.0, 0.001},                          // no hint: one millisecond
      {true, 0.0005, 0.0005},                       // a hint in the future
      {true, 0.0, 0.001},                           // a hint in the past: one millisecond
      {true, 1.0, std::nextafter(firstTick, 0.0)},  // beyond the next retrace: just before it
  };
  for (const Case& c : cases) {
    Timing::UseClock(Timing::ClockKind::Virtual);
    servedRetraces.clear();
    hintAt = c.hint;
    Timing::SetIdleHint(c.withHint ? Hint : nullptr);
    Timing::Idle();
    EXPECT_DOUBLE_EQ(Timing::Now(), c.expected) << c.hint;
    EXPECT_EQ(Vga::RetraceCount(), 0u) << c.hint;
    EXPECT_TRUE(servedRetraces.empty()) << c.hint;
  }
}

// A busy wait that only idles still moves on: the idle that starts just
// before a retrace serves it, one retrace per two idles at most.
TEST_F(RetraceClock, IdlingAloneServesEveryRetraceInTurn) {
  hintAt = 1000.0;
  Timing::SetIdleHint(Hint);
  for (int i = 0; i < 200; ++i) Timing::Idle();
  ASSERT_EQ(servedRetraces.size(), 100u);
  for (uint64_t n = 1; n <= 100; ++n) EXPECT_EQ(servedRetraces[n - 1], n);
  EXPECT_DOUBLE_EQ(Timing::Now(), 100 / Vga::RetraceHz);
}

// The pacing of a scene pass: a poll that finds nothing new idles, then
// the frame is shown at the next retrace. Each pass costs one retrace,
// whether the idle ends at a row change or at the retrace; a pass whose
// poll saw a change (no idle) costs one too.
TEST_F(RetraceClock, APassOfIdleAndShownFrameCostsOneRetrace) {
  struct Case {
    const char* name;
    bool withHint;
    double hintAfter;  // seconds after the pass starts
    bool idles;
  };
  const double retrace = 1 / Vga::RetraceHz;
  const Case cases[] = {
      {"row change long after", true, 10.0, true},
      {"row change within the retrace", true, retrace / 3, true},
      {"row change at the retrace", true, retrace, true},
      {"no hint", false, 0.0, true},
      {"no idle", false, 0.0, false},
  };
  for (const Case& c : cases) {
    Timing::UseClock(Timing::ClockKind::Virtual);
    servedRetraces.clear();
    Timing::SetIdleHint(c.withHint ? Hint : nullptr);
    for (uint64_t pass = 1; pass <= 50; ++pass) {
      hintAt = Timing::Now() + c.hintAfter;
      if (c.idles) Timing::Idle();
      Vga::WaitRetrace();
      ASSERT_EQ(Vga::RetraceCount(), pass) << c.name;
    }
    EXPECT_EQ(servedRetraces.size(), 50u) << c.name;
  }
}

// On the real clock an idle moment sleeps to the hint or to just before
// the next retrace, whichever is first, and never serves the retrace
// unless called again at that last moment: a few calls a retrace, not
// one a millisecond.
TEST_F(RetraceClock, RealIdleSleepsToTheHintOrTheRetrace) {
  Timing::UseClock(Timing::ClockKind::Real);
  const double retrace = 1 / Vga::RetraceHz;
  Timing::SetIdleHint(Hint);
  for (double after : {retrace / 4, 10.0}) {
    Vga::WaitRetrace();
    const uint64_t start = Vga::RetraceCount();
    const double begin = Timing::Now();
    hintAt = begin + after;
    const double nextRetrace = (start + 1) / Vga::RetraceHz;
    Timing::Idle();
    EXPECT_GE(Timing::Now(), std::min(hintAt, nextRetrace - 0.001)) << after;
    // The retrace is left to the wait that follows.
    EXPECT_TRUE(servedRetraces.empty() || servedRetraces.back() <= start) << after;
  }
  Timing::SetIdleHint(nullptr);
  Vga::WaitRetrace();
  const uint64_t start = Vga::RetraceCount();
  int calls = 0;
  while (Vga::RetraceCount() < start + 20) {
    Timing::Idle();
    ++calls;
  }
  EXPECT_LE(calls, 20 * 3);
}

}  // namespace
