// The DAC palette and its fades: entry access, the saved copy, the
// retrace-paced fades of the show, the raw palette file, and the timed
// brightness fades of setup.
#pragma once

#include <cstdint>
#include <string_view>

namespace Graphics {

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

void WaitRetrace();
Rgb GetColor(uint8_t index);
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

void SavePalette();
void RestorePalette();
// SavedPalette as 768 bytes (red, green, blue per entry).
const uint8_t* SavedPalette();

void BlackPalette();
void WhitePalette();
void FadeOut();
void FadeIn();
void FadeToColor(uint8_t red, uint8_t green, uint8_t blue);
void FadeOutColor(uint8_t index);
void FlashIn();

// name + ".DAT", 768 bytes of 6-bit levels, straight to the DAC.
void LoadPalette(std::string_view name);

// setup's fades.
void SetBrightness(uint8_t level);
void FadeOutTimed(uint16_t delayMs);
void FadeInTimed(uint16_t delayMs);

}  // namespace Graphics
