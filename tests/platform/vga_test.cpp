// DAC levels, the default palettes of the two modes, and the rule that a
// retrace presents only what changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "platform/timing.h"
#include "platform/vga.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

Rgb Entry(uint8_t index) {
  Rgb rgb{};
  Vga::ReadDac(index, rgb.r, rgb.g, rgb.b);
  return rgb;
}

TEST(Dac, LevelsAreMaskedToSixBits) {
  Vga::WriteDac(9, 64 + 3, 255, 0x80 | 42);
  Rgb rgb = Entry(9);
  EXPECT_EQ(rgb.r, 3);
  EXPECT_EQ(rgb.g, 63);
  EXPECT_EQ(rgb.b, 42);
  EXPECT_EQ(Vga::DacData()[9 * 3 + 1], 63);
}

TEST(Dac, SixBitLevelsWidenToEightBits) {
  const struct {
    uint8_t level, expected;
  } cases[] = {{0, 0}, {1, 4}, {21, 85}, {32, 130}, {42, 170}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(Vga::DacLevelTo8Bit(c.level), c.expected) << int(c.level);
  for (int level = 1; level < 64; ++level) {
    EXPECT_GT(Vga::DacLevelTo8Bit(level), Vga::DacLevelTo8Bit(level - 1));
  }
}

TEST(VideoMode, EachModeLoadsItsPalette) {
  Display::Use(Display::Backend::Headless);
  struct Case {
    uint8_t mode, index;
    Rgb expected;
  };
  const Case cases[] = {
      {3, 0, {0, 0, 0}},       {3, 7, {42, 42, 42}},    {3, 20, {42, 21, 0}},
      {3, 56, {21, 21, 21}},   {3, 62, {63, 63, 21}},   {3, 63, {63, 63, 63}},
      {0x13, 0, {0, 0, 0}},    {0x13, 6, {42, 21, 0}},  {0x13, 8, {21, 21, 21}},
      {0x13, 15, {63, 63, 63}}, {0x13, 16, {0, 0, 0}},  {0x13, 31, {63, 63, 63}},
      {0x13, 32, {0, 0, 63}},  {0x13, 36, {63, 0, 63}}, {0x13, 40, {63, 0, 0}},
      {0x13, 44, {63, 63, 0}}, {0x13, 48, {0, 63, 0}},  {0x13, 52, {0, 63, 63}},
      {0x13, 55, {0, 16, 63}}, {0x13, 104, {0, 0, 28}}, {0x13, 247, {11, 12, 16}},
      {0x13, 248, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 256; ++i) Vga::WriteDac(static_cast<uint8_t>(i), 1, 2, 3);
    Vga::SetVideoMode(c.mode);
    EXPECT_EQ(Vga::VideoMode(), c.mode);
    Rgb rgb = Entry(c.index);
    EXPECT_EQ(rgb.r, c.expected.r) << int(c.mode) << " entry " << int(c.index);
    EXPECT_EQ(rgb.g, c.expected.g) << int(c.mode) << " entry " << int(c.index);
    EXPECT_EQ(rgb.b, c.expected.b) << int(c.mode) << " entry " << int(c.index);
  }
  Vga::SetVideoMode(3);
}

TEST(VideoMode, GraphicsModeClearsTheScreen) {
  Display::Use(Display::Backend::Headless);
  Vga::Screen()[123] = 7;
  Vga::SetVideoMode(0x13);
  EXPECT_EQ(Vga::Screen()[123], 0);
  Vga::SetVideoMode(3);
}

TEST(Present, OnlyWhenScreenOrDacDiffersFromTheLastPresent) {
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Vga::SetVideoMode(0x13);
  auto presentsAfterRetrace = [] {
    uint64_t before = Display::PresentCount();
    Vga::WaitRetrace();
    return Display::PresentCount() - before;
  };
  EXPECT_EQ(presentsAfterRetrace(), 1u);  // the cleared screen
  EXPECT_EQ(presentsAfterRetrace(), 0u);
  Vga::Screen()[Vga::ScreenBytes - 1] = 5;
  EXPECT_EQ(presentsAfterRetrace(), 1u);
  Vga::Screen()[Vga::ScreenBytes - 1] = 5;  // same byte again
  EXPECT_EQ(presentsAfterRetrace(), 0u);
  Vga::WriteDac(200, 10, 20, 30);
  EXPECT_EQ(presentsAfterRetrace(), 1u);
  Vga::WriteDac(200, 10, 20, 30);
  EXPECT_EQ(presentsAfterRetrace(), 0u);
  // A change undone before the retrace shows nothing new.
  Vga::Screen()[0] = 9;
  Vga::Screen()[0] = 0;
  EXPECT_EQ(presentsAfterRetrace(), 0u);
  // Several retraces in one wait present a change once.
  Vga::Screen()[1] = 1;
  uint64_t before = Display::PresentCount();
  Timing::DelayMs(100);
  EXPECT_EQ(Display::PresentCount() - before, 1u);
  // Text mode presents nothing.
  Vga::SetVideoMode(3);
  before = Display::PresentCount();
  Vga::Screen()[2] = 3;
  Vga::WaitRetrace();
  EXPECT_EQ(Display::PresentCount(), before);
}

TEST(Display, EnvironmentChoosesBetweenWindowAndNone) {
  const char* before = std::getenv("DEMO_DISPLAY");
  std::string saved = before != nullptr ? before : "";
  setenv("DEMO_DISPLAY", "headless", 1);
  Display::Use(Display::Backend::Sdl);
  EXPECT_EQ(Display::Current(), Display::Backend::Headless);
  std::string reason;
  EXPECT_TRUE(Display::CanOpen(reason));
  Display::Use(Display::Backend::Capture);
  EXPECT_EQ(Display::Current(), Display::Backend::Capture);
  setenv("DEMO_DISPLAY", "sdl", 1);
  Display::Use(Display::Backend::Headless);
  EXPECT_EQ(Display::Current(), Display::Backend::Sdl);
  setenv("DEMO_DISPLAY", "nonsense", 1);
  EXPECT_EQ(Display::Current(), Display::Backend::Headless);
  if (before != nullptr) setenv("DEMO_DISPLAY", saved.c_str(), 1);
  else unsetenv("DEMO_DISPLAY");
  Display::Use(Display::Backend::Headless);
}

}  // namespace
