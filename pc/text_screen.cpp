// The text screen as pixels: the glyph table (a public-domain console
// font, with the shades and blocks drawn here) and the cell renderer.
#include "pc/text_screen.h"

#include <array>

#include "pc/vga.h"

namespace TextScreen {
namespace {

using GlyphRows = std::array<uint8_t, GlyphHeight>;

// The underline cursor of the colour text mode: scan lines 13 and 14.
constexpr int CursorTop = 13;

constexpr std::array<GlyphRows, 256> FontGlyphs = {{
#include "pc/text_font_data.inc"
}};

// The shades B0-B2 (a quarter, a half, three quarters of the dots lit)
// and the blocks DB-DF (full, lower half, left half, right half, upper
// half), drawn to the cell's edges so that they join.
constexpr GlyphRows DrawnGlyph(uint8_t byte, const GlyphRows& font) {
  GlyphRows rows{};
  for (int y = 0; y < GlyphHeight; ++y) {
    uint8_t bits = font[y];
    switch (byte) {
      case 0xB0:
        bits = (y % 2 == 0) ? 0x88 : 0x22;
        break;
      case 0xB1:
        bits = (y % 2 == 0) ? 0xAA : 0x55;
        break;
      case 0xB2:
        bits = (y % 2 == 0) ? 0x77 : 0xDD;
        break;
      case 0xDB:
        bits = 0xFF;
        break;
      case 0xDC:
        bits = y >= GlyphHeight / 2 ? 0xFF : 0x00;
        break;
      case 0xDD:
        bits = 0xF0;
        break;
      case 0xDE:
        bits = 0x0F;
        break;
      case 0xDF:
        bits = y < GlyphHeight / 2 ? 0xFF : 0x00;
        break;
      default:
        break;
    }
    rows[y] = bits;
  }
  return rows;
}

constexpr std::array<GlyphRows, 256> MakeGlyphs() {
  std::array<GlyphRows, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    glyphs[byte] = DrawnGlyph(static_cast<uint8_t>(byte), FontGlyphs[byte]);
  }
  return glyphs;
}

constexpr std::array<GlyphRows, 256> Glyphs = MakeGlyphs();

uint32_t TextColour(const uint8_t* dac, int colour) {
  const uint8_t* entry = dac + Vga::TextColourEntry[colour & 15] * 3;
  return 0xFF000000u | (uint32_t{Vga::DacLevelTo8Bit(entry[0] & 63)} << 16) |
         (uint32_t{Vga::DacLevelTo8Bit(entry[1] & 63)} << 8) |
         uint32_t{Vga::DacLevelTo8Bit(entry[2] & 63)};
}

}  // namespace

const uint8_t* Glyph(uint8_t byte) { return Glyphs[byte].data(); }

void Render(const Console::Cell* cells, const uint8_t* dac, int cursorColumn, int cursorRow,
            bool cursorOn, uint32_t* pixels) {
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = TextColour(dac, i);
  const bool cursorShown = cursorOn && cursorColumn >= 0 && cursorColumn < Console::Columns &&
                           cursorRow >= 0 && cursorRow < Console::Rows;
  for (int row = 0; row < Console::Rows; ++row) {
    for (int column = 0; column < Console::Columns; ++column) {
      const Console::Cell& cell = cells[row * Console::Columns + column];
      const uint32_t fg = colours[cell.attribute & 15];
      const uint32_t bg = colours[(cell.attribute >> 4) & 7];
      const GlyphRows& glyph = Glyphs[cell.character];
      const bool cursorHere = cursorShown && column == cursorColumn && row == cursorRow;
      uint32_t* out = pixels + row * GlyphHeight * Width + column * GlyphWidth;
      for (int y = 0; y < GlyphHeight; ++y) {
        uint8_t bits = glyph[y];
        if (cursorHere && (y == CursorTop || y == CursorTop + 1)) bits = 0xFF;
        for (int x = 0; x < GlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? fg : bg;
        out += Width;
      }
    }
  }
}

}  // namespace TextScreen
