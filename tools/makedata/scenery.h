// Scenery for the stand-in pictures: skies, stars, moons, hills, floors in
// perspective, stone, bricks, trees, graves, buildings and gothic windows,
// each drawn into a 320x200 canvas in palette ranges the caller chooses.
#pragma once

#include <cstdint>

#include "tools/makedata/art.h"

namespace StandIn::Scenery {

// A colour range: first .. first + levels - 1, dark to light.
struct Shades {
  uint8_t first;
  int levels;
  uint8_t At(int level) const;  // clamped to the range
};

// Scattered stars over rows y0..y1, the brightest with a small cross.
void Stars(Art::Canvas& canvas, uint32_t seed, int count, int y0, int y1, Shades stars);

// A lit moon disc with a few craters.
void Moon(Art::Canvas& canvas, int cx, int cy, int r, Shades shades);

// A ridge of hills: heights from a fixed-seed midpoint displacement
// around baseY; everything below the ridge is filled. Shaded from the
// ridge down over depth rows when depth > 0.
void Hills(Art::Canvas& canvas, uint32_t seed, int baseY, int amplitude, Shades shades, int depth);

// A chequered floor from the horizon row to the bottom of the canvas,
// with its vanishing point at (vanishX, horizon); colours darken with
// distance over the shades of each tile colour.
void PerspectiveFloor(Art::Canvas& canvas, int horizon, int vanishX, int tile, Shades light,
                      Shades dark);

// A rounded headstone standing on (cx, bottom).
void Headstone(Art::Canvas& canvas, int cx, int bottom, int w, int h, Shades stone, bool cross);

// A stone cross standing on (cx, bottom).
void StoneCross(Art::Canvas& canvas, int cx, int bottom, int h, Shades stone);

// A leafless tree from (x, bottom), height h, in one colour.
void DeadTree(Art::Canvas& canvas, uint32_t seed, int x, int bottom, int h, uint8_t colour);

// A brick wall in the rectangle, mortar in its own colour.
void Bricks(Art::Canvas& canvas, int x0, int y0, int x1, int y1, int brickW, int brickH,
            Shades bricks, uint8_t mortar, uint32_t seed);

// A pointed gothic arch window, filled with one colour.
void GothicWindow(Art::Canvas& canvas, int x0, int y0, int x1, int y1, uint8_t colour);

// An iron fence along row bottom from x0 to x1.
void Fence(Art::Canvas& canvas, int x0, int x1, int bottom, int h, uint8_t colour);

// Rain: slanted streaks in one colour.
void Rain(Art::Canvas& canvas, uint32_t seed, int count, int y0, int y1, uint8_t colour);

// A lightning bolt from (x, y0) down to row y1.
void Lightning(Art::Canvas& canvas, uint32_t seed, int x, int y0, int y1, uint8_t core,
               uint8_t glow);

// Lettering in block letters with a one-pixel dark edge below and right.
void Caption(Art::Canvas& canvas, int x, int y, const char* text, int scale, Shades shades,
             uint8_t shadow);

}  // namespace StandIn::Scenery
