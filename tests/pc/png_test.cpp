// The PNG files of the screenshots and the data maker: a PNG that a
// decoder reads back to the same pixels (chunks with their CRCs, RGB or
// RGBA rows behind filter bytes, one zlib stream packed as asked), written
// whole or not at all.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/png.h"

namespace {

uint32_t BigEndian(const std::string& data, size_t at) {
  return (uint32_t{static_cast<uint8_t>(data[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(data[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(data[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(data[at + 3])};
}

struct Decoded {
  int width = 0;
  int height = 0;
  bool alpha = false;
  std::vector<uint8_t> samples;  // the rows without their filter bytes
  std::vector<uint32_t> pixels;  // of RGB samples, as 0xFFRRGGBB
  std::vector<std::string> chunks;
  int packingLevel = -1;  // the zlib header's FLEVEL (0 fastest .. 3 smallest)
};

// A decoder for what Encode writes (8-bit RGB or RGBA, filter 0),
// checking every chunk's CRC on the way.
Decoded Decode(const std::string& file) {
  Decoded out;
  EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string packed;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian(file, at);
    const std::string type = file.substr(at + 4, 4);
    const std::string data = file.substr(at + 8, length);
    const uint32_t crc = BigEndian(file, at + 8 + length);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), 4 + length))
        << type;
    out.chunks.push_back(type);
    if (type == "IHDR") {
      out.width = static_cast<int>(BigEndian(data, 0));
      out.height = static_cast<int>(BigEndian(data, 4));
      EXPECT_EQ(data[8], 8);
      EXPECT_TRUE(data[9] == 2 || data[9] == 6) << int{data[9]};
      out.alpha = data[9] == 6;
    } else if (type == "IDAT") {
      packed += data;
    }
    at += 12 + length;
  }
  if (packed.size() >= 2) out.packingLevel = static_cast<uint8_t>(packed[1]) >> 6;
  const size_t channels = out.alpha ? 4 : 3;
  const size_t rowBytes = 1 + static_cast<size_t>(out.width) * channels;
  std::vector<Bytef> raw(rowBytes * out.height);
  uLongf rawSize = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  EXPECT_EQ(rawSize, raw.size());
  for (int y = 0; y < out.height; ++y) {
    EXPECT_EQ(raw[y * rowBytes], 0) << "filter of row " << y;
    out.samples.insert(out.samples.end(), raw.begin() + y * rowBytes + 1,
                       raw.begin() + (y + 1) * rowBytes);
    for (int x = 0; x < out.width && !out.alpha; ++x) {
      const Bytef* p = &raw[y * rowBytes + 1 + x * 3];
      out.pixels.push_back(0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
  }
  return out;
}

TEST(Png, DecodesToTheSamePixels) {
  const struct { int width, height; } sizes[] = {{1, 1}, {3, 2}, {320, 200}, {7, 300}};
  for (const auto& size : sizes) {
    std::vector<uint32_t> pixels;
    for (int i = 0; i < size.width * size.height; ++i) {
      pixels.push_back(0xFF000000u | static_cast<uint32_t>(i * 2654435761u) >> 8);
    }
    const Decoded decoded = Decode(Png::Encode(pixels.data(), size.width, size.height));
    EXPECT_EQ(decoded.width, size.width);
    EXPECT_EQ(decoded.height, size.height);
    EXPECT_EQ(decoded.pixels, pixels) << size.width << "x" << size.height;
    EXPECT_FALSE(decoded.alpha);
    EXPECT_EQ(decoded.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
}

// The data maker's pictures: bytes of RGB or RGBA, packed fast or small.
TEST(Png, SamplesOfEitherLayoutDecodeToThemselvesPackedAsAsked) {
  const struct {
    int width, height;
    bool alpha;
    Png::Packing packing;
    int level;  // FLEVEL of the zlib stream
  } cases[] = {
      {1, 1, false, Png::Packing::Fast, 0},      {5, 3, false, Png::Packing::Small, 2},
      {16, 16, true, Png::Packing::Small, 2},    {256, 256, true, Png::Packing::Fast, 0},
      {320, 200, false, Png::Packing::Small, 2},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> samples(static_cast<size_t>(c.width) * c.height * (c.alpha ? 4 : 3));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 97);
    const Decoded decoded =
        Decode(Png::Encode(samples.data(), c.width, c.height, c.alpha, c.packing));
    const std::string name =
        std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " RGBA" : " RGB");
    EXPECT_EQ(decoded.width, c.width) << name;
    EXPECT_EQ(decoded.height, c.height) << name;
    EXPECT_EQ(decoded.alpha, c.alpha) << name;
    EXPECT_EQ(decoded.samples, samples) << name;
    EXPECT_EQ(decoded.packingLevel, c.level) << name;
  }
}

// A screenshot's pixels are the same file as their RGB bytes packed fast.
TEST(Png, PixelsAreEncodedAsTheirRgbBytes) {
  const int width = 40;
  const int height = 30;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> samples;
  for (int i = 0; i < width * height; ++i) {
    const uint32_t pixel = static_cast<uint32_t>(i * 2654435761u);
    pixels.push_back(pixel);  // whatever alpha: it is dropped
    samples.insert(samples.end(), {static_cast<uint8_t>(pixel >> 16),
                                   static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)});
  }
  EXPECT_EQ(Png::Encode(pixels.data(), width, height),
            Png::Encode(samples.data(), width, height, false, Png::Packing::Fast));
}

TEST(Png, WritesTheFileOrSaysWhyNot) {
  const std::vector<uint32_t> pixels(4 * 4, 0xFF102030u);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "png_test";
  std::filesystem::remove_all(dir);
  std::string reason;
  ASSERT_TRUE(Png::Write((dir / "sub" / "shot.png").string(), pixels.data(), 4, 4, reason))
      << reason;
  std::ifstream in(dir / "sub" / "shot.png", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(Decode(bytes.str()).pixels, pixels);
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 1);
  // A folder in the way of the file's own folder.
  std::ofstream(dir / "blocker") << "x";
  EXPECT_FALSE(Png::Write((dir / "blocker" / "shot.png").string(), pixels.data(), 4, 4, reason));
  EXPECT_NE(reason.find("blocker"), std::string::npos) << reason;
  std::filesystem::remove_all(dir);
}

}  // namespace
