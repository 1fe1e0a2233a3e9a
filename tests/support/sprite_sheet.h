// Sprite fonts of solid blocks for the scene tests: each glyph a block of
// its own size and colour, so a frame tells exactly which sprite is where
// and in which order it was drawn; and expected frames painted from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/pages.h"
#include "tests/support/datafiles.h"

namespace TestData {

struct Block {
  uint8_t width;
  uint8_t height;
  uint8_t colour;
};

// Glyph code to the solid block that stands for it.
using SpriteSheet = std::map<char, Block>;

inline void WriteSheet(const std::string& name, const SpriteSheet& sheet) {
  std::vector<GlyphRecord> glyphs;
  for (const auto& [code, block] : sheet) {
    glyphs.push_back(SolidGlyph(code, block.width, block.height, block.colour));
  }
  WriteFont(name, glyphs);
}

// An expected frame, painted as the scene should have drawn it.
class Frame {
 public:
  Frame(uint8_t background, const SpriteSheet& sheet)
      : pixels_(Graphics::PageSize, background), sheet_(&sheet) {}
  Frame& Put(char code, int x, int y) {
    const Block& b = sheet_->at(code);
    for (int row = 0; row < b.height; ++row) {
      for (int column = 0; column < b.width; ++column) {
        pixels_[static_cast<size_t>(320 * (y + row) + x + column)] = b.colour;
      }
    }
    return *this;
  }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  std::vector<uint8_t> pixels_;
  const SpriteSheet* sheet_;
};

}  // namespace TestData
