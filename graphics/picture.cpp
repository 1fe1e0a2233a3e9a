// PCX pictures: the 8-bit, one-plane, run-length encoded kind with its
// 256-colour palette at the end. The palette goes to the DAC, the image to
// the top-left corner of PicturePage, and PicturePage to WorkPage.
#include "graphics/picture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/pages.h"
#include "pc/files.h"
#include "pc/vga.h"

namespace Graphics {

namespace {

constexpr size_t HeaderSize = 128;
constexpr size_t PaletteSize = Vga::DacBytes;        // 256 x (red, green, blue), 8 bits
constexpr size_t PalettePartSize = PaletteSize + 1;  // the marker byte, then the palette
constexpr size_t SmallestFile = HeaderSize + PalettePartSize;
// The largest file that can still be one page's picture: every pixel of
// the 320x200 page as a two-byte run. A larger file is refused before it
// is read, as the original's heap had no block for it.
constexpr size_t LargestFile = HeaderSize + 2 * PageSize + PalettePartSize;

// The header fields the decoder reads; the rest of the 128 bytes (version,
// encoding, bits per pixel, planes, bytes per line...) is ignored, so a
// file of another PCX kind is decoded as if it were 8-bit single-plane.
struct PictureWindow {
  int16_t xMin;
  int16_t yMin;
  int16_t xMax;
  int16_t yMax;
};
static_assert(sizeof(PictureWindow) == 8, "four 16-bit header fields");

int16_t ReadInt16(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

PictureWindow ReadWindow(const uint8_t* header) {
  return PictureWindow{ReadInt16(header + 4), ReadInt16(header + 6), ReadInt16(header + 8),
                       ReadInt16(header + 10)};
}

// The palette bytes are 8-bit; the DAC takes their top six bits. The
// colours belong to the picture, which reaches the screen with the next
// page shown.
void SetPictureColours(const uint8_t* palette) {
  for (int i = 0; i < Vga::DacEntries; ++i) {
    Vga::WriteDac(static_cast<uint8_t>(i), palette[3 * i] >> 2, palette[3 * i + 1] >> 2,
                  palette[3 * i + 2] >> 2);
  }
  Vga::HoldPaletteForPage();
}

// Decodes the codes from code up to end into the page, line k from byte
// 320*k, until width bytes are written for each of height lines or the
// codes run out. Nothing is written past the last byte of the page.
// Kept from the original: a run that passes the end of its line goes on
// into the bytes that follow (the next line, which starts again at its own
// row, overwrites them), so that files made for its decoder look the same.
void DecodeImage(const uint8_t* code, const uint8_t* end, int width, int height, uint8_t* page) {
  uint8_t* const pageEnd = page + PageSize;
  for (int line = 0; line < height; ++line) {
    uint8_t* out = page + static_cast<ptrdiff_t>(PageWidth) * line;
    int written = 0;
    while (written < width) {
      if (code == end) {
        return;
      }
      const uint8_t byte = *code++;
      int count = 1;
      uint8_t value = byte;
      if (byte >= 0xC0) {
        if (code == end) {
          return;
        }
        count = byte & 0x3F;
        value = *code++;
      }
      const ptrdiff_t room = pageEnd - out;
      const int stored = static_cast<int>(std::min<ptrdiff_t>(count, std::max<ptrdiff_t>(room, 0)));
      if (stored == 1) {
        *out = value;
      } else if (stored > 1) {
        std::memset(out, value, static_cast<size_t>(stored));
      }
      out += stored;
      written += count;
    }
  }
}

}  // namespace

// The file whole into memory, decoded, then PicturePage to WorkPage. A
// missing file is run-time error 2; a file too short to hold the header
// and the palette is run-time error 100; a file larger than a page's
// picture can be (LargestFile) is run-time error 203, the heap's.
void LoadPicture(std::string_view fileName) {
  std::vector<uint8_t> data =
      Files::ReadWholeFile(fileName, "LoadPicture", SmallestFile, LargestFile);
  DecodePicture(data);
  PictureToWork();
}

// The palette at the end of the data to the DAC (before the image), then
// the image into PicturePage; bytes of PicturePage outside the picture
// keep their content. Data too short for a header and a palette changes
// nothing.
void DecodePicture(std::span<const uint8_t> data) {
  if (data.size() < SmallestFile) {
    return;
  }
  SetPictureColours(data.data() + data.size() - PaletteSize);

  uint8_t* page = PicturePage();
  if (page == nullptr) {
    return;
  }
  const PictureWindow window = ReadWindow(data.data());
  // Widths are rounded up to even, as PCX lines are. Heights beyond the
  // page would only start lines outside it; widths beyond 320 decode as
  // in the original (each line overwrites the spill of the one before).
  int width = window.xMax - window.xMin + 1;
  width += width & 1;
  const int height = std::min(window.yMax - window.yMin + 1, PageHeight);
  if (width <= 0 || height <= 0) {
    return;
  }
  const uint8_t* imageStart = data.data() + HeaderSize;
  const uint8_t* imageEnd = data.data() + data.size() - PalettePartSize;
  DecodeImage(imageStart, imageEnd, width, height, page);
}

}  // namespace Graphics
