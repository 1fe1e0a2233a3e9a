// Scenery for the stand-in pictures (see scenery.h).
#include "tools/makedata/scenery.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace StandIn::Scenery {

using Art::Point;

uint8_t Shades::At(int level) const {
  return static_cast<uint8_t>(first + std::clamp(level, 0, levels - 1));
}

void Stars(Art::Canvas& canvas, uint32_t seed, int count, int y0, int y1, Shades stars) {
  Art::Random random(seed);
  for (int i = 0; i < count; ++i) {
    const int x = random.Below(canvas.width);
    const int y = random.Between(y0, y1);
    const int level = random.Below(stars.levels);
    canvas.Put(x, y, stars.At(level));
    if (level == stars.levels - 1 && random.Below(3) == 0) {
      canvas.Put(x - 1, y, stars.At(level - 2));
      canvas.Put(x + 1, y, stars.At(level - 2));
      canvas.Put(x, y - 1, stars.At(level - 2));
      canvas.Put(x, y + 1, stars.At(level - 2));
    }
  }
}

void Moon(Art::Canvas& canvas, int cx, int cy, int r, Shades shades) {
  Art::ShadedEllipse(canvas, cx, cy, r, r, shades.first, shades.levels);
  const int crater = std::max(1, r / 6);
  Art::FillEllipse(canvas, cx - r / 3, cy - r / 4, crater, crater, shades.At(shades.levels - 3));
  Art::FillEllipse(canvas, cx + r / 4, cy + r / 3, crater + 1, crater,
                   shades.At(shades.levels - 4));
  Art::FillEllipse(canvas, cx + r / 3, cy - r / 2, crater / 2 + 1, crater / 2 + 1,
                   shades.At(shades.levels - 3));
}

namespace {

std::vector<int> Ridge(uint32_t seed, int width, int baseY, int amplitude) {
  // Midpoint displacement over 257 points, then stretched to the width.
  constexpr int Points = 257;
  std::vector<int> h(Points, 0);
  Art::Random random(seed);
  h[0] = random.Between(-amplitude, amplitude);
  h[Points - 1] = random.Between(-amplitude, amplitude);
  int spread = amplitude;
  for (int step = Points - 1; step > 1; step /= 2) {
    for (int i = step / 2; i < Points; i += step)
      h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + random.Between(-spread, spread);
    spread = std::max(1, spread * 11 / 20);
  }
  std::vector<int> ridge(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) ridge[x] = baseY + h[x * (Points - 1) / std::max(1, width - 1)];
  return ridge;
}

}  // namespace

void Hills(Art::Canvas& canvas, uint32_t seed, int baseY, int amplitude, Shades shades, int depth) {
  const std::vector<int> ridge = Ridge(seed, canvas.width, baseY, amplitude);
  for (int x = 0; x < canvas.width; ++x)
    for (int y = std::max(0, ridge[x]); y < canvas.height; ++y) {
      int level = shades.levels - 1;
      if (depth > 0) level = shades.levels - 1 - (y - ridge[x]) * shades.levels / depth;
      canvas.Put(x, y, shades.At(level));
    }
}

void PerspectiveFloor(Art::Canvas& canvas, int horizon, int vanishX, int tile, Shades light,
                      Shades dark) {
  for (int y = horizon + 1; y < canvas.height; ++y) {
    const int dy = y - horizon;
    const int depth = 4096 / dy;  // distance into the floor
    const int row = depth / tile;
    const int level =
        std::min(light.levels - 1, dy * light.levels / std::max(1, canvas.height - horizon));
    for (int x = 0; x < canvas.width; ++x) {
      // Lateral position on the floor, in the same units as depth.
      const int across = (x - vanishX) * depth / 64;
      const int column = (across >= 0 ? across / tile : (across - tile + 1) / tile);
      const bool odd = ((row + column) & 1) != 0;
      canvas.Put(x, y, odd ? dark.At(level) : light.At(level));
    }
  }
}

void Headstone(Art::Canvas& canvas, int cx, int bottom, int w, int h, Shades stone, bool cross) {
  const int half = w / 2;
  const int top = bottom - h;
  for (int y = top; y <= bottom; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      // The rounded top: a half ellipse of height half.
      const int dy = top + half - y;
      if (dy > 0 &&
          (x - cx) * (x - cx) * half * half + dy * dy * half * half > half * half * half * half)
        continue;
      int level = stone.levels - 1 - (x - cx + half) * stone.levels / (w + 1);
      if (x == cx - half || y == top) level = stone.levels - 1;
      canvas.Put(x, y, stone.At(level));
    }
  if (cross) {
    const uint8_t groove = stone.At(0);
    Art::FillRect(canvas, cx, top + half / 2 + 2, cx, top + half / 2 + h / 2, groove);
    Art::FillRect(canvas, cx - half / 3, top + half / 2 + 6, cx + half / 3, top + half / 2 + 6,
                  groove);
  }
}

void StoneCross(Art::Canvas& canvas, int cx, int bottom, int h, Shades stone) {
  const int arm = std::max(2, h / 8);
  Art::FillRect(canvas, cx - arm, bottom - h, cx + arm, bottom, stone.At(stone.levels - 2));
  Art::FillRect(canvas, cx - h / 3, bottom - h * 3 / 4 - arm, cx + h / 3, bottom - h * 3 / 4 + arm,
                stone.At(stone.levels - 2));
  Art::FillRect(canvas, cx + arm - 1, bottom - h, cx + arm, bottom, stone.At(1));
  Art::FillRect(canvas, cx - h / 3, bottom - h * 3 / 4 + arm, cx + h / 3, bottom - h * 3 / 4 + arm,
                stone.At(1));
}

namespace {

void Branch(Art::Canvas& canvas, Art::Random& random, Point from, int angle, int length, int radius,
            uint8_t colour, int depth) {
  const Point to{from.x + Art::Sin1024(angle) * length / 1024,
                 from.y + Art::Cos1024(angle) * length / 1024};
  Art::Stroke(canvas, from, to, radius, colour);
  if (depth == 0 || length < 4) return;
  const int forks = 2 + random.Below(2);
  for (int k = 0; k < forks; ++k) {
    const int turn = random.Between(15, 45) * (k % 2 == 0 ? 1 : -1);
    Branch(canvas, random, to, angle + turn, length * random.Between(55, 75) / 100,
           std::max(0, radius - 1), colour, depth - 1);
  }
}

}  // namespace

void DeadTree(Art::Canvas& canvas, uint32_t seed, int x, int bottom, int h, uint8_t colour) {
  Art::Random random(seed);
  Branch(canvas, random, {x, bottom}, 180 + random.Between(-8, 8), h * 2 / 5, std::max(1, h / 22),
         colour, 5);
}

void Bricks(Art::Canvas& canvas, int x0, int y0, int x1, int y1, int brickW, int brickH,
            Shades bricks, uint8_t mortar, uint32_t seed) {
  Art::Random random(seed);
  for (int row = 0; y0 + row * brickH <= y1; ++row) {
    const int top = y0 + row * brickH;
    const int shift = (row % 2) * brickW / 2;
    for (int bx = x0 - shift; bx <= x1; bx += brickW) {
      const int level = random.Between(1, bricks.levels - 2);
      Art::FillRect(canvas, std::max(x0, bx), top, std::min(x1, bx + brickW - 2),
                    std::min(y1, top + brickH - 2), bricks.At(level));
      Art::FillRect(canvas, std::max(x0, bx), top, std::min(x1, bx + brickW - 2), top,
                    bricks.At(level + 1));
      Art::FillRect(canvas, std::max(x0, bx + brickW - 1), top, std::min(x1, bx + brickW - 1),
                    std::min(y1, top + brickH - 1), mortar);
    }
    Art::FillRect(canvas, x0, std::min(y1, top + brickH - 1), x1, std::min(y1, top + brickH - 1),
                  mortar);
  }
}

void GothicWindow(Art::Canvas& canvas, int x0, int y0, int x1, int y1, uint8_t colour) {
  const int w = x1 - x0;
  const int archH = w;  // the pointed arch is as high as the window is wide
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (y < y0 + archH) {
        // Two circles of radius w centred on the opposite jambs meet at the point.
        const int dyA = y - (y0 + archH);
        const int dl = (x - x1) * (x - x1) + dyA * dyA;
        const int dr = (x - x0) * (x - x0) + dyA * dyA;
        if (dl > w * w || dr > w * w) continue;
      }
      canvas.Put(x, y, colour);
    }
}

void Fence(Art::Canvas& canvas, int x0, int x1, int bottom, int h, uint8_t colour) {
  Art::FillRect(canvas, x0, bottom - h + 3, x1, bottom - h + 4, colour);
  Art::FillRect(canvas, x0, bottom - 4, x1, bottom - 3, colour);
  for (int x = x0; x <= x1; x += 6) {
    Art::FillRect(canvas, x, bottom - h, x, bottom, colour);
    canvas.Put(x - 1, bottom - h + 1, colour);
    canvas.Put(x + 1, bottom - h + 1, colour);
    canvas.Put(x, bottom - h - 1, colour);
  }
}

void Rain(Art::Canvas& canvas, uint32_t seed, int count, int y0, int y1, uint8_t colour) {
  Art::Random random(seed);
  for (int i = 0; i < count; ++i) {
    const int x = random.Below(canvas.width + 40) - 20;
    const int y = random.Between(y0, y1);
    const int length = random.Between(4, 9);
    for (int k = 0; k < length; ++k) canvas.Put(x + k / 3, y + k, colour);
  }
}

void Lightning(Art::Canvas& canvas, uint32_t seed, int x, int y0, int y1, uint8_t core,
               uint8_t glow) {
  Art::Random random(seed);
  Point at{x, y0};
  while (at.y < y1) {
    const Point next{at.x + random.Between(-9, 9), at.y + random.Between(6, 14)};
    Art::Stroke(canvas, at, next, 1, glow);
    Art::Stroke(canvas, at, next, 0, core);
    if (random.Below(5) == 0) {
      const Point fork{next.x + random.Between(-18, 18), next.y + random.Between(8, 20)};
      Art::Stroke(canvas, next, fork, 0, glow);
    }
    at = next;
  }
}

void Caption(Art::Canvas& canvas, int x, int y, const char* text, int scale, Shades shades,
             uint8_t shadow) {
  const std::string_view view(text, std::strlen(text));
  Art::DrawLetters(canvas, x + 1, y + 1, view, scale, scale, scale,
                   [&](int, int) { return shadow; });
  const int height = 7 * scale;
  Art::DrawLetters(canvas, x, y, view, scale, scale, scale, [&](int row, int) {
    return shades.At(shades.levels - 1 - row * shades.levels / height);
  });
}

}  // namespace StandIn::Scenery
