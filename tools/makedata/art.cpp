// The drawing kit of the stand-in data set (see art.h).
#include "tools/makedata/art.h"

#include <algorithm>
#include <cstdlib>

namespace Art {

Canvas::Canvas(int w, int h, uint8_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

uint8_t Canvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<size_t>(y) * width + x];
}

void Canvas::Put(int x, int y, uint8_t colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<size_t>(y) * width + x] = colour;
}

void SetEntry(Palette& palette, int index, Rgb colour) {
  palette[3 * index] = static_cast<uint8_t>(std::clamp(colour.red, 0, 63));
  palette[3 * index + 1] = static_cast<uint8_t>(std::clamp(colour.green, 0, 63));
  palette[3 * index + 2] = static_cast<uint8_t>(std::clamp(colour.blue, 0, 63));
}

void Ramp(Palette& palette, int first, int last, Rgb from, Rgb to) {
  const int span = last - first;
  for (int i = first; i <= last; ++i) {
    const int t = i - first;
    if (span == 0) {
      SetEntry(palette, i, from);
      continue;
    }
    SetEntry(
        palette, i,
        {from.red + (to.red - from.red) * t / span, from.green + (to.green - from.green) * t / span,
         from.blue + (to.blue - from.blue) * t / span});
  }
}

// Bhaskara's rational approximation of the sine, exact at 0, 90 and 180
// degrees and within a fraction of a percent elsewhere.
int Sin1024(int degrees) {
  int d = ((degrees % 360) + 360) % 360;
  int sign = 1;
  if (d >= 180) {
    d -= 180;
    sign = -1;
  }
  const int p = d * (180 - d);
  return sign * (4 * p * 1024) / (40500 - p);
}

int Cos1024(int degrees) { return Sin1024(degrees + 90); }

uint32_t Random::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

int Random::Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

int Random::Between(int low, int high) { return low + Below(high - low + 1); }

int Bayer(int x, int y) {
  static constexpr int Matrix[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return Matrix[y & 3][x & 3];
}

void FillRect(Canvas& canvas, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(0, y0); y <= std::min(canvas.height - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(canvas.width - 1, x1); ++x)
      canvas.Put(x, y, colour);
}

void FillEllipse(Canvas& canvas, int cx, int cy, int rx, int ry, uint8_t colour) {
  if (rx <= 0 || ry <= 0) return;
  const int64_t rx2 = int64_t{rx} * rx;
  const int64_t ry2 = int64_t{ry} * ry;
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx)
      if (int64_t{dx} * dx * ry2 + int64_t{dy} * dy * rx2 <= rx2 * ry2)
        canvas.Put(cx + dx, cy + dy, colour);
}

void ShadedEllipse(Canvas& canvas, int cx, int cy, int rx, int ry, uint8_t first, int levels) {
  if (rx <= 0 || ry <= 0) return;
  const int64_t rx2 = int64_t{rx} * rx;
  const int64_t ry2 = int64_t{ry} * ry;
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx) {
      const int64_t inside = int64_t{dx} * dx * ry2 + int64_t{dy} * dy * rx2;
      if (inside > rx2 * ry2) continue;
      // Light from the upper left: brightest towards (-rx/2, -ry/2).
      const int lx = dx * 1024 / rx + 400;
      const int ly = dy * 1024 / ry + 400;
      const int distance = (std::abs(lx) + std::abs(ly)) / 2;  // 0 .. ~1400
      int level = levels - 1 - distance * levels / 1300;
      level = std::clamp(level, 0, levels - 1);
      canvas.Put(cx + dx, cy + dy, static_cast<uint8_t>(first + level));
    }
}

void FillPolygon(Canvas& canvas, std::span<const Point> points, uint8_t colour) {
  if (points.size() < 3) return;
  int top = points[0].y;
  int bottom = points[0].y;
  for (const Point& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  std::vector<int> crossings;
  for (int y = top; y <= bottom; ++y) {
    crossings.clear();
    // Sample each row at its centre (y + 1/2) in units of 1/2.
    const int sy = 2 * y + 1;
    for (size_t i = 0; i < points.size(); ++i) {
      const Point a = points[i];
      const Point b = points[(i + 1) % points.size()];
      const int ay = 2 * a.y;
      const int by = 2 * b.y;
      if ((ay <= sy && by > sy) || (by <= sy && ay > sy)) {
        crossings.push_back(a.x + (b.x - a.x) * (sy - ay) / (by - ay));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2)
      for (int x = crossings[i]; x < crossings[i + 1]; ++x) canvas.Put(x, y, colour);
  }
}

namespace {

// Squared distance from p to the segment ab, scaled by |ab|^2 to stay in
// integers; also gives the signed side of p relative to ab.
struct SegmentDistance {
  int64_t distance2;  // squared distance in pixels^2
  int64_t side;       // cross product sign: which side of the axis
};

SegmentDistance DistanceToSegment(Point p, Point a, Point b) {
  const int64_t vx = b.x - a.x;
  const int64_t vy = b.y - a.y;
  const int64_t wx = p.x - a.x;
  const int64_t wy = p.y - a.y;
  const int64_t length2 = vx * vx + vy * vy;
  const int64_t cross = vx * wy - vy * wx;
  if (length2 == 0) return {wx * wx + wy * wy, 0};
  const int64_t dot = vx * wx + vy * wy;
  if (dot <= 0) return {wx * wx + wy * wy, cross};
  if (dot >= length2) {
    const int64_t ux = p.x - b.x;
    const int64_t uy = p.y - b.y;
    return {ux * ux + uy * uy, cross};
  }
  return {cross * cross / length2, cross};
}

}  // namespace

void Stroke(Canvas& canvas, Point a, Point b, int radius, uint8_t colour) {
  const int x0 = std::min(a.x, b.x) - radius;
  const int x1 = std::max(a.x, b.x) + radius;
  const int y0 = std::min(a.y, b.y) - radius;
  const int y1 = std::max(a.y, b.y) + radius;
  const int64_t r2 = int64_t{radius} * radius + radius / 2;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (DistanceToSegment({x, y}, a, b).distance2 <= r2) canvas.Put(x, y, colour);
}

void ShadedStroke(Canvas& canvas, Point a, Point b, int radius, uint8_t first, int levels) {
  const int x0 = std::min(a.x, b.x) - radius;
  const int x1 = std::max(a.x, b.x) + radius;
  const int y0 = std::min(a.y, b.y) - radius;
  const int y1 = std::max(a.y, b.y) + radius;
  const int64_t r2 = int64_t{radius} * radius + radius / 2;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const SegmentDistance d = DistanceToSegment({x, y}, a, b);
      if (d.distance2 > r2) continue;
      // Brightest on the axis, darker towards the rim and on one side.
      int level = levels - 1 - static_cast<int>(d.distance2 * (levels - 1) / (r2 + 1));
      if (d.side > 0) level = level * 2 / 3;
      level = std::clamp(level, 0, levels - 1);
      canvas.Put(x, y, static_cast<uint8_t>(first + level));
    }
}

void Outline(Canvas& canvas, uint8_t colour) {
  Canvas copy = canvas;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      if (copy.Get(x, y) != 0) continue;
      if (copy.Get(x - 1, y) != 0 || copy.Get(x + 1, y) != 0 || copy.Get(x, y - 1) != 0 ||
          copy.Get(x, y + 1) != 0)
        canvas.Put(x, y, colour);
    }
}

void Blit(Canvas& target, const Canvas& source, int x, int y) {
  for (int sy = 0; sy < source.height; ++sy)
    for (int sx = 0; sx < source.width; ++sx) {
      const uint8_t c = source.Get(sx, sy);
      if (c != 0) target.Put(x + sx, y + sy, c);
    }
}

Canvas Crop(const Canvas& source, int x, int y, int w, int h) {
  Canvas result(w, h);
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) result.Put(sx, sy, source.Get(x + sx, y + sy));
  return result;
}

void VerticalGradient(Canvas& canvas, int y0, int y1, int first, int last, bool dither) {
  const int rows = y1 - y0;
  for (int y = y0; y <= y1; ++y) {
    // Position along the ramp in sixteenths of a colour step.
    const int steps = last - first;
    const int t16 = rows == 0 ? 0 : (y - y0) * steps * 16 / rows;
    for (int x = 0; x < canvas.width; ++x) {
      int colour = first + t16 / 16;
      if (dither && (t16 % 16) > Bayer(x, y) && colour != last) colour += (last > first ? 1 : -1);
      canvas.Put(x, y, static_cast<uint8_t>(colour));
    }
  }
}

namespace {

struct LetterBitmap {
  char code;
  std::array<uint8_t, 7> rows;
};

// 5x7 block letters, bit 4 the leftmost column.
constexpr LetterBitmap Letters[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

}  // namespace

std::array<uint8_t, 7> LetterRows(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const LetterBitmap& letter : Letters)
    if (letter.code == c) return letter.rows;
  return {};
}

Point LetterColumns(char c) {
  const auto rows = LetterRows(c);
  int first = 5;
  int last = -1;
  for (uint8_t row : rows)
    for (int k = 0; k < 5; ++k)
      if (row & (0x10 >> k)) {
        first = std::min(first, k);
        last = std::max(last, k);
      }
  if (last < 0) return {0, -1};
  return {first, last};
}

int LettersWidth(std::string_view text, int scaleX, int spacing) {
  int width = 0;
  for (char c : text) {
    if (c == ' ') {
      width += 3 * scaleX + spacing;
      continue;
    }
    const Point columns = LetterColumns(c);
    width += (columns.y - columns.x + 1) * scaleX + spacing;
  }
  return text.empty() ? 0 : width - spacing;
}

}  // namespace Art
