// The capture's picture: the screen as the run left it, in the video's
// size (1600x1200): the graphics screen through the DAC (6-bit levels
// widened so that 63 is 255), each pixel a 5 x 6 block, or the text
// screen as the window draws it, scaled sharp. Written as an RGB PNG
// under a fresh name beside its own and renamed to it once whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Picture {

inline constexpr int Width = 1600;
inline constexpr int Height = 1200;

// Width x Height 0xFFRRGGBB pixels of a mode 0x13 screen (Vga::ScreenBytes
// colour indices) through a DAC (Vga::DacBytes levels, the two high bits
// ignored as the card does).
std::vector<uint32_t> OfGraphics(const uint8_t* screen, const uint8_t* dac);

// Width x Height pixels of a picture of any size (0xAARRGGBB, the text
// screen's), scaled sharp.
std::vector<uint32_t> OfPixels(const uint32_t* pixels, int width, int height);

// Told the fresh file's name once it exists, and nullptr once it is gone
// (renamed or removed), so that a signal handler can remove it.
using FreshFile = void (*)(const char* temporary);

// Writes Width x Height pixels to path as an RGB PNG packed small: a fresh
// file beside path, then renamed over path. False with the reason; no
// fresh file is left then.
bool Write(const std::string& path, const std::vector<uint32_t>& pixels, FreshFile fresh,
           std::string& error);

}  // namespace Picture
