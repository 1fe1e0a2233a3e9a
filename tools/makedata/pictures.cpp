// The pictures of the stand-in data set: one painting per file, each a
// composed scene in a palette chosen for it. Pictures with sprites over
// them keep entries 224..251 for the sprite inks; the scene constraints
// (the panel entries, the police-report entries, the fire mask) are kept
// where the scenes need them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "tools/makedata/designs.h"
#include "tools/makedata/inks.h"
#include "tools/makedata/scenery.h"

namespace StandIn {

namespace {

using Art::Point;
using Art::Ramp;
using Art::Rgb;
using Art::SetEntry;
using Scenery::Shades;

// The sky ramp that most scene pictures keep in entries 1..63.
constexpr Shades Sky{1, 63};

void PaintSky(Picture& p, int y0, int y1, bool dither) {
  Art::VerticalGradient(p.image, y0, y1, Sky.first, Sky.first + Sky.levels - 1, dither);
}

// The opening title: the show's name over a graveyard at moonrise.
Picture Data20() {
  Picture p;
  Ramp(p.palette, 1, 63, {2, 0, 8}, {40, 6, 12});
  Ramp(p.palette, 64, 95, {0, 0, 2}, {10, 4, 14});
  Ramp(p.palette, 96, 111, {30, 26, 20}, {63, 60, 50});
  Ramp(p.palette, 128, 159, {63, 63, 40}, {36, 0, 0});
  SetEntry(p.palette, 160, {8, 0, 2});
  SetEntry(p.palette, 161, {50, 50, 56});
  Ramp(p.palette, 162, 165, {20, 20, 30}, {63, 63, 63});
  PaintSky(p, 0, 199, false);
  Scenery::Stars(p.image, 20, 90, 0, 120, {162, 4});
  Scenery::Moon(p.image, 252, 44, 24, {96, 16});
  Scenery::Hills(p.image, 2020, 158, 10, {64, 8}, 0);
  for (int k = 0; k < 9; ++k) {
    const int x = 14 + k * 36 + (k % 3) * 5;
    if (k % 2 == 0)
      Scenery::StoneCross(p.image, x, 168 + (k % 3), 18 + (k % 4) * 3, {64, 2});
    else
      Scenery::Headstone(p.image, x, 170, 12, 16 + (k % 3) * 3, {64, 2}, false);
  }
  Scenery::DeadTree(p.image, 7, 290, 176, 90, 64);
  Scenery::Caption(p.image, 8, 62, "MORBIDARIUM", 5, {128, 32}, 160);
  Scenery::Caption(p.image, 120, 110, "WILD DEMO", 2, {128, 20}, 160);
  Art::DrawLetters(p.image, 104, 186, "MR.VESPER / GREY TIDE", 1, 1, 1,
                   [](int, int) { return uint8_t{161}; });
  return p;
}

// Part one, first picture: a graveyard under a blood-red sky.
Picture Data04() {
  Picture p;
  Ramp(p.palette, 1, 63, {6, 0, 2}, {63, 30, 6});
  Ramp(p.palette, 64, 95, {0, 0, 0}, {8, 2, 4});
  Ramp(p.palette, 160, 191, {40, 6, 0}, {63, 48, 16});
  PaintSky(p, 0, 199, true);
  Art::ShadedEllipse(p.image, 200, 132, 46, 46, 160, 32);
  Scenery::Hills(p.image, 404, 140, 14, {64, 12}, 60);
  Scenery::Hills(p.image, 405, 162, 8, {64, 4}, 0);
  for (int k = 0; k < 12; ++k) {
    const int x = 10 + k * 27;
    const int bottom = 178 + (k * 7) % 9;
    if (k % 3 == 0)
      Scenery::StoneCross(p.image, x, bottom, 22 + (k % 5) * 3, {64, 2});
    else
      Scenery::Headstone(p.image, x, bottom, 14 + (k % 4) * 2, 18 + (k % 3) * 5, {64, 2}, false);
  }
  Scenery::DeadTree(p.image, 41, 60, 166, 120, 64);
  Scenery::DeadTree(p.image, 42, 276, 170, 96, 64);
  Scenery::Fence(p.image, 0, 319, 199, 16, 64);
  return p;
}

// Part one, second picture: a cathedral front by night, its rose window lit.
Picture Data05() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 6}, {14, 18, 36});
  Ramp(p.palette, 96, 127, {6, 6, 10}, {36, 34, 40});
  Ramp(p.palette, 128, 143, {20, 0, 4}, {63, 10, 10});
  Ramp(p.palette, 144, 159, {0, 4, 20}, {12, 30, 63});
  Ramp(p.palette, 160, 175, {30, 20, 0}, {63, 60, 20});
  Ramp(p.palette, 176, 191, {0, 20, 6}, {20, 63, 30});
  Ramp(p.palette, 192, 195, {30, 30, 40}, {63, 63, 63});
  PaintSky(p, 0, 199, true);
  Scenery::Stars(p.image, 55, 120, 0, 90, {192, 4});
  // The facade with its two towers.
  Scenery::Bricks(p.image, 60, 40, 260, 199, 12, 6, {96, 28}, 98, 505);
  Scenery::Bricks(p.image, 30, 10, 90, 199, 10, 6, {100, 24}, 98, 506);
  Scenery::Bricks(p.image, 230, 10, 290, 199, 10, 6, {100, 24}, 98, 507);
  const std::array<Point, 3> roofL = {Point{26, 12}, Point{60, -40}, Point{94, 12}};
  const std::array<Point, 3> roofR = {Point{226, 12}, Point{260, -40}, Point{294, 12}};
  const std::array<Point, 3> gable = {Point{86, 42}, Point{160, 0}, Point{234, 42}};
  Art::FillPolygon(p.image, roofL, 97);
  Art::FillPolygon(p.image, roofR, 97);
  Art::FillPolygon(p.image, gable, 99);
  // The rose window: coloured sectors round a golden centre.
  for (int y = 40; y <= 120; ++y)
    for (int x = 120; x <= 200; ++x) {
      const int dx = x - 160;
      const int dy = y - 80;
      const int d2 = dx * dx + dy * dy;
      if (d2 > 38 * 38) continue;
      if (d2 > 35 * 35) {
        p.image.Put(x, y, 110);
        continue;
      }
      // The sector from the angle's octant and its slope.
      int sector = (dx >= 0 ? 0 : 4) + (dy >= 0 ? 0 : 2) + (std::abs(dx) > std::abs(dy) ? 1 : 0);
      const int ring = d2 < 12 * 12 ? 0 : (d2 < 25 * 25 ? 1 : 2);
      const uint8_t base =
          ring == 0 ? 160 : (sector % 3 == 0 ? 128 : (sector % 3 == 1 ? 144 : 176));
      const int level = 15 - std::min(15, d2 / 100);
      uint8_t colour = static_cast<uint8_t>(base + level);
      if (std::abs(dx) == std::abs(dy) || dx == 0 || dy == 0) colour = 96;  // the tracery
      p.image.Put(x, y, colour);
    }
  for (int k = 0; k < 2; ++k) {
    Scenery::GothicWindow(p.image, 42 + k * 200, 60, 78 + k * 200, 140, 96);
    Scenery::GothicWindow(p.image, 46 + k * 200, 64, 74 + k * 200, 138, 170);
    Art::FillRect(p.image, 60 + k * 200, 64, 60 + k * 200, 138, 96);
  }
  Scenery::GothicWindow(p.image, 130, 140, 190, 199, 96);
  Scenery::GothicWindow(p.image, 134, 144, 186, 199, 102);
  Art::FillRect(p.image, 159, 150, 160, 199, 97);
  return p;
}

// Part one, third picture: a crypt corridor running into the dark, torches
// on both walls.
Picture Data16() {
  Picture p;
  Ramp(p.palette, 96, 127, {2, 2, 4}, {40, 32, 26});
  Ramp(p.palette, 128, 159, {0, 0, 0}, {30, 22, 16});
  Ramp(p.palette, 160, 175, {40, 4, 0}, {63, 63, 30});
  // Walls: brick rows that shrink towards the vanishing point (160, 90).
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int dx = x - 160;
      const int dy = y - 90;
      const int ax = std::abs(dx);
      const int ay = std::abs(dy) * 8 / 5;
      uint8_t colour;
      if (ax < 18 && ay < 18) {
        colour = 128;  // the far doorway
      } else if (ax >= ay) {
        // Side walls: depth from the distance to the centre line.
        const int depth = 4096 / std::max(1, ax);
        const int course = (dy * 64 / std::max(1, ax)) & 7;
        const int joint = (depth / 16 + ((dy * 64 / std::max(1, ax)) >> 3)) & 3;
        const int level = std::min(31, ax / 5);
        colour = static_cast<uint8_t>((course == 0 || joint == 0) ? 128 + level / 2 : 96 + level);
      } else {
        // Floor and vault: flagstones.
        const int depth = 4096 / std::max(1, ay);
        const int across = dx * 64 / std::max(1, ay);
        const int level = std::min(31, ay / 5);
        const bool seam = (depth & 15) == 0 || (across & 15) == 0;
        colour = static_cast<uint8_t>(seam ? 128 + level / 3 : 96 + level * 3 / 4);
      }
      p.image.Put(x, y, colour);
    }
  // Torches and their glow.
  for (int side = -1; side <= 1; side += 2) {
    const int x = 160 + side * 110;
    Art::FillRect(p.image, x - 2, 80, x + 2, 104, 130);
    Art::ShadedEllipse(p.image, x, 70, 7, 13, 160, 16);
    Art::ShadedEllipse(p.image, x, 74, 4, 8, 168, 8);
  }
  return p;
}

// The beat scene: a ballroom of the dead with a chequered floor, curtains,
// and a web in the corner where the spider comes down.
Picture Data14() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 0}, {20, 8, 26});
  Ramp(p.palette, 96, 111, {6, 4, 4}, {46, 42, 36});
  Ramp(p.palette, 112, 127, {0, 0, 0}, {14, 6, 12});
  Ramp(p.palette, 128, 159, {10, 0, 0}, {52, 4, 8});
  Ramp(p.palette, 160, 175, {30, 24, 4}, {63, 54, 20});
  SetEntry(p.palette, 176, {36, 36, 40});
  Ink::ApplyInks(p.palette, {{30, 63, 40}, {40, 16, 56}});
  PaintSky(p, 0, 104, false);
  // Back wall: tall arched windows with moonlight.
  for (int k = 0; k < 4; ++k) {
    const int x = 40 + k * 72;
    Scenery::GothicWindow(p.image, x, 18, x + 26, 96, 100);
    Scenery::GothicWindow(p.image, x + 3, 22, x + 23, 96, 104);
    Art::FillRect(p.image, x + 13, 22, x + 13, 96, 100);
    Art::FillRect(p.image, x + 3, 60, x + 23, 60, 100);
  }
  Scenery::PerspectiveFloor(p.image, 104, 160, 24, {96, 16}, {112, 16});
  // Curtains: folds as stripes of a red ramp.
  for (int side = 0; side < 2; ++side)
    for (int y = 0; y < 200; ++y) {
      const int reach = 34 - (y > 120 ? (y - 120) / 6 : 0) + (y < 30 ? (30 - y) / 2 : 0);
      for (int i = 0; i < reach; ++i) {
        const int x = side == 0 ? i : 319 - i;
        const int fold = (Art::Sin1024(i * 40 + y / 3) + 1024) * 15 / 2048;
        p.image.Put(x, y, static_cast<uint8_t>(128 + fold + (reach - i < 3 ? 0 : 8)));
      }
    }
  Art::FillRect(p.image, 0, 0, 319, 8, 140);
  for (int x = 0; x < 320; x += 8) Art::FillEllipse(p.image, x + 4, 9, 4, 3, 134);
  // The web over the upper left, from the pelmet.
  for (int k = 0; k <= 5; ++k) {
    Art::Stroke(p.image, {40, 10}, {40 + k * 22, 10 + (5 - k) * 18 + 10}, 0, 176);
  }
  for (int r = 16; r <= 80; r += 16)
    for (int k = 0; k < 5; ++k)
      Art::Stroke(p.image, {40 + k * 22 * r / 110, 10 + (5 - k) * 18 * r / 100 + r / 10},
                  {40 + (k + 1) * 22 * r / 110, 10 + (4 - k) * 18 * r / 100 + r / 10}, 0, 176);
  // A chandelier with candles.
  Art::FillRect(p.image, 160, 9, 160, 30, 160);
  Art::FillEllipse(p.image, 160, 34, 30, 4, 163);
  for (int k = -2; k <= 2; ++k) {
    Art::FillRect(p.image, 160 + k * 13, 26, 160 + k * 13 + 1, 31, 175);
    Art::FillEllipse(p.image, 160 + k * 13, 23, 1, 2, 170);
  }
  return p;
}

// The accent scenes: a graveyard on a hill at night, a wide moon.
Picture Data02() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 2, 8}, {10, 22, 30});
  Ramp(p.palette, 64, 95, {2, 6, 4}, {12, 20, 12});
  Ramp(p.palette, 96, 111, {12, 14, 16}, {38, 40, 42});
  Ramp(p.palette, 112, 127, {36, 36, 30}, {63, 63, 54});
  Ink::ApplyInks(p.palette, {{36, 56, 63}, {30, 14, 40}});
  PaintSky(p, 0, 150, false);
  Scenery::Moon(p.image, 240, 50, 30, {112, 16});
  Scenery::Hills(p.image, 202, 140, 10, {64, 32}, 120);
  for (int k = 0; k < 7; ++k) {
    const int x = 20 + k * 46;
    if (x > 40 && x < 120) continue;  // room for the ghost and the lantern
    if (k % 2)
      Scenery::Headstone(p.image, x, 176 + (k % 3) * 4, 18, 26, {96, 16}, true);
    else
      Scenery::StoneCross(p.image, x, 178 + (k % 3) * 3, 28, {96, 16});
  }
  Scenery::DeadTree(p.image, 23, 300, 190, 120, 64);
  Scenery::Fence(p.image, 0, 319, 199, 14, 64);
  return p;
}

// The offbeat scene: castle towers against a violet sky, bats' roosts.
Picture Data09() {
  Picture p;
  Ramp(p.palette, 1, 63, {4, 0, 14}, {40, 16, 40});
  Ramp(p.palette, 96, 127, {2, 2, 6}, {22, 20, 30});
  Ramp(p.palette, 160, 175, {40, 30, 4}, {63, 60, 30});
  Ramp(p.palette, 176, 191, {40, 36, 40}, {63, 60, 63});
  Ink::ApplyInks(p.palette, {{50, 40, 63}, {44, 20, 40}});
  PaintSky(p, 0, 199, true);
  Scenery::Stars(p.image, 909, 80, 0, 100, {176, 16});
  Scenery::Moon(p.image, 60, 40, 22, {176, 16});
  // Towers with battlements and lit windows.
  const int towers[][3] = {
      {20, 90, 60}, {90, 60, 40}, {150, 100, 50}, {205, 50, 44}, {270, 80, 50}};
  for (const auto& t : towers) {
    const int x = t[0];
    const int top = t[1];
    const int w = t[2];
    Scenery::Bricks(p.image, x, top, x + w, 199, 8, 5, {96, 24}, 96, static_cast<uint32_t>(x));
    for (int b = x; b < x + w; b += 10) Art::FillRect(p.image, b, top - 6, b + 5, top, 100);
    for (int k = 0; k < 3; ++k) {
      const int wx = x + w / 2 - 4;
      const int wy = top + 20 + k * 34;
      if (wy > 180) break;
      Scenery::GothicWindow(p.image, wx, wy, wx + 8, wy + 16, static_cast<uint8_t>(162 + k * 4));
    }
  }
  Scenery::Hills(p.image, 990, 186, 5, {96, 2}, 0);
  return p;
}

// The mod-16 scene: a house on a hill; its two upper windows are where the
// window frames of the scene's sprites sit.
Picture Data01() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 4}, {16, 20, 34});
  Ramp(p.palette, 64, 95, {2, 4, 2}, {14, 18, 10});
  Ramp(p.palette, 96, 127, {4, 4, 6}, {30, 26, 28});
  Ramp(p.palette, 128, 143, {6, 2, 0}, {28, 16, 8});
  Ramp(p.palette, 176, 191, {30, 30, 26}, {63, 63, 56});
  Ink::ApplyInks(p.palette, {{63, 56, 28}, {20, 12, 30}});
  PaintSky(p, 0, 199, true);
  Scenery::Stars(p.image, 101, 60, 0, 90, {176, 16});
  Scenery::Moon(p.image, 70, 44, 20, {176, 16});
  Scenery::Hills(p.image, 111, 160, 8, {64, 32}, 50);
  // The house: walls, roof, porch.
  Scenery::Bricks(p.image, 176, 30, 300, 170, 16, 8, {96, 20}, 97, 12);
  const std::array<Point, 4> roof = {Point{166, 32}, Point{238, -6}, Point{310, 32},
                                     Point{238, 26}};
  Art::FillPolygon(p.image, roof, 128);
  const std::array<Point, 3> gable = {Point{170, 31}, Point{238, -4}, Point{306, 31}};
  Art::FillPolygon(p.image, gable, 130);
  for (int k = 0; k < 7; ++k) Art::FillRect(p.image, 176 + k * 18, 31, 186 + k * 18, 33, 132);
  // The two window frames around the sprite places (24 x 30 at
  // (188, 42) and (241, 40)).
  Art::FillRect(p.image, 185, 39, 214, 75, 140);
  Art::FillRect(p.image, 238, 37, 267, 73, 140);
  Art::FillRect(p.image, 188, 42, 211, 71, 128);
  Art::FillRect(p.image, 241, 40, 264, 69, 128);
  Art::FillRect(p.image, 183, 76, 216, 78, 142);
  Art::FillRect(p.image, 236, 74, 269, 76, 142);
  // Lower windows, the door and its steps.
  Art::FillRect(p.image, 190, 104, 210, 130, 128);
  Art::FillRect(p.image, 266, 104, 286, 130, 128);
  Scenery::GothicWindow(p.image, 226, 110, 250, 170, 129);
  Art::FillRect(p.image, 220, 170, 256, 176, 100);
  Art::FillRect(p.image, 214, 177, 262, 183, 98);
  Scenery::DeadTree(p.image, 3, 100, 180, 130, 64);
  Scenery::Fence(p.image, 0, 160, 190, 14, 64);
  return p;
}

// A slide: the sea at sunset, a wreck against the sun.
Picture Data10() {
  Picture p;
  Ramp(p.palette, 1, 63, {10, 0, 10}, {63, 36, 10});
  Ramp(p.palette, 64, 95, {0, 0, 6}, {30, 12, 14});
  Ramp(p.palette, 160, 175, {50, 20, 0}, {63, 60, 30});
  SetEntry(p.palette, 130, {2, 0, 4});
  PaintSky(p, 0, 120, true);
  Art::ShadedEllipse(p.image, 160, 112, 34, 34, 160, 16);
  // The sea: horizontal ripples that reflect the sun.
  for (int y = 121; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int ripple = (Art::Sin1024(x * 6 + y * 40) + 1024) / 128;  // 0..16
      int level = 31 - (y - 121) * 24 / 79 + ripple / 4;
      const int fromSun = std::abs(x - 160);
      if (fromSun < 40 - (y - 121) / 4 && ripple > 8) level = 31;
      p.image.Put(x, y, static_cast<uint8_t>(64 + std::clamp(level, 0, 31)));
    }
  Art::FillRect(p.image, 0, 120, 319, 120, 170);
  // The wreck: hull, broken masts, torn sails.
  const std::array<Point, 5> hull = {Point{100, 112}, Point{210, 110}, Point{196, 126},
                                     Point{116, 128}, Point{104, 118}};
  Art::FillPolygon(p.image, hull, 130);
  Art::Stroke(p.image, {140, 112}, {136, 50}, 1, 130);
  Art::Stroke(p.image, {178, 111}, {184, 62}, 1, 130);
  const std::array<Point, 4> sail = {Point{138, 56}, Point{166, 64}, Point{160, 96},
                                     Point{137, 92}};
  Art::FillPolygon(p.image, sail, 130);
  const std::array<Point, 3> torn = {Point{184, 66}, Point{206, 82}, Point{182, 100}};
  Art::FillPolygon(p.image, torn, 130);
  return p;
}

// A slide: a bat across a giant moon over a lone tree.
Picture Data08() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 0}, {12, 4, 20});
  Ramp(p.palette, 160, 191, {30, 24, 10}, {63, 60, 44});
  SetEntry(p.palette, 100, {1, 0, 2});
  PaintSky(p, 0, 199, false);
  Art::ShadedEllipse(p.image, 160, 96, 80, 80, 160, 32);
  Art::FillEllipse(p.image, 130, 70, 10, 9, 180);
  Art::FillEllipse(p.image, 190, 120, 14, 12, 182);
  Scenery::Hills(p.image, 808, 176, 6, {100, 1}, 0);
  Scenery::DeadTree(p.image, 88, 240, 182, 150, 100);
  // A bat silhouette across the moon.
  const std::array<Point, 9> bat = {Point{160, 78}, Point{120, 60}, Point{104, 76},
                                    Point{124, 80}, Point{132, 92}, Point{160, 86},
                                    Point{188, 92}, Point{196, 80}, Point{216, 76}};
  Art::FillPolygon(p.image, bat, 100);
  const std::array<Point, 3> rightWing = {Point{160, 78}, Point{200, 60}, Point{216, 76}};
  Art::FillPolygon(p.image, rightWing, 100);
  Art::FillEllipse(p.image, 160, 80, 6, 9, 100);
  return p;
}

// The falling sprite: a flat dusk over a bare plain (a small file: large
// areas of one colour).
Picture Data11() {
  Picture p;
  Ramp(p.palette, 1, 16, {6, 2, 14}, {44, 18, 22});
  Ramp(p.palette, 64, 67, {4, 4, 6}, {16, 12, 10});
  SetEntry(p.palette, 100, {50, 46, 36});
  SetEntry(p.palette, 101, {2, 2, 4});
  Ink::ApplyInks(p.palette, {{40, 63, 50}, {20, 20, 44}});
  for (int y = 0; y < 136; ++y)
    Art::FillRect(p.image, 0, y, 319, y, static_cast<uint8_t>(1 + y * 16 / 136));
  Art::FillEllipse(p.image, 250, 48, 22, 22, 100);
  const std::array<Point, 5> hill = {Point{150, 136}, Point{210, 112}, Point{260, 104},
                                     Point{319, 116}, Point{319, 136}};
  Art::FillPolygon(p.image, hill, 101);
  Art::FillRect(p.image, 0, 136, 319, 140, 67);
  Art::FillRect(p.image, 0, 141, 319, 160, 66);
  Art::FillRect(p.image, 0, 161, 319, 180, 65);
  Art::FillRect(p.image, 0, 181, 319, 199, 64);
  Scenery::StoneCross(p.image, 284, 136, 30, {101, 1});
  return p;
}

// The rising sprites: a tall tower of stone under the moon.
Picture Data17() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 2, 6}, {16, 26, 36});
  Ramp(p.palette, 96, 127, {4, 4, 6}, {36, 34, 36});
  Ramp(p.palette, 176, 191, {36, 36, 30}, {63, 63, 56});
  Ink::ApplyInks(p.palette, {{44, 63, 60}, {36, 20, 14}});
  PaintSky(p, 0, 199, true);
  Scenery::Stars(p.image, 1717, 90, 0, 180, {176, 16});
  Scenery::Moon(p.image, 262, 36, 20, {176, 16});
  Scenery::Bricks(p.image, 96, 0, 196, 199, 12, 6, {96, 28}, 97, 17);
  Art::FillRect(p.image, 94, 0, 95, 199, 96);
  Art::FillRect(p.image, 197, 0, 198, 199, 96);
  Scenery::Hills(p.image, 1718, 188, 6, {96, 3}, 0);
  return p;
}

// The blink scene: a marsh under a great moon that the face is drawn on.
Picture Data15() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 4}, {10, 20, 20});
  Ramp(p.palette, 64, 95, {0, 4, 2}, {10, 22, 14});
  Ramp(p.palette, 160, 191, {24, 30, 20}, {56, 60, 44});
  Ink::ApplyInks(p.palette, {{40, 63, 40}, {10, 10, 12}});
  PaintSky(p, 0, 150, false);
  Art::ShadedEllipse(p.image, 162, 80, 54, 54, 160, 32);
  Scenery::Hills(p.image, 1515, 150, 6, {64, 32}, 60);
  // The path the cat walks along.
  Art::FillRect(p.image, 0, 188, 319, 190, 70);
  for (int k = 0; k < 6; ++k)
    Scenery::DeadTree(p.image, 150 + k, 14 + k * 58, 160, 40 + (k % 3) * 14, 64);
  return p;
}

// The panel fade: a chapel arch over a stone tablet; the tablet (x 29..310,
// y 100..190) is drawn only in entries 185..224, the rest never in them.
Picture Data13() {
  Picture p;
  Ramp(p.palette, 1, 40, {0, 0, 6}, {20, 10, 28});
  Ramp(p.palette, 96, 111, {6, 6, 8}, {36, 32, 30});
  Ramp(p.palette, 185, 214, {8, 7, 6}, {48, 44, 38});
  Ramp(p.palette, 215, 224, {40, 4, 0}, {63, 50, 20});
  for (int y = 0; y < 200; ++y)
    Art::FillRect(p.image, 0, y, 319, y, static_cast<uint8_t>(1 + y * 39 / 199));
  // The chapel arch behind.
  Scenery::GothicWindow(p.image, 90, 4, 230, 199, 96);
  Scenery::GothicWindow(p.image, 100, 14, 220, 199, 97);
  Scenery::GothicWindow(p.image, 140, 30, 180, 98, 104);
  Art::FillRect(p.image, 0, 191, 319, 199, 99);
  // The tablet.
  for (int y = 100; y <= 190; ++y)
    for (int x = 29; x <= 310; ++x) {
      int level = 16 + (y - 100) * 10 / 90;
      if (x < 33 || y < 104) level = 29;
      if (x > 306 || y > 186) level = 4;
      p.image.Put(x, y, static_cast<uint8_t>(185 + level));
    }
  auto engrave = [&](int x, int y, const char* text, int scale) {
    const std::string_view view(text);
    Art::DrawLetters(p.image, x + 1, y + 1, view, scale, scale, scale,
                     [](int, int) { return uint8_t{214}; });
    Art::DrawLetters(p.image, x, y, view, scale, scale, scale,
                     [](int, int) { return uint8_t{186}; });
  };
  engrave(170 - Art::LettersWidth("HERE LIES", 3, 3) / 2, 112, "HERE LIES", 3);
  engrave(170 - Art::LettersWidth("THE LAST WINDOW", 2, 2) / 2, 146, "THE LAST WINDOW", 2);
  engrave(170 - Art::LettersWidth("REST IN PEACE", 1, 1) / 2, 172, "REST IN PEACE", 1);
  Art::FillEllipse(p.image, 50, 145, 6, 6, 220);
  Art::FillEllipse(p.image, 290, 145, 6, 6, 220);
  return p;
}

// The flash scene: a storm over a lone house on a hill, rain, lightning.
Picture Data06() {
  Picture p;
  Ramp(p.palette, 1, 63, {2, 2, 6}, {22, 24, 32});
  Ramp(p.palette, 64, 95, {0, 0, 2}, {8, 10, 12});
  Ramp(p.palette, 160, 175, {40, 40, 63}, {63, 63, 63});
  SetEntry(p.palette, 176, {30, 32, 40});
  SetEntry(p.palette, 177, {63, 56, 20});
  Ink::ApplyInks(p.palette, {{44, 60, 63}, {20, 26, 40}});
  // Clouds: sky shades stirred by a fixed noise.
  Art::Random random(606);
  std::array<int, 40 * 26> cloud{};
  for (int& c : cloud) c = random.Below(24);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int cx = x / 8;
      const int cy = y / 8;
      const int fx = x % 8;
      const int fy = y % 8;
      const int a = cloud[cy * 40 + cx];
      const int b = cloud[cy * 40 + std::min(39, cx + 1)];
      const int c = cloud[std::min(25, cy + 1) * 40 + cx];
      const int d = cloud[std::min(25, cy + 1) * 40 + std::min(39, cx + 1)];
      const int value =
          (a * (8 - fx) * (8 - fy) + b * fx * (8 - fy) + c * (8 - fx) * fy + d * fx * fy) / 64;
      const int level = std::clamp(40 - y / 5 + value - 12, 1, 63);
      p.image.Put(x, y, static_cast<uint8_t>(level));
    }
  Scenery::Lightning(p.image, 61, 250, 0, 120, 175, 164);
  Scenery::Hills(p.image, 6060, 150, 16, {64, 32}, 70);
  // The house on the hill.
  Art::FillRect(p.image, 200, 110, 250, 146, 64);
  const std::array<Point, 3> roof = {Point{194, 112}, Point{225, 86}, Point{256, 112}};
  Art::FillPolygon(p.image, roof, 64);
  Art::FillRect(p.image, 236, 84, 242, 100, 64);
  Art::FillRect(p.image, 210, 120, 216, 128, 177);
  Scenery::Rain(p.image, 6061, 260, 0, 199, 176);
  return p;
}

// The frame runs: a crypt wall with a coffin niche under an arch.
Picture Data21() {
  Picture p;
  Ramp(p.palette, 96, 127, {4, 4, 4}, {34, 30, 26});
  Ramp(p.palette, 128, 143, {0, 0, 0}, {10, 8, 8});
  Ramp(p.palette, 160, 175, {40, 10, 0}, {63, 60, 30});
  Ink::ApplyInks(p.palette, {{40, 60, 40}, {30, 8, 12}});
  Scenery::Bricks(p.image, 0, 0, 319, 199, 20, 10, {96, 24}, 97, 2121);
  // The niche behind the coffin.
  Scenery::GothicWindow(p.image, 72, 70, 180, 199, 96);
  Scenery::GothicWindow(p.image, 78, 76, 174, 199, 128);
  for (int y = 76; y < 200; ++y)
    for (int x = 78; x <= 174; ++x)
      if (p.image.Get(x, y) == 128)
        p.image.Put(x, y, static_cast<uint8_t>(128 + std::min(15, (y - 76) / 8)));
  Art::FillRect(p.image, 70, 194, 182, 199, 110);
  // Candles on the ledges beside the niche.
  for (int side = 0; side < 2; ++side) {
    const int x = side == 0 ? 40 : 214;
    Art::FillRect(p.image, x - 14, 150, x + 14, 154, 112);
    Art::FillRect(p.image, x - 2, 132, x + 2, 149, 124);
    Art::ShadedEllipse(p.image, x, 126, 3, 6, 160, 16);
  }
  return p;
}

// The staged sprites: a vaulted hall of pillars, a black pit at the foot
// where two red eyes open (entry 254 is left to the scene).
Picture Data12() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 0}, {18, 14, 24});
  Ramp(p.palette, 96, 127, {4, 3, 6}, {40, 36, 44});
  Ramp(p.palette, 160, 175, {30, 20, 4}, {63, 56, 24});
  SetEntry(p.palette, 254, {0, 0, 0});
  Ink::ApplyInks(p.palette, {{56, 40, 63}, {40, 50, 30}});
  PaintSky(p, 0, 199, false);
  // Pillars with lit edges.
  for (int k = 0; k < 5; ++k) {
    const int x = 8 + k * 78;
    for (int y = 0; y < 200; ++y)
      for (int dx = 0; dx < 22; ++dx) {
        const int level = dx < 4 ? 31 - dx * 2 : 22 - dx;
        p.image.Put(x + dx, y, static_cast<uint8_t>(96 + std::clamp(level, 0, 31)));
      }
    Art::FillRect(p.image, x - 4, 0, x + 25, 8, 110);
    Art::FillRect(p.image, x - 4, 190, x + 25, 199, 108);
  }
  // Vault arches between the pillars.
  for (int k = 0; k < 4; ++k)
    for (int x = 30 + k * 78; x < 86 + k * 78; ++x) {
      const int dx = x - (58 + k * 78);
      const int top = 30 - (28 * 28 - dx * dx) / 40;
      Art::FillRect(p.image, x, 8, x, std::max(8, top), 100);
    }
  // The pit and its rim.
  Art::FillEllipse(p.image, 153, 186, 40, 10, 110);
  Art::FillEllipse(p.image, 153, 187, 36, 8, 1);
  // Torches on the pillars.
  for (int k = 1; k < 4; ++k) Art::ShadedEllipse(p.image, 19 + k * 78, 60, 4, 8, 160, 16);
  return p;
}

// The police report: a dark case file. Only entries 0..30 and 254 are
// drawn (hidden until the fade-in); the text entries 47..60 are left to
// the font and hold its green. The report erases its cursors with 8x8
// blocks of colour 0, so the sheet where it types (inside the margin
// lines, and the photograph's frame) is colour 0 itself, a plain dark
// blue, and an erased cursor leaves the sheet as it was.
Picture Data03() {
  Picture p;
  SetEntry(p.palette, 0, {4, 5, 9});
  Ramp(p.palette, 1, 12, {1, 1, 2}, {6, 8, 12});
  Ramp(p.palette, 13, 24, {8, 10, 16}, {20, 24, 34});
  Ramp(p.palette, 25, 30, {24, 26, 30}, {44, 46, 50});
  SetEntry(p.palette, 254, {44, 4, 4});
  Ramp(p.palette, 47, 60, {40, 63, 40}, {6, 26, 10});
  // The sheet: the margins darker, with a tick for every text line.
  for (int y = 0; y < 200; ++y)
    Art::FillRect(p.image, 0, y, 319, y, static_cast<uint8_t>(2 + y / 50));
  Art::FillRect(p.image, 7, 0, 243, 199, 0);
  for (int y = 29; y < 200; y += 10) Art::FillRect(p.image, 1, y, 4, y, 10);
  Art::FillRect(p.image, 6, 0, 6, 199, 14);
  Art::FillRect(p.image, 244, 0, 246, 199, 12);
  // The badge in the margin.
  const std::array<Point, 10> star = {
      Point{282, 10}, Point{289, 28}, Point{308, 28}, Point{293, 40}, Point{299, 58},
      Point{282, 47}, Point{265, 58}, Point{271, 40}, Point{256, 28}, Point{275, 28}};
  Art::FillPolygon(p.image, star, 26);
  Art::FillEllipse(p.image, 282, 36, 7, 7, 20);
  Art::DrawLetters(p.image, 260, 66, "CASE", 1, 1, 1, [](int, int) { return uint8_t{24}; });
  Art::DrawLetters(p.image, 260, 76, "0666", 1, 1, 1, [](int, int) { return uint8_t{24}; });
  // The photograph's frame, where the picture glyph goes (at 150, 110):
  // right of the description's first line and of the cursor block erased
  // after it (to x 156), so that no typed line touches it.
  Art::FillRect(p.image, 160, 106, 234, 192, 16);
  Art::FillRect(p.image, 162, 108, 232, 190, 0);
  for (int y = 108; y <= 190; y += 12) Art::FillRect(p.image, 229, y, 232, y, 18);
  // The stamp.
  for (int k = 0; k < 2; ++k) {
    Art::FillRect(p.image, 248 + k, 160 + k, 314 - k, 160 + k, 254);
    Art::FillRect(p.image, 248 + k, 186 - k, 314 - k, 186 - k, 254);
    Art::FillRect(p.image, 248 + k, 160 + k, 248 + k, 186 - k, 254);
    Art::FillRect(p.image, 314 - k, 160 + k, 314 - k, 186 - k, 254);
  }
  Art::DrawLetters(p.image, 254, 166, "DECEASED", 1, 2, 1, [](int, int) { return uint8_t{254}; });
  return p;
}

// A still: snow-capped mountains over a lake that mirrors them.
Picture Data19() {
  Picture p;
  Ramp(p.palette, 1, 63, {2, 4, 16}, {40, 30, 40});
  Ramp(p.palette, 64, 95, {2, 3, 8}, {26, 24, 38});
  Ramp(p.palette, 96, 111, {30, 30, 40}, {63, 63, 63});
  Ramp(p.palette, 128, 159, {0, 2, 8}, {20, 20, 32});
  Ramp(p.palette, 160, 175, {40, 30, 20}, {63, 56, 40});
  Art::VerticalGradient(p.image, 0, 120, 1, 63, true);
  Scenery::Stars(p.image, 1919, 70, 0, 60, {96, 16});
  // Low over a gap in the range, so that its reflection in the lake (the
  // mirror is row 120) stays inside the picture.
  Scenery::Moon(p.image, 96, 52, 10, {160, 16});
  // The far range: peaks lit from the left, their tops under snow.
  struct Peak {
    int x, y;
  };
  constexpr Peak Peaks[] = {{20, 70},  {70, 46},  {118, 64}, {170, 30},
                            {226, 58}, {268, 40}, {318, 66}};
  Art::Random jag(1922);
  for (int x = 0; x < 320; ++x) {
    int ridge = 200;
    int nearest = 0;
    for (int k = 0; k < 7; ++k) {
      const int y = Peaks[k].y + std::abs(x - Peaks[k].x) * 6 / 7;
      if (y < ridge) {
        ridge = y;
        nearest = k;
      }
    }
    ridge += jag.Below(3);
    const bool shadow = x > Peaks[nearest].x;
    for (int y = ridge; y < 120; ++y) {
      int colour = 64 + std::clamp(30 - (y - ridge) / 3 - (shadow ? 12 : 0), 0, 31);
      if (y - Peaks[nearest].y < 22 - (x * 7) % 5 && y - ridge < 12)
        colour = 96 + std::clamp(15 - (y - ridge) / 2 - (shadow ? 7 : 0), 0, 15);
      p.image.Put(x, y, static_cast<uint8_t>(colour));
    }
  }
  Scenery::Hills(p.image, 1921, 112, 8, {128, 8}, 0);
  Art::FillRect(p.image, 0, 120, 319, 199, 0);
  // The lake: the picture above, mirrored, darker and rippled.
  for (int y = 121; y < 200; ++y) {
    const int shift = Art::Sin1024(y * 37) * 2 / 1024;
    for (int x = 0; x < 320; ++x) {
      const int source = p.image.Get(std::clamp(x + shift, 0, 319), 240 - y);
      int colour = source;
      if (source >= 1 && source <= 63)
        colour = std::max(1, source - 10);
      else if (source >= 64 && source < 96)
        colour = 128 + (source - 64) / 2;
      else if (source >= 96 && source < 112)
        colour = 70 + (source - 96);
      if ((y + x / 7) % 9 == 0) colour = 64 + 20;
      p.image.Put(x, y, static_cast<uint8_t>(colour));
    }
  }
  return p;
}

// The final part opens: a great rose window of stained glass.
Picture Data39() {
  Picture p;
  Ramp(p.palette, 1, 31, {0, 0, 0}, {16, 12, 18});
  Ramp(p.palette, 32, 63, {20, 0, 2}, {63, 12, 12});
  Ramp(p.palette, 64, 95, {0, 4, 24}, {16, 36, 63});
  Ramp(p.palette, 96, 127, {24, 16, 0}, {63, 56, 16});
  Ramp(p.palette, 128, 159, {0, 20, 8}, {20, 63, 36});
  Ramp(p.palette, 160, 191, {16, 0, 24}, {48, 24, 63});
  SetEntry(p.palette, 200, {6, 5, 8});
  Art::VerticalGradient(p.image, 0, 199, 1, 31, true);
  for (int y = 0; y < 200; ++y)
    for (int x = 40; x < 280; ++x) {
      const int dx = x - 160;
      const int dy = y - 100;
      const int d2 = dx * dx + dy * dy;
      if (d2 > 98 * 98) continue;
      if (d2 > 94 * 94) {
        p.image.Put(x, y, 200);
        continue;
      }
      // Angle in 16 sectors from the slopes; rings from the radius.
      const int ax = std::abs(dx);
      const int ay = std::abs(dy);
      int octant = ax >= ay ? (ay * 4 / std::max(1, ax)) : 7 - (ax * 4 / std::max(1, ay));
      int sector = (dx >= 0) == (dy >= 0) ? octant : 7 - octant;
      if (dy < 0) sector += 8;
      const int ring = d2 < 20 * 20 ? 0 : (d2 < 50 * 50 ? 1 : (d2 < 76 * 76 ? 2 : 3));
      const int ringR[] = {0, 20, 50, 76, 94};
      const int r = ringR[ring];
      if (ring > 0 && d2 < (r + 2) * (r + 2)) {
        p.image.Put(x, y, 200);
        continue;
      }
      const int glass[] = {96, 32, 64, 160, 128};
      const int hue = ring == 0 ? 96 : glass[(sector + ring) % 5];
      const int shade = 31 - std::min(31, (d2 % 2000) / 90) + (Art::Bayer(x, y) > 11 ? -2 : 0);
      p.image.Put(x, y, static_cast<uint8_t>(hue + std::clamp(shade, 0, 31)));
    }
  // Lead lines between the sectors.
  for (int k = 0; k < 16; ++k) {
    const int angle = k * 360 / 16;
    Art::Stroke(
        p.image, {160 + Art::Sin1024(angle) * 20 / 1024, 100 + Art::Cos1024(angle) * 20 / 1024},
        {160 + Art::Sin1024(angle) * 94 / 1024, 100 + Art::Cos1024(angle) * 94 / 1024}, 0, 200);
  }
  return p;
}

// A still: a field of crosses under a torn red sky.
Picture Data41() {
  Picture p;
  Ramp(p.palette, 1, 63, {4, 0, 0}, {63, 24, 10});
  Ramp(p.palette, 64, 95, {0, 0, 0}, {12, 4, 4});
  Ramp(p.palette, 96, 127, {10, 8, 8}, {40, 34, 30});
  Art::Random random(4141);
  std::array<int, 41 * 26> cloud{};
  for (int& c : cloud) c = random.Below(30);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int cx = x / 8;
      const int cy = y / 8;
      const int fx = x % 8;
      const int fy = y % 8;
      const int a = cloud[cy * 41 + cx];
      const int b = cloud[cy * 41 + cx + 1];
      const int c = cloud[(cy + 1) * 41 + cx];
      const int d = cloud[(cy + 1) * 41 + cx + 1];
      const int value =
          (a * (8 - fx) * (8 - fy) + b * fx * (8 - fy) + c * (8 - fx) * fy + d * fx * fy) / 64;
      p.image.Put(x, y, static_cast<uint8_t>(std::clamp(y / 3 + value - 6, 1, 63)));
    }
  Scenery::Hills(p.image, 4142, 130, 10, {64, 32}, 70);
  // Crosses in rows, smaller and dimmer towards the horizon.
  Art::Random place(4143);
  for (int row = 0; row < 5; ++row) {
    const int bottom = 146 + row * row * 3 + row * 6;
    const int h = 8 + row * 7;
    for (int x = place.Below(30); x < 320; x += 26 + row * 12 + place.Below(14)) {
      const int lean = place.Between(-1, 1);
      Scenery::StoneCross(p.image, x + lean, bottom + place.Between(-2, 2), h, {96, 6 + row * 6});
    }
  }
  return p;
}

// The frame flips: a parlour wall with a gilt frame around the portrait's
// place (44 x 52 at (169, 61)).
Picture Data07() {
  Picture p;
  Ramp(p.palette, 96, 127, {10, 2, 6}, {30, 10, 18});
  Ramp(p.palette, 128, 143, {20, 12, 0}, {63, 50, 16});
  Ramp(p.palette, 144, 159, {6, 3, 1}, {26, 14, 6});
  Ramp(p.palette, 160, 175, {40, 10, 0}, {63, 60, 30});
  Ink::ApplyInks(p.palette, {{50, 50, 63}, {40, 10, 20}});
  // Damask wallpaper.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 320; ++x) {
      const int u = (x + (y / 24 % 2) * 12) % 24 - 12;
      const int v = y % 24 - 12;
      const bool motif = std::abs(u) + std::abs(v) < 8 && (std::abs(u) + std::abs(v)) % 3 != 0;
      p.image.Put(x, y,
                  static_cast<uint8_t>(motif ? 112 + (v + 12) / 3 : 100 + (x % 24 == 0 ? 2 : 0)));
    }
  Art::FillRect(p.image, 0, 150, 319, 156, 150);
  for (int y = 157; y < 200; ++y)
    Art::FillRect(p.image, 0, y, 319, y, static_cast<uint8_t>(148 - (y - 157) / 4));
  // The gilt frame.
  for (int k = 0; k < 8; ++k) {
    const uint8_t colour = static_cast<uint8_t>(128 + (k < 4 ? 15 - k * 3 : 3 + (k - 4) * 3));
    Art::FillRect(p.image, 161 + k, 53 + k, 220 - k, 53 + k, colour);
    Art::FillRect(p.image, 161 + k, 120 - k, 220 - k, 120 - k, colour);
    Art::FillRect(p.image, 161 + k, 53 + k, 161 + k, 120 - k, colour);
    Art::FillRect(p.image, 220 - k, 53 + k, 220 - k, 120 - k, colour);
  }
  Art::FillRect(p.image, 169, 61, 212, 112, 96);
  // A side table with two candles.
  Art::FillRect(p.image, 150, 140, 232, 146, 152);
  Art::FillRect(p.image, 156, 147, 160, 190, 146);
  Art::FillRect(p.image, 222, 147, 226, 190, 146);
  for (int k = 0; k < 2; ++k) {
    const int x = 164 + k * 54;
    Art::FillRect(p.image, x - 2, 122, x + 2, 139, 140);
    Art::ShadedEllipse(p.image, x, 116, 3, 5, 160, 16);
  }
  return p;
}

// The fire: a chapel front whose windows and door (colour 170, inside
// x 30..269, y 100..198) the fire burns in. Entries 0..168 and 170 are the
// fire's; the rest of the picture uses 169 and 171..255 only.
Picture Data40() {
  Picture p;
  // The fire palette as the scene sets it, so that previews show the
  // windows glowing; the scene overwrites these entries anyway.
  for (int i = 0; i < 64; ++i) {
    SetEntry(p.palette, i, {i, 0, 0});
    SetEntry(p.palette, 64 + i, {63, i, 0});
  }
  for (int i = 0; i <= 40; ++i) SetEntry(p.palette, 128 + i, {63, 63, i});
  SetEntry(p.palette, 169, {63, 63, 44});
  SetEntry(p.palette, 170, {40, 10, 0});
  Ramp(p.palette, 171, 210, {2, 0, 6}, {34, 10, 16});
  Ramp(p.palette, 211, 226, {4, 3, 4}, {30, 26, 24});
  Ramp(p.palette, 227, 242, {0, 0, 0}, {10, 6, 8});
  SetEntry(p.palette, 243, {50, 50, 40});
  for (int y = 0; y < 200; ++y)
    Art::FillRect(p.image, 0, y, 319, y, static_cast<uint8_t>(171 + y * 39 / 199));
  Scenery::Stars(p.image, 4040, 40, 0, 60, {243, 1});
  // The chapel: a nave with a gable and a bell tower.
  Art::FillRect(p.image, 24, 92, 276, 199, 214);
  const std::array<Point, 3> gable = {Point{20, 94}, Point{150, 40}, Point{280, 94}};
  Art::FillPolygon(p.image, gable, 212);
  Art::FillRect(p.image, 136, 10, 164, 60, 216);
  const std::array<Point, 3> spire = {Point{132, 12}, Point{150, -30}, Point{168, 12}};
  Art::FillPolygon(p.image, spire, 212);
  Art::FillRect(p.image, 149, 0, 151, 8, 243);
  Art::FillRect(p.image, 0, 196, 319, 199, 230);
  // The windows and the door, in the mask colour.
  const int windowX[] = {44, 92, 188, 236};
  for (int x : windowX) Scenery::GothicWindow(p.image, x, 110, x + 20, 160, 170);
  Scenery::GothicWindow(p.image, 134, 128, 166, 195, 170);
  Scenery::GothicWindow(p.image, 142, 66, 158, 88, 243);
  return p;
}

// The closing sprites: an open grave under a headstone, candles, a
// starry sky of fine dithered shades.
Picture Data18() {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 4}, {24, 18, 36});
  Ramp(p.palette, 64, 95, {2, 3, 2}, {20, 24, 14});
  Ramp(p.palette, 96, 127, {8, 8, 10}, {44, 42, 40});
  Ramp(p.palette, 128, 143, {2, 1, 0}, {16, 10, 6});
  Ramp(p.palette, 160, 175, {40, 14, 0}, {63, 60, 30});
  Ramp(p.palette, 176, 191, {30, 30, 34}, {63, 63, 63});
  Ink::ApplyInks(p.palette, {{40, 63, 56}, {26, 14, 36}});
  PaintSky(p, 0, 199, true);
  Scenery::Stars(p.image, 1818, 200, 0, 110, {176, 16});
  Scenery::Moon(p.image, 270, 40, 18, {176, 16});
  Scenery::Hills(p.image, 1819, 120, 14, {64, 32}, 80);
  // Grass: short strokes in the hill shades.
  Art::Random random(1820);
  for (int i = 0; i < 2200; ++i) {
    const int x = random.Below(320);
    const int y = random.Between(124, 199);
    if (p.image.Get(x, y) < 64 || p.image.Get(x, y) > 95) continue;
    p.image.Put(x, y, static_cast<uint8_t>(64 + random.Below(32)));
    p.image.Put(x, y - 1, static_cast<uint8_t>(64 + random.Below(32)));
  }
  // The headstone and the open grave before it.
  Scenery::Headstone(p.image, 126, 120, 44, 54, {96, 32}, true);
  Art::FillEllipse(p.image, 126, 150, 44, 16, 128);
  Art::FillEllipse(p.image, 126, 152, 40, 13, 129);
  for (int y = 142; y < 166; ++y)
    for (int x = 86; x < 168; ++x)
      if (p.image.Get(x, y) == 129)
        p.image.Put(x, y, static_cast<uint8_t>(128 + std::min(15, (y - 140) / 2)));
  for (int k = 0; k < 2; ++k) {
    const int x = 60 + k * 132;
    Art::FillRect(p.image, x - 2, 136, x + 2, 156, 182);
    Art::ShadedEllipse(p.image, x, 130, 3, 6, 160, 16);
  }
  Scenery::DeadTree(p.image, 1821, 290, 180, 130, 1);
  return p;
}

// The three files that only the checker counts: cards of the crew, never
// shown by the show but valid pictures all the same.
Picture CreditCard(const char* top, const char* bottom, Rgb sky, uint32_t seed, bool dither) {
  Picture p;
  Ramp(p.palette, 1, 63, {0, 0, 0}, sky);
  Ramp(p.palette, 128, 159, {63, 63, 40}, {36, 0, 0});
  SetEntry(p.palette, 160, {4, 0, 2});
  Ramp(p.palette, 176, 191, {30, 30, 34}, {63, 63, 63});
  PaintSky(p, 0, 199, dither);
  Scenery::Stars(p.image, seed, 60, 0, 199, {176, 16});
  const int wTop = Art::LettersWidth(top, 4, 4);
  const int wBottom = Art::LettersWidth(bottom, 2, 2);
  Scenery::Caption(p.image, 160 - wTop / 2, 70, top, 4, {128, 32}, 160);
  Scenery::Caption(p.image, 160 - wBottom / 2, 120, bottom, 2, {128, 24}, 160);
  return p;
}

}  // namespace

std::optional<Picture> PaintPicture(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::function<Picture()> paint;
  };
  static const Entry Designs[] = {
      {"DATA01.DAT", Data01},
      {"DATA02.DAT", Data02},
      {"DATA03.DAT", Data03},
      {"DATA04.DAT", Data04},
      {"DATA05.DAT", Data05},
      {"DATA06.DAT", Data06},
      {"DATA07.DAT", Data07},
      {"DATA08.DAT", Data08},
      {"DATA09.DAT", Data09},
      {"DATA10.DAT", Data10},
      {"DATA11.DAT", Data11},
      {"DATA12.DAT", Data12},
      {"DATA13.DAT", Data13},
      {"DATA14.DAT", Data14},
      {"DATA15.DAT", Data15},
      {"DATA16.DAT", Data16},
      {"DATA17.DAT", Data17},
      {"DATA18.DAT", Data18},
      {"DATA19.DAT", Data19},
      {"DATA20.DAT", Data20},
      {"DATA21.DAT", Data21},
      {"DATA39.DAT", Data39},
      {"DATA40.DAT", Data40},
      {"DATA41.DAT", Data41},
      {"DATA25.DAT",
       [] {
         return CreditCard("GREY TIDE", "PRESENTS", {10, 16, 30}, 25, false);
       }},
      {"DATA28.DAT",
       [] {
         return CreditCard("MR.VESPER", "CODE AND DESIGN", {24, 6, 20}, 28, false);
       }},
      {"DATA36.DAT",
       [] {
         return CreditCard("GREECE", "REST IN PEACE", {30, 10, 4}, 36, false);
       }},
  };
  for (const Entry& entry : Designs)
    if (entry.name == name) return entry.paint();
  return std::nullopt;
}

}  // namespace StandIn
