// Screen pages: Screen (the display memory) and the two off-screen pages
// WorkPage and PicturePage, 320 x 200 bytes of palette indices each, and
// the primitive operations on them.
#pragma once

#include <cstdint>

namespace Graphics {

inline constexpr int PageWidth = 320;
inline constexpr int PageHeight = 200;
inline constexpr int PageSize = PageWidth * PageHeight;

// A page is named by its base address; any of the three may be passed.
using Page = uint8_t*;

Page Screen();
Page WorkPage();     // null before AllocatePages and after FreePages
Page PicturePage();  // likewise

void SetGraphicsMode();  // video mode 0x13
void SetTextMode();      // video mode 3

// 64000 bytes for WorkPage, then for PicturePage; run-time error 203
// when the heap cannot supply them.
void AllocatePages();
void FreePages();

void ClearPage(Page page, uint8_t colour);
void CopyPage(const uint8_t* source, Page destination);
// WorkPage to Screen, without waiting; the frame is shown at the next
// retrace, with the DAC as it is then.
void ShowWorkPage();
void PictureToWork();

// Byte 320*y + x of the page; an offset outside 0..63999 is dropped
// (PutPixel) or reads 0 (GetPixel).
void PutPixel(int16_t x, int16_t y, uint8_t colour, Page page);
uint8_t GetPixel(int16_t x, int16_t y, const uint8_t* page);

}  // namespace Graphics
