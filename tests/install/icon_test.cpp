// The program's icon as makedata draws it: every size transparent around
// the disc and opaque inside, the same coverage at every size, and the
// files of --icons (the hicolor PNGs, the window icon's initialisers)
// holding exactly those pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/makedata/icon.h"

namespace fs = std::filesystem;

namespace {

uint8_t Alpha(const std::vector<uint8_t>& pixels, int size, int x, int y) {
  return pixels[(static_cast<size_t>(y) * size + x) * 4 + 3];
}

double Coverage(const std::vector<uint8_t>& pixels) {
  double sum = 0;
  for (size_t i = 3; i < pixels.size(); i += 4) sum += pixels[i];
  return sum / (255.0 * static_cast<double>(pixels.size() / 4));
}

TEST(Icon, EverySizeIsADiscOnATransparentGround) {
  const double large = Coverage(StandIn::IconPixels(256));
  // A disc of radius 372 in 768: pi * (372/768)^2 of the square.
  EXPECT_NEAR(large, 3.14159 * 372 * 372 / (768.0 * 768.0), 0.01);
  for (const int size : StandIn::IconSizes) {
    const std::vector<uint8_t> pixels = StandIn::IconPixels(size);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(size) * size * 4) << size;
    for (const auto& [x, y] :
         {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
      EXPECT_EQ(Alpha(pixels, size, x, y), 0) << size << " at " << x << "," << y;
    }
    EXPECT_EQ(Alpha(pixels, size, size / 2, size / 2), 255) << size;
    EXPECT_NEAR(Coverage(pixels), large, 0.02) << size;
  }
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

TEST(Icon, IconFilesHoldTheIcon) {
  const fs::path dir = fs::current_path() / ("icons-" + std::to_string(getpid()));
  std::string error;
  ASSERT_TRUE(StandIn::WriteIcons(dir, error)) << error;
  for (const int size : StandIn::IconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = ReadAll(dir / "hicolor" / name / "apps/morbidarium.png");
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian(png, 16), static_cast<uint32_t>(size));
    EXPECT_EQ(BigEndian(png, 20), static_cast<uint32_t>(size));
    EXPECT_EQ(png[24], 8) << "bits per channel";
    EXPECT_EQ(png[25], 6) << "RGBA";
  }
  // The window icon: the 64x64 pixels as comma-separated numbers after a
  // comment line.
  std::istringstream include(ReadAll(dir / "window_icon.inc"));
  std::string line;
  std::getline(include, line);
  EXPECT_EQ(line.rfind("//", 0), 0u);
  std::vector<uint8_t> numbers;
  for (std::string number; std::getline(include, number, ',');) {
    if (number.find_first_not_of(" \n") == std::string::npos) continue;
    numbers.push_back(static_cast<uint8_t>(std::stoi(number)));
  }
  EXPECT_EQ(numbers, StandIn::IconPixels(StandIn::WindowIconSize));
  fs::remove_all(dir);
}

}  // namespace
