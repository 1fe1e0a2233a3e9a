// F12: the window's picture as PNG files in the pictures folder, at its
// own size and as a 4:3 one with sharp pixels (with the CRT look when it
// is on).
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "host/posix/png.h"
#include "host/posix/user_dirs.h"
#include "host/sdl/internal.h"
#include "pc/display.h"
#include "pc/internal.h"
#include "pc/vga.h"

namespace SdlWindow {
namespace {

// Screenshots: the picture as it is, and a 4:3 one with sharp pixels.
constexpr int ShotWidth = 1280;
constexpr int ShotHeight = 960;

}  // namespace

// F12: the picture into the pictures folder, named by the date and the
// show's label (the song position), at its own size and at 1280 x 960.
void TakeScreenshot() {
  if (pixelsFromScreen) {
    pixels.resize(Vga::ScreenBytes);
    Vga::Internal::ConvertFrame(Vga::Internal::ShownScreen(), Vga::Internal::ShownDac(),
                                pixels.data());
    pixelsWidth = Vga::ScreenWidth;
    pixelsHeight = Vga::ScreenHeight;
  }
  if (pixels.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
  std::string base = UserDirs::PicturesDir() + "/morbidarium_" + date;
  const std::string label = Display::Internal::ShotLabelText();
  if (!label.empty()) base += "_" + label;
  std::string name = base;
  std::error_code ignored;
  for (int n = 2; std::filesystem::exists(name + ".png", ignored) && n < 1000; ++n) {
    name = base + "-" + std::to_string(n);
  }
  std::string reason;
  Crt::CrtScaler shotScaler;
  const uint32_t* large =
      shotScaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, ShotWidth, ShotHeight, crtLook);
  const std::string small = name + ".png";
  const std::string big = name + "_1280x960.png";
  if (Png::Write(small, pixels.data(), pixelsWidth, pixelsHeight, reason) &&
      Png::Write(big, large, ShotWidth, ShotHeight, reason)) {
    std::fprintf(stderr, "Screenshot written to %s and %s\n", small.c_str(), big.c_str());
  } else {
    std::fprintf(stderr, "Screenshot not written: %s\n", reason.c_str());
  }
}

}  // namespace SdlWindow
