// PNG files for people: 8-bit RGB or RGBA, one zlib stream, no filters;
// the same bytes for the same pixels on every machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace StandIn {

// pixels: width x height pixels, row after row, 3 bytes each (RGB) or 4
// (RGBA with alpha). False with a message when the file cannot be written.
bool WritePng(const std::filesystem::path& path, int width, int height, bool alpha,
              const std::vector<uint8_t>& pixels, std::string& error);

}  // namespace StandIn
