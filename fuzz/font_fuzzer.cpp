// The font loader on any file: LoadFont reads it in a child (a file that
// ends inside a record stops with run-time error 100), then every code is
// drawn at the page's corners and edges on WorkPage and Screen, and the
// font is freed. Glyphs must stay inside the table and the pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/child_run.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "platform/display.h"

namespace {

// Every byte value, so that codes outside 32..122 and spaces are drawn too.
std::string EveryCode() {
  std::string text;
  for (int code = 0; code < 256; ++code) text += static_cast<char>(code);
  return text;
}

void LoadAndDraw() {
  Graphics::AllocatePages();
  Graphics::LoadFont("FUZZ");
  if (!Graphics::FontLoaded()) std::abort();
  for (int code = 32; code <= 122; ++code) {
    const Graphics::Glyph glyph = Graphics::GlyphOf(static_cast<uint8_t>(code));
    if (glyph.loaded && glyph.width * glyph.height > 0 && glyph.bitmap == nullptr) std::abort();
  }
  const std::string text = EveryCode();
  const int16_t places[][2] = {{0, 0}, {310, 195}, {-60, -20}, {319, 199}, {-32768, 32767}};
  for (const auto& place : places) {
    Graphics::DrawText(place[0], place[1], text);
    Graphics::DrawTextOnScreen(place[0], place[1], text);
  }
  Graphics::FreeFont();
  if (Graphics::FontLoaded() || Graphics::GlyphOf('A').loaded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Display::Use(Display::Backend::Headless);
  FuzzChild::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzChild::WriteInput("FUZZ.DAT", data, size);
  FuzzChild::Run(LoadAndDraw);
  return 0;
}
