// Palette: entry access, the saved copy, the paced fades (one level per
// retrace), the raw palette file and setup's brightness fades.
#include "graphics/palette.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "graphics_files.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

using namespace Graphics;
using GraphicsTest::Dac;

Dac Filled(uint8_t level) {
  Dac dac;
  dac.fill(level);
  return dac;
}

Dac WithEntriesFrom(const Dac& entries, int firstEntry, const Dac& rest) {
  Dac dac = rest;
  for (int i = 3 * firstEntry; i < Vga::DacBytes; ++i) {
    dac[i] = entries[i];
  }
  return dac;
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsTest::recording = false;
    GraphicsTest::recordedDacs.clear();
  }
  void TearDown() override { GraphicsTest::recording = false; }
};

struct FadeCase {
  const char* name;
  Dac start;
  Dac saved;  // SavedPalette before the fade
  std::function<void()> fade;
  Dac target;
  int firstEntry;  // entries below stay as they start
};

// Every paced fade takes 64 retraces; between two retraces each component
// moves exactly one level towards its target unless it is already there,
// and the fade ends on the target.
TEST_F(PaletteTest, PacedFadesStepOneLevelPerRetraceAndReachTheirTarget) {
  const Dac varied = GraphicsTest::VariedDac();
  Dac red;
  for (int i = 0; i < Vga::DacEntries; ++i) {
    red[3 * i] = 63;
    red[3 * i + 1] = 0;
    red[3 * i + 2] = 0;
  }
  const FadeCase cases[] = {
      {"FadeOut", varied, varied, [] { FadeOut(); }, Filled(0), 0},
      {"FadeIn from black", Filled(0), varied, [] { FadeIn(); }, varied, 0},
      {"FadeIn from white", Filled(63), varied, [] { FadeIn(); }, varied, 0},
      {"FadeToColor red", varied, varied, [] { FadeToColor(63, 0, 0); },
       WithEntriesFrom(red, 1, varied), 1},
      {"FadeToColor grey", Filled(0), varied, [] { FadeToColor(40, 40, 40); },
       WithEntriesFrom(Filled(40), 1, Filled(0)), 1},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsTest::WriteWholeDac(c.saved);
    SavePalette();
    GraphicsTest::WriteWholeDac(c.start);
    GraphicsTest::recordedDacs.clear();
    GraphicsTest::recording = true;
    const uint64_t retraces = Vga::RetraceCount();
    c.fade();
    GraphicsTest::recording = false;
    EXPECT_EQ(Vga::RetraceCount() - retraces, 64u);
    ASSERT_EQ(GraphicsTest::recordedDacs.size(), 64u);

    std::vector<Dac> states = GraphicsTest::recordedDacs;
    states.push_back(GraphicsTest::ReadWholeDac());
    EXPECT_EQ(states.front(), c.start) << "each step starts with its retrace";
    for (size_t step = 1; step < states.size(); ++step) {
      for (int i = 0; i < Vga::DacBytes; ++i) {
        const int before = states[step - 1][i];
        const int target = i < 3 * c.firstEntry ? c.start[i] : c.target[i];
        const int expected = before < target ? before + 1 : before > target ? before - 1 : before;
        ASSERT_EQ(states[step][i], expected) << "step " << step << ", byte " << i;
      }
    }
    EXPECT_EQ(states.back(), c.target);
  }
}

TEST_F(PaletteTest, FlashInTurnsWhiteThenFadesBackToTheColoursItHad) {
  const Dac varied = GraphicsTest::VariedDac();
  GraphicsTest::WriteWholeDac(varied);
  GraphicsTest::recording = true;
  const uint64_t retraces = Vga::RetraceCount();
  FlashIn();
  GraphicsTest::recording = false;
  EXPECT_EQ(Vga::RetraceCount() - retraces, 65u);
  ASSERT_EQ(GraphicsTest::recordedDacs.size(), 65u);
  EXPECT_EQ(GraphicsTest::recordedDacs[0], varied);
  EXPECT_EQ(GraphicsTest::recordedDacs[1], Filled(63));
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), varied);
  EXPECT_TRUE(std::equal(varied.begin(), varied.end(), SavedPalette()));
}

TEST_F(PaletteTest, BlackAndWhitePaletteWaitOneRetraceThenSetEveryEntry) {
  const std::pair<void (*)(), uint8_t> cases[] = {{BlackPalette, 0}, {WhitePalette, 63}};
  for (const auto& [operation, level] : cases) {
    const Dac varied = GraphicsTest::VariedDac();
    GraphicsTest::WriteWholeDac(varied);
    GraphicsTest::recordedDacs.clear();
    GraphicsTest::recording = true;
    const uint64_t retraces = Vga::RetraceCount();
    operation();
    GraphicsTest::recording = false;
    EXPECT_EQ(Vga::RetraceCount() - retraces, 1u);
    ASSERT_EQ(GraphicsTest::recordedDacs.size(), 1u);
    EXPECT_EQ(GraphicsTest::recordedDacs[0], varied) << "the retrace comes before the change";
    EXPECT_EQ(GraphicsTest::ReadWholeDac(), Filled(level));
  }
}

TEST_F(PaletteTest, SaveAndRestoreDoNotWait) {
  const Dac varied = GraphicsTest::VariedDac();
  GraphicsTest::WriteWholeDac(varied);
  const uint64_t retraces = Vga::RetraceCount();
  SavePalette();
  GraphicsTest::WriteWholeDac(Filled(9));
  RestorePalette();
  EXPECT_EQ(Vga::RetraceCount(), retraces);
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), varied);
  const Rgb c = GetColor(5);
  EXPECT_EQ(c.red, varied[15]);
  EXPECT_EQ(c.green, varied[16]);
  EXPECT_EQ(c.blue, varied[17]);
}

TEST_F(PaletteTest, FadeOutColorBlacksOneEntryWithoutWaiting) {
  const Dac varied = GraphicsTest::VariedDac();
  for (const uint8_t index : {uint8_t{0}, uint8_t{47}, uint8_t{255}}) {
    GraphicsTest::WriteWholeDac(varied);
    SetColor(index, 63, 63, 63);
    const uint64_t retraces = Vga::RetraceCount();
    FadeOutColor(index);
    EXPECT_EQ(Vga::RetraceCount(), retraces);
    Dac expected = varied;
    expected[3 * index] = expected[3 * index + 1] = expected[3 * index + 2] = 0;
    EXPECT_EQ(GraphicsTest::ReadWholeDac(), expected) << int{index};
  }
}

// SavedPalette starts all zero: the test runs in a fresh process of its
// own, where nothing has saved a palette yet.
TEST(PaletteStartTest, FadeInWithoutSavePaletteFadesToBlack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GraphicsTest::WriteWholeDac(GraphicsTest::VariedDac());
        FadeIn();
        Runtime::Exit(GraphicsTest::ReadWholeDac() == Filled(0) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PaletteStartTest, FadeInTimedBeforeAnyFadeOutTimedWritesBlack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GraphicsTest::WriteWholeDac(GraphicsTest::VariedDac());
        FadeInTimed(0);
        Runtime::Exit(GraphicsTest::ReadWholeDac() == Filled(0) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PaletteTest, SetBrightnessScalesTheBaseOfTheLastFadeOutTimed) {
  GraphicsTest::WriteWholeDac(Filled(0));
  SetColor(1, 63, 62, 1);
  SetColor(2, 32, 17, 0);
  FadeOutTimed(0);
  struct Case {
    uint8_t level;
    Rgb entry1;
    Rgb entry2;
  };
  const Case cases[] = {
      {255, {63, 62, 1}, {32, 17, 0}},
      {128, {31, 31, 0}, {16, 8, 0}},
      {1, {0, 0, 0}, {0, 0, 0}},
      {0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SetBrightness(c.level);
    const Rgb one = GetColor(1);
    const Rgb two = GetColor(2);
    EXPECT_EQ((std::array{one.red, one.green, one.blue}),
              (std::array{c.entry1.red, c.entry1.green, c.entry1.blue}))
        << "level " << int{c.level};
    EXPECT_EQ((std::array{two.red, two.green, two.blue}),
              (std::array{c.entry2.red, c.entry2.green, c.entry2.blue}))
        << "level " << int{c.level};
  }
}

// 256 levels, each followed by the delay; the fade out ends black, the fade
// in on the colours the fade out started from, and the levels seen at the
// retraces between fall (then rise) steadily.
TEST_F(PaletteTest, TimedFadesTake256DelaysAndReturnToTheBase) {
  const Dac varied = GraphicsTest::VariedDac();
  GraphicsTest::WriteWholeDac(varied);
  GraphicsTest::recording = true;
  double start = Timing::Now();
  FadeOutTimed(1);
  EXPECT_NEAR(Timing::Now() - start, 0.256, 1e-6);
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), Filled(0));
  const std::vector<Dac> out = GraphicsTest::recordedDacs;
  GraphicsTest::recordedDacs.clear();
  start = Timing::Now();
  FadeInTimed(1);
  GraphicsTest::recording = false;
  EXPECT_NEAR(Timing::Now() - start, 0.256, 1e-6);
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), varied);
  const std::vector<Dac>& in = GraphicsTest::recordedDacs;
  ASSERT_GE(out.size(), 17u);
  ASSERT_GE(in.size(), 17u);
  for (size_t k = 1; k < out.size(); ++k) {
    for (int i = 0; i < Vga::DacBytes; ++i) {
      ASSERT_LE(out[k][i], out[k - 1][i]);
      ASSERT_LE(out[k][i], varied[i]);
    }
  }
  for (size_t k = 1; k < in.size(); ++k) {
    for (int i = 0; i < Vga::DacBytes; ++i) {
      ASSERT_GE(in[k][i], in[k - 1][i]);
      ASSERT_LE(in[k][i], varied[i]);
    }
  }
}

class PaletteFileTest : public PaletteTest {};

TEST_F(PaletteFileTest, LoadPaletteWritesTheFirst768BytesAsStored) {
  GraphicsTest::Bytes file(800);
  for (size_t i = 0; i < file.size(); ++i) {
    file[i] = static_cast<uint8_t>(i % 61);
  }
  file[0] = 63;
  file[1] = 64;   // masked by the DAC to 0
  file[2] = 255;  // masked to 63
  GraphicsTest::WriteFile("PALTEST.DAT", file);
  GraphicsTest::WriteWholeDac(Filled(7));
  const uint64_t retraces = Vga::RetraceCount();
  LoadPalette("paltest");
  EXPECT_EQ(Vga::RetraceCount(), retraces);
  Dac expected;
  for (int i = 0; i < Vga::DacBytes; ++i) {
    expected[i] = file[i] & 63;
  }
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), expected);
  EXPECT_EQ(expected[0], 63);
  EXPECT_EQ(expected[1], 0);
  EXPECT_EQ(expected[2], 63);
}

TEST_F(PaletteFileTest, MissingOrShortPaletteFileIsARuntimeError) {
  GraphicsTest::WriteFile("SHORTPAL.DAT", GraphicsTest::Bytes(767, 1));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LoadPalette("shortpal");
      },
      ::testing::ExitedWithCode(100), "Runtime error 100 at LoadPalette\\(shortpal.DAT\\)");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LoadPalette("nopal");
      },
      ::testing::ExitedWithCode(2), "Runtime error 2 at LoadPalette\\(nopal.DAT\\)");
}

}  // namespace
