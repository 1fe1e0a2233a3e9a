// The stand-in data set (see standin.h).
#include "tools/makedata/standin.h"

#include <fstream>

#include "host/posix/png.h"
#include "tools/makedata/designs.h"
#include "tools/songmaker/songmaker.h"

namespace StandIn {

namespace {

constexpr FileEntry FileTable[] = {
    {"MUSIC.DAT", 996830}, {"DATA01.DAT", 30958}, {"DATA02.DAT", 17860}, {"DATA03.DAT", 17795},
    {"DATA04.DAT", 34762}, {"DATA05.DAT", 52635}, {"DATA06.DAT", 46948}, {"DATA07.DAT", 30343},
    {"DATA08.DAT", 16623}, {"DATA09.DAT", 41862}, {"DATA10.DAT", 29317}, {"DATA11.DAT", 5422},
    {"DATA12.DAT", 37386}, {"DATA13.DAT", 9287},  {"DATA14.DAT", 42749}, {"DATA15.DAT", 22716},
    {"DATA16.DAT", 33373}, {"DATA17.DAT", 34898}, {"DATA18.DAT", 59188}, {"DATA19.DAT", 48674},
    {"DATA20.DAT", 16337}, {"DATA21.DAT", 31411}, {"DATA22.DAT", 13773}, {"DATA23.DAT", 4443},
    {"DATA24.DAT", 19487}, {"DATA25.DAT", 8315},  {"DATA26.DAT", 8795},  {"DATA27.DAT", 6439},
    {"DATA28.DAT", 17024}, {"DATA29.DAT", 33746}, {"DATA30.DAT", 40469}, {"DATA31.DAT", 20612},
    {"DATA32.DAT", 16910}, {"DATA33.DAT", 37202}, {"DATA34.DAT", 29825}, {"DATA35.DAT", 40521},
    {"DATA36.DAT", 31205}, {"DATA37.DAT", 38117}, {"DATA38.DAT", 10891}, {"DATA39.DAT", 54130},
    {"DATA40.DAT", 12678}, {"DATA41.DAT", 56625}, {"DATA42.DAT", 768},
};

struct FontHostEntry {
  std::string_view font;
  std::string_view host;
};

// Each sprite font is drawn in the palette of the picture its scene loads.
constexpr FontHostEntry FontHosts[] = {
    {"DATA22.DAT", "DATA03.DAT"}, {"DATA23.DAT", "DATA01.DAT"}, {"DATA24.DAT", "DATA07.DAT"},
    {"DATA26.DAT", "DATA11.DAT"}, {"DATA27.DAT", "DATA09.DAT"}, {"DATA29.DAT", "DATA06.DAT"},
    {"DATA30.DAT", "DATA12.DAT"}, {"DATA31.DAT", "DATA14.DAT"}, {"DATA32.DAT", "DATA02.DAT"},
    {"DATA33.DAT", "DATA18.DAT"}, {"DATA34.DAT", "DATA17.DAT"}, {"DATA35.DAT", "DATA15.DAT"},
    {"DATA37.DAT", "DATA21.DAT"}, {"DATA38.DAT", "DATA42.DAT"},
};

std::string Describe(std::string_view name, std::string_view what) {
  return std::string(name) + ": " + std::string(what);
}

}  // namespace

std::span<const FileEntry> DataFiles() { return FileTable; }

std::string_view FontHost(std::string_view fontName) {
  for (const FontHostEntry& entry : FontHosts)
    if (entry.font == fontName) return entry.host;
  return {};
}

DataSet MakeDataSet() {
  DataSet set;
  for (const FileEntry& entry : FileTable) {
    if (entry.name == "MUSIC.DAT") {
      std::vector<uint8_t> song = SongMaker::MakeSong();
      if (song.size() != entry.size) {
        set.problems.push_back(
            Describe(entry.name, "the song maker gave " + std::to_string(song.size()) + " bytes"));
        continue;
      }
      set.files.push_back({std::string(entry.name), Kind::Song, std::move(song)});
      continue;
    }
    if (entry.name == "DATA42.DAT") {
      const Art::Palette palette = TitlePalette();
      set.files.push_back(
          {std::string(entry.name), Kind::Palette, {palette.begin(), palette.end()}});
      continue;
    }
    if (std::optional<Picture> picture = PaintPicture(entry.name)) {
      std::optional<std::vector<uint8_t>> bytes = EncodePcx(*picture, entry.size);
      if (!bytes) {
        set.problems.push_back(
            Describe(entry.name, "the picture needs " + std::to_string(ShortestPcxSize(*picture)) +
                                     " bytes, the file has " + std::to_string(entry.size)));
        continue;
      }
      const bool shown =
          entry.name != "DATA25.DAT" && entry.name != "DATA28.DAT" && entry.name != "DATA36.DAT";
      set.files.push_back(
          {std::string(entry.name), shown ? Kind::Picture : Kind::Spare, std::move(*bytes)});
      continue;
    }
    if (std::optional<FontArt> font = DrawFont(entry.name)) {
      std::optional<std::vector<uint8_t>> bytes = BuildFont(
          entry.name, font->glyphs, font->spares, font->ornament, font->ornamentLevels, entry.size);
      if (!bytes) {
        set.problems.push_back(
            Describe(entry.name, "the glyphs take " + std::to_string(FontBytes(font->glyphs)) +
                                     " bytes, the file has " + std::to_string(entry.size)));
        continue;
      }
      set.files.push_back({std::string(entry.name), Kind::Font, std::move(*bytes)});
      continue;
    }
    set.problems.push_back(Describe(entry.name, "no design"));
  }
  return set;
}

bool WriteDataSet(const DataSet& set, const std::filesystem::path& directory, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  if (code) {
    error = "cannot make " + directory.string() + ": " + code.message();
    return false;
  }
  for (const DataFile& file : set.files) {
    if (!WriteFileBytes(directory / file.name, file.bytes.data(), file.bytes.size(), error)) {
      return false;
    }
  }
  return true;
}

bool WriteFileBytes(const std::filesystem::path& path, const void* bytes, size_t size,
                    std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool WritePng(const std::filesystem::path& path, int width, int height, bool alpha,
              const std::vector<uint8_t>& pixels, std::string& error) {
  const size_t rowBytes = (alpha ? 4 : 3) * static_cast<size_t>(width);
  if (width <= 0 || height <= 0 || pixels.size() != rowBytes * static_cast<size_t>(height)) {
    error = "no picture to write to " + path.string();
    return false;
  }
  const std::string png = Png::Encode(pixels.data(), width, height, alpha, Png::Packing::Small);
  if (png.empty()) {
    error = "cannot compress " + path.string();
    return false;
  }
  return WriteFileBytes(path, png.data(), png.size(), error);
}

}  // namespace StandIn
