// The loaders on every data file of the stand-in set, damaged each way a
// user's copy can be: what the show reads later than its opening is
// checked here in-process, since a process run would need the whole show.
// A damaged file either stops with its run-time error and the file named,
// or loads with what an independent reading of the format says it holds.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "pc/display.h"
#include "tests/support/programs.h"

namespace {

using namespace Hardening;

const std::vector<int> PictureFiles = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 39, 40, 41};
const std::vector<int> FontFiles = {22, 23, 24, 26, 27, 29, 30, 31, 32, 33, 34, 35, 37, 38};

std::string Number(int n) {
  std::string number = std::to_string(n);
  if (n < 10) number.insert(number.begin(), '0');
  return number;
}
std::string DiskName(int n) { return "DATA" + Number(n) + ".DAT"; }

const Damage Damages[] = {Damage::Missing,     Damage::Empty,   Damage::OneByteShort,
                          Damage::OneByteLong, Damage::Garbage, Damage::Directory};

// The run-time error a damage gives before any byte is read: 2 for a file
// that is not there, 5 for a directory of its name; 0 when it opens.
int OpenError(Damage damage) {
  if (damage == Damage::Missing) return 2;
  if (damage == Damage::Directory) return 5;
  return 0;
}

std::string DamageTestName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name = DamageName(info.param);
  std::erase(name, ' ');
  return name;
}

// Runs in a scratch directory holding one damaged copy of a data file.
class LoaderTest : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set";
    Display::Use(Display::Backend::Headless);
    Graphics::AllocatePages();
    previous_ = fs::current_path();
    dir_ = std::make_unique<CaseDir>("loader");
    fs::current_path(dir_->Path());
  }
  void TearDown() override {
    fs::current_path(previous_);
    dir_.reset();
    Graphics::FreePages();
  }
  // The file's bytes after the damage (empty when it is no file).
  std::vector<uint8_t> Damaged(const std::string& diskName) {
    fs::copy_file(StandInData() / diskName, diskName, fs::copy_options::overwrite_existing);
    DamageFile(fs::current_path(), diskName, GetParam());
    if (!fs::is_regular_file(diskName)) return {};
    const std::string text = ReadText(diskName);
    return {text.begin(), text.end()};
  }
  void Clean(const std::string& diskName) { fs::remove_all(diskName); }

  fs::path previous_;
  std::unique_ptr<CaseDir> dir_;
};

// --- pictures -------------------------------------------------------------

using PictureDamage = LoaderTest;

// Too short for a header and a palette is run-time error 100; any other
// size shows the last 768 bytes as the palette (top six bits) and leaves
// the picture in both pages.
TEST_P(PictureDamage, EveryPicture) {
  for (int n : PictureFiles) {
    const std::vector<uint8_t> bytes = Damaged(DiskName(n));
    const std::string name = "data" + Number(n) + ".dat";
    const std::string report = "Runtime error [0-9]+ at LoadPicture\\(" + name + "\\)";
    if (int error = OpenError(GetParam()); error != 0) {
      EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadPicture(name)),
                  ::testing::ExitedWithCode(error), report)
          << name;
    } else if (bytes.size() < 128 + 769) {
      EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadPicture(name)),
                  ::testing::ExitedWithCode(100), report)
          << name;
    } else {
      Graphics::LoadPicture(name);
      const size_t palette = bytes.size() - 768;
      for (int i = 0; i < 256; ++i) {
        const Graphics::Rgb colour = Graphics::GetColor(static_cast<uint8_t>(i));
        ASSERT_EQ(colour.red, bytes[palette + 3 * i] >> 2) << name << " entry " << i;
        ASSERT_EQ(colour.green, bytes[palette + 3 * i + 1] >> 2) << name << " entry " << i;
        ASSERT_EQ(colour.blue, bytes[palette + 3 * i + 2] >> 2) << name << " entry " << i;
      }
      EXPECT_EQ(0, std::memcmp(Graphics::WorkPage(), Graphics::PicturePage(), Graphics::PageSize))
          << name;
    }
    Clean(DiskName(n));
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, PictureDamage, ::testing::ValuesIn(Damages), DamageTestName);

// --- fonts ----------------------------------------------------------------

// The font format read independently: the records after the 20-byte
// header, the last one of each code 32..122 kept, and whether the file
// ends inside a record.
struct FontReading {
  bool endsInsideRecord = false;
  std::map<int, std::pair<int, int>> glyphs;  // code -> (width, height)
};

FontReading ReadFontRecords(const std::vector<uint8_t>& bytes) {
  FontReading reading;
  size_t at = 20;
  while (at < bytes.size()) {
    if (at + 3 > bytes.size()) {
      reading.endsInsideRecord = true;
      break;
    }
    const int code = bytes[at], width = bytes[at + 1], height = bytes[at + 2];
    at += 3;
    if (at + static_cast<size_t>(width) * height > bytes.size()) {
      reading.endsInsideRecord = true;
      break;
    }
    if (code >= 32 && code <= 122) reading.glyphs[code] = {width, height};
    at += static_cast<size_t>(width) * height;
  }
  return reading;
}

using FontDamage = LoaderTest;

TEST_P(FontDamage, EveryFont) {
  for (int n : FontFiles) {
    const std::vector<uint8_t> bytes = Damaged(DiskName(n));
    const std::string name = "data" + Number(n);
    const std::string report = "Runtime error [0-9]+ at LoadFont\\(" + name + "\\.DAT\\)";
    const FontReading reading = ReadFontRecords(bytes);
    if (int error = OpenError(GetParam()); error != 0) {
      EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadFont(name)),
                  ::testing::ExitedWithCode(error), report)
          << name;
    } else if (reading.endsInsideRecord) {
      EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadFont(name)),
                  ::testing::ExitedWithCode(100), report)
          << name;
    } else {
      Graphics::LoadFont(name);
      for (int code = 32; code <= 122; ++code) {
        const Graphics::Glyph glyph = Graphics::GlyphOf(static_cast<uint8_t>(code));
        const auto found = reading.glyphs.find(code);
        ASSERT_EQ(glyph.loaded, found != reading.glyphs.end()) << name << " code " << code;
        if (glyph.loaded) {
          EXPECT_EQ(glyph.width, found->second.first) << name << " code " << code;
          EXPECT_EQ(glyph.height, found->second.second) << name << " code " << code;
        }
      }
      // Every code, spaces and codes without glyphs among them, at the
      // page's far corner: nothing may land outside the page.
      std::string everything;
      for (int code = 0; code < 256; ++code) everything += static_cast<char>(code);
      Graphics::DrawText(300, 190, everything);
      Graphics::FreeFont();
    }
    Clean(DiskName(n));
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, FontDamage, ::testing::ValuesIn(Damages), DamageTestName);

// --- the palette file -----------------------------------------------------

using PaletteDamage = LoaderTest;

// Fewer than 768 bytes is run-time error 100; otherwise the first 768
// bytes go to the DAC, which keeps six bits of each.
TEST_P(PaletteDamage, TitleCardPalette) {
  const std::vector<uint8_t> bytes = Damaged("DATA42.DAT");
  const std::string report = "Runtime error [0-9]+ at LoadPalette\\(data42\\.DAT\\)";
  if (int error = OpenError(GetParam()); error != 0) {
    EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadPalette("data42")),
                ::testing::ExitedWithCode(error), report);
  } else if (bytes.size() < 768) {
    EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), Graphics::LoadPalette("data42")),
                ::testing::ExitedWithCode(100), report);
  } else {
    Graphics::LoadPalette("data42");
    for (int i = 0; i < 256; ++i) {
      const Graphics::Rgb colour = Graphics::GetColor(static_cast<uint8_t>(i));
      ASSERT_EQ(colour.red, bytes[3 * i] & 63) << "entry " << i;
      ASSERT_EQ(colour.green, bytes[3 * i + 1] & 63) << "entry " << i;
      ASSERT_EQ(colour.blue, bytes[3 * i + 2] & 63) << "entry " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, PaletteDamage, ::testing::ValuesIn(Damages), DamageTestName);

// --- the song -------------------------------------------------------------

using SongDamage = LoaderTest;

// A song file of another length still loads whole; garbage is recognised
// by no player. Loading never stops the program: a failure is a code.
TEST_P(SongDamage, KitLoadsOrRefuses) {
  const std::vector<uint8_t> bytes = Damaged("MUSIC.DAT");
  ASSERT_GE(bytes.size(), static_cast<size_t>(Kit::ModuleHeaderSize));
  Kit::ModulePlayer* chosen = nullptr;
  for (int i = 0; i < Kit::PlayerCount && chosen == nullptr; ++i) {
    int recognised = 0;
    ASSERT_EQ(Kit::PlayerTable()[i]->IdentifyModule(bytes.data(), &recognised), Kit::errOK);
    if (recognised == 1) chosen = Kit::PlayerTable()[i];
  }
  if (GetParam() == Damage::Garbage) {
    EXPECT_EQ(chosen, nullptr);
    return;
  }
  ASSERT_EQ(chosen, Kit::PlayerTable()[0]) << "the stand-in song is an S3M";
  Kit::Song* song = nullptr;
  ASSERT_EQ(Kit::ReadModule("music.dat", chosen, &song), Kit::errOK);
  EXPECT_EQ(Kit::ReleaseModule(song), Kit::errOK);
}

// Missing, empty and directory songs end demo at once: process cases.
INSTANTIATE_TEST_SUITE_P(Damages, SongDamage,
                         ::testing::Values(Damage::OneByteShort, Damage::OneByteLong,
                                           Damage::Garbage),
                         DamageTestName);

}  // namespace
