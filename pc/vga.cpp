// The VGA card: mode 0x13 display memory, the 256-entry DAC, the mode
// switch and what happens at each vertical retrace (present in graphics
// mode, text refresh in text mode).
#include "pc/vga.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/console.h"
#include "pc/display.h"
#include "pc/internal.h"
#include "pc/keyboard.h"
#include "pc/timing.h"

namespace Vga {
namespace {

// The 64 colours of the EGA: bits 0-2 are blue, green, red at 2/3
// intensity, bits 3-5 the same at 1/3.
constexpr std::array<uint8_t, 64 * 3> MakeTextPalette() {
  std::array<uint8_t, 64 * 3> palette{};
  for (int i = 0; i < 64; ++i) {
    palette[i * 3 + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    palette[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    palette[i * 3 + 2] = static_cast<uint8_t>(((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21);
  }
  return palette;
}
constexpr std::array<uint8_t, 64 * 3> TextPalette = MakeTextPalette();

constexpr std::array<uint8_t, DacBytes> MakeStartDac() {
  std::array<uint8_t, DacBytes> start{};
  for (size_t i = 0; i < TextPalette.size(); ++i) start[i] = TextPalette[i];
  return start;
}

std::array<uint8_t, ScreenBytes> screen{};
// The machine starts in text mode with the text palette loaded.
std::array<uint8_t, DacBytes> dac = MakeStartDac();
uint8_t videoMode = 3;

// What the backend showed last; invalid after each mode 0x13 set so the
// first retrace shows the cleared screen.
std::array<uint8_t, ScreenBytes> shownScreen{};
std::array<uint8_t, DacBytes> shownDac{};
bool shownValid = false;
// ShowPage compared Screen with shownScreen as it wrote it: the next
// retrace takes this answer, and compares again only for what was written
// on Screen since (the red dots, the typed reveal).
bool screenCompared = false;
bool screenComparedChanged = false;
// Since the last retrace: a page was shown; the DAC holds the colours of
// a page not shown yet.
bool pageShown = false;
bool paletteHeld = false;
// The rows that differ from what the last present showed, for the
// window's conversion; all after a mode set.
std::array<uint8_t, ScreenHeight> presentRows{};

void SetEntry(int index, int red, int green, int blue) {
  dac[index * 3 + 0] = static_cast<uint8_t>(red);
  dac[index * 3 + 1] = static_cast<uint8_t>(green);
  dac[index * 3 + 2] = static_cast<uint8_t>(blue);
}

void LoadTextPalette() { std::memcpy(dac.data(), TextPalette.data(), TextPalette.size()); }

// One 24-entry colour wheel of the BIOS default palette, from blue over
// red, yellow, green and cyan back to blue, between the levels low and
// high with three steps in between.
void LoadWheel(int first, const std::array<int, 5>& level) {
  const int lo = level[0];
  const int hi = level[4];
  int n = first;
  SetEntry(n++, lo, lo, hi);
  for (int s = 1; s <= 4; ++s) SetEntry(n++, level[s], lo, hi);  // red rises
  for (int s = 3; s >= 0; --s) SetEntry(n++, hi, lo, level[s]);  // blue falls
  for (int s = 1; s <= 4; ++s) SetEntry(n++, hi, level[s], lo);  // green rises
  for (int s = 3; s >= 0; --s) SetEntry(n++, level[s], hi, lo);  // red falls
  for (int s = 1; s <= 4; ++s) SetEntry(n++, lo, hi, level[s]);  // blue rises
  for (int s = 3; s >= 1; --s) SetEntry(n++, lo, level[s], hi);  // green falls
}

// The palette the VGA BIOS loads on a mode 0x13 set: the 16 EGA colours,
// 16 greys, nine colour wheels (three intensities at three saturations),
// eight black entries.
void LoadGraphicsPalette() {
  LoadTextPalette();
  std::array<uint8_t, 48> ega{};
  for (int i = 0; i < 16; ++i) std::memcpy(&ega[i * 3], &dac[TextColourEntry[i] * 3], 3);
  std::memcpy(dac.data(), ega.data(), ega.size());
  static constexpr std::array<int, 16> greys = {0,  5,  8,  11, 14, 17, 20, 24,
                                                28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) SetEntry(16 + i, greys[i], greys[i], greys[i]);
  static constexpr std::array<std::array<int, 5>, 9> wheels = {{
      {0, 16, 31, 47, 63},
      {31, 39, 47, 55, 63},
      {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},
      {14, 17, 21, 24, 28},
      {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},
      {8, 10, 12, 14, 16},
      {11, 12, 13, 15, 16},
  }};
  for (int w = 0; w < 9; ++w) LoadWheel(32 + w * 24, wheels[w]);
  for (int i = 248; i < 256; ++i) SetEntry(i, 0, 0, 0);
}

#if defined(__SSE2__)
// 64 bytes from `from` to `to`, and over `shown` where they differ from
// it; true when they did.
inline bool CopyAndCompare64(const uint8_t* from, uint8_t* to, uint8_t* shown) {
  const auto* source = reinterpret_cast<const __m128i*>(from);
  auto* target = reinterpret_cast<__m128i*>(to);
  auto* copy = reinterpret_cast<__m128i*>(shown);
  const __m128i a0 = _mm_loadu_si128(source), a1 = _mm_loadu_si128(source + 1);
  const __m128i a2 = _mm_loadu_si128(source + 2), a3 = _mm_loadu_si128(source + 3);
  _mm_storeu_si128(target, a0);
  _mm_storeu_si128(target + 1, a1);
  _mm_storeu_si128(target + 2, a2);
  _mm_storeu_si128(target + 3, a3);
  const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a0, _mm_loadu_si128(copy)),
                                                   _mm_cmpeq_epi8(a1, _mm_loadu_si128(copy + 1))),
                                     _mm_and_si128(_mm_cmpeq_epi8(a2, _mm_loadu_si128(copy + 2)),
                                                   _mm_cmpeq_epi8(a3, _mm_loadu_si128(copy + 3))));
  if (_mm_movemask_epi8(same) == 0xFFFF) return false;
  _mm_storeu_si128(copy, a0);
  _mm_storeu_si128(copy + 1, a1);
  _mm_storeu_si128(copy + 2, a2);
  _mm_storeu_si128(copy + 3, a3);
  return true;
}

// 64 bytes compared, and stored over `to` only where they differ.
inline bool CopyChanged64(const uint8_t* from, uint8_t* to) {
  const auto* source = reinterpret_cast<const __m128i*>(from);
  auto* target = reinterpret_cast<__m128i*>(to);
  const __m128i a0 = _mm_loadu_si128(source), a1 = _mm_loadu_si128(source + 1);
  const __m128i a2 = _mm_loadu_si128(source + 2), a3 = _mm_loadu_si128(source + 3);
  const __m128i same =
      _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a0, _mm_loadu_si128(target)),
                                  _mm_cmpeq_epi8(a1, _mm_loadu_si128(target + 1))),
                    _mm_and_si128(_mm_cmpeq_epi8(a2, _mm_loadu_si128(target + 2)),
                                  _mm_cmpeq_epi8(a3, _mm_loadu_si128(target + 3))));
  if (_mm_movemask_epi8(same) == 0xFFFF) return false;
  _mm_storeu_si128(target, a0);
  _mm_storeu_si128(target + 1, a1);
  _mm_storeu_si128(target + 2, a2);
  _mm_storeu_si128(target + 3, a3);
  return true;
}
#endif

// The colour an entry shows, as the window's 32-bit pixels take it.
uint32_t DacColour(const uint8_t* dacBytes, int i) {
  return 0xFF000000u | (uint32_t{DacLevelTo8Bit(dacBytes[i * 3] & 63)} << 16) |
         (uint32_t{DacLevelTo8Bit(dacBytes[i * 3 + 1] & 63)} << 8) |
         uint32_t{DacLevelTo8Bit(dacBytes[i * 3 + 2] & 63)};
}

// ConvertSpan's step: a row holds 20 of them.
constexpr int SpanStep = 16;
static_assert(ScreenWidth % SpanStep == 0);

// count (a multiple of SpanStep) pixels through the table. Sixteen a
// step: two loads of their indices; a step of one colour (backgrounds,
// bars, black) costs one lookup, others sixteen, put together two by two
// in vector registers and stored 16 bytes at a time. The lookups bound
// it: each is an index taken out of a word and a load, and the lookups of
// a frame alone, nothing stored, cost about as much as the whole
// conversion (bench/kernel_bench: TableLookupsAlone). Gathering eight at
// once (AVX2) is slower on the processors measured.
void ConvertSpan(const uint8_t* in, const uint32_t* colour, uint32_t* out, int count) {
  for (int i = 0; i < count; i += SpanStep) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, in + i + 8, 8);
    uint32_t* to = out + i;
    if (a == b && a == ((a << 8) | (a >> 56))) {
#if defined(__SSE2__)
      const __m128i same = _mm_set1_epi32(static_cast<int>(colour[a & 0xFF]));
      for (int k = 0; k < SpanStep; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), same);
#else
      std::fill(to, to + SpanStep, colour[a & 0xFF]);
#endif
      continue;
    }
#if defined(__SSE2__)
    auto two = [colour](uint64_t word, int shift) {
      return _mm_unpacklo_epi32(
          _mm_cvtsi32_si128(static_cast<int>(colour[(word >> shift) & 0xFF])),
          _mm_cvtsi32_si128(static_cast<int>(colour[(word >> (shift + 8)) & 0xFF])));
    };
    const __m128i a0 = two(a, 0), a1 = two(a, 16), a2 = two(a, 32), a3 = two(a, 48);
    const __m128i b0 = two(b, 0), b1 = two(b, 16), b2 = two(b, 32), b3 = two(b, 48);
    auto* v = reinterpret_cast<__m128i*>(to);
    _mm_storeu_si128(v, _mm_unpacklo_epi64(a0, a1));
    _mm_storeu_si128(v + 1, _mm_unpacklo_epi64(a2, a3));
    _mm_storeu_si128(v + 2, _mm_unpacklo_epi64(b0, b1));
    _mm_storeu_si128(v + 3, _mm_unpacklo_epi64(b2, b3));
#else
    for (int k = 0; k < 8; ++k) {
      to[k] = colour[(a >> (8 * k)) & 0xFF];
      to[k + 8] = colour[(b >> (8 * k)) & 0xFF];
    }
#endif
  }
}

// The bits set in a row's hits, without the processor's popcount (not in
// every x86-64).
int Blocks(uint32_t hits) {
  hits = hits - ((hits >> 1) & 0x55555555u);
  hits = (hits & 0x33333333u) + ((hits >> 2) & 0x33333333u);
  return static_cast<int>((((hits + (hits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// The DAC entries that changed between two presents, as at most four
// ranges of neighbours (more are joined over their smallest gaps, which
// only converts a few more pixels than needed).
struct EntryRanges {
  static constexpr int Most = 4;
  std::array<uint8_t, DacEntries> first{};
  std::array<uint8_t, DacEntries> last{};
  int count = 0;

  void Add(int entry) {
    if (count > 0 && last[count - 1] + 1 == entry) {
      last[count - 1] = static_cast<uint8_t>(entry);
      return;
    }
    first[count] = static_cast<uint8_t>(entry);
    last[count] = static_cast<uint8_t>(entry);
    ++count;
  }
  void Shrink() {
    while (count > Most) {
      int join = 0;
      for (int r = 1; r + 1 < count; ++r) {
        if (first[r + 1] - last[r] < first[join + 1] - last[join]) join = r;
      }
      last[join] = last[join + 1];
      for (int r = join + 1; r + 1 < count; ++r) {
        first[r] = first[r + 1];
        last[r] = last[r + 1];
      }
      --count;
    }
  }
  int Covered() const {
    int entries = 0;
    for (int r = 0; r < count; ++r) entries += last[r] - first[r] + 1;
    return entries;
  }
  // Bit x / SpanStep set where any of the SpanStep indices from x on in
  // the row lies in a range.
  uint32_t RowHits(const uint8_t* row) const {
#if defined(__SSE2__)
    switch (count) {
      case 1:
        return VectorRowHits<1>(row);
      case 2:
        return VectorRowHits<2>(row);
      case 3:
        return VectorRowHits<3>(row);
      default:
        return VectorRowHits<4>(row);
    }
#else
    uint32_t hits = 0;
    for (int x = 0; x < ScreenWidth; ++x) {
      for (int r = 0; r < count; ++r) {
        if (row[x] >= first[r] && row[x] <= last[r]) hits |= 1u << (x / SpanStep);
      }
    }
    return hits;
#endif
  }

#if defined(__SSE2__)
  // Each index minus first, wrapping, is at most last - first exactly
  // inside a range.
  template <int Ranges>
  uint32_t VectorRowHits(const uint8_t* row) const {
    static_assert(Ranges >= 1 && Ranges <= Most);
    __m128i low[Ranges];
    __m128i width[Ranges];
    for (int r = 0; r < Ranges; ++r) {
      low[r] = _mm_set1_epi8(static_cast<char>(first[r]));
      width[r] = _mm_set1_epi8(static_cast<char>(last[r] - first[r]));
    }
    uint32_t hits = 0;
    for (int x = 0; x < ScreenWidth; x += SpanStep) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      auto inside = [v, &low, &width](int r) {
        const __m128i offset = _mm_sub_epi8(v, low[r]);
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, width[r]), offset);
      };
      __m128i hit = inside(0);
      if constexpr (Ranges > 1) hit = _mm_or_si128(hit, inside(1));
      if constexpr (Ranges > 2) hit = _mm_or_si128(hit, inside(2));
      if constexpr (Ranges > 3) hit = _mm_or_si128(hit, inside(3));
      hits |= uint32_t{_mm_movemask_epi8(hit) != 0} << (x / SpanStep);
    }
    return hits;
  }
#endif
};

}  // namespace

uint8_t* Screen() { return screen.data(); }

void WriteDac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  SetEntry(index, red & 63, green & 63, blue & 63);
}

void ReadDac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  red = dac[index * 3 + 0];
  green = dac[index * 3 + 1];
  blue = dac[index * 3 + 2];
}

const uint8_t* DacData() { return dac.data(); }

void SetVideoMode(uint8_t mode) {
  screenCompared = false;
  pageShown = false;
  paletteHeld = false;
  if (mode == 0x13) {
    screen.fill(0);
    LoadGraphicsPalette();
    shownValid = false;
    presentRows.fill(1);
    videoMode = mode;
    Display::Internal::Open();
  } else {
    Display::Internal::Close();
    videoMode = 3;
    LoadTextPalette();
    Console::ModeSetText();
  }
}

uint8_t VideoMode() { return videoMode; }

uint64_t RetraceCount() { return Timing::Internal::RetraceAt(Timing::Now()); }

void WaitRetrace() {
  uint64_t next = RetraceCount() + 1;
  Timing::SleepUntil(static_cast<double>(next) / RetraceHz);
}

void ShowPage(const uint8_t* page) {
  const bool changed =
      Internal::CopyAndCompareRows(page, screen.data(), shownScreen.data(), presentRows.data());
  screenComparedChanged = (screenCompared && screenComparedChanged) || changed;
  screenCompared = true;
  pageShown = true;
  paletteHeld = false;
}

void HoldPaletteForPage() { paletteHeld = true; }

namespace Internal {

const uint8_t* StandardTextPalette() { return TextPalette.data(); }

void ConvertFrame(const uint8_t* screenBytes, const uint8_t* dacBytes, uint32_t* pixels) {
  std::array<uint32_t, DacEntries> colour{};
  for (int i = 0; i < DacEntries; ++i) colour[i] = DacColour(dacBytes, i);
  ConvertSpan(screenBytes, colour.data(), pixels, ScreenBytes);
}

// The most distinct pairs that a frame goes through pairs with: their
// colours stay in the first-level cache.
constexpr size_t MostPairs = 4096;
// How many DAC entries must change for the pairs to pay over converting
// the pixels that show them.
constexpr int PairEntries = 32;

bool FrameConverter::ConvertPairs(const uint8_t* screenBytes, uint32_t* pixels) {
  constexpr size_t Pixels = ScreenBytes / 2;
  if (pairs_ == Pairs::TooMany) return false;
  if (pairs_ == Pairs::Unknown) {
    pairLookup_.resize(1 << 16);
    for (uint16_t value : pairValues_) pairLookup_[value] = 0;
    pairValues_.clear();
    pairCodes_.resize(Pixels);
    for (size_t j = 0; j < Pixels; ++j) {
      const auto value = static_cast<uint16_t>(screenBytes[2 * j] | (screenBytes[2 * j + 1] << 8));
      uint16_t& code = pairLookup_[value];
      if (code == 0) {
        if (pairValues_.size() == MostPairs) {
          pairs_ = Pairs::TooMany;
          return false;
        }
        pairValues_.push_back(value);
        code = static_cast<uint16_t>(pairValues_.size());
      }
      pairCodes_[j] = static_cast<uint16_t>(code - 1);
    }
    pairs_ = Pairs::Found;
  }
  pairColours_.resize(pairValues_.size());
  for (size_t k = 0; k < pairValues_.size(); ++k) {
    pairColours_[k] = colour_[pairValues_[k] & 0xFF] | uint64_t{colour_[pairValues_[k] >> 8]} << 32;
  }
  const uint16_t* codes = pairCodes_.data();
  const uint64_t* colours = pairColours_.data();
  auto* out = reinterpret_cast<uint8_t*>(pixels);
  static_assert(Pixels % 4 == 0);
  for (size_t j = 0; j < Pixels; j += 4) {
    uint64_t four = 0;
    std::memcpy(&four, codes + j, 8);
    const uint64_t p0 = colours[four & 0xFFFF];
    const uint64_t p1 = colours[(four >> 16) & 0xFFFF];
    const uint64_t p2 = colours[(four >> 32) & 0xFFFF];
    const uint64_t p3 = colours[four >> 48];
    std::memcpy(out + j * 8, &p0, 8);
    std::memcpy(out + j * 8 + 8, &p1, 8);
    std::memcpy(out + j * 8 + 16, &p2, 8);
    std::memcpy(out + j * 8 + 24, &p3, 8);
  }
  return true;
}

void FrameConverter::Convert(const uint8_t* screenBytes, const uint8_t* dacBytes,
                             const uint8_t* rows, uint32_t* pixels) {
  if (!valid_ || pixels != pixels_) {
    for (int i = 0; i < DacEntries; ++i) colour_[i] = DacColour(dacBytes, i);
    std::memcpy(dac_.data(), dacBytes, DacBytes);
    ConvertSpan(screenBytes, colour_.data(), pixels, ScreenBytes);
    pixels_ = pixels;
    valid_ = true;
    pairs_ = Pairs::Unknown;
    return;
  }
  const bool screenChanged = rows == nullptr || std::any_of(rows, rows + ScreenHeight,
                                                            [](uint8_t row) { return row != 0; });
  if (screenChanged) pairs_ = Pairs::Unknown;
  // The entries that changed, as runs of neighbours; the table follows.
  EntryRanges ranges;
  if (std::memcmp(dac_.data(), dacBytes, DacBytes) != 0) {
    for (int i = 0; i < DacEntries; ++i) {
      if (std::memcmp(&dac_[i * 3], &dacBytes[i * 3], 3) == 0) continue;
      std::memcpy(&dac_[i * 3], &dacBytes[i * 3], 3);
      colour_[i] = DacColour(dacBytes, i);
      ranges.Add(i);
    }
    ranges.Shrink();
  }
  // Through the pairs when many entries changed, or when the last change
  // of a few on this Screen was shown nearly everywhere.
  if (!screenChanged && ranges.count > 0 && (ranges.Covered() > PairEntries || widelyShown_) &&
      ConvertPairs(screenBytes, pixels)) {
    return;
  }
  widelyShown_ = false;
  if (ranges.Covered() == DacEntries) {
    ConvertSpan(screenBytes, colour_.data(), pixels, ScreenBytes);
    return;
  }
  int hitSteps = 0;
  for (int y = 0; y < ScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * ScreenWidth;
    if (rows == nullptr || rows[y] != 0) {
      ConvertSpan(screenBytes + row, colour_.data(), pixels + row, ScreenWidth);
      continue;
    }
    if (ranges.count == 0) continue;
    // An unchanged row: the runs of SpanStep pixels that show a changed
    // entry.
    uint32_t hits = ranges.RowHits(screenBytes + row);
    hitSteps += Blocks(hits);
    if (Blocks(hits) > ScreenWidth / SpanStep * 3 / 4) {
      ConvertSpan(screenBytes + row, colour_.data(), pixels + row, ScreenWidth);
      continue;
    }
    while (hits != 0) {
      const int from = std::countr_zero(hits);
      const int run = std::countr_one(hits >> from);
      hits = run + from >= 32 ? 0u : hits & (~0u << (run + from));
      ConvertSpan(screenBytes + row + from * SpanStep, colour_.data(),
                  pixels + row + from * SpanStep, run * SpanStep);
    }
  }
  widelyShown_ = !screenChanged && hitSteps > ScreenBytes / SpanStep / 2;
}

bool CopyAndCompare(const uint8_t* from, uint8_t* to, uint8_t* shown, size_t bytes) {
  bool changed = false;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= bytes; i += 64)
    changed = CopyAndCompare64(from + i, to + i, shown + i) || changed;
#endif
  if (i < bytes) {
    std::memcpy(to + i, from + i, bytes - i);
    changed = CopyChanged(from + i, shown + i, bytes - i) || changed;
  }
  return changed;
}

bool CopyChanged(const uint8_t* from, uint8_t* to, size_t bytes) {
  bool changed = false;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= bytes; i += 64) changed = CopyChanged64(from + i, to + i) || changed;
#endif
  if (i < bytes && std::memcmp(from + i, to + i, bytes - i) != 0) {
    std::memcpy(to + i, from + i, bytes - i);
    changed = true;
  }
  return changed;
}

// A row is five steps of 64 bytes.
static_assert(ScreenWidth % 64 == 0);

bool CopyChangedRows(const uint8_t* from, uint8_t* to, uint8_t* rows) {
#if defined(__SSE2__)
  bool changed = false;
  for (int y = 0; y < ScreenHeight; ++y) {
    bool row = false;
    for (int x = y * ScreenWidth; x < (y + 1) * ScreenWidth; x += 64) {
      row = CopyChanged64(from + x, to + x) || row;
    }
    if (row) rows[y] = 1;
    changed = changed || row;
  }
  return changed;
#else
  bool changed = false;
  for (int y = 0; y < ScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * ScreenWidth;
    if (CopyChanged(from + row, to + row, ScreenWidth)) {
      rows[y] = 1;
      changed = true;
    }
  }
  return changed;
#endif
}

bool CopyAndCompareRows(const uint8_t* from, uint8_t* to, uint8_t* shown, uint8_t* rows) {
#if defined(__SSE2__)
  bool changed = false;
  for (int y = 0; y < ScreenHeight; ++y) {
    bool row = false;
    for (int x = y * ScreenWidth; x < (y + 1) * ScreenWidth; x += 64) {
      row = CopyAndCompare64(from + x, to + x, shown + x) || row;
    }
    if (row) rows[y] = 1;
    changed = changed || row;
  }
  return changed;
#else
  bool changed = false;
  for (int y = 0; y < ScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * ScreenWidth;
    if (CopyAndCompare(from + row, to + row, shown + row, ScreenWidth)) {
      rows[y] = 1;
      changed = true;
    }
  }
  return changed;
#endif
}

const uint8_t* PresentRows() { return presentRows.data(); }

const uint8_t* ShownScreen() { return shownScreen.data(); }

const uint8_t* ShownDac() { return shownDac.data(); }

void ServeRetrace(uint64_t retrace) {
  if (Display::Quiet()) {
    // Unseen: nothing presented, no text drawn.
  } else if (videoMode == 0x13) {
    if (Display::Internal::NoteChanged()) {
      shownValid = false;
      presentRows.fill(1);
    }
    // Both copies are compared and brought up to date in one pass each.
    const bool writtenSince =
        CopyChangedRows(screen.data(), shownScreen.data(), presentRows.data());
    const bool screenChanged = (screenCompared && screenComparedChanged) || writtenSince;
    screenCompared = false;
    const bool dacChanged = CopyChanged(dac.data(), shownDac.data(), DacBytes);
    if (!shownValid || screenChanged || dacChanged) {
      shownValid = true;
      Display::Internal::Present(screen.data(), dac.data());
      presentRows.fill(0);
    }
  } else {
    Console::Internal::ServeText();
  }
  Keyboard::Internal::ServeEvents();
  Display::Internal::Capture(retrace, screen.data(), dac.data());
  pageShown = false;
  paletteHeld = false;
}

bool PageShownSinceRetrace() { return pageShown; }

void PresentAtNextRetrace() {
  shownValid = false;
  presentRows.fill(1);
}
bool PaletteHeldForPage() { return paletteHeld; }

}  // namespace Internal
}  // namespace Vga
