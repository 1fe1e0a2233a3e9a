// The DAC palette: entry access, SavedPalette (the target of FadeIn), the
// retrace-paced fades of the show, the raw palette file, and setup's
// brightness fades with their BrightnessBase. The current colours live
// only in the DAC; every fade step reads them back from it.
#include "graphics/palette.h"

#include <string>

#include "pc/files.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Graphics {

namespace {

constexpr int Entries = Vga::DacEntries;
constexpr int PaletteBytes = Vga::DacBytes;
constexpr int FadeSteps = 64;
constexpr int BrightnessLevels = 256;

uint8_t savedPalette[PaletteBytes];
uint8_t brightnessBase[PaletteBytes];

// One level towards the target.
uint8_t StepDown(uint8_t c) { return c > 0 ? static_cast<uint8_t>(c - 1) : c; }
uint8_t StepTowards(uint8_t c, uint8_t target) {
  if (c < target) {
    ++c;
  }
  if (c > target) {
    --c;
  }
  return c;
}

// One step of a paced fade over entries first..255: a retrace, then each
// entry read back, changed by at most one level per component, written.
template <typename Rule>
void PacedFadeStep(int first, Rule rule) {
  WaitRetrace();
  for (int i = first; i < Entries; ++i) {
    const auto index = static_cast<uint8_t>(i);
    const Rgb c = rule(index, GetColor(index));
    SetColor(index, c.red, c.green, c.blue);
  }
}

void FillPalette(uint8_t level) {
  WaitRetrace();
  for (int i = 0; i < Entries; ++i) {
    SetColor(static_cast<uint8_t>(i), level, level, level);
  }
}

}  // namespace

// Returns at the start of the next vertical retrace.
void WaitRetrace() { Vga::WaitRetrace(); }

// The three components of a DAC entry.
Rgb GetColor(uint8_t index) {
  Rgb c{};
  Vga::ReadDac(index, c.red, c.green, c.blue);
  return c;
}

// One DAC entry := red, green, blue (masked to 6 bits by the DAC).
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Vga::WriteDac(index, red, green, blue);
}

// SavedPalette := the whole DAC. No retrace wait.
void SavePalette() {
  for (int i = 0; i < Entries; ++i) {
    const Rgb c = GetColor(static_cast<uint8_t>(i));
    savedPalette[3 * i] = c.red;
    savedPalette[3 * i + 1] = c.green;
    savedPalette[3 * i + 2] = c.blue;
  }
}

// The whole DAC := SavedPalette. No retrace wait.
void RestorePalette() {
  for (int i = 0; i < Entries; ++i) {
    SetColor(static_cast<uint8_t>(i), savedPalette[3 * i], savedPalette[3 * i + 1],
             savedPalette[3 * i + 2]);
  }
}

// SavedPalette as 768 bytes (red, green, blue per entry).
const uint8_t* SavedPalette() { return savedPalette; }

// One retrace, then every entry black.
void BlackPalette() { FillPalette(0); }

// One retrace, then every entry white.
void WhitePalette() { FillPalette(63); }

// 64 paced steps of every component one level towards 0.
void FadeOut() {
  for (int step = 0; step < FadeSteps; ++step) {
    PacedFadeStep(0, [](uint8_t, Rgb c) {
      return Rgb{StepDown(c.red), StepDown(c.green), StepDown(c.blue)};
    });
  }
}

// 64 paced steps of every component one level towards SavedPalette.
void FadeIn() {
  for (int step = 0; step < FadeSteps; ++step) {
    PacedFadeStep(0, [](uint8_t i, Rgb c) {
      const uint8_t* saved = &savedPalette[3 * i];
      return Rgb{StepTowards(c.red, saved[0]), StepTowards(c.green, saved[1]),
                 StepTowards(c.blue, saved[2])};
    });
  }
}

// 64 paced steps of entries 1..255 towards one colour; entry 0 (the
// border and background) is left alone.
void FadeToColor(uint8_t red, uint8_t green, uint8_t blue) {
  for (int step = 0; step < FadeSteps; ++step) {
    PacedFadeStep(1, [=](uint8_t, Rgb c) {
      return Rgb{StepTowards(c.red, red), StepTowards(c.green, green), StepTowards(c.blue, blue)};
    });
  }
}

// One entry taken to black in 64 steps without any wait: it is black when
// this returns.
void FadeOutColor(uint8_t index) {
  for (int step = 0; step < FadeSteps; ++step) {
    const Rgb c = GetColor(index);
    SetColor(index, StepDown(c.red), StepDown(c.green), StepDown(c.blue));
  }
}

// The screen turns white and fades back to the colours it had.
void FlashIn() {
  SavePalette();
  WhitePalette();
  FadeIn();
}

// The first 768 bytes of name + ".DAT" to the DAC as they are stored (6-bit
// levels), without a retrace wait; a shorter file is run-time error 100.
void LoadPalette(std::string_view name) {
  const std::string fileName = std::string(name) + ".DAT";
  Files::Reader file(fileName, "LoadPalette");
  uint8_t levels[PaletteBytes];
  file.Read(levels, sizeof levels);
  for (int i = 0; i < Entries; ++i) {
    SetColor(static_cast<uint8_t>(i), levels[3 * i], levels[3 * i + 1], levels[3 * i + 2]);
  }
  // The colours of the frame the scene draws next.
  Vga::HoldPaletteForPage();
}

// Every entry := BrightnessBase scaled by level / 255 (truncated).
void SetBrightness(uint8_t level) {
  for (int i = 0; i < Entries; ++i) {
    const uint8_t* base = &brightnessBase[3 * i];
    SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(base[0] * level / 255),
             static_cast<uint8_t>(base[1] * level / 255),
             static_cast<uint8_t>(base[2] * level / 255));
  }
}

// BrightnessBase := the DAC, then 256 levels from 255 down to 0, each
// followed by the delay.
void FadeOutTimed(uint16_t delayMs) {
  for (int i = 0; i < Entries; ++i) {
    const Rgb c = GetColor(static_cast<uint8_t>(i));
    brightnessBase[3 * i] = c.red;
    brightnessBase[3 * i + 1] = c.green;
    brightnessBase[3 * i + 2] = c.blue;
  }
  for (int level = BrightnessLevels - 1; level >= 0; --level) {
    SetBrightness(static_cast<uint8_t>(level));
    Timing::DelayMs(delayMs);
  }
}

// 256 levels from 0 up to 255 towards the BrightnessBase of the last
// FadeOutTimed (black throughout when there was none), each followed by
// the delay.
void FadeInTimed(uint16_t delayMs) {
  for (int level = 0; level < BrightnessLevels; ++level) {
    SetBrightness(static_cast<uint8_t>(level));
    Timing::DelayMs(delayMs);
  }
}

}  // namespace Graphics
