// The program's icon (see icon.h).
#include "tools/makedata/icon.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <system_error>

#include "tools/makedata/art.h"
#include "tools/makedata/figures.h"
#include "tools/makedata/inks.h"
#include "tools/makedata/standin.h"

namespace StandIn {
namespace {

constexpr int DrawingSize = 768;
constexpr int Centre = DrawingSize / 2;

// Palette entries of the background (the inks keep 224..251).
constexpr uint8_t Rim = 1;
constexpr uint8_t Night = 2;  // 32 levels, top to bottom
constexpr int NightLevels = 32;
constexpr uint8_t Moon = 40;  // 8 levels
constexpr int MoonLevels = 8;

Art::Palette IconPalette() {
  Art::Palette palette{};
  Art::SetEntry(palette, Rim, {10, 4, 14});
  Art::Ramp(palette, Night, Night + NightLevels - 1, {14, 4, 24}, {34, 6, 14});
  Art::Ramp(palette, Moon, Moon + MoonLevels - 1, {40, 38, 26}, {63, 62, 50});
  Ink::ApplyInks(palette, {{40, 63, 50}, {30, 20, 50}});
  return palette;
}

Art::Canvas IconDrawing() {
  Art::Canvas canvas(DrawingSize, DrawingSize);
  Art::FillEllipse(canvas, Centre, Centre, 372, 372, Rim);
  Art::Canvas night(DrawingSize, DrawingSize);
  Art::VerticalGradient(night, 0, DrawingSize - 1, Night, Night + NightLevels - 1, true);
  for (int y = 0; y < DrawingSize; ++y)
    for (int x = 0; x < DrawingSize; ++x) {
      const int dx = x - Centre;
      const int dy = y - Centre;
      if (dx * dx + dy * dy <= 340 * 340) canvas.Put(x, y, night.Get(x, y));
    }
  Art::ShadedEllipse(canvas, 536, 226, 150, 150, Moon, MoonLevels);
  Figures::DrawSkull(canvas, Centre - 20, 400, 210, 1, 1);
  return canvas;
}

uint8_t Widen(uint8_t level) { return static_cast<uint8_t>((level * 255 + 31) / 63); }

}  // namespace

std::vector<uint8_t> IconPixels(int size) {
  static const Art::Canvas drawing = IconDrawing();
  static const Art::Palette palette = IconPalette();
  // In units of 1/unit of a drawing pixel, where unit = size / g: a pixel of
  // the icon spans span = DrawingSize / g units, a drawing pixel unit
  // units. Where size divides the drawing size every drawing pixel an icon
  // pixel touches is covered whole (weight 1).
  const int g = std::gcd(DrawingSize, size);
  const int span = DrawingSize / g;
  const int unit = size / g;
  // The weight of drawing pixel d in the icon pixel of [start, start + span).
  const auto weight = [&](int d, int start) {
    return std::max(0, std::min((d + 1) * unit, start + span) - std::max(d * unit, start));
  };
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Averaged with the alpha: colour 0 is transparent.
      uint64_t red = 0, green = 0, blue = 0, covered = 0;
      const int startX = x * span;
      const int startY = y * span;
      for (int sy = startY / unit; sy * unit < startY + span; ++sy) {
        const int wy = weight(sy, startY);
        for (int sx = startX / unit; sx * unit < startX + span; ++sx) {
          const uint8_t index = drawing.Get(sx, sy);
          if (index == 0) continue;
          const uint64_t w = static_cast<uint64_t>(wy) * weight(sx, startX);
          red += w * Widen(palette[3 * index]);
          green += w * Widen(palette[3 * index + 1]);
          blue += w * Widen(palette[3 * index + 2]);
          covered += w;
        }
      }
      const uint64_t all = static_cast<uint64_t>(span) * span;
      if (covered == 0) {
        pixels.insert(pixels.end(), {0, 0, 0, 0});
      } else {
        pixels.insert(pixels.end(), {static_cast<uint8_t>((red + covered / 2) / covered),
                                     static_cast<uint8_t>((green + covered / 2) / covered),
                                     static_cast<uint8_t>((blue + covered / 2) / covered),
                                     static_cast<uint8_t>((covered * 255 + all / 2) / all)});
      }
    }
  return pixels;
}

bool WriteIcons(const std::filesystem::path& directory, std::string& error) {
  for (const int size : IconSizes) {
    const std::string sizeName = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = directory / "hicolor" / sizeName / "apps";
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
      error = "cannot make " + folder.string() + ": " + failed.message();
      return false;
    }
    if (!WritePng(folder / "morbidarium.png", size, size, true, IconPixels(size), error))
      return false;
  }
  std::string include = "// The window icon, " + std::to_string(WindowIconSize) + "x" +
                        std::to_string(WindowIconSize) + " RGBA, written by makedata --icons.\n";
  const std::vector<uint8_t> pixels = IconPixels(WindowIconSize);
  for (size_t i = 0; i < pixels.size(); ++i) {
    include += std::to_string(pixels[i]) + ((i % 16 == 15) ? ",\n" : ",");
  }
  return WriteFileBytes(directory / "window_icon.inc", include.data(), include.size(), error);
}

}  // namespace StandIn
