// The designs behind the stand-in files: one painting operation per
// picture and one drawing operation per font, looked up by file name.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tools/makedata/art.h"
#include "tools/makedata/fontfile.h"
#include "tools/makedata/pcx.h"

namespace StandIn {

// The picture of a file name, or nothing for a name that has none.
std::optional<Picture> PaintPicture(std::string_view name);

struct FontArt {
  std::vector<GlyphArt> glyphs;  // what the scenes draw
  std::vector<GlyphArt> spares;  // more frames for codes no scene draws
  uint8_t ornament = 1;          // the ornament colours that fill the rest
  int ornamentLevels = 1;
};

// The glyphs of a font file name, or nothing for a name that has none.
std::optional<FontArt> DrawFont(std::string_view name);

// DATA42.DAT: the palette of the title cards.
Art::Palette TitlePalette();

}  // namespace StandIn
