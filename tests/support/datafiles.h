// Small data files for tests: PCX pictures, glyph fonts and raw palettes
// written byte by byte in the formats the show reads, and a scratch
// directory to hold them.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace TestData {

inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A run-length PCX of width x height; pixel(x, y) gives each index and
// palette8 the 768 8-bit palette bytes (the show divides them by 4).
inline std::vector<uint8_t> MakePcx(int width, int height,
                                    const std::function<uint8_t(int, int)>& pixel,
                                    const std::array<uint8_t, 768>& palette8) {
  std::vector<uint8_t> file(128, 0);
  const int bytesPerLine = width + (width & 1);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  auto put16 = [&](int offset, int value) {
    file[offset] = static_cast<uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  };
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, 320);
  put16(14, 200);
  file[65] = 1;
  put16(66, bytesPerLine);
  put16(68, 1);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < bytesPerLine) {
      const uint8_t value = x < width ? pixel(x, y) : 0;
      int run = 1;
      while (x + run < bytesPerLine && run < 63 &&
             (x + run < width ? pixel(x + run, y) : 0) == value)
        ++run;
      if (run > 1 || value >= 192) {
        file.push_back(static_cast<uint8_t>(192 + run));
        file.push_back(value);
      } else {
        file.push_back(value);
      }
      x += run;
    }
  }
  file.push_back(12);
  file.insert(file.end(), palette8.begin(), palette8.end());
  return file;
}

// The 8-bit palette bytes whose /4 gives level(i, component).
inline std::array<uint8_t, 768> Palette8(
    const std::function<uint8_t(int entry, int component)>& level) {
  std::array<uint8_t, 768> palette{};
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) palette[3 * i + c] = static_cast<uint8_t>(level(i, c) * 4);
  return palette;
}

inline void WritePcx(const std::string& name, int width, int height,
                     const std::function<uint8_t(int, int)>& pixel,
                     const std::array<uint8_t, 768>& palette8) {
  WriteBytes(name, MakePcx(width, height, pixel, palette8));
}

// Palette levels that differ from entry to entry and component to
// component, so a wrong palette shows.
inline uint8_t SpreadLevel(int entry, int component) {
  return static_cast<uint8_t>((entry + 7 * component) % 64);
}

// A 320 x 200 picture of one colour, with the palette of level.
inline void WriteFlatPicture(const std::string& name, uint8_t colour,
                             const std::function<uint8_t(int, int)>& level = SpreadLevel) {
  WritePcx(
      name, 320, 200, [colour](int, int) { return colour; }, Palette8(level));
}

struct GlyphRecord {
  uint8_t code;
  uint8_t width;
  uint8_t height;
  std::vector<uint8_t> bitmap;  // width * height bytes
};

// A solid glyph of one colour (a simple sprite for scene tests).
inline GlyphRecord SolidGlyph(char code, uint8_t width, uint8_t height, uint8_t colour) {
  return {static_cast<uint8_t>(code), width, height,
          std::vector<uint8_t>(static_cast<size_t>(width) * height, colour)};
}

inline std::vector<uint8_t> MakeFont(const std::vector<GlyphRecord>& glyphs) {
  std::vector<uint8_t> file(20, 0);
  for (const GlyphRecord& g : glyphs) {
    file.push_back(g.code);
    file.push_back(g.width);
    file.push_back(g.height);
    file.insert(file.end(), g.bitmap.begin(), g.bitmap.end());
  }
  return file;
}

// name is the bare name as the show passes it ("data31"); the file is
// written as NAME.DAT in upper case, as on the data disk.
inline void WriteFont(const std::string& name, const std::vector<GlyphRecord>& glyphs) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WriteBytes(upper + ".DAT", MakeFont(glyphs));
}

// A font whose glyphs 33..122 are width x height blocks of their own
// code's colour, so a frame tells which glyph was drawn where.
inline void WriteCodeFont(const std::string& name, uint8_t width, uint8_t height) {
  std::vector<GlyphRecord> glyphs;
  for (int code = 33; code <= 122; ++code)
    glyphs.push_back(
        SolidGlyph(static_cast<char>(code), width, height, static_cast<uint8_t>(code)));
  WriteFont(name, glyphs);
}

// A scratch directory that the test runs in; removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::current_path() / "scratch-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    path_ = buffer.data();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace TestData
