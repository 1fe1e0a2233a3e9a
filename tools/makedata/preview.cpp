// Previews of the stand-in data set (see preview.h). The files are read
// back from their bytes, so a preview shows what a reader of the file
// sees, not what the maker meant to write.
#include "tools/makedata/preview.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "tools/makedata/art.h"

namespace StandIn {

namespace {

struct Rgb8 {
  uint8_t r, g, b;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb8> pixels;
  Image(int w, int h, Rgb8 fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  void Put(int x, int y, Rgb8 c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = c;
  }
};

struct Decoded {
  Art::Canvas image{320, 200};
  std::array<Rgb8, 256> colours{};
};

struct FontGlyph {
  uint8_t code;
  Art::Canvas bitmap;
};

uint8_t Show(uint8_t level) { return static_cast<uint8_t>((level * 255 + 31) / 63); }

std::array<Rgb8, 256> ColoursOf(const uint8_t* levels) {
  std::array<Rgb8, 256> colours{};
  for (int i = 0; i < 256; ++i)
    colours[i] = {Show(levels[3 * i] & 63), Show(levels[3 * i + 1] & 63),
                  Show(levels[3 * i + 2] & 63)};
  return colours;
}

// The show's reading of a picture: 8-bit palette divided by four, the
// image decoded line by line.
std::optional<Decoded> DecodePcx(const std::vector<uint8_t>& file) {
  if (file.size() < 128 + 769) return std::nullopt;
  Decoded decoded;
  std::array<uint8_t, 768> levels{};
  for (int i = 0; i < 768; ++i) levels[i] = file[file.size() - 768 + i] >> 2;
  decoded.colours = ColoursOf(levels.data());
  size_t at = 128;
  for (int y = 0; y < 200; ++y) {
    int x = 0;
    while (x < 320 && at < file.size()) {
      const uint8_t code = file[at++];
      if (code >= 192) {
        if (at >= file.size()) break;
        const uint8_t value = file[at++];
        for (int k = 0; k < code - 192; ++k) decoded.image.Put(x++, y, value);
      } else {
        decoded.image.Put(x++, y, code);
      }
    }
  }
  return decoded;
}

std::vector<FontGlyph> ParseFont(const std::vector<uint8_t>& file) {
  std::vector<FontGlyph> glyphs;
  size_t at = 20;
  while (at + 3 <= file.size()) {
    const uint8_t code = file[at];
    const int w = file[at + 1];
    const int h = file[at + 2];
    at += 3;
    if (at + static_cast<size_t>(w) * h > file.size()) break;
    Art::Canvas bitmap(w, h);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(w) * h,
                bitmap.pixels.begin());
    at += static_cast<size_t>(w) * h;
    glyphs.push_back({code, std::move(bitmap)});
  }
  return glyphs;
}

bool WritePng(const std::filesystem::path& path, const Image& image, int scale,
              std::string& error) {
  const int w = image.width * scale;
  const int h = image.height * scale;
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = image.pixels[static_cast<size_t>(y / scale) * image.width + x / scale];
      pixels.insert(pixels.end(), {c.r, c.g, c.b});
    }
  }
  return StandIn::WritePng(path, w, h, false, pixels, error);
}

Image Through(const Art::Canvas& canvas, const std::array<Rgb8, 256>& colours) {
  Image image(canvas.width, canvas.height, {0, 0, 0});
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) image.Put(x, y, colours[canvas.Get(x, y)]);
  return image;
}

void Label(Image& image, int x, int y, std::string_view text, Rgb8 colour) {
  Art::Canvas mask(Art::LettersWidth(text, 1, 1) + 2, 9);
  Art::DrawLetters(mask, 1, 1, text, 1, 1, 1, [](int, int) { return uint8_t{1}; });
  Art::Outline(mask, 2);
  for (int my = 0; my < mask.height; ++my)
    for (int mx = 0; mx < mask.width; ++mx) {
      if (mask.Get(mx, my) == 1) image.Put(x + mx - 1, y + my - 1, colour);
      if (mask.Get(mx, my) == 2) image.Put(x + mx - 1, y + my - 1, {0, 0, 0});
    }
}

// The glyphs of a font in rows, each on a checkerboard cell with its
// character under it; transparent pixels show the board.
Image FontSheet(const std::vector<FontGlyph>& glyphs, const std::array<Rgb8, 256>& colours) {
  constexpr int SheetWidth = 640;
  constexpr int Gap = 6;
  constexpr int LabelHeight = 10;
  // Lay out the cells row by row.
  struct Cell {
    int x, y;
  };
  std::vector<Cell> cells;
  int x = Gap;
  int y = Gap;
  int rowHeight = 0;
  for (const FontGlyph& glyph : glyphs) {
    const int w = std::max(glyph.bitmap.width, 12);
    if (x + w + Gap > SheetWidth && x > Gap) {
      x = Gap;
      y += rowHeight + LabelHeight + Gap;
      rowHeight = 0;
    }
    cells.push_back({x, y});
    x += w + Gap;
    rowHeight = std::max(rowHeight, glyph.bitmap.height);
  }
  Image sheet(SheetWidth, y + rowHeight + LabelHeight + Gap, {40, 40, 48});
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Art::Canvas& bitmap = glyphs[i].bitmap;
    for (int gy = 0; gy < bitmap.height; ++gy)
      for (int gx = 0; gx < bitmap.width; ++gx) {
        const uint8_t p = bitmap.Get(gx, gy);
        const bool dark = ((gx / 4) + (gy / 4)) % 2 == 0;
        const Rgb8 board = dark ? Rgb8{90, 90, 100} : Rgb8{140, 140, 150};
        sheet.Put(cells[i].x + gx, cells[i].y + gy, p == 0 ? board : colours[p]);
      }
    const char code = static_cast<char>(glyphs[i].code);
    std::string label(1, code);
    if (code >= 'a' && code <= 'z') label = std::string("L") + static_cast<char>(code - 'a' + 'A');
    Label(sheet, cells[i].x + 1, cells[i].y + bitmap.height + 2, label,
          code >= 'a' && code <= 'z' ? Rgb8{120, 220, 255} : Rgb8{255, 240, 160});
  }
  return sheet;
}

struct Placement {
  char glyph;
  int x, y;
};

struct SceneStill {
  std::string_view name;
  std::string_view font;
  std::string_view picture;
  std::vector<Placement> glyphs;
};

// Frames of the sprite scenes as the show composes them.
std::vector<SceneStill> SceneStills() {
  return {
      {"beat-1", "DATA31.DAT", "DATA14.DAT", {{'B', 240, 65}, {'E', 120, 155}, {'C', 102, 0}}},
      {"beat-2", "DATA31.DAT", "DATA14.DAT", {{'B', 180, 125}, {'E', 120, 140}}},
      {"accent-1",
       "DATA32.DAT",
       "DATA02.DAT",
       {{'B', 49, 104}, {'O', 84, 151}, {'H', 47, 82}, {'K', 193, 110}}},
      {"accent-2",
       "DATA32.DAT",
       "DATA02.DAT",
       {{'D', 110, 94},
        {'E', 182, 135},
        {'B', 49, 104},
        {'C', 49, 104},
        {'H', 47, 82},
        {'G', 47, 82},
        {'F', 47, 82},
        {'K', 193, 110},
        {'J', 193, 110},
        {'I', 193, 110}}},
      {"offbeat", "DATA27.DAT", "DATA09.DAT", {{'B', 225, 62}, {'C', 115, 57}, {'D', 222, 17}}},
      {"mod16", "DATA23.DAT", "DATA01.DAT", {{'F', 241, 40}, {'C', 188, 42}}},
      {"falling-1", "DATA26.DAT", "DATA11.DAT", {{'B', 45, 96}, {'G', 45, 30}}},
      {"falling-2",
       "DATA26.DAT",
       "DATA11.DAT",
       {{'F', 47, 95}, {'G', 45, 86}, {'H', 42, 98}, {'K', 71, 101}}},
      {"falling-3", "DATA26.DAT", "DATA11.DAT", {{'L', 18, 120}, {'K', 71, 101}, {'J', 45, 101}}},
      {"rising-1",
       "DATA34.DAT",
       "DATA17.DAT",
       {{'E', 144, 65}, {'F', 138, 156}, {'C', 116, 102}, {'B', 114, 50}}},
      {"rising-2", "DATA34.DAT", "DATA17.DAT", {{'D', 144, 130}, {'G', 132, 63}}},
      {"blink-1",
       "DATA35.DAT",
       "DATA15.DAT",
       {{'E', 126, 47},
        {'D', 200, 152},
        {'C', 130, 117},
        {'C', 129, 116},
        {'C', 130, 115},
        {'I', 134, 97}}},
      {"blink-2", "DATA35.DAT", "DATA15.DAT", {{'H', 126, 47}, {'B', 113, 87}, {'G', 126, 47}}},
      {"flash",
       "DATA29.DAT",
       "DATA06.DAT",
       {{'D', 28, 99}, {'C', 223, 2}, {'E', 140, 109}, {'P', 115, 75}}},
      {"flash-2", "DATA29.DAT", "DATA06.DAT", {{'B', 115, 75}}},
      {"frames-1", "DATA37.DAT", "DATA21.DAT", {{'B', 86, 127}}},
      {"frames-2",
       "DATA37.DAT",
       "DATA21.DAT",
       {{'B', 86, 127}, {'E', 86, 127}, {'H', 86, 127}, {'I', 105, 127}}},
      {"staged",
       "DATA30.DAT",
       "DATA12.DAT",
       {{'I', 120, 20},
        {'J', 114, 60},
        {'K', 181, 75},
        {'B', 105, 13},
        {'C', 205, 27},
        {'D', 94, 78},
        {'E', 160, 78},
        {'F', 160, 123},
        {'G', 219, 79},
        {'H', 219, 129}}},
      {"flips", "DATA24.DAT", "DATA07.DAT", {{'B', 169, 61}}},
      {"flips-2", "DATA24.DAT", "DATA07.DAT", {{'G', 169, 61}}},
      {"closing-1", "DATA33.DAT", "DATA18.DAT", {{'k', 104, 120}, {'c', 107, 98}, {'f', 114, 99}}},
      {"closing-2", "DATA33.DAT", "DATA18.DAT", {{'k', 104, 120}, {'d', 107, 98}, {'j', 109, 124}}},
      {"closing-3", "DATA33.DAT", "DATA18.DAT", {{'E', 133, 108}}},
  };
}

struct TextLine {
  std::string_view text;
  int x, y;
};

struct TextStill {
  std::string_view name;
  std::string_view font;
  std::string_view picture;  // a picture file, or the title palette on black
  std::vector<TextLine> lines;
};

// The title cards and the police report as the show types them.
std::vector<TextStill> TextStills() {
  return {
      {"title-1",
       "DATA38.DAT",
       "DATA42.DAT",
       {{"PART", 95, 64}, {"1:", 185, 63}, {"THE TORVAL BAND", 15, 94}}},
      {"title-2",
       "DATA38.DAT",
       "DATA42.DAT",
       {{"PART", 95, 64},
        {"2:", 185, 63},
        {"A POISON PER DAY", 15, 94},
        {"KEEPS DEATH AWAY", 15, 115}}},
      {"title-3",
       "DATA38.DAT",
       "DATA42.DAT",
       {{"PART", 95, 64}, {"3:", 185, 63}, {"BURRIED WINDOWS", 15, 94}}},
      {"police-1",
       "DATA22.DAT",
       "DATA03.DAT",
       {{"POLICE REPORT:", 10, 20},
        {"NAME:", 10, 40},
        {"VANTER, OLM", 50, 40},
        {"AGE", 10, 50},
        {":", 42, 50},
        {"44", 50, 50},
        {"SEX", 10, 60},
        {":", 42, 60},
        {"MALE", 50, 60},
        {"CRIMES:", 10, 75},
        {"640KB MEMORY", 63, 75},
        {"WINDOWS NT", 63, 85},
        {"DESCRIPTION:", 10, 100},
        {"DIED WHILE WAITING", 10, 112},
        {"FOR WINDOWS 95", 10, 122},
        {"TO LOAD.", 10, 132},
        {"STATUS:", 10, 153},
        {"DEAD", 63, 153},
        {"_", 96, 153}}},
      {"police-2",
       "DATA22.DAT",
       "DATA03.DAT",
       {{"d", 150, 110},
        {"ERROR WINCODE 1010011010", 10, 20},
        {"NOT ENOUGH MEMORY", 10, 30},
        {"SCANNING FOR VIRUSES", 10, 45},
        {"FOUND 1 VIRUS", 10, 55},
        {"RESURRECTION VIRUS", 10, 65},
        {"COULD NOT DELETE", 10, 80},
        {"VIRUS OPERATED...", 10, 90}}},
      {"police-3", "DATA22.DAT", "DATA03.DAT", {{"RESURRECTION IN PROGRESS...", 10, 20}}},
  };
}

// A text drawn by the show's pen rules: 2 pixels between glyphs, a space
// as wide as the glyph after it plus one.
void DrawTextLine(Art::Canvas& page, const std::vector<FontGlyph>& glyphs, const TextLine& line) {
  auto find = [&](char c) -> const Art::Canvas* {
    for (const FontGlyph& glyph : glyphs)
      if (glyph.code == static_cast<uint8_t>(c)) return &glyph.bitmap;
    return nullptr;
  };
  int pen = line.x;
  for (size_t i = 0; i < line.text.size(); ++i) {
    const char c = line.text[i];
    if (c == ' ') {
      const Art::Canvas* next = i + 1 < line.text.size() ? find(line.text[i + 1]) : nullptr;
      pen += (next ? next->width : 0) + 1;
      continue;
    }
    const Art::Canvas* glyph = find(c);
    if (glyph) Art::Blit(page, *glyph, pen, line.y);
    pen += (glyph ? glyph->width : 0) + 2;
  }
}

const DataFile* Find(const DataSet& set, std::string_view name) {
  for (const DataFile& file : set.files)
    if (file.name == name) return &file;
  return nullptr;
}

}  // namespace

bool WritePreviews(const DataSet& set, const std::filesystem::path& directory, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  if (code) {
    error = "cannot make " + directory.string() + ": " + code.message();
    return false;
  }
  std::map<std::string, Decoded> pictures;
  for (const DataFile& file : set.files) {
    if (file.kind != Kind::Picture && file.kind != Kind::Spare) continue;
    std::optional<Decoded> decoded = DecodePcx(file.bytes);
    if (!decoded) continue;
    pictures[file.name] = *decoded;
    const std::string stem = file.name.substr(0, file.name.find('.'));
    if (!WritePng(directory / (stem + ".png"), Through(decoded->image, decoded->colours), 2, error))
      return false;
  }
  for (const DataFile& file : set.files) {
    if (file.kind != Kind::Font) continue;
    std::array<Rgb8, 256> colours{};
    const std::string_view host = FontHost(file.name);
    if (const auto it = pictures.find(std::string(host)); it != pictures.end()) {
      colours = it->second.colours;
    } else if (const DataFile* palette = Find(set, host);
               palette != nullptr && palette->bytes.size() >= 768) {
      colours = ColoursOf(palette->bytes.data());
    }
    const std::string stem = file.name.substr(0, file.name.find('.'));
    if (!WritePng(directory / (stem + "-font.png"), FontSheet(ParseFont(file.bytes), colours), 2,
                  error))
      return false;
  }
  for (const SceneStill& still : SceneStills()) {
    const DataFile* font = Find(set, still.font);
    const auto picture = pictures.find(std::string(still.picture));
    if (font == nullptr || picture == pictures.end()) continue;
    Art::Canvas page = picture->second.image;
    const std::vector<FontGlyph> glyphs = ParseFont(font->bytes);
    for (const Placement& placement : still.glyphs)
      for (const FontGlyph& glyph : glyphs)
        if (glyph.code == static_cast<uint8_t>(placement.glyph))
          Art::Blit(page, glyph.bitmap, placement.x, placement.y);
    if (!WritePng(directory / ("scene-" + std::string(still.name) + ".png"),
                  Through(page, picture->second.colours), 2, error))
      return false;
  }
  for (const TextStill& still : TextStills()) {
    const DataFile* font = Find(set, still.font);
    if (font == nullptr) continue;
    Art::Canvas page(320, 200);
    std::array<Rgb8, 256> colours{};
    if (const auto picture = pictures.find(std::string(still.picture)); picture != pictures.end()) {
      page = picture->second.image;
      colours = picture->second.colours;
    } else if (const DataFile* palette = Find(set, still.picture);
               palette != nullptr && palette->bytes.size() >= 768) {
      colours = ColoursOf(palette->bytes.data());
    }
    const std::vector<FontGlyph> glyphs = ParseFont(font->bytes);
    for (const TextLine& line : still.lines) DrawTextLine(page, glyphs, line);
    if (!WritePng(directory / ("scene-" + std::string(still.name) + ".png"), Through(page, colours),
                  2, error))
      return false;
  }
  return true;
}

}  // namespace StandIn
