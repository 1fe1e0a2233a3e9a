// The rising blur: one in-place pass over WorkPage, then WorkPage shown.
#include "graphics/blur.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/pages.h"
#include "graphics_files.h"
#include "pc/vga.h"

namespace {

using namespace Graphics;
using GraphicsTest::Bytes;

class BlurTest : public ::testing::Test {
 protected:
  void SetUp() override { GraphicsTest::ClearPages(); }
  static Bytes Work() { return Bytes(WorkPage(), WorkPage() + PageSize); }
};

// The pass as the loop over offsets reads, one byte at a time, with 0 for
// the byte before the page.
void ReferencePass(Bytes& page) {
  for (int o = 320; o <= 63678; ++o) {
    const int a = o == 320 ? 0 : page[o - 321];
    const int b = page[o + 320];
    const int d = page[o - 319];
    const int s = a + b + b + d;
    if (s != 0) {
      page[o] = static_cast<uint8_t>(s / 4);
    }
  }
}

TEST_F(BlurTest, SinglePixelSpreadsUpwardsAndSideways) {
  PutPixel(100, 100, 200, WorkPage());
  RisingBlurStep();
  struct Named {
    int16_t x;
    int16_t y;
    int value;
  };
  const Named named[] = {
      {100, 99, 100}, {99, 100, 25},  {101, 100, 25}, {100, 100, 200}, {99, 101, 50},
      {101, 101, 50}, {100, 101, 12}, {98, 101, 6},   {102, 101, 6},
  };
  for (const Named& n : named) {
    EXPECT_EQ(GetPixel(n.x, n.y, WorkPage()), n.value) << n.x << "," << n.y;
  }
  int nearby = 0;
  int elsewhere = 0;
  for (int y = 0; y < PageHeight; ++y) {
    for (int x = 0; x < PageWidth; ++x) {
      if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), WorkPage()) != 0) {
        (std::abs(x - 100) <= 10 && std::abs(y - 100) <= 10 ? nearby : elsewhere) += 1;
      }
    }
  }
  EXPECT_EQ(nearby, 28);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(Bytes(Screen(), Screen() + PageSize), Work());
}

// On a busy page (the edges, where neighbours wrap, included) a pass gives
// what the loop over offsets gives; rows 0 and 199 and the pixel (319, 198)
// never change; each call shows its frame at one retrace.
TEST_F(BlurTest, PassesMatchTheOffsetLoopAndKeepTheFixedPixels) {
  uint32_t seed = 12345;
  for (int i = 0; i < PageSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t value = static_cast<uint8_t>(seed >> 24);
    WorkPage()[i] = (seed >> 16) % 5 == 0 ? 0 : value;
  }
  Bytes expected = Work();
  const Bytes start = expected;
  for (int pass = 0; pass < 33; ++pass) {
    const uint64_t retraces = Vga::RetraceCount();
    RisingBlurStep();
    ASSERT_EQ(Vga::RetraceCount(), retraces) << "the pass shows without waiting";
    ReferencePass(expected);
    ASSERT_EQ(Work(), expected) << "pass " << pass;
    ASSERT_EQ(Bytes(Screen(), Screen() + PageSize), expected) << "pass " << pass;
  }
  EXPECT_TRUE(std::equal(start.begin(), start.begin() + 320, WorkPage()));
  EXPECT_TRUE(std::equal(start.end() - 320, start.end(), WorkPage() + 63680));
  EXPECT_EQ(WorkPage()[63679], start[63679]);
  EXPECT_NE(Work(), start);
}

TEST_F(BlurTest, PixelWithZeroNeighboursKeepsItsValue) {
  ClearPage(WorkPage(), 0);
  PutPixel(0, 1, 90, WorkPage());      // the first pixel of the pass
  PutPixel(319, 150, 70, WorkPage());  // its up-right neighbour is (0, 150)
  PutPixel(50, 60, 1, WorkPage());
  RisingBlurStep();
  EXPECT_EQ(GetPixel(0, 1, WorkPage()), 90);
  EXPECT_EQ(GetPixel(319, 150, WorkPage()), 70);
  EXPECT_EQ(GetPixel(50, 60, WorkPage()), 1);
  EXPECT_EQ(GetPixel(50, 59, WorkPage()), 0) << "2 * 1 / 4 truncates to 0";
}

}  // namespace
