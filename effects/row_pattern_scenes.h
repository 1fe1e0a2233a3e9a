// The row-pattern sprite scenes of part one: sprites over a still picture
// switched on and off by rules on the song's row (AccentScene,
// AccentCycleScene with its frame-counted cycle, OffbeatScene).
#pragma once

#include <cstdint>

namespace Effects {

// Over data02.dat with font data32 until position 9 or 6.
void AccentScene();
// The accent rows plus two places cycling through three frames on the
// frame counter CycleCounter, until position 15 or 19.
void AccentCycleScene();
// Over data09.dat with font data27 until position 18.
void OffbeatScene();

// Accent sprite 1..5 at its place; any other number draws nothing.
void DrawAccentSprite(int16_t number);
// The accent sprites that the current row selects, on WorkPage.
void AccentPattern();

// CycleCounter as the program starts it (0), for a show started again.
void ResetCycleCounter();

}  // namespace Effects
