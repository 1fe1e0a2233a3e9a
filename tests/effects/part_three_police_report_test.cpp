// The police report's typing layer and wipes, and one run of the whole
// report on a steady song: what the reveal leaves on the screen, where the
// cursors are, which entries the wipe touches, and the end state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "effects/police_report.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/datafiles.h"
#include "tests/support/scene_harness.h"
#include "tests/support/scripted_clock.h"

namespace {

using Kit::Scripted::Step;
using Page = std::vector<uint8_t>;

constexpr uint8_t CursorColour = 9;
constexpr uint8_t TextColour = 50;  // one of the text entries 47..60
constexpr uint8_t DGlyphColour = 60;
constexpr uint8_t Backdrop = 20;  // one of the entries hidden until the fade-in

// The cursor: 6 x 8, only its bottom row painted.
TestData::GlyphRecord CursorGlyph() {
  TestData::GlyphRecord g{'_', 6, 8, std::vector<uint8_t>(48, 0)};
  std::fill(g.bitmap.begin() + 42, g.bitmap.end(), CursorColour);
  return g;
}

// Text glyphs: 6 x 8 with a transparent bottom row, where a cursor under
// the text would show.
void WriteReportFont() {
  std::vector<TestData::GlyphRecord> glyphs;
  for (int code = 33; code <= 122; ++code) {
    if (code == '_' || code == 'd') continue;
    TestData::GlyphRecord g = TestData::SolidGlyph(static_cast<char>(code), 6, 8, TextColour);
    std::fill(g.bitmap.begin() + 42, g.bitmap.end(), 0);
    glyphs.push_back(g);
  }
  glyphs.push_back(CursorGlyph());
  glyphs.push_back(TestData::SolidGlyph('d', 10, 10, DGlyphColour));
  TestData::WriteFont("data22", glyphs);
}

uint8_t Level(int entry, int component) {
  return static_cast<uint8_t>(1 + (entry + 17 * component) % 63);
}

uint8_t At(const uint8_t* page, int x, int y) { return page[320 * y + x]; }

class PoliceReport : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteReportFont();
    TestData::WritePcx(
        "DATA03.DAT", 320, 200, [](int, int) { return Backdrop; }, TestData::Palette8(Level));
    TestData::EnterSceneStage();
  }
  void TearDown() override { TestData::LeaveSceneStage(); }

  TestData::ScratchDir scratch_;
};

// After the reveal of the name line the screen holds WorkPage's columns
// 50..130 of rows 40..55 and the cursor at (131, 40); nothing else
// changed. The next whole-page show removes the cursor, which WorkPage
// never held. The typing runs at about a column per millisecond.
TEST_F(PoliceReport, RevealLineCopiesItsColumnsAndLeavesTheCursor) {
  Graphics::LoadFont("data22");
  uint8_t* work = Graphics::WorkPage();
  for (int i = 0; i < Graphics::PageSize; ++i) work[i] = static_cast<uint8_t>(100 + i % 7);
  const double start = Timing::Now();
  Effects::RevealLine(50, 130, 40, 40);
  const double elapsed = Timing::Now() - start;
  const uint8_t* screen = Graphics::Screen();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t expected = 0;
      if (x >= 50 && x <= 130 && y >= 40 && y <= 55) expected = At(work, x, y);
      if (x >= 131 && x <= 136 && y == 47) expected = CursorColour;
      ASSERT_EQ(At(screen, x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GE(elapsed, 0.081);
  EXPECT_LT(elapsed, 0.1);
  Graphics::ShowWorkPage();
  EXPECT_EQ(At(screen, 131, 47), At(work, 131, 47));
}

// Columns of the name line (50..130 of row 40) that the screen shows.
std::vector<int> revealedPerRetrace;

void CountRevealed(uint64_t, const uint8_t* screen, const uint8_t*) {
  int columns = 0;
  for (int x = 50; x <= 130; ++x) columns += At(screen, x, 40) != 0 ? 1 : 0;
  revealedPerRetrace.push_back(columns);
}

// The typing shows at the retraces: each retrace that falls inside the
// reveal shows the 14 or 15 columns typed since the one before (a column
// a millisecond, a retrace of 14.3 ms), never the whole line at once.
TEST_F(PoliceReport, RevealLineShowsItsColumnsRetraceByRetrace) {
  Graphics::LoadFont("data22");
  uint8_t* work = Graphics::WorkPage();
  for (int i = 0; i < Graphics::PageSize; ++i) work[i] = static_cast<uint8_t>(100 + i % 7);
  revealedPerRetrace.clear();
  Display::Use(Display::Backend::Capture);
  Display::SetFrameSink(CountRevealed);
  Effects::RevealLine(50, 130, 40, 40);
  Display::SetFrameSink(nullptr);
  Display::Use(Display::Backend::Headless);
  ASSERT_GE(revealedPerRetrace.size(), 5u);
  int before = 0;
  for (size_t i = 0; i < revealedPerRetrace.size(); ++i) {
    SCOPED_TRACE(i);
    const int added = revealedPerRetrace[i] - before;
    EXPECT_GE(added, 0);
    EXPECT_LE(added, 15);
    const bool inside = i > 0 && i + 1 < revealedPerRetrace.size();
    if (inside) {
      EXPECT_GE(added, 14);
    }
    before = revealedPerRetrace[i];
  }
}

struct BlockCase {
  int x;
  int y;
  bool onScreen;
};

// The 8 x 8 block from (x, y) and not one pixel more, on the page named.
TEST_F(PoliceReport, ClearCursorBlockClearsItsBlockOnly) {
  const BlockCase cases[] = {{155, 75, true}, {10, 50, false}, {0, 0, true}};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Graphics::ClearPage(Graphics::Screen(), 7);
    Graphics::ClearPage(Graphics::WorkPage(), 7);
    Graphics::Page page = c.onScreen ? Graphics::Screen() : Graphics::WorkPage();
    Graphics::Page other = c.onScreen ? Graphics::WorkPage() : Graphics::Screen();
    Effects::ClearCursorBlock(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), page);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inBlock = x >= c.x && x <= c.x + 7 && y >= c.y && y <= c.y + 7;
        ASSERT_EQ(At(page, x, y), inBlock ? 0 : 7) << x << "," << y;
        ASSERT_EQ(At(other, x, y), 7) << x << "," << y;
      }
    }
  }
}

// Entries 47..60 go black, one every 20 ms; all others stay.
TEST_F(PoliceReport, FadeOutTextColoursTouchesOnlyTheTextEntries) {
  for (int i = 0; i < 256; ++i) {
    Graphics::SetColor(static_cast<uint8_t>(i), Level(i, 0), Level(i, 1), Level(i, 2));
  }
  const double start = Timing::Now();
  Effects::FadeOutTextColours();
  const double elapsed = Timing::Now() - start;
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const Graphics::Rgb c = Graphics::GetColor(static_cast<uint8_t>(i));
    const bool text = i >= 47 && i <= 60;
    EXPECT_EQ(c.red, text ? 0 : Level(i, 0));
    EXPECT_EQ(c.green, text ? 0 : Level(i, 1));
    EXPECT_EQ(c.blue, text ? 0 : Level(i, 2));
  }
  EXPECT_GE(elapsed, 14 * 0.020 - 1e-9);
  EXPECT_LT(elapsed, 14 * 0.020 + 0.02);
}

// The whole report on a song of 8 rows a second, from position 44 row 60.
// The screen is recorded at the first poll of every row.
TEST_F(PoliceReport, WholeReportOnASteadySong) {
  constexpr double RowsPerSecond = 8.0;
  const double start = Timing::Now() - (44 * 64 + 60) / RowsPerSecond;
  std::map<std::pair<int, int>, Page> firstSeen;
  std::map<std::pair<int, int>, std::array<uint8_t, 768>> dacSeen;
  Kit::Scripted::SetFunction([&](uint64_t) {
    const auto rows = static_cast<int>(std::floor((Timing::Now() - start) * RowsPerSecond));
    const Step step{static_cast<uint16_t>(rows / 64), static_cast<uint16_t>(rows % 64)};
    if (step.position > 49) throw std::runtime_error("the report did not end");
    const std::pair<int, int> key{step.position, step.row};
    if (!firstSeen.contains(key)) {
      firstSeen[key] = TestData::PageCopy(Graphics::Screen());
      std::copy_n(Vga::DacData(), 768, dacSeen[key].begin());
    }
    return step;
  });
  Effects::PoliceReport();

  // The background is hidden (its entry black) until row 21 of 45; the
  // text is on the screen from the start.
  EXPECT_EQ(dacSeen.at({45, 10})[3 * Backdrop], 0);
  EXPECT_EQ(dacSeen.at({45, 10})[3 * TextColour], Level(TextColour, 0));
  EXPECT_EQ(dacSeen.at({45, 30})[3 * Backdrop], Level(Backdrop, 0));
  EXPECT_EQ(At(firstSeen.at({45, 10}).data(), 10, 20), TextColour);

  // The age line's cursor waits one pixel above its line.
  const Page& age = firstSeen.at({45, 30});
  EXPECT_EQ(At(age.data(), 50, 56), CursorColour);
  EXPECT_EQ(At(age.data(), 50, 57), Backdrop);

  // "VANTER, OLM" is drawn over the waiting cursor, never erased first:
  // the cursor shows through the glyph's transparent bottom row.
  EXPECT_EQ(At(firstSeen.at({45, 20}).data(), 50, 46), TextColour);
  EXPECT_EQ(At(firstSeen.at({45, 20}).data(), 50, 47), CursorColour);

  // Wiped at row 42 of 46 (seen at the first poll of row 45), "d" from row 45 on and through the
  // scan.
  EXPECT_EQ(At(firstSeen.at({46, 45}).data(), 10, 20), Backdrop);
  EXPECT_EQ(At(firstSeen.at({46, 46}).data(), 150, 110), DGlyphColour);
  const Page& scan = firstSeen.at({47, 40});
  EXPECT_EQ(At(scan.data(), 150, 110), DGlyphColour);
  EXPECT_EQ(At(scan.data(), 10, 45), TextColour);

  // Position 48: wiped, the last line typed from row 16.
  EXPECT_EQ(At(firstSeen.at({48, 10}).data(), 10, 45), Backdrop);
  EXPECT_EQ(At(firstSeen.at({48, 30}).data(), 10, 20), TextColour);

  // Ends faded out at row 48 of 48, the font freed, WorkPage with the last
  // line on the background.
  EXPECT_EQ(SongClock::PlayInfo().position, 48);
  EXPECT_GE(SongClock::PlayInfo().row, 48);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(Graphics::FontLoaded());
  EXPECT_EQ(At(Graphics::WorkPage(), 10, 20), TextColour);
  EXPECT_EQ(At(Graphics::WorkPage(), 10, 45), Backdrop);
  EXPECT_EQ(At(Graphics::PicturePage(), 10, 20), Backdrop);
}

// A stalled machine: the song plays at 8 rows a second, but while the
// report types "SCANNING FOR VIRUSES" (from row 16 of 47) the show loses
// 120 rows and next sees the song at row 8 of position 49, past all of
// position 48.
// The report catches up at once, typing what it still owes and fading
// out, instead of waiting for position 48 to come round again.
TEST_F(PoliceReport, AStalledReportCatchesUpWhenTheSongHasPassedItsPositions) {
  constexpr double RowsPerSecond = 8.0;
  constexpr int LostRows = 120;
  const double start = Timing::Now() - (44 * 64 + 60) / RowsPerSecond;
  const double stall = start + (47 * 64 + 16.5) / RowsPerSecond;
  double stalledAt = -1;
  Kit::Scripted::SetFunction([&](uint64_t) {
    const double now = Timing::Now();
    int rows = static_cast<int>(std::floor((now - start) * RowsPerSecond));
    if (now >= stall) {
      rows += LostRows;
      if (stalledAt < 0) stalledAt = now;
    }
    const Step step{static_cast<uint16_t>(rows / 64), static_cast<uint16_t>(rows % 64)};
    if (step.position > 49)
      throw std::runtime_error("the report waited for a position the song had passed");
    return step;
  });
  Effects::PoliceReport();

  ASSERT_GE(stalledAt, 0);
  EXPECT_EQ(SongClock::PlayInfo().position, 49);
  // What is left after the stall: two scan lines, the wipe, the last line
  // and the fade-out (about 1.5 s of typing, pauses and fades).
  EXPECT_LT(Timing::Now() - stalledAt, 2.0);
  EXPECT_TRUE(std::all_of(Vga::DacData(), Vga::DacData() + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(Graphics::FontLoaded());
  EXPECT_EQ(At(Graphics::WorkPage(), 10, 20), TextColour) << "the last line was typed";
  EXPECT_EQ(At(Graphics::WorkPage(), 10, 45), Backdrop) << "the scan was wiped";
}

}  // namespace
