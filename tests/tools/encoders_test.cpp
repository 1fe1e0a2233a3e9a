// The stand-in file writers on small fixtures: PCX files of an exact size
// decode to the same pixels with every line encoded on its own, and font
// files end exactly after a record at any size their glyphs leave room for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "tools/makedata/fontfile.h"
#include "tools/makedata/pcx.h"

namespace {

// A picture with flat areas, single pixels, a gradient and values of 192
// and above (which a literal byte cannot hold).
StandIn::Picture Fixture() {
  StandIn::Picture picture;
  for (int y = 0; y < StandIn::PictureHeight; ++y)
    for (int x = 0; x < StandIn::PictureWidth; ++x) {
      uint8_t value = static_cast<uint8_t>(y / 25);
      if (x > 100 && x < 140) value = static_cast<uint8_t>(190 + (x % 5));  // 190..194
      if (x == 200 + y % 50) value = 255;
      if (y == 199 && x > 300) value = static_cast<uint8_t>(x);
      picture.image.Put(x, y, value);
    }
  for (int i = 0; i < 768; ++i) picture.palette[i] = static_cast<uint8_t>((i * 7) % 64);
  return picture;
}

// Splits the image data into lines: each line must be exactly 320 pixels
// of whole codes. Returns the pixels decoded that way.
std::vector<uint8_t> DecodeLineByLine(const std::vector<uint8_t>& file, bool& linesAreWhole) {
  std::vector<uint8_t> pixels;
  linesAreWhole = true;
  size_t at = StandIn::PcxHeaderSize;
  const size_t end = file.size() - StandIn::PcxPaletteSize;
  for (int y = 0; y < StandIn::PictureHeight; ++y) {
    int written = 0;
    while (written < StandIn::PictureWidth && at < end) {
      const uint8_t code = file[at++];
      int count = 1;
      uint8_t value = code;
      if (code >= 192) {
        count = code - 192;
        value = file[at++];
      }
      for (int k = 0; k < count; ++k) pixels.push_back(value);
      written += count;
    }
    if (written != StandIn::PictureWidth) linesAreWhole = false;
  }
  if (at != end) linesAreWhole = false;
  return pixels;
}

TEST(PcxWriter, EveryReachableSizeDecodesToTheSamePixelsLineByLine) {
  const StandIn::Picture picture = Fixture();
  const size_t shortest = StandIn::ShortestPcxSize(picture);
  const size_t longest = StandIn::PcxHeaderSize + 2 * 64000 + StandIn::PcxPaletteSize;
  for (size_t size :
       {shortest, shortest + 1, shortest + 2, shortest + 777, shortest + 20001, longest}) {
    SCOPED_TRACE(size);
    const auto file = StandIn::EncodePcx(picture, size);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), size);
    bool linesAreWhole = false;
    const std::vector<uint8_t> pixels = DecodeLineByLine(*file, linesAreWhole);
    EXPECT_TRUE(linesAreWhole);
    EXPECT_EQ(pixels, picture.image.pixels);
    EXPECT_EQ((*file)[size - 769], 12);
    // The palette: the show's division by four gives the levels back.
    for (int i = 0; i < 768; ++i) ASSERT_EQ((*file)[size - 768 + i] >> 2, picture.palette[i]);
    // The header the show and other readers rely on.
    EXPECT_EQ((*file)[0], 10);
    EXPECT_EQ((*file)[1], 5);
    EXPECT_EQ((*file)[2], 1);
    EXPECT_EQ((*file)[3], 8);
    EXPECT_EQ((*file)[8] | ((*file)[9] << 8), 319);
    EXPECT_EQ((*file)[10] | ((*file)[11] << 8), 199);
    EXPECT_EQ((*file)[65], 1);
    EXPECT_EQ((*file)[66] | ((*file)[67] << 8), 320);
  }
}

TEST(PcxWriter, RefusesSizesItCannotFill) {
  const StandIn::Picture picture = Fixture();
  const size_t shortest = StandIn::ShortestPcxSize(picture);
  EXPECT_FALSE(StandIn::EncodePcx(picture, shortest - 1).has_value());
  EXPECT_FALSE(StandIn::EncodePcx(
      picture, StandIn::PcxHeaderSize + 2 * 64000 + StandIn::PcxPaletteSize + 1));
}

TEST(PcxWriter, TheShowsDecoderReadsTheSamePicture) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Headless);
  Graphics::SetGraphicsMode();
  if (Graphics::WorkPage() == nullptr) Graphics::AllocatePages();
  const StandIn::Picture picture = Fixture();
  const auto file = StandIn::EncodePcx(picture, StandIn::ShortestPcxSize(picture) + 1001);
  ASSERT_TRUE(file.has_value());
  Graphics::DecodePicture(*file);
  EXPECT_TRUE(std::equal(picture.image.pixels.begin(), picture.image.pixels.end(),
                         Graphics::PicturePage()));
  for (int i = 0; i < 256; ++i) {
    const Graphics::Rgb colour = Graphics::GetColor(static_cast<uint8_t>(i));
    ASSERT_EQ(colour.red, picture.palette[3 * i]);
    ASSERT_EQ(colour.green, picture.palette[3 * i + 1]);
    ASSERT_EQ(colour.blue, picture.palette[3 * i + 2]);
  }
}

struct Record {
  uint8_t code;
  uint8_t width;
  uint8_t height;
  std::vector<uint8_t> bitmap;
};

// Reads records to the end; false when the last one is cut short.
bool ParseRecords(const std::vector<uint8_t>& file, std::vector<Record>& records) {
  size_t at = StandIn::FontHeaderSize;
  while (at < file.size()) {
    if (at + 3 > file.size()) return false;
    Record record{file[at], file[at + 1], file[at + 2], {}};
    const size_t size = static_cast<size_t>(record.width) * record.height;
    at += 3;
    if (at + size > file.size()) return false;
    record.bitmap.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    records.push_back(std::move(record));
  }
  return true;
}

std::vector<StandIn::GlyphArt> FixtureGlyphs() {
  Art::Canvas b(5, 7, 3);
  Art::Canvas c(6, 8, 4);
  c.Put(0, 0, 0);
  return {{'B', b}, {'C', c}};
}

TEST(FontWriter, EndsExactlyAfterARecordAtEverySizeWithRoom) {
  const auto glyphs = FixtureGlyphs();
  const std::vector<StandIn::GlyphArt> spares = {{'a', Art::Canvas(10, 10, 5)}};
  const size_t base = StandIn::FontBytes(glyphs);
  ASSERT_EQ(base, 20u + 3 + 35 + 3 + 48);
  // No filler, a 1x1 ornament, two small ones, a spare plus a prime-sized
  // rest, a large rest.
  for (size_t extra :
       {size_t{0}, size_t{4}, size_t{9}, size_t{103}, size_t{211}, size_t{997}, size_t{60000}}) {
    SCOPED_TRACE(extra);
    const auto file = StandIn::BuildFont("TEST", glyphs, spares, 7, 3, base + extra);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), base + extra);
    std::vector<Record> records;
    ASSERT_TRUE(ParseRecords(*file, records));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].code, 'B');
    EXPECT_EQ(records[0].bitmap, glyphs[0].bitmap.pixels);
    EXPECT_EQ(records[1].code, 'C');
    EXPECT_EQ(records[1].bitmap, glyphs[1].bitmap.pixels);
    std::set<uint8_t> codes;
    for (const Record& record : records) {
      EXPECT_GE(record.code, 32);
      EXPECT_LE(record.code, 122);
      EXPECT_TRUE(codes.insert(record.code).second) << "code " << int{record.code} << " repeats";
      // Filler records are real glyphs, never empty ones.
      EXPECT_GT(record.width, 0);
      EXPECT_GT(record.height, 0);
    }
    // Ornaments are drawn in the colours given for them.
    for (size_t i = 2; i < records.size(); ++i) {
      if (records[i].code == 'a') continue;
      for (uint8_t p : records[i].bitmap) {
        ASSERT_TRUE(p == 0 || (p >= 7 && p <= 9));
      }
    }
  }
}

TEST(FontWriter, RefusesWhatCannotEndOnARecord) {
  const auto glyphs = FixtureGlyphs();
  const size_t base = StandIn::FontBytes(glyphs);
  for (size_t size : {base - 1, base + 1, base + 2, base + 3}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(StandIn::BuildFont("TEST", glyphs, {}, 7, 3, size).has_value());
  }
  const std::vector<StandIn::GlyphArt> twice = {{'B', Art::Canvas(2, 2, 1)},
                                                {'B', Art::Canvas(2, 2, 1)}};
  EXPECT_FALSE(StandIn::BuildFont("TEST", twice, {}, 7, 3, 100).has_value());
}

}  // namespace
