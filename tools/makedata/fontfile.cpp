// Font files of the stand-in data set (see fontfile.h).
#include "tools/makedata/fontfile.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace StandIn {

namespace {

size_t RecordBytes(const Art::Canvas& bitmap) {
  return GlyphRecordHeader + static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
}

void AppendRecord(std::vector<uint8_t>& file, char code, const Art::Canvas& bitmap) {
  file.push_back(static_cast<uint8_t>(code));
  file.push_back(static_cast<uint8_t>(bitmap.width));
  file.push_back(static_cast<uint8_t>(bitmap.height));
  file.insert(file.end(), bitmap.pixels.begin(), bitmap.pixels.end());
}

// The most nearly square w x h = area with both sides 1..255 and the long
// side at most four times the short one; (0, 0) when there is none.
Art::Point SquareShape(size_t area) {
  Art::Point best{0, 0};
  for (int h = 1; h <= 255; ++h) {
    if (area % static_cast<size_t>(h) != 0) continue;
    const size_t w = area / static_cast<size_t>(h);
    if (w > 255 || w < static_cast<size_t>(h)) continue;
    if (w > 4 * static_cast<size_t>(h)) continue;
    best = {static_cast<int>(w), h};  // the last one found is the squarest
  }
  return best;
}

// A lattice of diamonds, shaded across the levels.
Art::Canvas Ornament(Art::Point shape, uint8_t first, int levels) {
  Art::Canvas canvas(shape.x, shape.y);
  for (int y = 0; y < shape.y; ++y)
    for (int x = 0; x < shape.x; ++x) {
      const int d = std::abs((x % 8) - 4) + std::abs((y % 8) - 4);
      if (d > 3) continue;
      const int level = std::clamp(levels - 1 - d * levels / 4, 0, levels - 1);
      canvas.Put(x, y, static_cast<uint8_t>(first + level));
    }
  return canvas;
}

// Splits what is left into one or two ornament records of usable shapes.
std::vector<Art::Point> OrnamentShapes(size_t remaining) {
  if (remaining == 0) return {};
  if (remaining > GlyphRecordHeader) {
    const Art::Point one = SquareShape(remaining - GlyphRecordHeader);
    if (one.x != 0) return {one};
  }
  for (size_t a = remaining / 2; a > GlyphRecordHeader; --a) {
    const size_t b = remaining - a;
    if (b <= GlyphRecordHeader) continue;
    const Art::Point first = SquareShape(a - GlyphRecordHeader);
    const Art::Point second = SquareShape(b - GlyphRecordHeader);
    if (first.x != 0 && second.x != 0) return {first, second};
  }
  return {};
}

}  // namespace

size_t FontBytes(const std::vector<GlyphArt>& glyphs) {
  size_t bytes = FontHeaderSize;
  for (const GlyphArt& glyph : glyphs) bytes += RecordBytes(glyph.bitmap);
  return bytes;
}

std::optional<std::vector<uint8_t>> BuildFont(std::string_view title,
                                              const std::vector<GlyphArt>& glyphs,
                                              const std::vector<GlyphArt>& spares, uint8_t first,
                                              int levels, size_t fileSize) {
  std::array<bool, 256> used{};
  std::vector<uint8_t> file(FontHeaderSize, 0);
  std::copy_n(title.begin(), std::min(title.size(), FontHeaderSize - 1), file.begin());

  auto add = [&](char code, const Art::Canvas& bitmap) {
    const auto c = static_cast<uint8_t>(code);
    if (c < 32 || c > 122 || used[c] || bitmap.width > 255 || bitmap.height > 255) return false;
    used[c] = true;
    AppendRecord(file, code, bitmap);
    return true;
  };
  for (const GlyphArt& glyph : glyphs)
    if (!add(glyph.code, glyph.bitmap)) return std::nullopt;
  if (file.size() > fileSize) return std::nullopt;

  // Spares while they leave room for the ornaments (none, or at least the
  // bytes of a 2 x 2 record plus slack for a usable shape).
  constexpr size_t OrnamentRoom = 64;
  for (const GlyphArt& spare : spares) {
    const size_t left = fileSize - file.size();
    const size_t cost = RecordBytes(spare.bitmap);
    if (cost == left || cost + OrnamentRoom <= left) add(spare.code, spare.bitmap);
  }

  const std::vector<Art::Point> shapes = OrnamentShapes(fileSize - file.size());
  if (shapes.empty() && file.size() != fileSize) return std::nullopt;
  int code = 122;  // ornaments take the highest free codes
  for (const Art::Point& shape : shapes) {
    while (code >= 33 && used[static_cast<size_t>(code)]) --code;
    if (code < 33) return std::nullopt;
    add(static_cast<char>(code), Ornament(shape, first, levels));
  }
  if (file.size() != fileSize) return std::nullopt;
  return file;
}

}  // namespace StandIn
