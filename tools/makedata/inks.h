// The sprite inks: the block of palette entries 224..251 that every
// picture with sprites over it reserves, so that the sprite fonts can draw
// with the same indices over any of them. Each picture may tint the
// spirit and cloth ramps to suit its scene.
#pragma once

#include <cstdint>

#include "tools/makedata/art.h"

namespace StandIn::Ink {

inline constexpr uint8_t Outline = 224;
inline constexpr uint8_t Bone = 225;  // 8 levels, dark to light
inline constexpr int BoneLevels = 8;
inline constexpr uint8_t Blood = 233;  // 4 levels
inline constexpr int BloodLevels = 4;
inline constexpr uint8_t Spirit = 237;  // 4 levels
inline constexpr int SpiritLevels = 4;
inline constexpr uint8_t Skin = 241;  // 4 levels
inline constexpr int SkinLevels = 4;
inline constexpr uint8_t Cloth = 245;  // 4 levels
inline constexpr int ClothLevels = 4;
inline constexpr uint8_t Wood = 249;  // 2 levels
inline constexpr uint8_t Glow = 251;

struct Tints {
  Art::Rgb spirit;  // the brightest spirit colour
  Art::Rgb cloth;   // the brightest cloth colour
};

// Writes entries 224..251 of a picture's palette.
void ApplyInks(Art::Palette& palette, Tints tints);

}  // namespace StandIn::Ink
