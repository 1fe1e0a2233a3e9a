// The window's CRT look: where it gives way to sharp pixels, the beams a
// flat picture shows, the beam that widens with brightness, the blur and
// the grille in linear light.
#include "host/sdl/crt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pc/vga.h"

namespace {

std::vector<uint32_t> RandomOpaquePixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(count);
  for (uint32_t& pixel : pixels) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
  return pixels;
}

int Channel(uint32_t pixel, int channel) {
  return static_cast<int>((pixel >> (16 - 8 * channel)) & 0xFF);
}

// The mean level of every row of a picture, all channels.
std::vector<double> RowMeans(const uint32_t* pixels, int width, int height) {
  std::vector<double> means(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    double sum = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      sum += Channel(p, 0) + Channel(p, 1) + Channel(p, 2);
    }
    means[static_cast<size_t>(y)] = sum / (3.0 * width);
  }
  return means;
}

// The bright bands of a row profile: runs of rows above the profile's
// mid level.
int Bands(const std::vector<double>& means) {
  double low = 255;
  double high = 0;
  for (double m : means) {
    low = std::min(low, m);
    high = std::max(high, m);
  }
  const double middle = (low + high) / 2;
  int bands = 0;
  bool inside = false;
  for (double m : means) {
    if (m > middle && !inside) ++bands;
    inside = m > middle;
  }
  return bands;
}

TEST(CrtLook, BeamsAndWhereTheLookGivesWay) {
  const struct {
    int sourceHeight, height, beams;
  } cases[] = {
      {200, 400, 0},   {200, 599, 0},    {200, 600, 200},  {200, 720, 200},
      {200, 960, 200}, {200, 1199, 200}, {200, 1200, 400}, {200, 2160, 400},
      {400, 720, 0},   {400, 1199, 0},   {400, 1200, 400}, {0, 960, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crt::Beams(c.sourceHeight, c.height), c.beams)
        << c.sourceHeight << " in " << c.height;
  }
}

// Off, or too small for three rows a line, the picture is the sharp
// scaler's to the byte.
TEST(CrtLook, OffOrTooSmallIsTheSharpPicture) {
  const std::vector<uint32_t> source = RandomOpaquePixels(320 * 200, 3);
  const struct {
    Crt::Look look;
    int width, height;
  } cases[] = {
      {Crt::Look::Off, 1280, 960},
      {Crt::Look::Off, 960, 720},
      {Crt::Look::ScanLines, 640, 480},
      {Crt::Look::Grille, 792, 594},
  };
  for (const auto& c : cases) {
    Scaler::SharpScaler sharp;
    Crt::CrtScaler crt;
    const uint32_t* expected = sharp.Scale(source.data(), 320, 200, c.width, c.height);
    const uint32_t* drawn = crt.Scale(source.data(), 320, 200, c.width, c.height, c.look);
    EXPECT_EQ(std::memcmp(expected, drawn, sizeof(uint32_t) * c.width * c.height), 0)
        << c.width << "x" << c.height;
  }
}

// A flat grey picture shows one bright band per line: 200 up to 1199
// rows, the double scan's 400 from 1200; at an exact multiple every line
// has the same whole rows.
TEST(CrtLook, AFlatPictureShowsOneBandPerLine) {
  const std::vector<uint32_t> grey(320 * 200, 0xFF808080u);
  const struct {
    int width, height, bands, rowsPerLine;  // 0: no exact multiple
  } cases[] = {
      {960, 720, 200, 0},
      {1280, 960, 200, 0},
      {1066, 800, 200, 4},
      {1600, 1200, 400, 3},
  };
  for (const auto& c : cases) {
    Crt::CrtScaler crt;
    const uint32_t* drawn =
        crt.Scale(grey.data(), 320, 200, c.width, c.height, Crt::Look::ScanLines);
    const std::vector<double> means = RowMeans(drawn, c.width, c.height);
    EXPECT_EQ(Bands(means), c.bands) << c.width << "x" << c.height;
    // Flat across: every pixel of a row the same.
    for (int y = 0; y < c.height; ++y) {
      const uint32_t* row = drawn + static_cast<size_t>(y) * c.width;
      for (int x = 1; x < c.width; ++x) ASSERT_EQ(row[x], row[0]) << x << "," << y;
    }
    if (c.rowsPerLine > 0) {
      for (int y = c.rowsPerLine; y < c.height; ++y) {
        EXPECT_EQ(means[static_cast<size_t>(y)], means[static_cast<size_t>(y - c.rowsPerLine)])
            << y;
      }
    }
  }
}

// The beam widens with brightness: at the rows between two lines a full
// channel keeps more of its centre's light than a dark one does.
TEST(CrtLook, TheBeamWidensWithBrightness) {
  constexpr int Height = 800;  // 4 rows a line
  std::vector<uint8_t> tables;
  Crt::RowTables(200, Height, tables);
  ASSERT_EQ(tables.size(), static_cast<size_t>(Height) * 256);
  const uint8_t* edge = &tables[0];          // the first row of a line
  const uint8_t* centre = &tables[2 * 256];  // nearest its middle
  const auto kept = [&](int level) {
    return static_cast<double>(Crt::ToLinear(edge[level])) / Crt::ToLinear(centre[level]);
  };
  EXPECT_LT(kept(40), kept(128));
  EXPECT_LT(kept(128), kept(255));
  EXPECT_LT(kept(40), 0.5);
  EXPECT_GT(kept(255), 0.5);
  // Black stays black, and the tables never darken as the level rises.
  for (int y = 0; y < Height; ++y) {
    const uint8_t* table = &tables[static_cast<size_t>(y) * 256];
    EXPECT_EQ(table[0], 0);
    for (int level = 1; level < 256; ++level) ASSERT_GE(table[level], table[level - 1]) << y;
  }
}

TEST(CrtLook, LinearLightTables) {
  EXPECT_EQ(Crt::ToLinear(0), 0);
  EXPECT_EQ(Crt::ToLinear(255), 65535);
  // Mid grey is much less than half the light.
  EXPECT_LT(Crt::ToLinear(128), 65535 / 4);
  // Every level comes back within one (the darkest, 1, is below a step
  // of the 16-bit light), and every level of the DAC exactly.
  for (int level = 0; level < 256; ++level) {
    EXPECT_NEAR(Crt::FromLinear(Crt::ToLinear(static_cast<uint8_t>(level))), level, 1);
  }
  for (uint8_t dac = 0; dac < 64; ++dac) {
    const uint8_t level = Vga::DacLevelTo8Bit(dac);
    EXPECT_EQ(Crt::FromLinear(Crt::ToLinear(level)), level) << int{dac};
  }
}

// One white column among black: the blur lights its neighbours alike,
// left and right, and the mix is in linear light (brighter than a mix of
// the levels would be). With the grille the three columns of a period
// lean to red, green and blue.
TEST(CrtLook, BlurAndGrille) {
  constexpr int Width = 1280;
  constexpr int Height = 960;
  std::vector<uint32_t> source(320 * 200, 0xFF000000u);
  for (int y = 0; y < 200; ++y) source[static_cast<size_t>(y) * 320 + 160] = 0xFFFFFFFFu;
  Crt::CrtScaler crt;
  const uint32_t* drawn = crt.Scale(source.data(), 320, 200, Width, Height, Crt::Look::ScanLines);
  // Row 2 lies near the middle of the first line; the white column is
  // output columns 640 to 643.
  const uint32_t* row = drawn + 2 * Width;
  const int left = Channel(row[639], 0);
  const int right = Channel(row[644], 0);
  EXPECT_EQ(left, right);
  EXPECT_GT(left, 255 / 4 + 40);  // a quarter of the light, not of the level
  EXPECT_EQ(Channel(row[638], 0), 0);
  EXPECT_EQ(Channel(row[641], 0), Channel(row[642], 0));

  const std::vector<uint32_t> grey(320 * 200, 0xFFB0B0B0u);
  Crt::CrtScaler withGrille;
  const uint32_t* lined = withGrille.Scale(grey.data(), 320, 200, Width, Height, Crt::Look::Grille);
  const uint32_t* middle = lined + 2 * Width;
  for (int x = 3; x < 9; ++x) {
    const int own = x % 3;
    for (int other = 0; other < 3; ++other) {
      if (other != own) {
        EXPECT_GT(Channel(middle[x], own), Channel(middle[x], other)) << x;
      }
    }
  }
}

}  // namespace
