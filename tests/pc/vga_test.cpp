// DAC levels, the default palettes of the two modes, and the rule that a
// retrace presents only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/display.h"
#include "pc/internal.h"
#include "pc/timing.h"
#include "pc/vga.h"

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
      {3, 0, {0, 0, 0}},        {3, 7, {42, 42, 42}},    {3, 20, {42, 21, 0}},
      {3, 56, {21, 21, 21}},    {3, 62, {63, 63, 21}},   {3, 63, {63, 63, 63}},
      {0x13, 0, {0, 0, 0}},     {0x13, 6, {42, 21, 0}},  {0x13, 8, {21, 21, 21}},
      {0x13, 15, {63, 63, 63}}, {0x13, 16, {0, 0, 0}},   {0x13, 31, {63, 63, 63}},
      {0x13, 32, {0, 0, 63}},   {0x13, 36, {63, 0, 63}}, {0x13, 40, {63, 0, 0}},
      {0x13, 44, {63, 63, 0}},  {0x13, 48, {0, 63, 0}},  {0x13, 52, {0, 63, 63}},
      {0x13, 55, {0, 16, 63}},  {0x13, 104, {0, 0, 28}}, {0x13, 247, {11, 12, 16}},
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

// ShowPage compares as it copies, without waiting: at the next retrace a
// page that differs from what was shown in any one byte presents once, the
// same page again presents nothing, of two pages before one retrace the
// second is presented, and Screen written directly after it is still
// seen.
TEST(Present, ShowPageComparesAsItCopies) {
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Vga::SetVideoMode(0x13);
  std::vector<uint8_t> page(Vga::ScreenBytes, 0);
  auto presentsAfterShow = [&] {
    uint64_t before = Display::PresentCount();
    const uint64_t retraces = Vga::RetraceCount();
    Vga::ShowPage(page.data());
    EXPECT_EQ(Vga::RetraceCount(), retraces) << "ShowPage waited";
    Vga::WaitRetrace();
    return Display::PresentCount() - before;
  };
  EXPECT_EQ(presentsAfterShow(), 1u);  // the first after the mode set
  EXPECT_EQ(presentsAfterShow(), 0u);
  for (int offset : {0, 63, 64, 31999, Vga::ScreenBytes - 1}) {
    page[offset] = 7;
    EXPECT_EQ(presentsAfterShow(), 1u) << offset;
    EXPECT_EQ(Vga::Screen()[offset], 7) << offset;
    EXPECT_EQ(presentsAfterShow(), 0u) << offset;
    page[offset] = 0;
    EXPECT_EQ(presentsAfterShow(), 1u) << offset;
  }
  page[9] = 5;
  Vga::ShowPage(page.data());
  page[9] = 6;
  EXPECT_EQ(presentsAfterShow(), 1u) << "two pages before a retrace";
  EXPECT_EQ(Vga::Screen()[9], 6);
  Vga::ShowPage(page.data());
  Vga::Screen()[500] = 1;
  const uint64_t before = Display::PresentCount();
  Vga::WaitRetrace();
  EXPECT_EQ(Display::PresentCount() - before, 1u) << "Screen written after the page";
  Vga::SetVideoMode(3);
}

// The two copy kernels against plain loops, on sizes with and without a
// tail after their 64-byte steps, with a difference in each place.
TEST(Present, CopyKernelsFindEveryDifference) {
  for (size_t size : {size_t{64}, size_t{100}, size_t{768}, size_t{1000}}) {
    for (size_t place = 0; place < size; place += 13) {
      std::vector<uint8_t> from(size, 4), to(size, 9), shown(size, 4);
      from[place] = 5;
      EXPECT_TRUE(Vga::Internal::CopyAndCompare(from.data(), to.data(), shown.data(), size))
          << size << " " << place;
      EXPECT_EQ(to, from);
      EXPECT_EQ(shown, from);
      EXPECT_FALSE(Vga::Internal::CopyAndCompare(from.data(), to.data(), shown.data(), size));
      std::vector<uint8_t> copy(size, 4);
      EXPECT_TRUE(Vga::Internal::CopyChanged(from.data(), copy.data(), size))
          << size << " " << place;
      EXPECT_EQ(copy, from);
      EXPECT_FALSE(Vga::Internal::CopyChanged(from.data(), copy.data(), size));
    }
  }
}

// The frame through the DAC, pixel by pixel as the DAC gives it, on
// runs of one colour and on mixed bytes.
TEST(Present, ConvertFrameLooksUpEveryPixel) {
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  uint32_t seed = 5;
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    screen[i] =
        (i / 1000) % 2 == 0 ? static_cast<uint8_t>(i / 1000) : static_cast<uint8_t>(seed >> 24);
  }
  std::vector<uint8_t> dac(Vga::DacBytes);
  for (int i = 0; i < Vga::DacBytes; ++i) dac[i] = static_cast<uint8_t>(i * 11 + 0x40);
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  Vga::Internal::ConvertFrame(screen.data(), dac.data(), pixels.data());
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    const uint8_t* rgb = &dac[screen[i] * 3];
    const uint32_t expected = 0xFF000000u | uint32_t{Vga::DacLevelTo8Bit(rgb[0] & 63)} << 16 |
                              uint32_t{Vga::DacLevelTo8Bit(rgb[1] & 63)} << 8 |
                              Vga::DacLevelTo8Bit(rgb[2] & 63);
    ASSERT_EQ(pixels[i], expected) << i;
  }
}

// The row copies mark exactly the rows that differed, and leave the
// other flags as they were (they gather changes until a present).
TEST(Present, RowCopiesMarkTheRowsThatDiffer) {
  std::vector<uint8_t> from(Vga::ScreenBytes, 7), to(Vga::ScreenBytes, 7),
      shown(Vga::ScreenBytes, 7);
  for (int y : {0, 63, 64, 199}) from[static_cast<size_t>(y) * Vga::ScreenWidth + (y % 320)] = 8;
  std::vector<uint8_t> rows(Vga::ScreenHeight, 0);
  rows[100] = 1;
  EXPECT_TRUE(Vga::Internal::CopyAndCompareRows(from.data(), to.data(), shown.data(), rows.data()));
  EXPECT_EQ(to, from);
  EXPECT_EQ(shown, from);
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    EXPECT_EQ(rows[y], y == 0 || y == 63 || y == 64 || y == 199 || y == 100 ? 1 : 0) << y;
  }
  std::vector<uint8_t> copy(Vga::ScreenBytes, 7);
  std::vector<uint8_t> copyRows(Vga::ScreenHeight, 0);
  from[Vga::ScreenBytes - 1] = 9;
  EXPECT_TRUE(Vga::Internal::CopyChangedRows(from.data(), copy.data(), copyRows.data()));
  EXPECT_EQ(copy, from);
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    EXPECT_EQ(copyRows[y], y == 0 || y == 63 || y == 64 || y == 199 ? 1 : 0) << y;
  }
  std::vector<uint8_t> none(Vga::ScreenHeight, 0);
  EXPECT_FALSE(Vga::Internal::CopyChangedRows(from.data(), copy.data(), none.data()));
  EXPECT_EQ(none, std::vector<uint8_t>(Vga::ScreenHeight, 0));
}

// A frame of mixed bytes of `colours` entries spread over the DAC, with
// runs of one colour, and a DAC. With few colours the frame holds few distinct pairs
// of neighbours (as a picture does), with all of them more than the
// pairs' way takes.
void FillFrame(uint32_t seed, int colours, std::vector<uint8_t>& screen,
               std::vector<uint8_t>& dac) {
  screen.resize(Vga::ScreenBytes);
  dac.resize(Vga::DacBytes);
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t colour = ((i / 700) % 3 == 0 ? i / 700 : seed >> 24) % colours;
    screen[i] = static_cast<uint8_t>(colour * (256 / colours));
  }
  for (int i = 0; i < Vga::DacBytes; ++i) dac[i] = static_cast<uint8_t>((i * 29 + seed) & 63);
}

// The flags Vga would hand over: 1 for each row of after that differs
// from before.
std::vector<uint8_t> RowsThatDiffer(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after) {
  std::vector<uint8_t> rows(Vga::ScreenHeight, 0);
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    rows[y] = std::equal(before.begin() + y * Vga::ScreenWidth,
                         before.begin() + (y + 1) * Vga::ScreenWidth,
                         after.begin() + y * Vga::ScreenWidth)
                  ? 0
                  : 1;
  }
  return rows;
}

std::vector<uint32_t> FullConversion(const std::vector<uint8_t>& screen,
                                     const std::vector<uint8_t>& dac) {
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  Vga::Internal::ConvertFrame(screen.data(), dac.data(), pixels.data());
  return pixels;
}

// Whatever changed between two presents, the kept picture equals a full
// conversion of the new frame: no pixel is left as it was shown before.
TEST(Present, KeptConversionEqualsAFullOne) {
  struct Case {
    const char* name;
    std::vector<int> rows;     // rows whose bytes change
    std::vector<int> entries;  // DAC entries whose colour changes
    bool cycle;                // entries 32-63 turn round by one
    bool passRows;             // false: no row flags (every row may differ)
  };
  std::vector<int> allEntries;
  for (int i = 0; i < Vga::DacEntries; ++i) allEntries.push_back(i);
  const std::vector<Case> cases = {
      {"nothing", {}, {}, false, true},
      {"one row", {57}, {}, false, true},
      {"some rows", {0, 1, 2, 100, 198, 199}, {}, false, true},
      {"rows without flags", {3, 90, 180}, {}, false, false},
      {"one entry", {}, {3}, false, true},
      {"an entry shown nowhere", {}, {255}, false, true},
      {"entries far apart", {}, {1, 9, 40, 77, 130, 131, 200, 254}, false, true},
      {"palette cycle", {}, {}, true, true},
      {"whole palette", {}, allEntries, false, true},
      {"rows and an entry", {10, 11, 150}, {7}, false, true},
      {"rows and the cycle", {5, 120}, {}, true, true},
      {"rows and the whole palette", {33, 34}, allEntries, false, true},
  };
  for (int colours : {256, 24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", colours " + std::to_string(colours));
      std::vector<uint8_t> screen, dac;
      FillFrame(17, colours, screen, dac);
      std::vector<uint32_t> pixels(Vga::ScreenBytes);
      Vga::Internal::FrameConverter converter;
      converter.Convert(screen.data(), dac.data(), nullptr, pixels.data());
      ASSERT_EQ(pixels, FullConversion(screen, dac));
      const std::vector<uint8_t> before = screen;
      for (int y : c.rows) {
        for (int x = y % 7; x < Vga::ScreenWidth; x += 37) {
          uint8_t& pixel = screen[static_cast<size_t>(y) * Vga::ScreenWidth + x];
          pixel = static_cast<uint8_t>(pixel + 1 + y);
        }
      }
      for (int e : c.entries) dac[e * 3 + 1] = static_cast<uint8_t>((dac[e * 3 + 1] + 5) & 63);
      if (c.cycle) std::rotate(dac.begin() + 32 * 3, dac.begin() + 33 * 3, dac.begin() + 64 * 3);
      const std::vector<uint8_t> rows = RowsThatDiffer(before, screen);
      converter.Convert(screen.data(), dac.data(), c.passRows ? rows.data() : nullptr,
                        pixels.data());
      EXPECT_EQ(pixels, FullConversion(screen, dac));
      // The same change of the DAC once more, on the Screen as it is now.
      for (int e : c.entries) dac[e * 3 + 2] = static_cast<uint8_t>((dac[e * 3 + 2] + 3) & 63);
      if (c.cycle) std::rotate(dac.begin() + 32 * 3, dac.begin() + 33 * 3, dac.begin() + 64 * 3);
      const std::vector<uint8_t> none(Vga::ScreenHeight, 0);
      converter.Convert(screen.data(), dac.data(), none.data(), pixels.data());
      EXPECT_EQ(pixels, FullConversion(screen, dac));
    }
  }
}

// A long run of random changes of every kind, one present after another,
// stays equal to the full conversion at every step; a picture changed
// elsewhere in between is converted whole after Invalidate.
TEST(Present, KeptConversionStaysExactOverManyPresents) {
  for (int colours : {256, 24}) {
    SCOPED_TRACE(colours);
    std::vector<uint8_t> screen, dac;
    FillFrame(3, colours, screen, dac);
    std::vector<uint32_t> pixels(Vga::ScreenBytes);
    Vga::Internal::FrameConverter converter;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % below;
    };
    for (int step = 0; step < 300; ++step) {
      const std::vector<uint8_t> before = screen;
      const uint32_t kind = next(6);
      if (kind == 0 || kind == 3) {
        for (uint32_t n = next(30); n > 0; --n)
          screen[next(Vga::ScreenBytes)] = static_cast<uint8_t>(next(colours));
      }
      if (kind == 1 || kind == 3) {
        for (uint32_t n = next(12) + 1; n > 0; --n)
          dac[next(Vga::DacBytes)] = static_cast<uint8_t>(next(64));
      }
      if (kind == 2) {
        const uint32_t first = next(200);
        std::rotate(dac.begin() + first * 3, dac.begin() + (first + 1) * 3,
                    dac.begin() + (first + 40) * 3);
      }
      if (kind == 4) {
        for (uint8_t& level : dac) level = static_cast<uint8_t>(level > 0 ? level - 1 : 0);
      }
      if (kind == 5 && step % 50 == 5) {
        std::fill(pixels.begin(), pixels.end(), 0u);
        converter.Invalidate();
      }
      const std::vector<uint8_t> rows = RowsThatDiffer(before, screen);
      converter.Convert(screen.data(), dac.data(), rows.data(), pixels.data());
      ASSERT_EQ(pixels, FullConversion(screen, dac)) << "step " << step << " kind " << kind;
    }
  }
}

TEST(Display, EnvironmentChoosesBetweenWindowAndNone) {
  const char* before = std::getenv("MORBIDARIUM_DISPLAY");
  std::string saved = before != nullptr ? before : "";
  setenv("MORBIDARIUM_DISPLAY", "headless", 1);
  Display::Use(Display::Backend::Window);
  EXPECT_EQ(Display::Current(), Display::Backend::Headless);
  std::string reason;
  EXPECT_TRUE(Display::CanOpen(reason));
  Display::Use(Display::Backend::Capture);
  EXPECT_EQ(Display::Current(), Display::Backend::Capture);
  setenv("MORBIDARIUM_DISPLAY", "sdl", 1);
  Display::Use(Display::Backend::Headless);
  EXPECT_EQ(Display::Current(), Display::Backend::Window);
  setenv("MORBIDARIUM_DISPLAY", "nonsense", 1);
  EXPECT_EQ(Display::Current(), Display::Backend::Headless);
  if (before != nullptr)
    setenv("MORBIDARIUM_DISPLAY", saved.c_str(), 1);
  else
    unsetenv("MORBIDARIUM_DISPLAY");
  Display::Use(Display::Backend::Headless);
}

}  // namespace
