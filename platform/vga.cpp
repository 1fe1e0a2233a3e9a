// The VGA card: mode 0x13 display memory, the 256-entry DAC, the mode
// switch and what happens at each vertical retrace (present in graphics
// mode, text refresh in text mode).
#include "platform/vga.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/console.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/timing.h"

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
// ShowPage compared Screen with shownScreen as it wrote it: the retrace it
// waits for takes this answer instead of comparing again.
bool screenCompared = false;
bool screenComparedChanged = false;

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
  for (int s = 1; s <= 4; ++s) SetEntry(n++, level[s], lo, hi);   // red rises
  for (int s = 3; s >= 0; --s) SetEntry(n++, hi, lo, level[s]);   // blue falls
  for (int s = 1; s <= 4; ++s) SetEntry(n++, hi, level[s], lo);   // green rises
  for (int s = 3; s >= 0; --s) SetEntry(n++, level[s], hi, lo);   // red falls
  for (int s = 1; s <= 4; ++s) SetEntry(n++, lo, hi, level[s]);   // blue rises
  for (int s = 3; s >= 1; --s) SetEntry(n++, lo, level[s], hi);   // green falls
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
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  }};
  for (int w = 0; w < 9; ++w) LoadWheel(32 + w * 24, wheels[w]);
  for (int i = 248; i < 256; ++i) SetEntry(i, 0, 0, 0);
}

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
  if (mode == 0x13) {
    screen.fill(0);
    LoadGraphicsPalette();
    shownValid = false;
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
  screenComparedChanged = Internal::CopyAndCompare(page, screen.data(), shownScreen.data(), ScreenBytes);
  screenCompared = true;
  WaitRetrace();
  screenCompared = false;
}

namespace Internal {

const uint8_t* StandardTextPalette() { return TextPalette.data(); }

void ConvertFrame(const uint8_t* screenBytes, const uint8_t* dacBytes, uint32_t* pixels) {
  std::array<uint32_t, DacEntries> colour{};
  for (int i = 0; i < DacEntries; ++i) {
    colour[i] = 0xFF000000u | (uint32_t{DacLevelTo8Bit(dacBytes[i * 3] & 63)} << 16) |
                (uint32_t{DacLevelTo8Bit(dacBytes[i * 3 + 1] & 63)} << 8) |
                uint32_t{DacLevelTo8Bit(dacBytes[i * 3 + 2] & 63)};
  }
  // Eight pixels a step: one load of their indices; a run of one colour
  // (backgrounds, bars, black) costs one lookup, others eight, stored in
  // pairs.
  static_assert(ScreenBytes % 8 == 0);
  for (int i = 0; i < ScreenBytes; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, screenBytes + i, 8);
    uint32_t* out = pixels + i;
    if (word == (word & 0xFF) * 0x0101010101010101ull) {
      const uint64_t pair = uint64_t{colour[word & 0xFF]} * 0x100000001ull;
      for (int k = 0; k < 8; k += 2) std::memcpy(out + k, &pair, 8);
      continue;
    }
    for (int k = 0; k < 8; k += 2) {
      const uint64_t pair = uint64_t{colour[(word >> (8 * k)) & 0xFF]} |
                            uint64_t{colour[(word >> (8 * k + 8)) & 0xFF]} << 32;
      std::memcpy(out + k, &pair, 8);
    }
  }
}

bool CopyAndCompare(const uint8_t* from, uint8_t* to, uint8_t* shown, size_t bytes) {
  bool changed = false;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= bytes; i += 64) {
    const auto* source = reinterpret_cast<const __m128i*>(from + i);
    auto* target = reinterpret_cast<__m128i*>(to + i);
    auto* copy = reinterpret_cast<__m128i*>(shown + i);
    const __m128i a0 = _mm_loadu_si128(source), a1 = _mm_loadu_si128(source + 1);
    const __m128i a2 = _mm_loadu_si128(source + 2), a3 = _mm_loadu_si128(source + 3);
    _mm_storeu_si128(target, a0);
    _mm_storeu_si128(target + 1, a1);
    _mm_storeu_si128(target + 2, a2);
    _mm_storeu_si128(target + 3, a3);
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(a0, _mm_loadu_si128(copy)),
                      _mm_cmpeq_epi8(a1, _mm_loadu_si128(copy + 1))),
        _mm_and_si128(_mm_cmpeq_epi8(a2, _mm_loadu_si128(copy + 2)),
                      _mm_cmpeq_epi8(a3, _mm_loadu_si128(copy + 3))));
    if (_mm_movemask_epi8(same) != 0xFFFF) {
      _mm_storeu_si128(copy, a0);
      _mm_storeu_si128(copy + 1, a1);
      _mm_storeu_si128(copy + 2, a2);
      _mm_storeu_si128(copy + 3, a3);
      changed = true;
    }
  }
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
  // 64 bytes a step: compared, and stored only where they differ.
  for (; i + 64 <= bytes; i += 64) {
    const auto* source = reinterpret_cast<const __m128i*>(from + i);
    auto* target = reinterpret_cast<__m128i*>(to + i);
    const __m128i a0 = _mm_loadu_si128(source), a1 = _mm_loadu_si128(source + 1);
    const __m128i a2 = _mm_loadu_si128(source + 2), a3 = _mm_loadu_si128(source + 3);
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(a0, _mm_loadu_si128(target)),
                      _mm_cmpeq_epi8(a1, _mm_loadu_si128(target + 1))),
        _mm_and_si128(_mm_cmpeq_epi8(a2, _mm_loadu_si128(target + 2)),
                      _mm_cmpeq_epi8(a3, _mm_loadu_si128(target + 3))));
    if (_mm_movemask_epi8(same) != 0xFFFF) {
      _mm_storeu_si128(target, a0);
      _mm_storeu_si128(target + 1, a1);
      _mm_storeu_si128(target + 2, a2);
      _mm_storeu_si128(target + 3, a3);
      changed = true;
    }
  }
#endif
  if (i < bytes && std::memcmp(from + i, to + i, bytes - i) != 0) {
    std::memcpy(to + i, from + i, bytes - i);
    changed = true;
  }
  return changed;
}

void ServeRetrace(uint64_t retrace) {
  if (videoMode == 0x13) {
    // Both copies are compared and brought up to date in one pass each.
    const bool screenChanged = screenCompared
                                   ? screenComparedChanged
                                   : CopyChanged(screen.data(), shownScreen.data(), ScreenBytes);
    screenCompared = false;
    const bool dacChanged = CopyChanged(dac.data(), shownDac.data(), DacBytes);
    if (!shownValid || screenChanged || dacChanged) {
      shownValid = true;
      Display::Internal::Present(screen.data(), dac.data());
    }
    Display::Internal::PumpEvents();
  } else {
    Console::Internal::ServeText();
    Console::Internal::PumpTerminal();
    Display::Internal::PumpEvents();
  }
  Display::Internal::Capture(retrace, screen.data(), dac.data());
}

}  // namespace Internal
}  // namespace Vga
