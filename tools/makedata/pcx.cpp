// PCX encoding of the stand-in pictures (see pcx.h).
#include "tools/makedata/pcx.h"

namespace StandIn {

namespace {

// One code of the encoding: count pixels of one value, written either as
// a literal byte (count 1, value below 192) or as a run (count, value).
struct Piece {
  uint8_t value;
  uint8_t count;
  bool asRun;
};

size_t PieceBytes(const Piece& piece) { return piece.asRun ? 2 : 1; }

std::vector<std::vector<Piece>> ShortestPieces(const Picture& picture) {
  std::vector<std::vector<Piece>> lines(PictureHeight);
  for (int y = 0; y < PictureHeight; ++y) {
    int x = 0;
    while (x < PictureWidth) {
      const uint8_t value = picture.image.Get(x, y);
      int run = 1;
      while (x + run < PictureWidth && run < 63 && picture.image.Get(x + run, y) == value) ++run;
      lines[y].push_back({value, static_cast<uint8_t>(run), run > 1 || value >= 192});
      x += run;
    }
  }
  return lines;
}

size_t ImageBytes(const std::vector<std::vector<Piece>>& lines) {
  size_t bytes = 0;
  for (const auto& line : lines)
    for (const Piece& piece : line) bytes += PieceBytes(piece);
  return bytes;
}

void PutWord(std::vector<uint8_t>& file, size_t offset, uint16_t value) {
  file[offset] = static_cast<uint8_t>(value & 0xFF);
  file[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Grows the encoding by exactly extra bytes without changing a pixel:
// first every run longer than one gives away single pixels as runs of one
// (two bytes each), spread over the lines from the top; an odd byte left
// over turns one literal into a run of one, or splits a single literal
// off a run. False when the image cannot take that many bytes.
bool Inflate(std::vector<std::vector<Piece>>& lines, size_t extra) {
  // Pass 1: split off single-pixel runs, two bytes each.
  bool changed = true;
  while (extra >= 2 && changed) {
    changed = false;
    for (auto& line : lines) {
      if (extra < 2) break;
      for (size_t i = 0; i < line.size() && extra >= 2; ++i) {
        if (line[i].count < 2) continue;
        line[i].count--;
        if (line[i].count == 1 && line[i].value < 192) {
          line[i].asRun = false;  // what remains is one pixel: it costs one byte now
          line.insert(line.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      Piece{line[i].value, 1, true});
          extra -= 1;
        } else {
          line.insert(line.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      Piece{line[i].value, 1, true});
          extra -= 2;
        }
        changed = true;
        ++i;
      }
    }
  }
  // Pass 2: one byte at a time, literal to run of one.
  for (auto& line : lines) {
    for (Piece& piece : line) {
      if (extra == 0) return true;
      if (!piece.asRun) {
        piece.asRun = true;
        --extra;
      }
    }
  }
  return extra == 0;
}

}  // namespace

size_t ShortestPcxSize(const Picture& picture) {
  return PcxHeaderSize + ImageBytes(ShortestPieces(picture)) + PcxPaletteSize;
}

std::optional<std::vector<uint8_t>> EncodePcx(const Picture& picture, size_t fileSize) {
  auto lines = ShortestPieces(picture);
  const size_t shortest = PcxHeaderSize + ImageBytes(lines) + PcxPaletteSize;
  if (shortest > fileSize) return std::nullopt;
  if (!Inflate(lines, fileSize - shortest)) return std::nullopt;

  std::vector<uint8_t> file(PcxHeaderSize, 0);
  file[0] = 10;  // ZSoft
  file[1] = 5;   // version 3.0 and later, 256-colour palette
  file[2] = 1;   // run-length encoding
  file[3] = 8;   // bits per pixel
  PutWord(file, 4, 0);
  PutWord(file, 6, 0);
  PutWord(file, 8, PictureWidth - 1);
  PutWord(file, 10, PictureHeight - 1);
  PutWord(file, 12, 320);
  PutWord(file, 14, 200);
  file[65] = 1;  // planes
  PutWord(file, 66, PictureWidth);
  PutWord(file, 68, 1);  // colour palette
  for (const auto& line : lines)
    for (const Piece& piece : line) {
      if (piece.asRun) {
        file.push_back(static_cast<uint8_t>(192 + piece.count));
        file.push_back(piece.value);
      } else {
        file.push_back(piece.value);
      }
    }
  file.push_back(12);
  for (uint8_t level : picture.palette) file.push_back(PaletteByte(level));
  if (file.size() != fileSize) return std::nullopt;
  return file;
}

}  // namespace StandIn
