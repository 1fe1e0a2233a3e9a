// The raw palette file on any bytes: LoadPalette (fewer than 768 bytes
// stop with run-time error 100, bytes after them are ignored); the DAC
// holds 6-bit levels afterwards whatever the file held, and a file that
// loads sets every entry from its first 768 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/in_process.h"
#include "graphics/palette.h"
#include "pc/display.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Display::Use(Display::Backend::Headless);
  FuzzRun::Prepare(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun::WriteInput("FUZZ.DAT", data, size);
  const bool loaded = FuzzRun::Run([] { Graphics::LoadPalette("FUZZ"); });
  if (loaded != (size >= 768)) std::abort();
  for (int i = 0; i < 256; ++i) {
    const Graphics::Rgb colour = Graphics::GetColor(static_cast<uint8_t>(i));
    if (colour.red > 63 || colour.green > 63 || colour.blue > 63) std::abort();
    if (loaded && (colour.red != (data[3 * i] & 63) || colour.green != (data[3 * i + 1] & 63) ||
                   colour.blue != (data[3 * i + 2] & 63))) {
      std::abort();
    }
  }
  return 0;
}
