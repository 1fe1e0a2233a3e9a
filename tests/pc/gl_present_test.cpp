// What the OpenGL present hands the GPU for a frame of Screen, found on the
// processor: the palette's texels (the colours of the processor's own
// conversion) only when the DAC changed, and the changed rows as runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/sdl/gl_present.h"
#include "pc/internal.h"
#include "pc/vga.h"

namespace {

using Runs = std::vector<std::pair<int, int>>;  // first row, rows

Runs RunsOf(const GlPresent::ScreenUpload& upload) {
  Runs runs;
  for (int i = 0; i < upload.RunCount(); ++i)
    runs.emplace_back(upload.Run(i).first, upload.Run(i).count);
  return runs;
}

std::vector<uint8_t> SomeDac() {
  std::vector<uint8_t> dac(Vga::DacBytes);
  uint32_t seed = 7;
  for (uint8_t& level : dac) {
    seed = seed * 1103515245u + 12345u;
    level = static_cast<uint8_t>(seed >> 24);  // high bits too: the card masks them
  }
  return dac;
}

TEST(ScreenUpload, ChangedRowsGoUpAsRuns) {
  struct Case {
    const char* name;
    Runs flagged;  // rows set in the flags, as runs
    Runs expected;
  };
  Runs alternate;
  for (int y = 0; y < Vga::ScreenHeight; y += 2) alternate.emplace_back(y, 1);
  const Case cases[] = {
      {"none", {}, {}},
      {"the first row", {{0, 1}}, {{0, 1}}},
      {"the last row", {{199, 1}}, {{199, 1}}},
      {"neighbours join, a gap parts", {{3, 3}, {7, 1}}, {{3, 3}, {7, 1}}},
      {"every row", {{0, 200}}, {{0, 200}}},
      {"every other row", alternate, alternate},
  };
  const std::vector<uint8_t> dac = SomeDac();
  GlPresent::ScreenUpload upload;
  upload.Prepare(dac.data(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rows(Vga::ScreenHeight, 0);
    for (const auto& [first, count] : c.flagged) {
      for (int y = first; y < first + count; ++y) rows[static_cast<size_t>(y)] = 1;
    }
    upload.Prepare(dac.data(), rows.data());
    EXPECT_EQ(RunsOf(upload), c.expected);
    EXPECT_FALSE(upload.PaletteChanged());
  }
}

// The first frame, a frame after Reset and a frame without flags send
// everything, whatever the flags say.
TEST(ScreenUpload, EverythingGoesUpFirstAfterResetAndWithoutFlags) {
  const std::vector<uint8_t> dac = SomeDac();
  const std::vector<uint8_t> none(Vga::ScreenHeight, 0);
  const Runs all = {{0, Vga::ScreenHeight}};
  GlPresent::ScreenUpload upload;
  upload.Prepare(dac.data(), none.data());
  EXPECT_EQ(RunsOf(upload), all);
  EXPECT_TRUE(upload.PaletteChanged());
  upload.Prepare(dac.data(), none.data());
  EXPECT_EQ(RunsOf(upload), Runs{});
  EXPECT_FALSE(upload.PaletteChanged());
  upload.Reset();
  upload.Prepare(dac.data(), none.data());
  EXPECT_EQ(RunsOf(upload), all);
  EXPECT_TRUE(upload.PaletteChanged());
  upload.Prepare(dac.data(), nullptr);
  EXPECT_EQ(RunsOf(upload), all);
}

// Each entry's texel is the colour ConvertFrame gives its pixels, on the
// first frame and after a single entry changed.
TEST(ScreenUpload, PaletteTexelsAreTheProcessorsColours) {
  std::vector<uint8_t> dac = SomeDac();
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i);
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  GlPresent::ScreenUpload upload;
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "first frame" : "entry 200 changed");
    if (step == 1) dac[200 * 3 + 1] ^= 0x15;
    upload.Prepare(dac.data(), nullptr);
    ASSERT_TRUE(upload.PaletteChanged());
    Vga::Internal::ConvertFrame(screen.data(), dac.data(), pixels.data());
    for (int entry = 0; entry < Vga::DacEntries; ++entry) {
      const uint8_t* texel = upload.Palette() + entry * 4;
      const uint32_t colour =
          uint32_t{texel[3]} << 24 | uint32_t{texel[0]} << 16 | uint32_t{texel[1]} << 8 | texel[2];
      EXPECT_EQ(colour, pixels[static_cast<size_t>(entry)]) << "entry " << entry;
    }
  }
}

}  // namespace
