// PNG files: 8-bit RGB or RGBA rows behind filter 0 (none), one zlib
// stream, the same bytes for the same pixels on every machine. The
// window's screenshots and the capture's closing screen (0xAARRGGBB
// pixels, alpha dropped), the capture's picture and the data maker's
// previews and icons (RGB or RGBA bytes).
#pragma once

#include <cstdint>
#include <string>

namespace Png {

// How hard zlib packs the rows: fast for a screenshot taken while the show
// runs, smaller for files made once.
enum class Packing { Fast = 1, Small = 6 };

// The whole file (signature, IHDR, one IDAT, IEND) of width x height
// pixels, row after row, 3 bytes each (RGB) or 4 (RGBA, with alpha).
// Empty when zlib fails.
std::string Encode(const uint8_t* samples, int width, int height, bool alpha, Packing packing);

// The same of 0xAARRGGBB pixels, written as RGB (alpha dropped), packed
// fast.
std::string Encode(const uint32_t* pixels, int width, int height);

// Encodes 0xAARRGGBB pixels and writes the file safely (temporary file,
// then rename). False with a reason on failure.
bool Write(const std::string& path, const uint32_t* pixels, int width, int height,
           std::string& reason);

}  // namespace Png
