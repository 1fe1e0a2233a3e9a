// The closing of part one: the mod-16 scene over data01.dat (font data23),
// the two slides, and the falling sprite over data11.dat (font data26).
#include "effects/part_one_closing.h"

#include <cstdint>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

// Every fourth row changes the two places.
// Kept from the original: the background is never restored, so each glyph
// stays until another one covers it and the frames pile up over the picture.
void Mod16Step() {
  const uint16_t r = SongClock::PlayInfo().row % 16;
  if (r == 0) Graphics::DrawText(241, 40, "E");
  if (r == 4 || r == 12) Graphics::DrawText(241, 40, "F");
  if (r == 8) Graphics::DrawText(241, 40, "G");
  if (r == 0 || r == 8) Graphics::DrawText(188, 42, "B");
  if (r == 4) Graphics::DrawText(188, 42, "C");
  if (r == 12) Graphics::DrawText(188, 42, "D");
}

// Phase two, on the row of this frame's poll; "G" goes on falling from
// y = 35 at row 0 and becomes "I" from row 55.
void FallingPhaseTwoStep() {
  const int16_t row = static_cast<int16_t>(SongClock::PlayInfo().row);
  if (row < 5) Graphics::DrawText(45, 96, "C");
  if (row >= 5 && row < 32) Graphics::DrawText(48, 96, "D");
  if (row >= 32 && row < 48) Graphics::DrawText(48, 96, "E");
  if (row >= 48 && row < 52) Graphics::DrawText(47, 95, "F");
  if (row < 55) {
    Graphics::DrawText(45, static_cast<int16_t>(row + 35), "G");
  } else {
    Graphics::DrawText(45, static_cast<int16_t>(row + 35), "I");
  }
  if (row >= 52 && row < 60) Graphics::DrawText(42, 98, "H");
  if (row >= 60) Graphics::DrawText(18, 120, "L");
  if (row > 55) Graphics::DrawText(71, 101, "K");
}

}  // namespace

// "G" falls from y = 0 at row 29 of position 23 to y = 89 at row 54 of
// position 24, then "I" to y = 98; the final frame holds until position 28.
void FallingSpriteAnimation() {
  const SongClock::Moment phaseTwo = SongClock::InThisPass(24);
  do {
    Graphics::PictureToWork();
    SongClock::PollFrame();
    Graphics::DrawText(45, 96, "B");
    const uint16_t row = SongClock::PlayInfo().row;
    if (row > 28) Graphics::DrawText(45, static_cast<int16_t>(row - 29), "G");
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(phaseTwo));

  const SongClock::Moment lastRow = SongClock::InThisPass(24, 63);
  do {
    Graphics::PictureToWork();
    SongClock::PollFrame();
    FallingPhaseTwoStep();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(lastRow));

  Graphics::PictureToWork();
  Graphics::DrawText(18, 120, "L");
  Graphics::DrawText(71, 101, "K");
  Graphics::DrawText(45, 101, "J");
  Graphics::ShowWorkPage();
  SongClock::WaitFor(SongClock::InThisPass(28));
}

// The three stages of the closing, each on its own positions.
void PartOneClosing() {
  Graphics::LoadFont("data23");
  Graphics::LoadPicture("data01.dat");
  const SongClock::Moment pictures = SongClock::InThisPass(21);
  do {
    SongClock::PollFrame();
    Mod16Step();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(pictures));
  Graphics::FreeFont();

  Graphics::LoadPicture("data10.dat");
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(22);

  Graphics::LoadPicture("data08.dat");
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(23);

  Graphics::LoadPicture("data11.dat");
  Graphics::LoadFont("data26");
  FallingSpriteAnimation();
  Graphics::FreeFont();
}

}  // namespace Effects
