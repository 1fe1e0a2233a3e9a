// PNG files of 0xAARRGGBB pixels (written as 8-bit RGB, alpha dropped),
// for the window's screenshots.
#pragma once

#include <cstdint>
#include <string>

namespace Png {

// The whole file: signature, IHDR, one zlib-compressed IDAT, IEND.
std::string Encode(const uint32_t* pixels, int width, int height);

// Encodes and writes the file safely (temporary file, then rename).
// False with a reason on failure.
bool Write(const std::string& path, const uint32_t* pixels, int width, int height,
           std::string& reason);

}  // namespace Png
