// The picture decoder on any bytes: the palette part to the DAC, the image
// into PicturePage. It must never read outside the data nor write outside
// PicturePage, and it leaves WorkPage and Screen as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "graphics/pages.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/vga.h"

namespace {

constexpr uint8_t Untouched = 0x5A;

uint8_t untouchedPage[Graphics::PageSize];

bool PageUntouched(const uint8_t* page) {
  return std::memcmp(page, untouchedPage, sizeof untouchedPage) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Display::Use(Display::Backend::Headless);
  std::memset(untouchedPage, Untouched, sizeof untouchedPage);
  Graphics::AllocatePages();
  Graphics::ClearPage(Graphics::WorkPage(), Untouched);
  Graphics::ClearPage(Graphics::Screen(), Untouched);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Graphics::DecodePicture(std::span<const uint8_t>(data, size));
  for (int i = 0; i < Vga::DacEntries; ++i) {
    uint8_t red, green, blue;
    Vga::ReadDac(static_cast<uint8_t>(i), red, green, blue);
    if (red > 63 || green > 63 || blue > 63) std::abort();
  }
  if (!PageUntouched(Graphics::WorkPage()) || !PageUntouched(Graphics::Screen())) {
    std::abort();
  }
  return 0;
}
