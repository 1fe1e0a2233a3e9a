// The stand-in data set as the show and other programs see it: the maker
// writes every file of the checker's table at its size, the same bytes on
// every run; the pictures decode through LoadPicture as ImageMagick decodes
// them and keep the colour ranges their scenes fade and mask; the fonts
// hold every glyph their scenes draw, and every glyph drawn at its place
// stays on the page (and the typed lines inside their reveal ranges).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datacheck/checker.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "tools/makedata/standin.h"

namespace {

namespace fs = std::filesystem;

// One run of the maker for the whole program, written to a directory of
// the test's work folder (one per process: ctest may run the tests of this
// suite side by side).
class StandInSet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new StandIn::DataSet(StandIn::MakeDataSet());
    directory_ = new fs::path(fs::current_path() / ("standin-set-" + std::to_string(getpid())));
    fs::remove_all(*directory_);
    std::string error;
    written_ = StandIn::WriteDataSet(*set_, *directory_, error);
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Headless);
    Graphics::SetGraphicsMode();
    if (Graphics::WorkPage() == nullptr) Graphics::AllocatePages();
  }
  static void TearDownTestSuite() {
    fs::remove_all(*directory_);
    delete set_;
    delete directory_;
  }
  void SetUp() override {
    ASSERT_TRUE(written_);
    previous_ = fs::current_path();
    fs::current_path(*directory_);
  }
  void TearDown() override {
    if (Graphics::FontLoaded()) Graphics::FreeFont();
    fs::current_path(previous_);
  }

  static StandIn::DataSet* set_;
  static fs::path* directory_;
  static bool written_;
  fs::path previous_;
};

StandIn::DataSet* StandInSet::set_ = nullptr;
fs::path* StandInSet::directory_ = nullptr;
bool StandInSet::written_ = false;

TEST_F(StandInSet, WritesExactlyTheCheckersFilesAtTheirSizes) {
  EXPECT_TRUE(set_->problems.empty()) << set_->problems.front();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(*directory_))
    names.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
    expected.insert(std::string(file.name));
    SCOPED_TRACE(std::string(file.name));
    ASSERT_TRUE(fs::is_regular_file(*directory_ / file.name));
    EXPECT_EQ(fs::file_size(*directory_ / file.name), file.size);
  }
  EXPECT_EQ(names, expected);
  // The maker's own table is the checker's, in its order.
  ASSERT_EQ(StandIn::DataFiles().size(), DataCheck::DataFileTable.size());
  for (size_t i = 0; i < DataCheck::DataFileTable.size(); ++i) {
    EXPECT_EQ(StandIn::DataFiles()[i].name, DataCheck::DataFileTable[i].name);
    EXPECT_EQ(StandIn::DataFiles()[i].size, DataCheck::DataFileTable[i].size);
  }
}

TEST_F(StandInSet, TwoRunsGiveTheSameBytes) {
  const StandIn::DataSet again = StandIn::MakeDataSet();
  ASSERT_EQ(again.files.size(), set_->files.size());
  for (size_t i = 0; i < again.files.size(); ++i) {
    SCOPED_TRACE(again.files[i].name);
    EXPECT_EQ(again.files[i].name, set_->files[i].name);
    EXPECT_TRUE(again.files[i].bytes == set_->files[i].bytes);
  }
}

const std::vector<std::string_view> PictureFiles = {
    "DATA01.DAT", "DATA02.DAT", "DATA03.DAT", "DATA04.DAT", "DATA05.DAT", "DATA06.DAT",
    "DATA07.DAT", "DATA08.DAT", "DATA09.DAT", "DATA10.DAT", "DATA11.DAT", "DATA12.DAT",
    "DATA13.DAT", "DATA14.DAT", "DATA15.DAT", "DATA16.DAT", "DATA17.DAT", "DATA18.DAT",
    "DATA19.DAT", "DATA20.DAT", "DATA21.DAT", "DATA39.DAT", "DATA40.DAT", "DATA41.DAT"};

// ImageMagick's reading of a file as 320 x 200 RGB bytes; empty when
// convert is not installed or fails.
std::vector<uint8_t> ConvertToRgb(const fs::path& file) {
  const std::string command = "convert 'pcx:" + file.string() + "' -depth 8 rgb:- 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<uint8_t> rgb;
  uint8_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    rgb.insert(rgb.end(), buffer, buffer + got);
  pclose(pipe);
  return rgb;
}

bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

TEST_F(StandInSet, PicturesDecodeThroughLoadPictureAsImageMagickDecodesThem) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (std::string_view name : PictureFiles) {
    SCOPED_TRACE(std::string(name));
    Graphics::LoadPicture(name);
    const std::vector<uint8_t> rgb = ConvertToRgb(*directory_ / name);
    ASSERT_EQ(rgb.size(), 320u * 200u * 3u) << "ImageMagick does not read a 320x200 picture";
    // ImageMagick shows the 8-bit palette values; the show divides them by
    // four into the DAC.
    const uint8_t* page = Graphics::PicturePage();
    int differences = 0;
    for (int i = 0; i < 64000 && differences < 5; ++i) {
      const Graphics::Rgb dac = Graphics::GetColor(page[i]);
      if ((rgb[3 * i] >> 2) != dac.red || (rgb[3 * i + 1] >> 2) != dac.green ||
          (rgb[3 * i + 2] >> 2) != dac.blue) {
        ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320;
        ++differences;
      }
    }
  }
}

// The pixels of a picture as LoadPicture leaves them in PicturePage.
std::vector<uint8_t> PictureIndices(std::string_view name) {
  Graphics::LoadPicture(name);
  return std::vector<uint8_t>(Graphics::PicturePage(),
                              Graphics::PicturePage() + Graphics::PageSize);
}

TEST_F(StandInSet, PicturesKeepTheColourRangesTheirScenesFadeAndMask) {
  // The panel fade: the panel only in 185..224, nothing else in them.
  {
    const auto pixels = PictureIndices("DATA13.DAT");
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t p = pixels[y * 320 + x];
        const bool inPanel = x >= 29 && x <= 310 && y >= 100 && y <= 190;
        ASSERT_EQ(inPanel, p >= 185 && p <= 224)
            << "DATA13 at " << x << "," << y << " colour " << int{p};
      }
  }
  // The police report: only what the fade-in reveals (0..30 and 254), so
  // never the text entries 47..60.
  {
    const auto pixels = PictureIndices("DATA03.DAT");
    for (int i = 0; i < 64000; ++i)
      ASSERT_TRUE(pixels[i] <= 30 || pixels[i] == 254)
          << "DATA03 pixel " << i << " colour " << int{pixels[i]};
    // The report erases cursors with 8x8 blocks of colour 0, on WorkPage
    // (which holds the picture) or Screen: the sheet is colour 0 there, so
    // no erased block shows.
    constexpr std::pair<int, int> Blocks[] = {
        {10, 50},  {10, 60},  {10, 75},  {155, 75}, {10, 100}, {149, 112}, {115, 122}, {96, 153},
        {200, 20}, {151, 30}, {166, 45}, {141, 55}, {151, 65}, {141, 80},  {141, 90},  {206, 20}};
    for (const auto& [bx, by] : Blocks)
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x)
          ASSERT_EQ(pixels[y * 320 + x], 0)
              << "DATA03 under the cursor block at " << bx << "," << by;
  }
  // The fire: colour 170 is the mask, only inside the fire window; the
  // rest only in 169 and 171..255, which the fire palette leaves alone.
  {
    const auto pixels = PictureIndices("DATA40.DAT");
    int windows = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t p = pixels[y * 320 + x];
        const bool inWindow = x >= 30 && x <= 269 && y >= 100 && y <= 198;
        if (p == 170) {
          ASSERT_TRUE(inWindow) << "DATA40 mask outside the fire window at " << x << "," << y;
          ++windows;
        } else {
          ASSERT_GE(p, 169) << "DATA40 uses a fire entry at " << x << "," << y;
        }
      }
    EXPECT_GT(windows, 2000) << "the fire needs windows to burn in";
  }
  // The staged sprites: entry 254 turns red for the two dots, so the
  // picture never uses it.
  {
    const auto pixels = PictureIndices("DATA12.DAT");
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 254), 0);
  }
}

struct Text {
  std::string_view text;
  int x;
  int y;
  // The columns the text must end within (the page, a reveal range, the
  // next text) and its rows (a reveal, or above the next line of a card).
  int lastColumn = 319;
  int firstRow = 0;
  int lastRow = 199;
};

struct FontUse {
  std::string_view font;
  std::string_view picture;  // whose palette the glyphs are seen in; "" for DATA42
  std::vector<Text> texts;
};

// Every text and sprite the scenes draw with each font, at every place
// (for sliding sprites, both ends of the slide).
const std::vector<FontUse>& FontUses() {
  static const std::vector<FontUse> uses = {
      {"data38",
       "",
       {{"PART", 95, 64, 184, 0, 93},
        {"1:", 185, 63, 319, 0, 93},
        {"2:", 185, 63, 319, 0, 93},
        {"3:", 185, 63, 319, 0, 93},
        {"THE TORVAL BAND", 15, 94},
        {"A POISON PER DAY", 15, 94, 319, 0, 114},
        {"KEEPS DEATH AWAY", 15, 115},
        {"BURRIED WINDOWS", 15, 94}}},
      {"data22",
       "DATA03.DAT",
       {{"POLICE REPORT:", 10, 20},
        {"NAME:", 10, 40},
        {"AGE", 10, 50, 41},
        {":", 42, 50},
        {"SEX", 10, 60, 41},
        {":", 42, 60},
        {"CRIMES:", 10, 75},
        {"DESCRIPTION:", 10, 100},
        {"STATUS:", 10, 153},
        {"_", 10, 40},
        {"_", 50, 49},
        {"_", 63, 153},
        {"_", 206, 20},
        {"d", 150, 110},
        {"VANTER, OLM", 50, 40, 130, 40, 55},
        {"44", 50, 50, 65, 50, 65},
        {"MALE", 50, 60, 80, 60, 75},
        {"640KB MEMORY", 63, 75, 154, 75, 90},
        {"WINDOWS NT", 63, 85, 140, 80, 95},
        {"DIED WHILE WAITING", 10, 112, 148, 112, 127},
        {"FOR WINDOWS 95", 10, 122, 115, 122, 137},
        {"TO LOAD.", 10, 132, 65, 132, 147},
        {"DEAD", 63, 153, 95, 153, 168},
        {"ERROR WINCODE 1010011010", 10, 20, 199, 20, 35},
        {"NOT ENOUGH MEMORY", 10, 30, 150, 30, 45},
        {"SCANNING FOR VIRUSES", 10, 45, 165, 45, 60},
        {"FOUND 1 VIRUS", 10, 55, 140, 55, 70},
        {"RESURRECTION VIRUS", 10, 65, 150, 65, 80},
        {"COULD NOT DELETE", 10, 80, 140, 80, 95},
        {"VIRUS OPERATED...", 10, 90, 140, 90, 105},
        {"RESURRECTION IN PROGRESS...", 10, 20, 205, 20, 35}}},
      {"data31",
       "DATA14.DAT",
       {{"B", 240, 65},
        {"B", 220, 85},
        {"B", 200, 105},
        {"B", 180, 125},
        {"E", 120, 140},
        {"E", 120, 155},
        {"C", 102, 0}}},
      {"data32",
       "DATA02.DAT",
       {{"O", 84, 151},
        {"B", 49, 104},
        {"C", 49, 104},
        {"D", 110, 94},
        {"E", 182, 135},
        {"H", 47, 82},
        {"G", 47, 82},
        {"F", 47, 82},
        {"K", 193, 110},
        {"J", 193, 110},
        {"I", 193, 110}}},
      {"data27", "DATA09.DAT", {{"B", 225, 62}, {"C", 115, 57}, {"D", 222, 17}}},
      {"data23",
       "DATA01.DAT",
       {{"E", 241, 40},
        {"F", 241, 40},
        {"G", 241, 40},
        {"B", 188, 42},
        {"C", 188, 42},
        {"D", 188, 42}}},
      {"data26",
       "DATA11.DAT",
       {{"B", 45, 96},
        {"G", 45, 0},
        {"G", 45, 89},
        {"C", 45, 96},
        {"D", 48, 96},
        {"E", 48, 96},
        {"F", 47, 95},
        {"I", 45, 90},
        {"I", 45, 98},
        {"H", 42, 98},
        {"L", 18, 120},
        {"K", 71, 101},
        {"J", 45, 101}}},
      {"data34",
       "DATA17.DAT",
       {{"B", 114, 144},
        {"B", 114, 0},
        {"C", 116, 144},
        {"C", 116, 52},
        {"D", 144, 130},
        {"E", 144, 65},
        {"F", 138, 156},
        {"F", 138, 106},
        {"G", 132, 63},
        {"G", 132, 128}}},
      {"data35",
       "DATA15.DAT",
       {{"E", 126, 47},
        {"F", 126, 47},
        {"G", 126, 47},
        {"H", 126, 47},
        {"D", 212, 152},
        {"D", 181, 152},
        {"C", 148, 117},
        {"C", 147, 116},
        {"C", 148, 115},
        {"C", 116, 117},
        {"C", 115, 116},
        {"C", 116, 115},
        {"I", 134, 97},
        {"B", 113, 87}}},
      {"data29",
       "DATA06.DAT",
       {{"D", 28, 99}, {"C", 223, 2}, {"E", 140, 109}, {"P", 115, 75}, {"B", 115, 75}}},
      {"data37",
       "DATA21.DAT",
       {{"B", 86, 127},
        {"C", 86, 127},
        {"D", 86, 127},
        {"E", 86, 127},
        {"F", 86, 127},
        {"H", 86, 127},
        {"I", 105, 127},
        {"J", 105, 127},
        {"K", 105, 127}}},
      {"data30",
       "DATA12.DAT",
       {{"I", 120, 20},
        {"J", 114, 60},
        {"K", 181, 75},
        {"B", 105, 13},
        {"C", 205, 27},
        {"D", 94, 78},
        {"E", 160, 78},
        {"F", 160, 123},
        {"G", 219, 79},
        {"H", 219, 129}}},
      {"data24",
       "DATA07.DAT",
       {{"B", 169, 61},
        {"C", 169, 61},
        {"D", 169, 61},
        {"E", 169, 61},
        {"F", 169, 61},
        {"G", 169, 61},
        {"H", 169, 61},
        {"I", 169, 61}}},
      {"data33",
       "DATA18.DAT",
       {{"k", 104, 120}, {"a", 107, 98},  {"b", 107, 98},  {"c", 107, 98},  {"d", 107, 98},
        {"f", 114, 99},  {"g", 108, 88},  {"h", 103, 125}, {"i", 105, 125}, {"j", 109, 124},
        {"Z", 110, 90},  {"B", 110, 85},  {"C", 122, 100}, {"D", 122, 95},  {"E", 133, 108},
        {"F", 135, 104}, {"G", 143, 111}, {"H", 143, 109}, {"I", 149, 117}, {"J", 149, 114}}},
  };
  return uses;
}

// The box of the pixels a text shows with the loaded font, by the pen
// rules of DrawText: 2 pixels between glyphs, a space as wide as the next
// glyph plus one. missing collects the characters without a glyph.
struct Box {
  int left = 1000, right = -1, top = 1000, bottom = -1;
};

Box TextBox(const Text& text, std::string& missing) {
  Box box;
  int pen = text.x;
  for (size_t i = 0; i < text.text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text.text[i]);
    if (c == ' ') {
      const int next = i + 1 < text.text.size()
                           ? Graphics::GlyphOf(static_cast<uint8_t>(text.text[i + 1])).width
                           : 0;
      pen += next + 1;
      continue;
    }
    const Graphics::Glyph glyph = Graphics::GlyphOf(c);
    if (!glyph.loaded || glyph.width == 0 || glyph.height == 0) {
      missing += static_cast<char>(c);
      pen += 2;
      continue;
    }
    // The glyph's opaque pixels: a cell may be wider than its letter.
    for (int row = 0; row < glyph.height; ++row)
      for (int column = 0; column < glyph.width; ++column) {
        if (glyph.bitmap[row * glyph.width + column] == 0) continue;
        box.left = std::min(box.left, pen + column);
        box.right = std::max(box.right, pen + column);
        box.top = std::min(box.top, text.y + row);
        box.bottom = std::max(box.bottom, text.y + row);
      }
    pen += glyph.width + 2;
  }
  return box;
}

TEST_F(StandInSet, FontsHoldEveryGlyphTheirScenesDrawAndKeepThemOnThePage) {
  for (const FontUse& use : FontUses()) {
    SCOPED_TRACE(std::string(use.font));
    Graphics::LoadFont(use.font);
    for (const Text& text : use.texts) {
      SCOPED_TRACE(std::string(text.text) + " at " + std::to_string(text.x) + "," +
                   std::to_string(text.y));
      std::string missing;
      const Box box = TextBox(text, missing);
      EXPECT_EQ(missing, "") << "glyphs missing";
      EXPECT_GE(box.left, 0);
      EXPECT_LE(box.right, text.lastColumn);
      EXPECT_GE(box.top, text.firstRow);
      EXPECT_LE(box.bottom, text.lastRow);
    }
    Graphics::FreeFont();
  }
}

// The lines the police report types: where each is drawn, its reveal (16
// rows from revealTop, columns up to revealEnd) and the cursor's row, and
// how far short of the reveal's end its text may stop. Two lines end
// short: "FOUND 1 VIRUS" would need an advance of ten pixels to fill its
// range, and "VIRUS OPERATED..." would need R, S, U, C, I, N and V six
// pixels narrower (against P, A, D, O and the stops) than "RESURRECTION
// VIRUS", whose range ends ten columns further, lets them be.
struct ReportLine {
  std::string_view text;
  int16_t x, y;   // where it is drawn
  int revealTop;  // the reveal's 16 rows from here
  int revealEnd;  // its last column
  int cursorRow;
  int largestGap;
};

constexpr ReportLine ReportLines[] = {
    {"VANTER, OLM", 50, 40, 40, 130, 40, 2},
    {"44", 50, 50, 50, 65, 50, 2},
    {"MALE", 50, 60, 60, 80, 60, 2},
    {"640KB MEMORY", 63, 75, 75, 154, 75, 2},
    {"WINDOWS NT", 63, 85, 80, 140, 85, 2},
    {"DIED WHILE WAITING", 10, 112, 112, 148, 112, 2},
    {"FOR WINDOWS 95", 10, 122, 122, 115, 122, 2},
    {"TO LOAD.", 10, 132, 132, 65, 133, 2},
    {"DEAD", 63, 153, 153, 95, 153, 2},
    {"ERROR WINCODE 1010011010", 10, 20, 20, 199, 20, 2},
    {"NOT ENOUGH MEMORY", 10, 30, 30, 150, 30, 2},
    {"SCANNING FOR VIRUSES", 10, 45, 45, 165, 45, 2},
    {"FOUND 1 VIRUS", 10, 55, 55, 140, 55, 27},
    {"RESURRECTION VIRUS", 10, 65, 65, 150, 65, 2},
    {"COULD NOT DELETE", 10, 80, 80, 140, 80, 2},
    {"VIRUS OPERATED...", 10, 90, 90, 140, 90, 6},
    {"RESURRECTION IN PROGRESS...", 10, 20, 20, 205, 20, 2},
};

// Each line the police report types ends on the last column of its reveal
// (the cursor then waits just after the text): the gap between the text's
// last lit column, as DrawText puts it on the page, and the reveal's end.
TEST_F(StandInSet, TypedLinesEndAtTheEndOfTheirReveal) {
  Graphics::LoadFont("data22");
  for (const ReportLine& line : ReportLines) {
    SCOPED_TRACE(std::string(line.text));
    Graphics::ClearPage(Graphics::WorkPage(), 0);
    Graphics::DrawText(line.x, line.y, line.text);
    int lastLit = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if (Graphics::WorkPage()[y * 320 + x] == 0) continue;
        ASSERT_GE(y, line.revealTop) << "a lit pixel above the reveal";
        ASSERT_LT(y, line.revealTop + 16) << "a lit pixel below the reveal";
        lastLit = std::max(lastLit, x);
      }
    const int gap = line.revealEnd - lastLit;
    EXPECT_GE(gap, 0) << "text past the reveal's end is never shown";
    EXPECT_LE(gap, line.largestGap) << "the cursor runs past the text";
  }
}

// The lit columns of each glyph of a text as DrawText places them, and
// whether a space comes before it.
struct GlyphSpan {
  int first, last;
  bool afterSpace;
};

std::vector<GlyphSpan> GlyphSpans(std::string_view text, int x) {
  std::vector<GlyphSpan> spans;
  int pen = x;
  bool afterSpace = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == ' ') {
      pen +=
          (i + 1 < text.size() ? Graphics::GlyphOf(static_cast<uint8_t>(text[i + 1])).width : 0) +
          1;
      afterSpace = true;
      continue;
    }
    const Graphics::Glyph glyph = Graphics::GlyphOf(c);
    GlyphSpan span{1000, -1, afterSpace};
    for (int row = 0; row < glyph.height; ++row)
      for (int column = 0; column < glyph.width; ++column)
        if (glyph.bitmap[row * glyph.width + column] != 0) {
          span.first = std::min(span.first, pen + column);
          span.last = std::max(span.last, pen + column);
        }
    spans.push_back(span);
    pen += glyph.width + 2;
    afterSpace = false;
  }
  return spans;
}

// The typewriter reads evenly: within every text of the report the blank
// columns between two letters differ by one at most (2 or 3 in this
// face), and the advance (the text's width plus one gap, per character,
// spaces counted) is the typewriter's 7.5 to 8 pixels over the whole
// report; line by line it keeps near that, as far as the reveals allow.
TEST_F(StandInSet, TheTypewriterSpacesItsLettersEvenly) {
  Graphics::LoadFont("data22");
  std::vector<Text> texts;
  for (const FontUse& use : FontUses())
    if (use.font == "data22")
      for (const Text& text : use.texts)
        if (text.text.size() > 1) texts.push_back(text);
  ASSERT_GT(texts.size(), 20u);
  double advances = 0;
  for (const Text& text : texts) {
    SCOPED_TRACE(std::string(text.text));
    const std::vector<GlyphSpan> spans = GlyphSpans(text.text, text.x);
    int smallest = 1000;
    int largest = -1;
    for (size_t i = 1; i < spans.size(); ++i) {
      ASSERT_GE(spans[i].last, spans[i].first) << "a glyph draws nothing";
      if (spans[i].afterSpace) {
        // A word space is wider than any gap between letters.
        EXPECT_GE(spans[i].first - spans[i - 1].last - 1, 6);
        continue;
      }
      const int gap = spans[i].first - spans[i - 1].last - 1;
      smallest = std::min(smallest, gap);
      largest = std::max(largest, gap);
    }
    EXPECT_GE(smallest, 2) << "letters crowd each other";
    EXPECT_LE(largest - smallest, 1) << "gaps from " << smallest << " to " << largest;
    const double advance =
        (spans.back().last - spans.front().first + 1 + 2) / static_cast<double>(text.text.size());
    EXPECT_GE(advance, 7.0);
    EXPECT_LE(advance, 8.8);
    advances += advance;
  }
  const double mean = advances / static_cast<double>(texts.size());
  EXPECT_GE(mean, 7.5);
  EXPECT_LE(mean, 8.0);
}

// No text of the report, nor its cursor where it rides and rests, nor the
// mugshot glyph, touches a line of the picture it is typed over: the box
// of its lit pixels, one pixel larger all round, covers only the plain
// sheet (colour 0), so it stays clear of the photograph's frame and the
// margins.
TEST_F(StandInSet, ReportTextsKeepClearOfThePicturesLines) {
  const auto sheet = PictureIndices("DATA03.DAT");
  Graphics::LoadFont("data22");
  std::vector<Text> texts;
  for (const FontUse& use : FontUses())
    if (use.font == "data22") texts.insert(texts.end(), use.texts.begin(), use.texts.end());
  std::vector<std::pair<std::string, Box>> boxes;
  for (const Text& text : texts) {
    std::string missing;
    boxes.emplace_back(
        std::string(text.text) + " at " + std::to_string(text.x) + "," + std::to_string(text.y),
        TextBox(text, missing));
    EXPECT_EQ(missing, "") << boxes.back().first;
  }
  for (const ReportLine& line : ReportLines) {
    // The cursor rides from x + 1 to the reveal's end + 1, where it rests.
    std::string missing;
    Box ride = TextBox({"_", line.x + 1, line.cursorRow}, missing);
    ride.right = TextBox({"_", line.revealEnd + 1, line.cursorRow}, missing).right;
    boxes.emplace_back("the cursor of " + std::string(line.text), ride);
  }
  for (const auto& [name, box] : boxes) {
    SCOPED_TRACE(name);
    ASSERT_LE(box.left, box.right) << "nothing drawn";
    for (int y = box.top - 1; y <= box.bottom + 1; ++y)
      for (int x = box.left - 1; x <= box.right + 1; ++x)
        ASSERT_EQ(sheet[y * 320 + x], 0)
            << "the picture's colour " << int{sheet[y * 320 + x]} << " at " << x << "," << y;
  }
}

// The title cards are centred: each line of a card, drawn where the card
// draws it ("PART" and its number together as one line), leaves as many
// columns free at the right as at the left, give or take two: its middle
// is within one pixel of the screen's (159.5).
TEST_F(StandInSet, TitleCardLinesAreCentred) {
  struct CardLine {
    std::vector<Text> texts;
  };
  const CardLine lines[] = {
      {{{"PART", 95, 64}, {"1:", 185, 63}}}, {{{"PART", 95, 64}, {"2:", 185, 63}}},
      {{{"PART", 95, 64}, {"3:", 185, 63}}}, {{{"THE TORVAL BAND", 15, 94}}},
      {{{"A POISON PER DAY", 15, 94}}},      {{{"KEEPS DEATH AWAY", 15, 115}}},
      {{{"BURRIED WINDOWS", 15, 94}}},
  };
  Graphics::LoadFont("data38");
  for (const CardLine& line : lines) {
    Graphics::ClearPage(Graphics::WorkPage(), 0);
    std::string name;
    for (const Text& text : line.texts) {
      Graphics::DrawText(static_cast<int16_t>(text.x), static_cast<int16_t>(text.y), text.text);
      name += std::string(text.text) + " ";
    }
    SCOPED_TRACE(name);
    int left = 320;
    int right = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (Graphics::WorkPage()[y * 320 + x] != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    ASSERT_GE(right, left) << "nothing drawn";
    EXPECT_LE(std::abs((left + right) - 319), 2)
        << "lit from " << left << " to " << right << ": margins " << left << " and " << 319 - right;
  }
}

TEST_F(StandInSet, GlyphsAreDrawnInColoursTheirPicturesShow) {
  for (const FontUse& use : FontUses()) {
    SCOPED_TRACE(std::string(use.font));
    if (use.picture.empty())
      Graphics::LoadPalette("data42");
    else
      Graphics::LoadPicture(use.picture);
    Graphics::LoadFont(use.font);
    for (const Text& text : use.texts)
      for (char c : text.text) {
        if (c == ' ') continue;
        const Graphics::Glyph glyph = Graphics::GlyphOf(static_cast<uint8_t>(c));
        int drawn = 0;
        for (int i = 0; i < glyph.width * glyph.height; ++i) {
          const uint8_t p = glyph.bitmap[i];
          if (p == 0) continue;
          ++drawn;
          // The typewriter draws only in the entries the report fades.
          if (use.font == "data22") {
            ASSERT_TRUE(p >= 47 && p <= 60) << c << " colour " << int{p};
          }
          const Graphics::Rgb colour = Graphics::GetColor(p);
          ASSERT_GT(colour.red + colour.green + colour.blue, 0)
              << c << " colour " << int{p} << " is black";
        }
        EXPECT_GT(drawn, 0) << c << " draws nothing";
      }
    Graphics::FreeFont();
  }
}

TEST_F(StandInSet, TheTitlePaletteHoldsLevels) {
  std::ifstream in(*directory_ / "DATA42.DAT", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 768u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v <= 63; }));
  EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 0) << "entry 0 is the black of the card";
}

}  // namespace
