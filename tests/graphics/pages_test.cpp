// Pages: fill, copy, show, and single-pixel addressing at the page edges.
#include "graphics/pages.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graphics_files.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

using namespace Graphics;

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override { GraphicsTest::ClearPages(); }
};

TEST_F(PagesTest, ThreeDistinctPagesAfterAllocation) {
  ASSERT_NE(WorkPage(), nullptr);
  ASSERT_NE(PicturePage(), nullptr);
  EXPECT_EQ(Screen(), Vga::Screen());
  EXPECT_NE(WorkPage(), PicturePage());
  EXPECT_NE(WorkPage(), Screen());
}

TEST_F(PagesTest, ClearAndCopyCoverAll64000Bytes) {
  ClearPage(PicturePage(), 0x5A);
  for (int i = 0; i < PageSize; ++i) {
    ASSERT_EQ(PicturePage()[i], 0x5A) << i;
  }
  for (int i = 0; i < PageSize; ++i) {
    PicturePage()[i] = static_cast<uint8_t>(i * 31 + i / 320);
  }
  PictureToWork();
  EXPECT_EQ(std::vector<uint8_t>(WorkPage(), WorkPage() + PageSize),
            std::vector<uint8_t>(PicturePage(), PicturePage() + PageSize));
  const std::vector<uint8_t> before(WorkPage(), WorkPage() + PageSize);
  CopyPage(WorkPage(), WorkPage());
  EXPECT_EQ(std::vector<uint8_t>(WorkPage(), WorkPage() + PageSize), before);
}

TEST_F(PagesTest, ShowWorkPageCopiesToScreenWithoutWaiting) {
  PutPixel(5, 7, 99, WorkPage());
  PutPixel(319, 199, 42, WorkPage());
  EXPECT_EQ(GetPixel(5, 7, Screen()), 0);
  const uint64_t retraces = Vga::RetraceCount();
  const double now = Timing::Now();
  ShowWorkPage();
  EXPECT_EQ(Vga::RetraceCount(), retraces);
  EXPECT_EQ(Timing::Now(), now);
  EXPECT_EQ(GetPixel(5, 7, Screen()), 99);
  EXPECT_EQ(GetPixel(319, 199, Screen()), 42);
}

struct PixelCase {
  int16_t x;
  int16_t y;
  int offset;
};

TEST_F(PagesTest, PixelsAddressByte320YPlusX) {
  const PixelCase cases[] = {
      {0, 0, 0},     {319, 0, 319}, {0, 199, 63680},   {319, 199, 63999}, {320, 10, 3520},
      {0, 11, 3520}, {-1, 1, 319},  {100, 100, 32100}, {639, 0, 639},     {-320, 199, 63360},
  };
  for (const PixelCase& c : cases) {
    ClearPage(WorkPage(), 0);
    PutPixel(c.x, c.y, 77, WorkPage());
    EXPECT_EQ(WorkPage()[c.offset], 77) << c.x << "," << c.y;
    EXPECT_EQ(GetPixel(c.x, c.y, WorkPage()), 77) << c.x << "," << c.y;
    int written = 0;
    for (int i = 0; i < PageSize; ++i) {
      written += WorkPage()[i] != 0;
    }
    EXPECT_EQ(written, 1) << c.x << "," << c.y;
  }
}

// Pixels whose offset falls outside the page are dropped and read as 0; a
// page placed inside a larger block shows that nothing around it changes.
TEST_F(PagesTest, OffsetsOutsideThePageAreDropped) {
  constexpr int Guard = 70000;
  std::vector<uint8_t> block(Guard + PageSize + Guard, 0xAB);
  Page page = block.data() + Guard;
  ClearPage(page, 3);
  const std::pair<int16_t, int16_t> outside[] = {
      {0, -1}, {-1, 0}, {320, 199}, {0, 200}, {32767, 32767}, {-32768, -32768}, {0, 205}, {319, -1},
  };
  for (const auto& [x, y] : outside) {
    PutPixel(x, y, 200, page);
    EXPECT_EQ(GetPixel(x, y, page), 0) << x << "," << y;
  }
  for (int i = 0; i < Guard; ++i) {
    ASSERT_EQ(block[i], 0xAB) << "before the page, byte " << i;
    ASSERT_EQ(block[Guard + PageSize + i], 0xAB) << "after the page, byte " << i;
  }
  for (int i = 0; i < PageSize; ++i) {
    ASSERT_EQ(page[i], 3) << i;
  }
}

}  // namespace
