// The raw palette file on any bytes: LoadPalette in a child (fewer than
// 768 bytes stop with run-time error 100, bytes after them are ignored);
// the DAC holds 6-bit levels afterwards whatever the file held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/child_run.h"
#include "graphics/palette.h"
#include "platform/display.h"

namespace {

void Load() {
  Graphics::LoadPalette("FUZZ");
  for (int i = 0; i < 256; ++i) {
    const Graphics::Rgb colour = Graphics::GetColor(static_cast<uint8_t>(i));
    if (colour.red > 63 || colour.green > 63 || colour.blue > 63) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Display::Use(Display::Backend::Headless);
  FuzzChild::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzChild::WriteInput("FUZZ.DAT", data, size);
  FuzzChild::Run(Load);
  return 0;
}
