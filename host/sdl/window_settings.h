// What the show's window remembers between runs: full screen or not, the
// size of the window when it is not full screen, and the CRT look (off,
// on: scan lines, grille: scan lines and the aperture grille). Kept as a
// small text file, $XDG_CONFIG_HOME/morbidarium/window (see
// UserDirs::ConfigHome):
//
//   fullscreen 0
//   size 960 720
//   crt on
//
// (no crt line: the look is off).
// Unknown lines and values out of range are ignored. A file that is not a
// regular file of at most FileLimit bytes is not read: one line on
// standard error, and the defaults.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/sdl/crt.h"

namespace WindowSettings {

// Smallest and largest remembered window sides.
inline constexpr int MinimumSide = 160;
inline constexpr int MaximumSide = 16384;
// The largest file read: the three lines take 40 bytes.
inline constexpr size_t FileLimit = 4096;

struct Settings {
  bool fullScreen = false;
  int width = 0;  // 0: not known
  int height = 0;
  Crt::Look crt = Crt::Look::Off;
  bool operator==(const Settings&) const = default;
};

std::string Format(const Settings& settings);
// Reads what text holds over the values of settings.
void Parse(std::string_view text, Settings& settings);

// The file's path; empty when there is no home to keep it in.
std::string FilePath();
// The remembered settings (defaults when there is no file).
Settings Load();
// Writes them safely (temporary file and rename); a failure is one line
// on standard error.
void Save(const Settings& settings);

}  // namespace WindowSettings
