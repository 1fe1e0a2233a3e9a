// The window's remembered state, as a few lines of text.
#include "host/sdl/window_settings.h"

#include <cstdio>
#include <sstream>

#include "host/posix/user_dirs.h"
#include "pc/files.h"

namespace WindowSettings {

// Save writes this text and Parse reads it back; the fullscreen line is always there, the other
// two only when they have something to say.
std::string Format(const Settings& settings) {
  std::string text = "fullscreen ";
  text += settings.fullScreen ? "1" : "0";
  text += '\n';
  // An unknown size (a side of 0) gets no line, so a later Load leaves both sides at 0.
  if (settings.width > 0 && settings.height > 0) {
    text += "size " + std::to_string(settings.width) + " " + std::to_string(settings.height) + "\n";
  }
  // The look is off without its line.
  if (settings.crt == Crt::Look::ScanLines) text += "crt on\n";
  if (settings.crt == Crt::Look::Grille) text += "crt grille\n";
  return text;
}

// Lines are taken in order, so a repeated key's last valid line wins; a setting without a valid
// line keeps the caller's value.
void Parse(std::string_view text, Settings& settings) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "fullscreen") {
      int value = -1;
      std::string rest;
      // The read into rest must fail: "fullscreen 1 x" is ignored whole, as is "fullscreen 2".
      if (words >> value && !(words >> rest) && (value == 0 || value == 1))
        settings.fullScreen = value == 1;
    } else if (key == "crt") {
      std::string value;
      std::string rest;
      if (words >> value && !(words >> rest)) {
        // Any other word matches none of the three and leaves the look as it was.
        if (value == "off") settings.crt = Crt::Look::Off;
        if (value == "on") settings.crt = Crt::Look::ScanLines;
        if (value == "grille") settings.crt = Crt::Look::Grille;
      }
    } else if (key == "size") {
      int width = 0;
      int height = 0;
      std::string rest;
      // Both sides are checked before either is stored: "size 960 100" changes nothing, since 100
      // is below MinimumSide.
      if (words >> width >> height && !(words >> rest) && width >= MinimumSide &&
          width <= MaximumSide && height >= MinimumSide && height <= MaximumSide) {
        settings.width = width;
        settings.height = height;
      }
    }
  }
}

std::string FilePath() {
  const std::string config = UserDirs::ConfigHome();
  return config.empty() ? std::string() : config + "/morbidarium/window";
}

Settings Load() {
  Settings settings;
  const std::string path = FilePath();
  if (path.empty()) return settings;
  const Files::SmallFile file = Files::ReadSmallFile(path, FileLimit);
  if (file.status == Files::SmallFileStatus::Read) {
    Parse(file.text, settings);
  } else if (file.status != Files::SmallFileStatus::Missing) {
    std::fprintf(stderr, "Window settings not read: %s; the defaults are used\n",
                 file.reason.c_str());
  }
  return settings;
}

void Save(const Settings& settings) {
  const std::string path = FilePath();
  // Without a path nothing is kept, and no message is written.
  if (path.empty()) return;
  std::string reason;
  if (!UserDirs::WriteFileSafely(path, Format(settings), reason)) {
    std::fprintf(stderr, "Window settings not saved: %s\n", reason.c_str());
  }
}

}  // namespace WindowSettings
