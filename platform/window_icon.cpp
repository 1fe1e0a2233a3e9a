// The window icon: a fire gradient with the doubled glyph M on it.
#include "platform/window_icon.h"

#include "platform/text_screen.h"

namespace WindowIcon {
namespace {

constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Outline = 0xFF000000u;

// Black at the top, red at the middle, yellow at the bottom.
uint32_t Fire(int y) {
  const int level = y * 510 / (Size - 1);  // 0..510
  const uint32_t red = level < 255 ? static_cast<uint32_t>(level) : 255u;
  const uint32_t green = level > 255 ? static_cast<uint32_t>(level - 255) : 0u;
  return 0xFF000000u | (red << 16) | (green << 8);
}

}  // namespace

void Draw(uint32_t* pixels) {
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) pixels[y * Size + x] = Fire(y);
  }
  // The glyph's 8 x 16 dots at twice their size fill the middle 16 x 32.
  const uint8_t* glyph = TextScreen::Glyph('M');
  auto lit = [&](int x, int y) {
    if (x < 0 || x >= Size || y < 0 || y >= Size) return false;
    const int column = (x - (Size - 2 * TextScreen::GlyphWidth) / 2) / 2;
    if (x < (Size - 2 * TextScreen::GlyphWidth) / 2 || column >= TextScreen::GlyphWidth) return false;
    return (glyph[y / 2] & (0x80 >> column)) != 0;
  };
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      if (lit(x, y)) {
        pixels[y * Size + x] = White;
      } else if (lit(x - 1, y) || lit(x + 1, y) || lit(x, y - 1) || lit(x, y + 1)) {
        pixels[y * Size + x] = Outline;
      }
    }
  }
}

}  // namespace WindowIcon
