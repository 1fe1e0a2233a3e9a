// Fonts: the record loader, the pen rules of text drawing, transparency,
// and the drawing after FreeFont.
#include "graphics/font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/pages.h"
#include "graphics_files.h"

namespace {

using namespace Graphics;
using GraphicsTest::Bytes;
using GraphicsTest::SolidGlyph;

constexpr int16_t X = 20;
constexpr int16_t Y = 30;

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { GraphicsTest::ClearPages(); }
  void TearDown() override { FreeFont(); }
  static void Load(const std::string& name, const std::vector<GraphicsTest::GlyphRecord>& records) {
    GraphicsTest::WriteFile(name + ".DAT", GraphicsTest::FontFile(records));
    LoadFont(name);
  }
};

struct Placed {
  char code;
  int x;
};

struct PenCase {
  const char* text;
  std::vector<Placed> glyphs;  // where each drawn glyph's top-left corner lands
};

// Glyphs: "A" 3 wide, "B" 5, "_" 4, "z" 2, all 2 high and solid in colours
// of their own; the code 32 glyph (4 wide) only in the second font.
std::vector<GraphicsTest::GlyphRecord> PenFont(bool withSpaceGlyph) {
  std::vector<GraphicsTest::GlyphRecord> records = {
      SolidGlyph('A', 3, 2, 11), SolidGlyph('B', 5, 2, 12), SolidGlyph('_', 4, 2, 13),
      SolidGlyph('z', 2, 2, 14)};
  if (withSpaceGlyph) {
    records.push_back(SolidGlyph(' ', 4, 2, 15));
  }
  return records;
}

Bytes Expected(const std::vector<Placed>& glyphs) {
  Bytes page(PageSize, 0);
  for (const Placed& p : glyphs) {
    const Glyph glyph = GlyphOf(static_cast<uint8_t>(p.code));
    for (int r = 0; r < glyph.height; ++r) {
      for (int k = 0; k < glyph.width; ++k) {
        page[(Y + r) * PageWidth + p.x + k] = glyph.bitmap[r * glyph.width + k];
      }
    }
  }
  return page;
}

void ExpectPen(const PenCase& c) {
  SCOPED_TRACE(c.text);
  ClearPage(WorkPage(), 0);
  DrawText(X, Y, c.text);
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), Expected(c.glyphs));
}

TEST_F(FontTest, PenRules) {
  Load("PENFONT", PenFont(false));
  const PenCase cases[] = {
      {"", {}},
      {"AB", {{'A', X}, {'B', X + 3 + 2}}},
      {"A B", {{'A', X}, {'B', X + 5 + 5 + 1}}},
      {"A  B", {{'A', X}, {'B', X + 5 + 1 + 5 + 1}}},  // no glyph for 32: the first space moves 1
      {"A xB", {{'A', X}, {'B', X + 5 + 1 + 2}}},      // "x" has no glyph: width 0
      {"AxB", {{'A', X}, {'B', X + 5 + 2}}},
      {"A{|}~B", {{'A', X}, {'B', X + 5}}},
      {"A\x01\x1F\x7F\xC8\xFF"
       "B",
       {{'A', X}, {'B', X + 5}}},
      {"_z", {{'_', X}, {'z', X + 6}}},
      {"B ", {{'B', X}}},
      {" A", {{'A', X + 4}}},
  };
  for (const PenCase& c : cases) {
    ExpectPen(c);
  }
}

TEST_F(FontTest, SpaceBeforeASpaceTakesTheWidthOfTheSpaceGlyph) {
  Load("SPCFONT", PenFont(true));
  const PenCase cases[] = {
      {"A  B", {{'A', X}, {'B', X + 5 + 4 + 1 + 5 + 1}}},
      {"A B", {{'A', X}, {'B', X + 5 + 5 + 1}}},
  };
  for (const PenCase& c : cases) {
    ExpectPen(c);
  }
}

TEST_F(FontTest, TransparentBytesKeepThePageAndRowsGoTopToBottom) {
  Load("TRFONT", {{'Q', 3, 2, {1, 0, 2, 0, 3, 4}}});
  ClearPage(WorkPage(), 9);
  DrawText(X, Y, "Q");
  Bytes expected(PageSize, 9);
  expected[Y * PageWidth + X] = 1;
  expected[Y * PageWidth + X + 2] = 2;
  expected[(Y + 1) * PageWidth + X + 1] = 3;
  expected[(Y + 1) * PageWidth + X + 2] = 4;
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), expected);
}

TEST_F(FontTest, DrawTextOnScreenDrawsOnScreenOnly) {
  Load("SCRFONT", {SolidGlyph('A', 3, 2, 11)});
  DrawTextOnScreen(X, Y, "A");
  EXPECT_EQ(GetPixel(X, Y, Screen()), 11);
  EXPECT_EQ(GetPixel(X + 2, Y + 1, Screen()), 11);
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), Bytes(PageSize, 0));
}

// Past x = 319 a glyph goes on at the left of the next row; past the last
// byte of the page it is dropped.
TEST_F(FontTest, GlyphsPastTheRightEdgeWrapAndPastThePageAreDropped) {
  Load("EDGEFONT", {SolidGlyph('A', 4, 3, 11)});
  DrawText(318, 10, "A");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(GetPixel(318, static_cast<int16_t>(10 + r), WorkPage()), 11);
    EXPECT_EQ(GetPixel(319, static_cast<int16_t>(10 + r), WorkPage()), 11);
    EXPECT_EQ(GetPixel(0, static_cast<int16_t>(11 + r), WorkPage()), 11);
    EXPECT_EQ(GetPixel(1, static_cast<int16_t>(11 + r), WorkPage()), 11);
    EXPECT_EQ(GetPixel(2, static_cast<int16_t>(11 + r), WorkPage()), 0);
  }
  ClearPage(WorkPage(), 0);
  DrawText(318, 198, "AAAA");
  DrawText(-5, -2, "A");
  int drawn = 0;
  for (int i = 0; i < PageSize; ++i) {
    drawn += WorkPage()[i] != 0;
  }
  // At (318, 198) the first glyph keeps rows 198 and 199 and the part of
  // row 198 that wraps onto row 199 (6 pixels); the next three start at
  // x 324, 330 and 336 of row 198, which is x 4, 10 and 16 of row 199, and
  // keep one row of 4 pixels each. Every pixel of the glyph at (-5, -2)
  // has a negative offset.
  EXPECT_EQ(GetPixel(318, 198, WorkPage()), 11);
  EXPECT_EQ(GetPixel(0, 199, WorkPage()), 11);
  EXPECT_EQ(GetPixel(4, 199, WorkPage()), 11);
  EXPECT_EQ(GetPixel(19, 199, WorkPage()), 11);
  EXPECT_EQ(drawn, 6 + 3 * 4);
}

TEST_F(FontTest, RecordsOutsideTheTableAreReadPastAndLaterRecordsReplace) {
  Load("ODDFONT", {SolidGlyph('\x0A', 2, 2, 1), SolidGlyph('A', 3, 2, 11),
                   SolidGlyph('\xC8', 7, 3, 2), SolidGlyph('{', 1, 1, 3), SolidGlyph('B', 9, 9, 4),
                   SolidGlyph('B', 5, 2, 12), SolidGlyph('z', 2, 2, 14)});
  EXPECT_TRUE(FontLoaded());
  for (const uint8_t code : {uint8_t{10}, uint8_t{123}, uint8_t{200}, uint8_t{31}}) {
    const Glyph glyph = GlyphOf(code);
    EXPECT_FALSE(glyph.loaded) << int{code};
    EXPECT_EQ(glyph.width, 0) << int{code};
  }
  const Glyph a = GlyphOf('A');
  const Glyph b = GlyphOf('B');
  const Glyph z = GlyphOf('z');
  ASSERT_TRUE(a.loaded && b.loaded && z.loaded);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.bitmap[0], 12);
  EXPECT_EQ(z.bitmap[3], 14);
  EXPECT_FALSE(GlyphOf('C').loaded);
}

TEST_F(FontTest, FreeFontUnloadsEveryGlyph) {
  Load("FREEFONT", PenFont(true));
  FreeFont();
  EXPECT_FALSE(FontLoaded());
  for (int code = 32; code <= 122; ++code) {
    EXPECT_FALSE(GlyphOf(static_cast<uint8_t>(code)).loaded) << code;
  }
  DrawText(X, Y, "AB _z");
  DrawTextOnScreen(X, Y, "AB _z");
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), Bytes(PageSize, 0));
  EXPECT_EQ(Bytes(Screen(), Screen() + PageSize), Bytes(PageSize, 0));
  // Reloading after the free works as the first load did.
  Load("FREEFONT", PenFont(false));
  ExpectPen({"AB", {{'A', X}, {'B', X + 5}}});
}

TEST_F(FontTest, FileNoLongerThanItsHeaderHoldsNoGlyphs) {
  for (const size_t size : {size_t{0}, size_t{7}, size_t{20}}) {
    GraphicsTest::WriteFile("HDRFONT.DAT", Bytes(size, 65));
    LoadFont("hdrfont");
    EXPECT_TRUE(FontLoaded());
    EXPECT_FALSE(GlyphOf('A').loaded) << size;
    FreeFont();
  }
}

// A file that ends inside a record's header or bitmap (also one that is
// skipped) is run-time error 100; a missing one is error 2.
TEST_F(FontTest, TruncatedOrMissingFontIsARuntimeError) {
  const Bytes whole =
      GraphicsTest::FontFile({SolidGlyph('A', 3, 2, 11), SolidGlyph('B', 5, 2, 12)});
  const Bytes skipped =
      GraphicsTest::FontFile({SolidGlyph('A', 3, 2, 11), SolidGlyph('~', 5, 2, 12)});
  const std::pair<Bytes, size_t> cases[] = {
      {whole, 20 + 9 + 1},  // code only
      {whole, 20 + 9 + 2},  // code and width
      {whole, 20 + 9 + 3},  // no bitmap
      {whole, whole.size() - 1}, {skipped, skipped.size() - 1},
  };
  for (const auto& [file, size] : cases) {
    GraphicsTest::WriteFile("CUTFONT.DAT",
                            Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)));
    EXPECT_EXIT(
        {
          dup2(2, 1);
          LoadFont("cutfont");
        },
        ::testing::ExitedWithCode(100), "Runtime error 100 at LoadFont\\(cutfont.DAT\\)")
        << size;
  }
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LoadFont("nofont");
      },
      ::testing::ExitedWithCode(2), "Runtime error 2 at LoadFont\\(nofont.DAT\\)");
}

}  // namespace
