// PCX pictures of the stand-in data set: a 320x200 indexed image and its
// 6-bit palette written as an 8-bit single-plane run-length PCX file of an
// exact size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/makedata/art.h"

namespace StandIn {

inline constexpr int PictureWidth = 320;
inline constexpr int PictureHeight = 200;
inline constexpr size_t PcxHeaderSize = 128;
inline constexpr size_t PcxPaletteSize = 769;  // marker 12 and 768 bytes

struct Picture {
  Art::Canvas image{PictureWidth, PictureHeight};
  Art::Palette palette{};
};

// The size of the shortest encoding (header, image, palette).
size_t ShortestPcxSize(const Picture& picture);

// The file of exactly fileSize bytes. Each line is encoded on its own
// (runs never cross a line); where the shortest encoding leaves room, runs
// are split and single pixels written as runs of one until the image data
// fills it, so every byte between the header and the palette marker is
// image data that any reader decodes to the same pixels. Nothing when the
// image needs more room than fileSize leaves, or fileSize is beyond what
// an encoding can fill.
std::optional<std::vector<uint8_t>> EncodePcx(const Picture& picture, size_t fileSize);

// The 8-bit palette value written for a 6-bit level: value / 4 gives the
// level back, and the top bits are repeated so that 63 shows as 255.
constexpr uint8_t PaletteByte(uint8_t level) {
  return static_cast<uint8_t>(level * 4 + (level >> 4));
}

}  // namespace StandIn
