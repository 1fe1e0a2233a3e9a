// The figures of the sprite fonts: a jointed body (skeleton, man, vampire,
// zombie) posed by angles, and the creatures and things of the show
// (ghosts, bats, skulls, spiders, flames, cats, coffins), all drawn in the
// sprite inks with integer geometry.
#pragma once

#include "tools/makedata/art.h"

namespace StandIn::Figures {

// Angles in degrees: 0 points straight down, 90 to the right (+x), -90 to
// the left, 180 straight up. Each limb angle is absolute, not relative.
struct Pose {
  int lean = 180;  // hip to neck
  int upperArmL = -20, foreArmL = -10;
  int upperArmR = 20, foreArmR = 10;
  int thighL = -8, shinL = -4;
  int thighR = 8, shinR = 4;
  int jaw = 0;  // 0 closed, 1 open
};

enum class Body { Skeleton, Man, Vampire, Zombie };

// A figure whose hip is at (hx, hy); unit is a body unit in pixels (a
// standing figure is about nine units high).
void DrawFigure(Art::Canvas& canvas, Body body, const Pose& pose, int hx, int hy, int unit);

// A ghost of width w and height h from (cx, top); wave moves its hem,
// mood 0 calm, 1 wailing (mouth wide), 2 eyes only.
void DrawGhost(Art::Canvas& canvas, int cx, int top, int w, int h, int wave, int mood);

// A bat centred at (cx, cy) with half span; wing -1 down, 0 level, 1 up.
void DrawBat(Art::Canvas& canvas, int cx, int cy, int halfSpan, int wing);

// A skull of radius r centred at (cx, cy); jaw 0 shut .. 2 wide open;
// eyes 0 dark sockets, 1 glowing, 2 lids shut.
void DrawSkull(Art::Canvas& canvas, int cx, int cy, int r, int jaw, int eyes);

// A spider of body radius r at (cx, cy); legs phase 0..3; a thread up to
// the top of the canvas when thread is set.
void DrawSpider(Art::Canvas& canvas, int cx, int cy, int r, int phase, bool thread);

// A flame standing on (cx, bottom), w wide and h high; flicker bends it.
void DrawFlame(Art::Canvas& canvas, int cx, int bottom, int w, int h, int flicker);

// A candle with its flame: the wax from (cx, bottom) up h, the flame fh.
void DrawCandle(Art::Canvas& canvas, int cx, int bottom, int h, int flameHeight, int flicker);

// A black cat walking, its body centred at (cx, cy), step 0..3.
void DrawCat(Art::Canvas& canvas, int cx, int cy, int unit, int step);

// A coffin seen from above, in the rectangle x0..x1, y0..y1; open
// 0..100 percent of the lid slid off to the right.
void DrawCoffin(Art::Canvas& canvas, int x0, int y0, int x1, int y1, int open);

// A crow standing at (cx, bottom); beak open or shut, wings spread.
void DrawCrow(Art::Canvas& canvas, int cx, int bottom, int unit, bool beakOpen, bool wingsSpread);

// A pumpkin lantern centred at (cx, cy).
void DrawPumpkin(Art::Canvas& canvas, int cx, int cy, int rx, int ry, int grin);

// The outline pass that every sprite ends with.
void Finish(Art::Canvas& canvas);

}  // namespace StandIn::Figures
