// The picture loader on any file: LoadPicture reads it whole (too short
// for a header and a palette: run-time error 100; larger than a page's
// picture can be: 203), sets the DAC from its last 768 bytes, decodes the
// image into PicturePage and copies that to WorkPage. It must never read
// outside the data nor write outside PicturePage and WorkPage, and a file
// that stops leaves both pages as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/in_process.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "pc/display.h"
#include "pc/vga.h"

namespace {

constexpr uint8_t Untouched = 0x5A;

uint8_t untouchedPage[Graphics::PageSize];

bool PageUntouched(const uint8_t* page) {
  return std::memcmp(page, untouchedPage, sizeof untouchedPage) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Display::Use(Display::Backend::Headless);
  FuzzRun::Prepare(argc, argv);
  std::memset(untouchedPage, Untouched, sizeof untouchedPage);
  Graphics::AllocatePages();
  Graphics::ClearPage(Graphics::Screen(), Untouched);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Graphics::ClearPage(Graphics::PicturePage(), Untouched);
  Graphics::ClearPage(Graphics::WorkPage(), Untouched);
  FuzzRun::WriteInput("FUZZ.PCX", data, size);
  const bool loaded = FuzzRun::Run([] { Graphics::LoadPicture("FUZZ.PCX"); });
  if (loaded) {
    for (int i = 0; i < Vga::DacEntries; ++i) {
      uint8_t red, green, blue;
      Vga::ReadDac(static_cast<uint8_t>(i), red, green, blue);
      const uint8_t* stored = data + size - 768 + 3 * i;
      if (red != stored[0] >> 2 || green != stored[1] >> 2 || blue != stored[2] >> 2) {
        std::abort();
      }
    }
    if (std::memcmp(Graphics::WorkPage(), Graphics::PicturePage(), Graphics::PageSize) != 0) {
      std::abort();
    }
  } else if (!PageUntouched(Graphics::PicturePage()) || !PageUntouched(Graphics::WorkPage())) {
    std::abort();
  }
  if (!PageUntouched(Graphics::Screen())) std::abort();
  return 0;
}
