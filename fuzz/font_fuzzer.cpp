// The font loader on any file: LoadFont (a file that ends inside a record
// stops with run-time error 100, one longer than any font can be with
// 203), then every code is drawn at the page's corners and edges on
// WorkPage and Screen, and the font is freed, also after a stop. Glyphs
// must stay inside the table and the pages, and no bitmap may leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/in_process.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/display.h"

namespace {

// Every byte value, so that codes outside 32..122 and spaces are drawn too.
std::string EveryCode() {
  std::string text;
  for (int code = 0; code < 256; ++code) text += static_cast<char>(code);
  return text;
}

void LoadAndDraw() {
  Graphics::LoadFont("FUZZ");
  if (!Graphics::FontLoaded()) std::abort();
  for (int code = 32; code <= 122; ++code) {
    const Graphics::Glyph glyph = Graphics::GlyphOf(static_cast<uint8_t>(code));
    if (glyph.loaded && glyph.width * glyph.height > 0 && glyph.bitmap == nullptr) std::abort();
  }
  static const std::string text = EveryCode();
  const int16_t places[][2] = {{0, 0}, {310, 195}, {-60, -20}, {319, 199}, {-32768, 32767}};
  for (const auto& place : places) {
    Graphics::DrawText(place[0], place[1], text);
    Graphics::DrawTextOnScreen(place[0], place[1], text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Display::Use(Display::Backend::Headless);
  FuzzRun::Prepare(argc, argv);
  Graphics::AllocatePages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun::WriteInput("FUZZ.DAT", data, size);
  const bool loaded = FuzzRun::Run(LoadAndDraw);
  // A stop leaves the glyphs read so far; FreeFont returns them all.
  if (!loaded && Graphics::FontLoaded()) std::abort();
  Graphics::FreeFont();
  if (Graphics::FontLoaded() || Graphics::GlyphOf('A').loaded) std::abort();
  return 0;
}
