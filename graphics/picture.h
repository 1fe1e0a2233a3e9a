// PCX pictures (8 bits, one plane, run-length encoded, 768-byte palette at
// the end): palette to the DAC, image to PicturePage, then to WorkPage.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Graphics {

void LoadPicture(std::string_view fileName);

// The decoder on bytes already in memory (LoadPicture's second half):
// sets the DAC and decodes into PicturePage. Never reads outside data nor
// writes outside PicturePage; data too short for the 128-byte header and
// the 769-byte palette part (LoadPicture stops on such a file with
// run-time error 100) changes nothing.
void DecodePicture(std::span<const uint8_t> data);

}  // namespace Graphics
