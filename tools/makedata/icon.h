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

// The sizes of the hicolor icon theme that the icon is made in.
inline constexpr std::array<int, 6> IconSizes = {16, 32, 48, 64, 128, 256};
// The size of the window icon that the show sets on its window.
inline constexpr int WindowIconSize = 64;

// The icon at size x size pixels, 4 bytes (R, G, B, A) each, row after row;
// size must divide the drawing size (768).
std::vector<uint8_t> IconPixels(int size);

// Writes DIRECTORY/hicolor/NxN/apps/morbidarium.png for every size and
// DIRECTORY/window_icon.inc (the window icon's bytes as C initialisers).
// False with a message when a file cannot be written.
bool WriteIcons(const std::filesystem::path& directory, std::string& error);

}  // namespace StandIn
