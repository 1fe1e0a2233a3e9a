// Pictures: the PCX run-length codes, line layout and widths, the palette
// to the DAC, and files that are short, truncated or lie in their header.
#include "graphics/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/pages.h"
#include "graphics_files.h"
#include "pc/vga.h"

namespace {

using namespace Graphics;
using GraphicsTest::Bytes;

constexpr uint8_t Before = 0xEE;  // what PicturePage holds before a picture

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsTest::ClearPages();
    ClearPage(PicturePage(), Before);
  }
  static Bytes Page() { return Bytes(PicturePage(), PicturePage() + PageSize); }
};

struct CodeCase {
  const char* name;
  Bytes codes;
  Bytes pixels;  // the one line written, as wide as the picture
};

TEST_F(PictureTest, RunAndLiteralCodes) {
  Bytes sixtyThree(63, 7);
  sixtyThree.push_back(1);
  const CodeCase cases[] = {
      {"193 writes one pixel", {193, 7, 1}, {7, 1}},
      {"255 writes 63 pixels", {255, 7, 1}, sixtyThree},
      {"192 writes none but takes its value", {192, 7, 1, 2}, {1, 2}},
      {"191 is a literal", {191, 5}, {191, 5}},
      {"a run value may look like a code", {0xC3, 9, 0xC1, 0xC5}, {9, 9, 9, 0xC5}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPage(PicturePage(), Before);
    const auto width = static_cast<int16_t>(c.pixels.size());
    DecodePicture(GraphicsTest::PcxFile(0, 0, static_cast<int16_t>(width - 1), 0, c.codes));
    Bytes expected(PageSize, Before);
    std::copy(c.pixels.begin(), c.pixels.end(), expected.begin());
    EXPECT_EQ(Page(), expected);
  }
}

TEST_F(PictureTest, FullPictureFillsThePageLineByLine) {
  Bytes codes;
  Bytes expected(PageSize);
  for (int y = 0; y < PageHeight; ++y) {
    for (int x = 0; x < PageWidth; ++x) {
      const auto value = static_cast<uint8_t>((x / 8 + y * 3) % 192);
      expected[y * PageWidth + x] = value;
      codes.push_back(value);
    }
  }
  GraphicsTest::AppendRun(codes, 40, 250);  // past the last line: never used
  GraphicsTest::WriteFile("FULLPIC.DAT", GraphicsTest::PcxFile(0, 0, 319, 199, codes));
  LoadPicture("fullpic.dat");
  EXPECT_EQ(Page(), expected);
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), expected);
}

// A width of 319 is read as lines of 320 bytes (PCX lines have an even
// length); the last byte of each line lands in column 319.
TEST_F(PictureTest, OddWidthsAreRoundedUpToEven) {
  Bytes codes;
  for (int y = 0; y < 3; ++y) {
    GraphicsTest::AppendRun(codes, 319, static_cast<uint8_t>(10 + y));
    codes.push_back(static_cast<uint8_t>(100 + y));
  }
  DecodePicture(GraphicsTest::PcxFile(0, 0, 318, 2, codes));
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(GetPixel(0, y, PicturePage()), 10 + y);
    EXPECT_EQ(GetPixel(318, y, PicturePage()), 10 + y);
    EXPECT_EQ(GetPixel(319, y, PicturePage()), 100 + y);
  }
  EXPECT_EQ(GetPixel(0, 3, PicturePage()), Before);
}

TEST_F(PictureTest, SmallPictureKeepsTheRestOfThePageAndScreen) {
  ClearPage(Screen(), 0x44);
  Bytes codes;
  for (int y = 0; y < 100; ++y) {
    GraphicsTest::AppendRun(codes, 160, static_cast<uint8_t>(y + 1));
  }
  // Placed at the top-left corner whatever XMin and YMin say.
  GraphicsTest::WriteFile("DATA77.DAT", GraphicsTest::PcxFile(40, 30, 199, 129, codes));
  LoadPicture("data77.dat");
  for (int y = 0; y < PageHeight; ++y) {
    for (int x = 0; x < PageWidth; ++x) {
      const int expected = (x < 160 && y < 100) ? y + 1 : Before;
      ASSERT_EQ(GetPixel(x, y, PicturePage()), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(Bytes(WorkPage(), WorkPage() + PageSize), Page());
  EXPECT_EQ(Bytes(Screen(), Screen() + PageSize), Bytes(PageSize, 0x44));
}

TEST_F(PictureTest, PaletteBytesAreDividedByFour) {
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) {
    palette[i] = static_cast<uint8_t>(i);
  }
  palette[0] = 255;
  palette[1] = 3;
  palette[2] = 4;
  const uint64_t retraces = Vga::RetraceCount();
  DecodePicture(GraphicsTest::PcxFile(0, 0, 1, 0, {1, 2}, palette));
  EXPECT_EQ(Vga::RetraceCount(), retraces);
  const Graphics::Rgb first = GetColor(0);
  EXPECT_EQ(first.red, 63);
  EXPECT_EQ(first.green, 0);
  EXPECT_EQ(first.blue, 1);
  for (int i = 3; i < 768; ++i) {
    ASSERT_EQ(Vga::DacData()[i], palette[i] / 4) << i;
  }
}

// A run that passes the end of its line goes on into the following bytes;
// the next line starts at its own row with the next code.
TEST_F(PictureTest, RunsAreNotCutAtLineEnds) {
  DecodePicture(GraphicsTest::PcxFile(0, 0, 3, 1, {0xC6, 5, 1, 2, 3, 4}));
  Bytes expected(PageSize, Before);
  std::fill_n(expected.begin(), 6, 5);
  std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin() + 320);
  EXPECT_EQ(Page(), expected);

  // At full width the spill reaches the next row, which overwrites it as
  // far as it gets.
  ClearPage(PicturePage(), Before);
  Bytes codes;
  GraphicsTest::AppendRun(codes, 315, 8);
  codes.insert(codes.end(), {0xCA, 9, 1, 2, 3});
  DecodePicture(GraphicsTest::PcxFile(0, 0, 319, 1, codes));
  expected.assign(PageSize, Before);
  std::fill_n(expected.begin(), 315, 8);
  std::fill_n(expected.begin() + 315, 10, 9);
  std::copy_n(Bytes{1, 2, 3}.begin(), 3, expected.begin() + 320);
  EXPECT_EQ(Page(), expected);
}

TEST_F(PictureTest, RunOnTheLastLineStopsAtThePageEnd) {
  Bytes codes;
  for (int y = 0; y < PageHeight - 1; ++y) {
    GraphicsTest::AppendRun(codes, PageWidth, 4);
  }
  GraphicsTest::AppendRun(codes, PageWidth - 10, 4);
  GraphicsTest::AppendRun(codes, 63, 6);
  DecodePicture(GraphicsTest::PcxFile(0, 0, 319, 199, codes));
  Bytes expected(PageSize, 4);
  std::fill(expected.end() - 10, expected.end(), 6);
  EXPECT_EQ(Page(), expected);
}

// Image data that ends early: what is there is decoded, the rest of the
// page keeps its content, and a run code without its value byte does not
// take the palette marker as its value.
TEST_F(PictureTest, TruncatedImageDataStopsAtItsEnd) {
  DecodePicture(GraphicsTest::PcxFile(0, 0, 319, 199, {5, 6, 0xC3}));
  Bytes expected(PageSize, Before);
  expected[0] = 5;
  expected[1] = 6;
  EXPECT_EQ(Page(), expected);
}

TEST_F(PictureTest, WiderThanThePageShowsTheLeftPartOfEachLine) {
  Bytes codes;
  for (int y = 0; y < 400; ++y) {
    GraphicsTest::AppendRun(codes, 320, static_cast<uint8_t>(y % 150));
    GraphicsTest::AppendRun(codes, 320, 255);
  }
  DecodePicture(GraphicsTest::PcxFile(0, 0, 639, 399, codes));
  for (int y = 0; y < PageHeight; ++y) {
    for (int x = 0; x < PageWidth; ++x) {
      ASSERT_EQ(GetPixel(x, y, PicturePage()), y % 150) << x << "," << y;
    }
  }
}

struct HostileCase {
  const char* name;
  int16_t xMin, yMin, xMax, yMax;
  bool changesPage;
};

// Headers that no real picture has: nothing is written outside the page
// and nothing is read outside the data (the address sanitizer build checks
// the second half of that).
TEST_F(PictureTest, HostileHeadersStayInsideThePageAndTheData) {
  const HostileCase cases[] = {
      {"empty window", 0, 0, -1, -1, false},
      {"reversed", 300, 190, 0, 0, false},
      {"negative height", 0, 5, 319, -32768, false},
      {"largest", 0, 0, 32767, 32767, true},
      {"widest span", -32768, -32768, 32767, 32767, true},
      {"one pixel", 0, 0, 0, 0, true},
  };
  Bytes codes;
  for (int i = 0; i < 3000; ++i) {
    codes.push_back(0xFF);
    codes.push_back(static_cast<uint8_t>(i));
  }
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPage(PicturePage(), Before);
    DecodePicture(GraphicsTest::PcxFile(c.xMin, c.yMin, c.xMax, c.yMax, codes));
    EXPECT_EQ(Page() != Bytes(PageSize, Before), c.changesPage);
  }
}

TEST_F(PictureTest, DataTooShortForHeaderAndPaletteChangesNothing) {
  GraphicsTest::WriteWholeDac(GraphicsTest::VariedDac());
  DecodePicture(Bytes(896, 0xC5));
  DecodePicture({});
  EXPECT_EQ(Page(), Bytes(PageSize, Before));
  EXPECT_EQ(GraphicsTest::ReadWholeDac(), GraphicsTest::VariedDac());
}

TEST_F(PictureTest, MissingOrShortFileIsARuntimeError) {
  GraphicsTest::WriteFile("SHORTPIC.DAT", Bytes(896, 0));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LoadPicture("nosuchpicture.dat");
      },
      ::testing::ExitedWithCode(2), "Runtime error 2 at LoadPicture\\(nosuchpicture.dat\\)");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        LoadPicture("shortpic.dat");
      },
      ::testing::ExitedWithCode(100), "Runtime error 100 at LoadPicture\\(shortpic.dat\\)");
}

struct ForeignCase {
  const char* pcx;
  const char* rgb;  // what the writing tool's own reader gives, 8 bits per component
  int width;
  int height;
};

// Pictures written by other programs (ImageMagick, and Pillow for an odd
// width padded to an even line) decode to the pixels ImageMagick reads
// from them.
TEST_F(PictureTest, PicturesFromOtherToolsDecodeAsTheyReadThem) {
  const ForeignCase cases[] = {
      {"imagemagick_38x23.pcx", "imagemagick_38x23.rgb", 38, 23},
      {"pillow_37x23.pcx", "pillow_37x23.rgb", 37, 23},
  };
  const std::string fixtures = std::string(MORBID_SOURCE_DIR) + "/tests/fixtures/graphics/";
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.pcx);
    const Bytes pcx = GraphicsTest::ReadFile(fixtures + c.pcx);
    const Bytes rgb = GraphicsTest::ReadFile(fixtures + c.rgb);
    ASSERT_GT(pcx.size(), 897u);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width * c.height * 3));
    GraphicsTest::WriteFile(c.pcx, pcx);
    ClearPage(PicturePage(), Before);
    LoadPicture(c.pcx);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint8_t index =
            GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), PicturePage());
        const Graphics::Rgb colour = GetColor(index);
        const uint8_t* want = &rgb[3 * (y * c.width + x)];
        ASSERT_EQ(colour.red, want[0] / 4) << x << "," << y;
        ASSERT_EQ(colour.green, want[1] / 4) << x << "," << y;
        ASSERT_EQ(colour.blue, want[2] / 4) << x << "," << y;
      }
    }
    EXPECT_EQ(GetPixel(0, static_cast<int16_t>(c.height), PicturePage()), Before);
  }
}

}  // namespace
