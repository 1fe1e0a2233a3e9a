// Glyph font files of the stand-in data set: a 20-byte header, then one
// record (code, width, height, bitmap) per glyph, ending exactly after the
// last record at the size the checker expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/makedata/art.h"

namespace StandIn {

inline constexpr size_t FontHeaderSize = 20;
inline constexpr size_t GlyphRecordHeader = 3;

struct GlyphArt {
  char code;
  Art::Canvas bitmap;  // colour 0 transparent; at most 255 x 255
};

// The bytes a set of glyphs takes in a font file, header included.
size_t FontBytes(const std::vector<GlyphArt>& glyphs);

// The font file of exactly fileSize bytes: the header (the font's name,
// then zeros), the glyphs, then as many spare glyphs as fit (codes that no
// scene draws), and finally one or two ornament glyphs in colours
// first..first+levels-1, shaped so that the file ends exactly at fileSize.
// Nothing when the glyphs do not fit or a code repeats.
std::optional<std::vector<uint8_t>> BuildFont(std::string_view title,
                                              const std::vector<GlyphArt>& glyphs,
                                              const std::vector<GlyphArt>& spares, uint8_t first,
                                              int levels, size_t fileSize);

}  // namespace StandIn
