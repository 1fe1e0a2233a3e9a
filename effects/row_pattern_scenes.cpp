// The row-pattern sprite scenes: the accent sprites and their row rule,
// the cycle frames counted by CycleCounter, the offbeat sprites. The
// background is restored at the start of every frame, so a sprite shows
// exactly on the frames whose row selects it.
#include "effects/row_pattern_scenes.h"

#include <algorithm>
#include <array>

#include "effects/testing.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

struct Sprite {
  const char* glyph;
  int16_t x;
  int16_t y;
};

// Accent sprites 1..5 of font data32; 3 lands on the place of 2.
constexpr std::array<Sprite, 5> AccentSprites = {{
    {"O", 84, 151},
    {"B", 49, 104},
    {"C", 49, 104},
    {"D", 110, 94},
    {"E", 182, 135},
}};

// Offbeat sprites 1..3 of font data27.
constexpr std::array<Sprite, 3> OffbeatSprites = {{
    {"B", 225, 62},
    {"C", 115, 57},
    {"D", 222, 17},
}};

// The rows that draw sprites 2 and 1.
constexpr std::array<uint16_t, 8> AccentDownbeatRows = {0, 1, 16, 17, 32, 33, 48, 49};

// The two cycle places and their frames, in drawing order.
constexpr Sprite CycleLeft[] = {{"H", 47, 82}, {"G", 47, 82}, {"F", 47, 82}};
constexpr Sprite CycleRight[] = {{"K", 193, 110}, {"J", 193, 110}, {"I", 193, 110}};

// Frames of AccentCycleScene since program start; never reset, so the
// second call of the scene goes on from the first.
// Kept from the original: a 16-bit integer, wrapping from 32767 to -32768.
int16_t cycleCounter = 0;

void Draw(const Sprite& sprite) { Graphics::DrawText(sprite.x, sprite.y, sprite.glyph); }

void DrawOffbeatSprite(int number) {
  if (number >= 1 && number <= static_cast<int>(OffbeatSprites.size())) {
    Draw(OffbeatSprites[number - 1]);
  }
}

// One more frame; m = counter mod 15 by truncating division, so a wrapped
// negative counter draws no cycle frame at all.
void CycleStep() {
  cycleCounter = static_cast<int16_t>(static_cast<uint16_t>(cycleCounter) + 1u);
  const int m = cycleCounter % 15;
  for (const Sprite* place : {CycleLeft, CycleRight}) {
    if (m >= 0) Draw(place[0]);
    if (m > 5) Draw(place[1]);
    if (m > 10) Draw(place[2]);
  }
}

// Row mod 8: 2 draws sprite 1, 4 sprite 3, 6 sprite 2.
void OffbeatStep() {
  switch (SongClock::PlayInfo().row % 8) {
    case 2:
      DrawOffbeatSprite(1);
      break;
    case 4:
      DrawOffbeatSprite(3);
      break;
    case 6:
      DrawOffbeatSprite(2);
      break;
    default:
      break;
  }
}

}  // namespace

// Accent sprite 1..5 on WorkPage.
void DrawAccentSprite(int16_t number) {
  if (number >= 1 && number <= static_cast<int16_t>(AccentSprites.size())) {
    Draw(AccentSprites[number - 1]);
  }
}

// Rows 0, 1, 16, 17, 32, 33, 48, 49: sprites 2 and 1. Every row from 2 on
// whose value mod 4 is 2 or 3: sprites 4, 5, 2 and 3. Others: nothing.
void AccentPattern() {
  const uint16_t row = SongClock::PlayInfo().row;
  const bool downbeat = std::find(AccentDownbeatRows.begin(), AccentDownbeatRows.end(), row) !=
                        AccentDownbeatRows.end();
  if (downbeat) {
    DrawAccentSprite(2);
    DrawAccentSprite(1);
  } else if (row >= 2 && row <= 63 && row % 4 >= 2) {
    DrawAccentSprite(4);
    DrawAccentSprite(5);
    DrawAccentSprite(2);
    DrawAccentSprite(3);
  }
}

// The accent rows over data02.dat until position 9 or 6 (tested after the
// frame is shown, so one frame always runs).
void AccentScene() {
  Graphics::LoadFont("data32");
  Graphics::LoadPicture("data02.dat");
  SongClock::Moment end{};
  bool firstPass = true;
  do {
    SongClock::PollFrame();
    if (firstPass) end = SongClock::NextEnd({6, 9});
    firstPass = false;
    Graphics::PictureToWork();
    AccentPattern();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(end));
  Graphics::FreeFont();
}

// The accent rows and the cycle frames until position 15 or 19.
void AccentCycleScene() {
  Graphics::LoadFont("data32");
  Graphics::LoadPicture("data02.dat");
  SongClock::Moment end{};
  bool firstPass = true;
  do {
    SongClock::PollFrame();
    if (firstPass) end = SongClock::NextEnd({15, 19});
    firstPass = false;
    Graphics::PictureToWork();
    AccentPattern();
    CycleStep();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(end));
  Graphics::FreeFont();
}

// The offbeat sprites over data09.dat until position 18.
// Kept from the original: the row rule reads the row of a second poll,
// made after the background is restored.
void OffbeatScene() {
  Graphics::LoadFont("data27");
  Graphics::LoadPicture("data09.dat");
  const SongClock::Moment end = SongClock::InThisPass(18);
  do {
    SongClock::PollFrame();
    Graphics::PictureToWork();
    SongClock::PollFrame();
    OffbeatStep();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(end));
  Graphics::FreeFont();
}

// The frame counter as it stands (tests).
int16_t CycleCounterForTests() { return cycleCounter; }

// Sets the frame counter (tests).
void SetCycleCounterForTests(int16_t value) { cycleCounter = value; }

void ResetCycleCounter() { cycleCounter = 0; }

}  // namespace Effects
