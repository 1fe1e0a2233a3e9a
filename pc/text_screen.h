// The 80 x 25 text screen drawn as pixels, for the window that shows text
// mode where there is no terminal: 8 x 16 glyphs of code page 437, the 16
// text colours read through the DAC (so palette fades show), and the
// blinking underline cursor of the colour text mode.
#pragma once

#include <cstdint>

#include "pc/console.h"

namespace TextScreen {

inline constexpr int GlyphWidth = 8;
inline constexpr int GlyphHeight = 16;
inline constexpr int Width = Console::Columns * GlyphWidth;  // 640
inline constexpr int Height = Console::Rows * GlyphHeight;   // 400
inline constexpr int Pixels = Width * Height;

// The 16 rows of a byte's glyph, bit 7 the leftmost pixel.
const uint8_t* Glyph(uint8_t byte);

// Draws the cells (80 x 25, row after row) into pixels (Width x Height,
// 0xAARRGGBB) with the text colours of the DAC; the cursor is drawn as
// scan lines 13 and 14 of its cell in the cell's colour when cursorOn and
// the position is on the screen.
void Render(const Console::Cell* cells, const uint8_t* dac, int cursorColumn, int cursorRow,
            bool cursorOn, uint32_t* pixels);

}  // namespace TextScreen
