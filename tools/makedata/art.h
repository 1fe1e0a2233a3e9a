// The drawing kit of the stand-in data set: an indexed canvas, 6-bit
// palettes built from colour ramps, and integer-only shapes (rectangles,
// ellipses, polygons, thick strokes, shading, outlines, block lettering).
// Everything is integer arithmetic or a fixed-seed generator, so the same
// bytes come out on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Art {

// Palette indices, row after row; 0 is transparent where a canvas is a glyph.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Canvas() = default;
  Canvas(int w, int h, uint8_t fill = 0);
  // The pixel, or 0 outside the canvas.
  uint8_t Get(int x, int y) const;
  // Writes the pixel; points outside the canvas are dropped.
  void Put(int x, int y, uint8_t colour);
};

struct Point {
  int x;
  int y;
};

// 256 entries of red, green, blue as 6-bit DAC levels 0..63.
using Palette = std::array<uint8_t, 768>;

struct Rgb {
  int red;
  int green;
  int blue;
};

void SetEntry(Palette& palette, int index, Rgb colour);
// Entries first..last (inclusive) run evenly from one colour to the other.
void Ramp(Palette& palette, int first, int last, Rgb from, Rgb to);

// Sine and cosine of an angle in degrees, scaled by 1024 (integer only).
int Sin1024(int degrees);
int Cos1024(int degrees);

// A fixed-seed xorshift generator: the only randomness of the data set.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t Next();
  // Uniform in 0..n-1 (n > 0).
  int Below(int n);
  // Uniform in low..high (inclusive).
  int Between(int low, int high);

 private:
  uint32_t state_;
};

// The 4x4 ordered-dither threshold of a pixel, 0..15.
int Bayer(int x, int y);

void FillRect(Canvas& canvas, int x0, int y0, int x1, int y1, uint8_t colour);
void FillEllipse(Canvas& canvas, int cx, int cy, int rx, int ry, uint8_t colour);
// A lit ellipse: colours first..first+levels-1, dark to light, lit from the
// upper left.
void ShadedEllipse(Canvas& canvas, int cx, int cy, int rx, int ry, uint8_t first, int levels);
// Even-odd fill of a closed polygon.
void FillPolygon(Canvas& canvas, std::span<const Point> points, uint8_t colour);
// A stroke with round ends, radius r.
void Stroke(Canvas& canvas, Point a, Point b, int radius, uint8_t colour);
// The same stroke lit across its width: colours first..first+levels-1.
void ShadedStroke(Canvas& canvas, Point a, Point b, int radius, uint8_t first, int levels);
// Every transparent pixel next (4-neighbour) to a drawn one takes colour.
void Outline(Canvas& canvas, uint8_t colour);
// Draws source onto target at (x, y), skipping its transparent pixels.
void Blit(Canvas& target, const Canvas& source, int x, int y);
// The part of a canvas from (x, y), w by h.
Canvas Crop(const Canvas& source, int x, int y, int w, int h);

// Rows y0..y1 filled with colours first..last spread over the rows; with
// dither the steps between neighbouring colours are ordered-dithered.
void VerticalGradient(Canvas& canvas, int y0, int y1, int first, int last, bool dither);

// The built-in 5x7 block letters: A-Z, 0-9 and . , : ! ' - _ ? /.
// The bitmap of a character, 7 rows of 5 bits (bit 4 the leftmost column);
// all zero for characters it does not have.
std::array<uint8_t, 7> LetterRows(char c);
// Columns 0..4 of a letter that hold at least one pixel (first, last); a
// blank letter gives (0, -1).
Point LetterColumns(char c);
// Width in pixels of a text of block letters at the given scale.
int LettersWidth(std::string_view text, int scaleX, int spacing);
// Block letters with their cells scaleX by scaleY pixels; each pixel's
// colour comes from colourOf(row of the letter in pixels, column).
template <typename ColourOf>
void DrawLetters(Canvas& canvas, int x, int y, std::string_view text, int scaleX, int scaleY,
                 int spacing, ColourOf colourOf) {
  int pen = x;
  for (char c : text) {
    if (c == ' ') {
      pen += 3 * scaleX + spacing;
      continue;
    }
    const auto rows = LetterRows(c);
    const Point columns = LetterColumns(c);
    for (int r = 0; r < 7; ++r)
      for (int k = columns.x; k <= columns.y; ++k)
        if (rows[r] & (0x10 >> k))
          for (int dy = 0; dy < scaleY; ++dy)
            for (int dx = 0; dx < scaleX; ++dx) {
              const int px = pen + (k - columns.x) * scaleX + dx;
              const int py = y + r * scaleY + dy;
              canvas.Put(px, py, colourOf(r * scaleY + dy, px));
            }
    pen += (columns.y - columns.x + 1) * scaleX + spacing;
  }
}

}  // namespace Art
