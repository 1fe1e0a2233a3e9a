// The fire: the filter pass cell by cell (taps, the zero rule, the order
// in place), the window and the mask, the spark runs at their edges, the
// generator's ranges, and one burn on a scripted song.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "effects/fire.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/vga.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;

constexpr uint8_t MaskColour = 170;
constexpr int SparkRow = 199 * 320;

uint8_t& Cell(uint8_t* page, int x, int y) { return page[320 * y + x]; }

class Fire : public ::testing::Test {
 protected:
  void SetUp() override { TestData::EnterSceneStage(); }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

struct TapCase {
  const char* name;
  std::array<uint8_t, 4> taps;  // up-left, two left below, right below, two right below
  uint8_t before;
  uint8_t after;
};

// The first cell of the window, (30, 100): none of its taps is filtered
// before it, so each case is exactly the rule.
TEST_F(Fire, FireStepAveragesFourTapsAndKeepsCellsWithoutHeat) {
  const TapCase cases[] = {
      {"no heat keeps the cell", {0, 0, 0, 0}, 77, 77},
      {"sum 1 gives 0", {1, 0, 0, 0}, 77, 0},
      {"sum 3 gives 0", {0, 1, 1, 1}, 77, 0},
      {"sum 4 gives 1", {0, 0, 0, 4}, 77, 1},
      {"sum 10 truncates", {4, 3, 2, 1}, 0, 2},
      {"sum past a byte", {255, 255, 255, 255}, 0, 255},
  };
  uint8_t* work = Graphics::WorkPage();
  uint8_t* mask = Graphics::PicturePage();
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics::ClearPage(work, 0);
    Graphics::ClearPage(mask, 0);
    Graphics::ClearPage(Graphics::Screen(), 5);
    Cell(mask, 30, 100) = MaskColour;
    Cell(work, 29, 99) = c.taps[0];
    Cell(work, 28, 101) = c.taps[1];
    Cell(work, 31, 101) = c.taps[2];
    Cell(work, 32, 101) = c.taps[3];
    Cell(work, 30, 100) = c.before;
    Effects::FireStep();
    EXPECT_EQ(Cell(work, 30, 100), c.after);
    EXPECT_EQ(Cell(Graphics::Screen(), 30, 100), c.after);
  }
}

// In place: (31, 101) reads (30, 100) after this pass changed it.
TEST_F(Fire, FireStepReadsUpdatedLeftTaps) {
  uint8_t* work = Graphics::WorkPage();
  Graphics::ClearPage(work, 0);
  Cell(work, 29, 99) = 160;  // (30, 100) becomes 40
  Effects::FireStep();
  EXPECT_EQ(Cell(work, 30, 100), 40);
  EXPECT_EQ(Cell(work, 31, 101), 10);
}

// With the mask everywhere, Screen changes exactly inside the window; with
// a checkered mask only on its squares; with no mask nowhere.
TEST_F(Fire, OnlyMaskedCellsOfTheWindowReachScreen) {
  struct MaskCase {
    const char* name;
    bool (*masked)(int x, int y);
  };
  const MaskCase cases[] = {
      {"mask everywhere", [](int, int) { return true; }},
      {"checkered mask", [](int x, int y) { return ((x / 4 + y / 4) & 1) == 0; }},
      {"no mask", [](int, int) { return false; }},
  };
  uint8_t* work = Graphics::WorkPage();
  uint8_t* mask = Graphics::PicturePage();
  uint8_t* screen = Graphics::Screen();
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < Graphics::PageSize; ++i) {
      work[i] = static_cast<uint8_t>(8 + i % 97);
      mask[i] = c.masked(i % 320, i / 320) ? MaskColour : 3;
      screen[i] = 1;
    }
    Effects::FireStep();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool window = x >= 30 && x <= 269 && y >= 100 && y <= 198;
        const uint8_t expected = window && c.masked(x, y) ? Cell(work, x, y) : 1;
        ASSERT_EQ(Cell(screen, x, y), expected) << x << "," << y;
        if (!window) {
          ASSERT_EQ(Cell(work, x, y), 8 + (320 * y + x) % 97) << x << "," << y;
        }
      }
    }
  }
}

struct SparkCase {
  const char* name;
  uint16_t a;
  uint16_t b;
  int first;  // offsets written, first..last
  int last;
  uint8_t value;
};

// A page with guard bytes on both sides shows every byte a run writes.
TEST_F(Fire, SparkRunsStayInsideThePage) {
  const SparkCase cases[] = {
      {"hot run", 11, 100, SparkRow + 100, SparkRow + 120, 169},
      {"hot at the last column", 19, 318, SparkRow + 318, 63999, 169},
      {"hot at 300 stops at the end", 15, 300, SparkRow + 300, 63999, 169},
      {"a of 10 is cold", 10, 100, SparkRow + 90, SparkRow + 100, 0},
      {"cold run", 0, 318, SparkRow + 308, SparkRow + 318, 0},
      {"cold wraps into row 198", 3, 4, SparkRow - 6, SparkRow + 4, 0},
      {"cold at column 0", 0, 0, SparkRow - 10, SparkRow, 0},
  };
  constexpr int Guard = 64;
  for (const SparkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer(Guard + Graphics::PageSize + Guard, 7);
    Effects::PutSparkRun(buffer.data() + Guard, c.a, c.b);
    for (int offset = -Guard; offset < Graphics::PageSize + Guard; ++offset) {
      const uint8_t expected = offset >= c.first && offset <= c.last ? c.value : 7;
      ASSERT_EQ(buffer[static_cast<size_t>(offset + Guard)], expected) << offset;
    }
  }
}

// Many random runs: only row 199 and the wrapped end of row 198 change,
// with the spark colours, and both kinds of run occur.
TEST_F(Fire, SeedSparksWritesOnlyTheSparkRow) {
  uint8_t* work = Graphics::WorkPage();
  Graphics::ClearPage(work, 50);
  Effects::SeedFireRandom(12345);
  int hot = 0;
  int cold = 0;
  for (int i = 0; i < 2000; ++i) Effects::SeedSparks();
  for (int offset = 0; offset < Graphics::PageSize; ++offset) {
    const uint8_t v = work[offset];
    if (offset >= SparkRow - 10) {
      ASSERT_TRUE(v == 50 || v == 0 || (v == 169 && offset >= SparkRow)) << offset;
      hot += v == 169;
      cold += v == 0;
    } else {
      ASSERT_EQ(v, 50) << offset;
    }
  }
  EXPECT_GT(hot, 0);
  EXPECT_GT(cold, 0);
}

// The draws cover their ranges and a > 10 comes about 9 times in 20.
TEST_F(Fire, FireRandomCoversItsRange) {
  Effects::SeedFireRandom(99);
  std::array<int, 319> columns{};
  int high = 0;
  constexpr int Draws = 20000;
  for (int i = 0; i < Draws; ++i) {
    const uint16_t a = Effects::FireRandom(20);
    ASSERT_LT(a, 20);
    high += a > 10;
    const uint16_t b = Effects::FireRandom(319);
    ASSERT_LT(b, 319);
    ++columns[b];
  }
  EXPECT_TRUE(std::all_of(columns.begin(), columns.end(), [](int n) { return n > 0; }));
  EXPECT_NEAR(static_cast<double>(high) / Draws, 0.45, 0.02);
}

TEST_F(Fire, SetFirePaletteRampsEntries0To168) {
  Graphics::SetColor(169, 1, 2, 3);
  Effects::SetFirePalette();
  struct Entry {
    uint8_t index;
    Graphics::Rgb rgb;
  };
  const Entry entries[] = {{0, {0, 0, 0}},      {1, {1, 0, 0}},     {63, {63, 0, 0}},
                           {64, {63, 0, 0}},    {127, {63, 63, 0}}, {128, {63, 63, 0}},
                           {168, {63, 63, 40}}, {169, {1, 2, 3}}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.index);
    const Graphics::Rgb c = Graphics::GetColor(e.index);
    EXPECT_EQ(c.red, e.rgb.red);
    EXPECT_EQ(c.green, e.rgb.green);
    EXPECT_EQ(c.blue, e.rgb.blue);
  }
}

// One burn: the picture under the fire palette with its windows black,
// flames only inside the masked part of the window, faded out at 62.
TEST_F(Fire, FireSceneBurnsInsideTheMask) {
  // A window inside the fire window and a mask patch outside it.
  auto pixel = [](int x, int y) -> uint8_t {
    if (x >= 100 && x < 140 && y >= 150 && y <= 198) return MaskColour;
    if (x < 20 && y >= 150) return MaskColour;
    return 200;
  };
  TestData::WritePcx("DATA40.DAT", 320, 200, pixel,
                     TestData::Palette8([](int entry, int c) { return 1 + (entry + 5 * c) % 63; }));
  std::vector<Step> steps = {{60, 0}, {61, 0}};
  steps.insert(steps.end(), 150, Step{61, 1});
  steps.push_back({62, 0});
  std::vector<uint8_t> dacAt61;
  Kit::Scripted::SetFunction([&](uint64_t poll) {
    if (poll > steps.size() + 10) throw std::runtime_error("the scene did not end");
    if (poll == 1) dacAt61.assign(Vga::DacData(), Vga::DacData() + 768);
    return steps[std::min<uint64_t>(poll, steps.size() - 1)];
  });
  Effects::FireScene();

  ASSERT_EQ(dacAt61.size(), 768u);
  EXPECT_EQ(dacAt61[3 * 168 + 2], 40);              // the fire palette
  EXPECT_EQ(dacAt61[3 * 170], 0);                   // the mask colour black
  EXPECT_EQ(dacAt61[3 * 200], 1 + (200 + 0) % 63);  // the picture's own entries
  const uint8_t* screen = Graphics::Screen();
  int flames = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = screen[320 * y + x];
      const bool window = x >= 100 && x < 140 && y >= 150;
      if (window && y <= 198) {
        flames += v != 0 && v != MaskColour;
      } else {
        ASSERT_EQ(v, pixel(x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(flames, 0);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
}

}  // namespace
