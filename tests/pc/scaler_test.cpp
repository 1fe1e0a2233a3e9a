// The sharp scaler of the window: its taps per axis, and the row blend and
// whole-picture scaling against the pixel blend.
#include "host/sdl/scaler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint32_t> RandomOpaquePixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(count);
  for (uint32_t& pixel : pixels) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
  return pixels;
}

TEST(SharpScaler, TapsOfSmallAxes) {
  using Scaler::Tap;
  const struct {
    int source, output;
    std::vector<Tap> taps;
  } cases[] = {
      {2, 2, {{0, 0, 0}, {1, 1, 0}}},
      {2, 4, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}}},  // exact multiple: nearest
      {2, 3, {{0, 0, 0}, {0, 1, 128}, {1, 1, 0}}},           // the middle pixel mixes
      {2, 5, {{0, 0, 0}, {0, 0, 0}, {0, 1, 128}, {1, 1, 0}, {1, 1, 0}}},
      {3, 2, {{0, 1, 64}, {1, 2, 192}}},  // smaller: linear
  };
  for (const auto& c : cases) {
    std::vector<Tap> taps;
    Scaler::SharpTaps(c.source, c.output, taps);
    EXPECT_EQ(taps, c.taps) << c.source << " -> " << c.output;
  }
}

TEST(SharpScaler, OnlyEdgesBetweenSourcePixelsMix) {
  const struct {
    int source, output;
  } cases[] = {{320, 640},  {320, 960},  {320, 1000}, {200, 750},
               {200, 1080}, {320, 1919}, {200, 201}};
  for (const auto& c : cases) {
    std::vector<Scaler::Tap> taps;
    Scaler::SharpTaps(c.source, c.output, taps);
    ASSERT_EQ(taps.size(), static_cast<size_t>(c.output));
    int mixed = 0;
    for (size_t o = 0; o < taps.size(); ++o) {
      const Scaler::Tap& tap = taps[o];
      EXPECT_LT(tap.weight, 256);
      EXPECT_EQ(tap.weight == 0, tap.first == tap.second) << o;
      EXPECT_TRUE(tap.second == tap.first || tap.second == tap.first + 1) << o;
      if (o > 0) {
        EXPECT_GE(tap.first, taps[o - 1].first) << o;
      }
      if (tap.weight != 0) ++mixed;
    }
    EXPECT_EQ(taps.front().first, 0);
    EXPECT_EQ(taps.back().first, c.source - 1);
    // At most two mixed pixels per edge between source pixels (the
    // linear step is less than one prescaled pixel).
    EXPECT_LE(mixed, 2 * (c.source - 1)) << c.source << " -> " << c.output;
    if (c.output % c.source == 0) {
      EXPECT_EQ(mixed, 0);
    }
  }
}

TEST(SharpScaler, RowBlendEqualsThePixelBlendForEveryWeight) {
  // An odd length: the vector runs and the tail both count.
  constexpr int Count = 333;
  const std::vector<uint32_t> a = RandomOpaquePixels(Count, 1);
  std::vector<uint32_t> b = RandomOpaquePixels(Count, 2);
  b[5] = a[5];  // equal pixels, and the extremes of each channel
  b[6] = 0xFFFFFFFFu;
  b[7] = 0xFF000000u;
  std::vector<uint32_t> out(Count);
  for (uint32_t weight = 0; weight <= 256; ++weight) {
    Scaler::BlendRows(a.data(), b.data(), out.data(), Count, weight);
    for (int i = 0; i < Count; ++i) {
      ASSERT_EQ(out[i], Scaler::Blend(a[i], b[i], weight)) << "weight " << weight << " pixel " << i;
    }
  }
}

TEST(SharpScaler, PictureIsThePixelBlendAcrossThenDown) {
  constexpr int Width = 32;
  constexpr int Height = 20;
  const std::vector<uint32_t> source = RandomOpaquePixels(Width * Height, 3);
  const struct { int width, height; } sizes[] = {{64, 40}, {77, 45}, {100, 61}, {31, 19}};
  Scaler::SharpScaler scaler;
  for (const auto& size : sizes) {
    std::vector<Scaler::Tap> columns;
    std::vector<Scaler::Tap> rows;
    Scaler::SharpTaps(Width, size.width, columns);
    Scaler::SharpTaps(Height, size.height, rows);
    const uint32_t* scaled = scaler.Scale(source.data(), Width, Height, size.width, size.height);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        auto across = [&](int row) {
          const uint32_t* in = &source[static_cast<size_t>(row) * Width];
          return Scaler::Blend(in[columns[x].first], in[columns[x].second], columns[x].weight);
        };
        uint32_t expected =
            Scaler::Blend(across(rows[y].first), across(rows[y].second), rows[y].weight);
        ASSERT_EQ(scaled[y * size.width + x], expected)
            << size.width << "x" << size.height << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace

namespace {

// Scaled into a wider surface (rows a pitch apart), the picture is the
// one Scale returns and the pixels beside it stay as they were.
TEST(SharpScaler, IntoASurfaceWithItsPitch) {
  std::vector<uint32_t> source(40 * 25);
  std::mt19937 random(3);
  for (uint32_t& p : source) p = 0xFF000000u | (random() & 0xFFFFFFu);
  for (const auto& [width, height] : {std::pair{120, 75}, std::pair{97, 61}, std::pair{40, 25}}) {
    Scaler::SharpScaler plain;
    const uint32_t* expected = plain.Scale(source.data(), 40, 25, width, height);
    const size_t pitch = static_cast<size_t>(width) + 13;
    std::vector<uint32_t> surface(pitch * height, 0x12345678u);
    Scaler::SharpScaler into;
    into.ScaleInto(source.data(), 40, 25, width, height, surface.data(), pitch);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(surface[y * pitch + x], expected[y * width + x]) << width << " " << x << "," << y;
      }
      for (size_t x = width; x < pitch; ++x) ASSERT_EQ(surface[y * pitch + x], 0x12345678u);
    }
  }
}

}  // namespace
