// The window's icon, drawn by code: the letter M of the text font, doubled,
// in white over the colours of the show's fire (black at the top through
// red to yellow at the bottom).
#pragma once

#include <cstdint>

namespace WindowIcon {

inline constexpr int Size = 32;

// Size x Size pixels, 0xAARRGGBB, row after row.
void Draw(uint32_t* pixels);

}  // namespace WindowIcon
