// Glyph fonts: the one loaded font (codes 32..122, colour 0 transparent),
// and text drawing on WorkPage or Screen. Font files double as sprite
// sheets whose letters name the frames.
#pragma once

#include <cstdint>
#include <string_view>

namespace Graphics {

struct Glyph {
  uint8_t width;
  uint8_t height;
  bool loaded;
  const uint8_t* bitmap;  // width * height bytes, rows from the top
};

// name + ".DAT": a 20-byte header, then records (code, width, height,
// bitmap) to the end of the file.
void LoadFont(std::string_view name);
void FreeFont();
bool FontLoaded();
// The entry of a code (an empty one outside 32..122).
Glyph GlyphOf(uint8_t code);

void DrawText(int16_t x, int16_t y, std::string_view text);
void DrawTextOnScreen(int16_t x, int16_t y, std::string_view text);

}  // namespace Graphics
