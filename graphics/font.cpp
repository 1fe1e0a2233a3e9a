// Glyph fonts: GlyphTable (one entry per code 32..122, each bitmap a heap
// block of its own), FontLoaded, the font-file loader, and text drawing
// pixel by pixel through PutPixel on WorkPage or Screen.
#include "graphics/font.h"

#include <memory>
#include <new>
#include <string>

#include "graphics/pages.h"
#include "pc/files.h"
#include "pc/runtime.h"

namespace Graphics {

namespace {

constexpr uint8_t FirstCode = 32;
constexpr uint8_t LastCode = 122;
constexpr int TableSize = LastCode - FirstCode + 1;  // 91
constexpr uint64_t FontHeaderSize = 20;
constexpr uint64_t RecordHeaderSize = 3;  // code, width, height
// The largest font file: every byte value once as a code, each glyph of
// the largest size (255 x 255). Later records only replace earlier ones,
// so a longer file adds nothing a font needs; it is refused before a
// record is read, as the original's heap would run out on it.
constexpr uint64_t LargestFontFile = FontHeaderSize + 256 * (RecordHeaderSize + 255 * 255);
constexpr uint8_t Space = 32;

struct GlyphEntry {
  uint8_t width;
  uint8_t height;
  bool loaded;
  uint8_t* bitmap;
};

GlyphEntry glyphTable[TableSize];
bool fontLoaded = false;

bool InTable(uint8_t code) { return code >= FirstCode && code <= LastCode; }

GlyphEntry& EntryOf(uint8_t code) { return glyphTable[code - FirstCode]; }

void ReleaseEntry(GlyphEntry& entry) {
  delete[] entry.bitmap;
  entry = GlyphEntry{};
}

// Width of a code for the pen: 0 for a code without a loaded glyph.
int PenWidth(uint8_t code) {
  if (!InTable(code)) {
    return 0;
  }
  const GlyphEntry& entry = EntryOf(code);
  return entry.loaded ? entry.width : 0;
}

// Reads past count bytes of the file (the bitmap of a record that is not
// kept), with run-time error 100 when the file ends first.
void SkipBytes(Files::Reader& file, size_t count) {
  uint8_t scratch[256];
  while (count > 0) {
    const size_t chunk = count < sizeof scratch ? count : sizeof scratch;
    file.Read(scratch, chunk);
    count -= chunk;
  }
}

// The glyph of the code with its top-left corner at (x, y); transparent
// bytes (0) leave the page as it is.
void DrawGlyph(int16_t x, int16_t y, const GlyphEntry& glyph, Page page) {
  const uint8_t* pixel = glyph.bitmap;
  for (int row = 0; row < glyph.height; ++row) {
    for (int column = 0; column < glyph.width; ++column, ++pixel) {
      if (*pixel != 0) {
        PutPixel(static_cast<int16_t>(x + column), static_cast<int16_t>(y + row), *pixel, page);
      }
    }
  }
}

// The pen rules: codes outside 32..122 draw nothing and do not move the
// pen; a space moves it by the width of the character after it plus 1; a
// glyph is drawn at the pen, which then moves by its width plus 2. Kept
// from the original on purpose, since the scenes place their texts by it:
// the width of a space comes from the character after it, and the pen is
// a 16-bit integer.
void DrawTextOn(int16_t x, int16_t y, std::string_view text, Page page) {
  int16_t pen = x;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<uint8_t>(text[i]);
    if (!InTable(code)) {
      continue;
    }
    if (code == Space) {
      const int next = i + 1 < text.size() ? PenWidth(static_cast<uint8_t>(text[i + 1])) : 0;
      pen = static_cast<int16_t>(pen + next + 1);
      continue;
    }
    const GlyphEntry& glyph = EntryOf(code);
    if (glyph.loaded) {
      DrawGlyph(pen, y, glyph, page);
    }
    pen = static_cast<int16_t>(pen + PenWidth(code) + 2);
  }
}

}  // namespace

// Reads name + ".DAT": the 20-byte header is skipped, then records (code,
// width, height, bitmap) follow to the end of the file. A later record for
// a code replaces the earlier one. A record whose code has no place in the
// table (outside 32..122) is read past without being kept, so the records
// after it still load. A file that ends inside a record is run-time error
// 100, found before the bitmap's block is taken; a file no longer than
// its header holds no glyphs; a file longer than LargestFontFile is
// run-time error 203.
void LoadFont(std::string_view name) {
  const std::string fileName = std::string(name) + ".DAT";
  const std::string location = "LoadFont(" + fileName + ")";
  Files::Reader file(fileName, "LoadFont");
  if (file.Size() > LargestFontFile) {
    Runtime::RuntimeError(Runtime::HeapOverflow, location);
  }
  if (file.Size() > FontHeaderSize) {
    file.Seek(FontHeaderSize);
    while (!file.AtEnd()) {
      uint8_t record[RecordHeaderSize];
      file.Read(record, sizeof record);
      const uint8_t code = record[0];
      const uint8_t width = record[1];
      const uint8_t height = record[2];
      const size_t size = static_cast<size_t>(width) * height;
      if (size > file.Size() - file.Position()) {
        Runtime::RuntimeError(Runtime::ReadPastEnd, location);
      }
      if (!InTable(code)) {
        SkipBytes(file, size);
        continue;
      }
      std::unique_ptr<uint8_t[]> bitmap(new (std::nothrow) uint8_t[size]);
      if (bitmap == nullptr) {
        Runtime::RuntimeError(Runtime::HeapOverflow, location);
      }
      file.Read(bitmap.get(), size);
      GlyphEntry& entry = EntryOf(code);
      ReleaseEntry(entry);
      entry = GlyphEntry{width, height, true, bitmap.release()};
    }
  }
  fontLoaded = true;
}

// Returns every glyph bitmap to the heap; no glyph is loaded afterwards.
void FreeFont() {
  for (GlyphEntry& entry : glyphTable) {
    ReleaseEntry(entry);
  }
  fontLoaded = false;
}

// Whether a font is loaded (between LoadFont and FreeFont).
bool FontLoaded() { return fontLoaded; }

// The entry of a code (an empty one outside 32..122).
Glyph GlyphOf(uint8_t code) {
  if (!InTable(code)) {
    return Glyph{0, 0, false, nullptr};
  }
  const GlyphEntry& entry = EntryOf(code);
  return Glyph{entry.width, entry.height, entry.loaded, entry.bitmap};
}

// The text on WorkPage, its first glyph's top-left corner at (x, y).
void DrawText(int16_t x, int16_t y, std::string_view text) { DrawTextOn(x, y, text, WorkPage()); }

// The same, straight on Screen.
void DrawTextOnScreen(int16_t x, int16_t y, std::string_view text) {
  DrawTextOn(x, y, text, Screen());
}

}  // namespace Graphics
