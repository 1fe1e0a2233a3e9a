// The rising blur of the title cards: an in-place filter over WorkPage
// that smears the picture upwards and sideways, one pass per shown frame.
#include "graphics/blur.h"

#include "graphics/pages.h"

namespace Graphics {

namespace {

// floor((x + y) / 2) without leaving 8 bits.
inline uint8_t Half(uint8_t x, uint8_t y) {
  return static_cast<uint8_t>((x & y) + ((x ^ y) >> 1));
}

// The filtered value of a pixel from its up-left, lower and up-right
// neighbours: (upLeft + 2 * below + upRight) div 4, or the pixel as it is
// when that sum is 0 (all three are 0). The sum is formed as two halvings,
// floor((floor((upLeft + upRight) / 2) + below) / 2), which is the same
// value and keeps the loop in 8-bit lanes.
inline uint8_t Filtered(uint8_t current, uint8_t upLeft, uint8_t below, uint8_t upRight) {
  const uint8_t value = Half(Half(upLeft, upRight), below);
  return (upLeft | below | upRight) != 0 ? value : current;
}

// Pixels first..last of one row. The upper neighbours (row - 1, and the
// last pixel of row - 2 for column 0) already hold their values from this
// pass, the lower ones their values from before it; none of them lies in
// the stretch being written, which lets the loop run without a
// dependency from pixel to pixel.
void FilterStretch(uint8_t* __restrict out, const uint8_t* __restrict up,
                   const uint8_t* __restrict down, int first, int last) {
  for (int x = first; x <= last; ++x) {
    out[x] = Filtered(out[x], up[x - 1], down[x], up[x + 1]);
  }
}

}  // namespace

// One pass over the offsets o = 320 .. 63678 in increasing order: the byte
// at o := (byte at o - 321 + 2 * byte at o + 320 + byte at o - 319) / 4
// unless that sum is 0. Rows 0 and 199 and the pixel (319, 198) are not
// changed. Neighbours are taken by offset, so they wrap at the edges: the
// up-left neighbour of column 0 is the last pixel two rows up, the
// up-right neighbour of column 319 the first pixel of its own row, which
// this pass has already changed. The byte before the page, the up-left
// neighbour of offset 320, counts as 0. Then WorkPage is shown.
void RisingBlurStep() {
  uint8_t* page = WorkPage();
  if (page != nullptr) {
    constexpr int LastRow = PageHeight - 2;  // 198
    constexpr int LastColumn = PageWidth - 1;
    page[PageWidth] = Filtered(page[PageWidth], 0, page[2 * PageWidth], page[1]);
    for (int row = 1; row <= LastRow; ++row) {
      FilterStretch(page + row * PageWidth, page + (row - 1) * PageWidth,
                    page + (row + 1) * PageWidth, row == 1 ? 1 : 0, LastColumn - 1);
      if (row < LastRow) {
        const int o = row * PageWidth + LastColumn;
        page[o] = Filtered(page[o], page[o - 321], page[o + 320], page[o - 319]);
      }
    }
  }
  ShowWorkPage();
}

}  // namespace Graphics
