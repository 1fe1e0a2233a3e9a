// The text screen as the window draws it: glyph dots in the cell's
// colours read through the DAC (so a fade shows), the background of the
// attribute, the blinking underline cursor, and the shades and blocks
// drawn by code to the cell's edges.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/console.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace {

using Console::Cell;

constexpr int CellCount = Console::Columns * Console::Rows;

struct Drawn {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(TextScreen::Pixels);
  uint32_t At(int x, int y) const { return pixels[y * TextScreen::Width + x]; }
};

std::array<uint8_t, Vga::DacBytes> StandardDac() {
  std::array<uint8_t, Vga::DacBytes> dac{};
  for (int i = 0; i < 64; ++i) {
    dac[i * 3 + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    dac[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    dac[i * 3 + 2] = static_cast<uint8_t>(((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21);
  }
  return dac;
}

uint32_t Colour(const std::array<uint8_t, Vga::DacBytes>& dac, int textColour) {
  const uint8_t* entry = &dac[Vga::TextColourEntry[textColour] * 3];
  return 0xFF000000u | (uint32_t{Vga::DacLevelTo8Bit(entry[0])} << 16) |
         (uint32_t{Vga::DacLevelTo8Bit(entry[1])} << 8) | Vga::DacLevelTo8Bit(entry[2]);
}

Drawn Render(const std::array<Cell, CellCount>& cells,
             const std::array<uint8_t, Vga::DacBytes>& dac, int cursorColumn = 0,
             int cursorRow = Console::Rows, bool cursorOn = false) {
  Drawn drawn;
  TextScreen::Render(cells.data(), dac.data(), cursorColumn, cursorRow, cursorOn,
                     drawn.pixels.data());
  return drawn;
}

std::array<Cell, CellCount> Blank() {
  std::array<Cell, CellCount> cells{};
  cells.fill({' ', 0x07});
  return cells;
}

// Every dot of the glyph in the cell at (column, row) shows fg, every other bg.
void ExpectCell(const Drawn& drawn, int column, int row, uint8_t character, uint32_t fg,
                uint32_t bg) {
  const uint8_t* glyph = TextScreen::Glyph(character);
  int mismatches = 0;
  for (int y = 0; y < TextScreen::GlyphHeight; ++y) {
    for (int x = 0; x < TextScreen::GlyphWidth; ++x) {
      const bool lit = (glyph[y] & (0x80 >> x)) != 0;
      const uint32_t want = lit ? fg : bg;
      if (drawn.At(column * 8 + x, row * 16 + y) != want) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "cell " << column << "," << row;
}

TEST(TextScreen, GlyphsInTheAttributesColoursThroughTheDac) {
  std::array<Cell, CellCount> cells = Blank();
  cells[0] = {'A', 0x1F};                                            // white on blue, top left
  cells[(Console::Rows - 1) * Console::Columns + 79] = {'z', 0x46};  // brown on red, bottom right
  auto dac = StandardDac();
  Drawn drawn = Render(cells, dac);
  ExpectCell(drawn, 0, 0, 'A', Colour(dac, 15), Colour(dac, 1));
  ExpectCell(drawn, 79, 24, 'z', Colour(dac, 6), Colour(dac, 4));
  ExpectCell(drawn, 40, 12, ' ', Colour(dac, 7), Colour(dac, 0));
  // Colour 6 is DAC entry 20, the bright colours entries 56-63: a fade of
  // those entries shows, entry 6 does not matter.
  dac[20 * 3] = 0;
  dac[63 * 3 + 1] = 10;
  dac[6 * 3 + 2] = 63;
  drawn = Render(cells, dac);
  ExpectCell(drawn, 0, 0, 'A', Colour(dac, 15), Colour(dac, 1));
  ExpectCell(drawn, 79, 24, 'z', Colour(dac, 6), Colour(dac, 4));
  EXPECT_NE(Colour(dac, 15), Colour(StandardDac(), 15));
}

TEST(TextScreen, ReadableGlyphsForTheShowsText) {
  // Every printable ASCII glyph but the blank has dots, and no two of the
  // letters and digits look alike.
  for (int c = 33; c < 127; ++c) {
    const uint8_t* glyph = TextScreen::Glyph(static_cast<uint8_t>(c));
    int dots = 0;
    for (int y = 0; y < 16; ++y) dots += __builtin_popcount(glyph[y]);
    EXPECT_GT(dots, 0) << static_cast<char>(c);
  }
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i < letters.size(); ++i) {
    for (size_t j = i + 1; j < letters.size(); ++j) {
      const uint8_t* a = TextScreen::Glyph(static_cast<uint8_t>(letters[i]));
      const uint8_t* b = TextScreen::Glyph(static_cast<uint8_t>(letters[j]));
      EXPECT_FALSE(std::equal(a, a + 16, b)) << letters[i] << " and " << letters[j];
    }
  }
  for (int y = 0; y < 16; ++y) EXPECT_EQ(TextScreen::Glyph(' ')[y], 0);
}

TEST(TextScreen, ShadesAndBlocksReachTheCellsEdges) {
  struct Case {
    uint8_t byte;
    int litTop;     // dots lit in the upper half (of 64)
    int litBottom;  // and the lower half
  };
  const Case cases[] = {{0xDB, 64, 64}, {0xDC, 0, 64},  {0xDF, 64, 0},  {0xDD, 32, 32},
                        {0xDE, 32, 32}, {0xB0, 16, 16}, {0xB1, 32, 32}, {0xB2, 48, 48}};
  for (const Case& c : cases) {
    const uint8_t* glyph = TextScreen::Glyph(c.byte);
    int top = 0;
    int bottom = 0;
    for (int y = 0; y < 8; ++y) top += __builtin_popcount(glyph[y]);
    for (int y = 8; y < 16; ++y) bottom += __builtin_popcount(glyph[y]);
    EXPECT_EQ(top, c.litTop) << std::hex << int(c.byte);
    EXPECT_EQ(bottom, c.litBottom) << std::hex << int(c.byte);
  }
  // The left half block is the left four columns on every row.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(TextScreen::Glyph(0xDD)[y], 0xF0) << y;
}

TEST(TextScreen, CursorIsScanLines13And14OfItsCellWhenOn) {
  std::array<Cell, CellCount> cells = Blank();
  cells[3 * Console::Columns + 5] = {' ', 0x0E};
  const auto dac = StandardDac();
  const Drawn on = Render(cells, dac, 5, 3, true);
  const Drawn off = Render(cells, dac, 5, 3, false);
  const Drawn hidden = Render(cells, dac, 5, Console::Rows, true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t want = (y == 13 || y == 14) ? Colour(dac, 14) : Colour(dac, 0);
      EXPECT_EQ(on.At(5 * 8 + x, 3 * 16 + y), want) << x << "," << y;
      EXPECT_EQ(off.At(5 * 8 + x, 3 * 16 + y), Colour(dac, 0));
    }
  }
  EXPECT_EQ(hidden.pixels, off.pixels);
}

}  // namespace
