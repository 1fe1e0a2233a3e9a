// The rising blur of the title cards: an in-place filter over WorkPage
// that smears the picture upwards and sideways, one pass per shown frame.
#include "graphics/blur.h"

#include "graphics/pages.h"

namespace Graphics {

namespace {

// floor((x + y) / 2) without leaving 8 bits.
inline uint8_t Half(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x & y) + ((x ^ y) >> 1)); }

// The filtered value of a pixel from its up-left, lower and up-right
// neighbours: (upLeft + 2 * below + upRight) div 4, or the pixel as it is
// when that sum is 0 (all three are 0). The sum is formed as two halvings,
// floor((floor((upLeft + upRight) / 2) + below) / 2), which is the same
// value and keeps the loop in 8-bit lanes.
inline uint8_t Filtered(uint8_t current, uint8_t upLeft, uint8_t below, uint8_t upRight) {
  const uint8_t value = Half(Half(upLeft, upRight), below);
  return (upLeft | below | upRight) != 0 ? value : current;
}

// The pass from offset first to last; see RisingBlurStep. Each byte reads
// bytes written 319 and 321 steps before it and one 320 steps ahead that
// is still to come, so runs of up to 319 bytes may be filtered at once and
// still give the byte-by-byte result. The runs are of a fixed length, so
// that the compiler turns each into whole vectors at any optimisation
// level; on x86-64 they are built for AVX2 as well, chosen when the
// processor has it.
constexpr int Run = 256;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void FilterOffsets(uint8_t* page, int first, int last) {
  int o = first;
  for (; o + Run - 1 <= last; o += Run) {
    uint8_t* run = page + o;
    for (int i = 0; i < Run; ++i) {
      run[i] = Filtered(run[i], run[i - 321], run[i + 320], run[i - 319]);
    }
  }
  for (; o <= last; ++o) {
    page[o] = Filtered(page[o], page[o - 321], page[o + 320], page[o - 319]);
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
    constexpr int First = PageWidth;                                    // (0, 1)
    constexpr int Last = (PageHeight - 2) * PageWidth + PageWidth - 2;  // (318, 198)
    page[First] = Filtered(page[First], 0, page[First + 320], page[First - 319]);
    FilterOffsets(page, First + 1, Last);
  }
  ShowWorkPage();
}

}  // namespace Graphics
