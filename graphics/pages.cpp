// Screen pages: the display memory of mode 0x13 (Screen, owned by the VGA
// layer) and the two off-screen pages WorkPage and PicturePage, which this
// module takes from the heap and returns; fill, copy, show and single
// pixel access on any of the three.
#include "graphics/pages.h"

#include <cstring>
#include <new>

#include "pc/runtime.h"
#include "pc/vga.h"

namespace Graphics {

static_assert(PageSize == Vga::ScreenBytes, "a page is the size of the display memory");

namespace {

uint8_t* workPage = nullptr;
uint8_t* picturePage = nullptr;

uint8_t* TakePage() {
  uint8_t* block = new (std::nothrow) uint8_t[PageSize];
  if (block == nullptr) {
    Runtime::RuntimeError(Runtime::HeapOverflow, "AllocatePages");
  }
  return block;
}

// Offset of (x, y) on a page, or -1 when it falls outside the 64000 bytes.
// Kept from the original on purpose: nothing checks x, so x from 320 up
// lands on the next row, as the plain 320*y + x addressing gives.
int PixelOffset(int16_t x, int16_t y) {
  const int offset = PageWidth * static_cast<int>(y) + static_cast<int>(x);
  return (offset >= 0 && offset < PageSize) ? offset : -1;
}

}  // namespace

// The display memory of mode 0x13.
Page Screen() { return Vga::Screen(); }

// The off-screen page frames are composed on.
Page WorkPage() { return workPage; }

// The off-screen page pictures are decoded into.
Page PicturePage() { return picturePage; }

// Mode 0x13: the display memory is cleared and the default palette loaded.
void SetGraphicsMode() { Vga::SetVideoMode(0x13); }

// Mode 3: the standard text palette is loaded, the terminal shows text.
void SetTextMode() { Vga::SetVideoMode(3); }

// Takes WorkPage, then PicturePage, from the heap; their content is left
// as the heap gives it (the opening clears them).
void AllocatePages() {
  if (workPage == nullptr) {
    workPage = TakePage();
  }
  if (picturePage == nullptr) {
    picturePage = TakePage();
  }
}

// Returns WorkPage, then PicturePage, to the heap.
void FreePages() {
  delete[] workPage;
  workPage = nullptr;
  delete[] picturePage;
  picturePage = nullptr;
}

// All 64000 bytes of the page := colour.
void ClearPage(Page page, uint8_t colour) {
  if (page == nullptr) {
    return;
  }
  std::memset(page, colour, PageSize);
}

// All 64000 bytes from source to destination in one block (a page copied
// onto itself stays as it is).
void CopyPage(const uint8_t* source, Page destination) {
  if (source == nullptr || destination == nullptr || source == destination) {
    return;
  }
  std::memcpy(destination, source, PageSize);
}

// WorkPage to Screen; no wait. The next retrace presents it, together with
// the palette change that goes with it; the scene's own poll or wait
// paces the frames.
void ShowWorkPage() {
  if (workPage == nullptr) return;
  Vga::ShowPage(workPage);
}

// PicturePage to WorkPage: restores the background of a frame.
void PictureToWork() { CopyPage(picturePage, workPage); }

// Byte 320*y + x of the page := colour; an offset outside the page is
// dropped.
void PutPixel(int16_t x, int16_t y, uint8_t colour, Page page) {
  const int offset = PixelOffset(x, y);
  if (offset >= 0 && page != nullptr) {
    page[offset] = colour;
  }
}

// Byte 320*y + x of the page; 0 for an offset outside the page.
uint8_t GetPixel(int16_t x, int16_t y, const uint8_t* page) {
  const int offset = PixelOffset(x, y);
  return (offset >= 0 && page != nullptr) ? page[offset] : 0;
}

}  // namespace Graphics
