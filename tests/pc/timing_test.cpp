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
  void TearDown() override { Display::SetFrameSink(nullptr); }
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

// A busy wait that only idles still moves on: the first idle stops just
// before the retrace, the next serves it.
TEST_F(RetraceClock, IdlingAloneServesEveryRetraceInTurn) {
  Timing::Idle();
  EXPECT_DOUBLE_EQ(Timing::Now(), std::nextafter(1 / Vga::RetraceHz, 0.0));
  EXPECT_TRUE(servedRetraces.empty());
  for (int i = 1; i < 200; ++i) Timing::Idle();
  ASSERT_EQ(servedRetraces.size(), 100u);
  for (uint64_t n = 1; n <= 100; ++n) EXPECT_EQ(servedRetraces[n - 1], n);
  EXPECT_DOUBLE_EQ(Timing::Now(), 100 / Vga::RetraceHz);
}

// The pacing of a scene pass: whatever the pass is made of (polls that
// find nothing new, a retrace wait, a page shown without waiting), it
// costs one retrace, and a page shown in it is presented at the retrace
// that ends the pass or, where the pass ends in its own wait, in it.
TEST_F(RetraceClock, EveryKindOfScenePassCostsOneRetrace) {
  static const uint8_t page[Vga::ScreenBytes] = {};
  struct Case {
    const char* name;
    int pollsBeforeShow;
    bool shows;
    bool waits;
    uint64_t lag;  // passes before the first retrace is served
  };
  const Case cases[] = {
      {"poll, show", 1, true, false, 1},
      {"poll, poll, show", 2, true, false, 0},
      {"poll, retrace wait", 1, false, true, 0},
      {"show, poll", 0, true, false, 0},
  };
  for (const Case& c : cases) {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Vga::SetVideoMode(0x13);
    servedRetraces.clear();
    for (uint64_t pass = 1; pass <= 50; ++pass) {
      for (int i = 0; i < c.pollsBeforeShow; ++i) Timing::Idle();
      if (c.shows) Vga::ShowPage(page);
      if (c.pollsBeforeShow == 0) Timing::Idle();
      if (c.waits) Vga::WaitRetrace();
      ASSERT_EQ(Vga::RetraceCount(), pass - c.lag) << c.name;
    }
    ASSERT_EQ(servedRetraces.size(), 50u - c.lag) << c.name;
    EXPECT_EQ(servedRetraces.back(), 50u - c.lag) << c.name;
  }
  Vga::SetVideoMode(3);
}

// Colours loaded for a page that is not shown yet hold the retrace until
// the page is shown, through two polls at the last moment before it, so
// that both reach the screen in one frame; with no page shown, the idles
// serve it at the third, so that nothing waits for ever.
TEST_F(RetraceClock, ColoursForAPageWaitForItsShow) {
  static const uint8_t page[Vga::ScreenBytes] = {};
  Vga::SetVideoMode(0x13);
  Vga::WaitRetrace();
  const size_t before = servedRetraces.size();
  Vga::HoldPaletteForPage();
  Timing::Idle();
  Timing::Idle();
  EXPECT_EQ(servedRetraces.size(), before) << "a retrace between the colours and their page";
  Vga::ShowPage(page);
  Timing::Idle();
  EXPECT_EQ(servedRetraces.size(), before + 1);

  Vga::HoldPaletteForPage();
  for (int i = 0; i < 3; ++i) Timing::Idle();
  EXPECT_EQ(servedRetraces.size(), before + 2) << "colours with no page shown hold for ever";
  Vga::SetVideoMode(3);
}

// On the real clock an idle with no page shown sleeps to just before the
// next retrace and leaves it to the wait that follows; called again there,
// or after a page was shown, it serves it: a few calls a retrace, not one
// a millisecond.
TEST_F(RetraceClock, RealIdleSleepsToTheRetrace) {
  Timing::UseClock(Timing::ClockKind::Real);
  Vga::WaitRetrace();
  const uint64_t start = Vga::RetraceCount();
  Timing::Idle();
  EXPECT_GE(Timing::Now(), (start + 1) / Vga::RetraceHz - 0.001);
  EXPECT_TRUE(servedRetraces.empty() || servedRetraces.back() <= start)
      << "the retrace is left to the wait that follows";
  int calls = 0;
  while (Vga::RetraceCount() < start + 20) {
    Timing::Idle();
    ++calls;
  }
  EXPECT_LE(calls, 20 * 3);
}

}  // namespace
