// The program's icon, drawn with the stand-in set's drawing kit and inks:
// a grinning skull with red eyes before a full moon in a night-purple
// disc. Drawn once large and averaged down to each size, so that every
// size is sharp and the same bytes come out on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace StandIn {

// The sizes that the icon is made in: those of the hicolor icon theme
// that the package installs (16 to 256) and the two that a browser asks
// of an installable page (192 and 512).
inline constexpr std::array<int, 8> IconSizes = {16, 32, 48, 64, 128, 192, 256, 512};
// The size of the window icon that the show sets on its window.
inline constexpr int WindowIconSize = 64;

// The icon at size x size pixels, 4 bytes (R, G, B, A) each, row after row
// (size from 1 to the drawing size, 768). Each pixel is the average of the
// drawing's pixels it covers, weighted by how much of each it covers.
std::vector<uint8_t> IconPixels(int size);

// Writes DIRECTORY/hicolor/NxN/apps/morbidarium.png for every size and
// DIRECTORY/window_icon.inc (the window icon's bytes as C initialisers).
// False with a message when a file cannot be written.
bool WriteIcons(const std::filesystem::path& directory, std::string& error);

}  // namespace StandIn
