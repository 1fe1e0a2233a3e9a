// The scenes of part two: RisingSpritesScene (data17.dat, font data34) and
// BlinkScene (data15.dat, font data35) with its frame counter.
#include "effects/part_two_scenes.h"

#include "effects/testing.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/console.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

// Frames of BlinkOverlay since program start; never reset. Increments
// wrap as a 32-bit integer would.
int32_t blinkCounter = 0;

// Glyph "C" three times: (x, 117), (x - 1, 116), (x, 115).
void CTriple(int16_t x) {
  Graphics::DrawText(x, 117, "C");
  Graphics::DrawText(static_cast<int16_t>(x - 1), 116, "C");
  Graphics::DrawText(x, 115, "C");
}

uint16_t Row() { return SongClock::PlayInfo().row; }
uint16_t Position() { return SongClock::PlayInfo().position; }

}  // namespace

// Counts the frame, then draws the blink place; remainders truncate, so a
// negative count passes every test.
void BlinkOverlay() {
  blinkCounter = static_cast<int32_t>(static_cast<uint32_t>(blinkCounter) + 1u);
  Graphics::DrawText(126, 47, "E");
  if (blinkCounter % 1000 < 30) Graphics::DrawText(126, 47, "G");
  if (blinkCounter % 100 < 5) Graphics::DrawText(126, 47, "F");
  if (blinkCounter % 300 < 30) Graphics::DrawText(126, 47, "H");
}

// Sprites enter at the bottom and climb a step every 16 rows of
// position 30; at 31 they give way to "G", then the picture is reloaded
// clean and the scene fades out.
void RisingSpritesScene() {
  Graphics::LoadPicture("data17.dat");
  Graphics::LoadFont("data34");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::PictureToWork();
  Graphics::DrawText(144, 65, "E");
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(29);
  Graphics::FadeIn();
  SongClock::WaitPosition(30);

  Graphics::PictureToWork();
  Graphics::DrawText(144, 65, "E");
  Graphics::DrawText(114, 144, "B");
  Graphics::ShowWorkPage();
  SongClock::WaitRow(17);

  Graphics::PictureToWork();
  Graphics::DrawText(144, 65, "E");
  Graphics::DrawText(116, 144, "C");
  Graphics::DrawText(114, 92, "B");
  Graphics::ShowWorkPage();
  SongClock::WaitRow(33);

  Graphics::PictureToWork();
  Graphics::DrawText(144, 65, "E");
  Graphics::DrawText(138, 156, "F");
  Graphics::DrawText(116, 102, "C");
  Graphics::DrawText(114, 50, "B");
  Graphics::ShowWorkPage();
  SongClock::WaitRow(49);

  Graphics::PictureToWork();
  Graphics::DrawText(144, 65, "E");
  Graphics::DrawText(144, 130, "D");
  Graphics::DrawText(138, 106, "F");
  Graphics::DrawText(116, 52, "C");
  Graphics::DrawText(114, 0, "B");
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(31);

  Graphics::PictureToWork();
  Graphics::DrawText(144, 130, "D");
  Graphics::DrawText(132, 63, "G");
  Graphics::ShowWorkPage();
  Console::Delay(60);
  SongClock::WaitRow(17);

  Graphics::PictureToWork();
  Graphics::DrawText(132, 128, "G");
  Graphics::ShowWorkPage();
  SongClock::WaitRow(33);

  Graphics::LoadPicture("data17.dat");
  Graphics::ShowWorkPage();
  SongClock::WaitRow(49);
  Graphics::FadeOut();
  Graphics::FreeFont();
}

// The blink place over the picture while "D" and the "C" triple slide one
// pixel per row; the loops end on their positions and rows.
void BlinkScene() {
  Graphics::LoadPicture("data15.dat");
  Graphics::LoadFont("data35");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(32);
  Graphics::FadeIn();

  // Kept from the original: the background is not restored here, so the
  // overlay glyphs are drawn over the previous ones.
  const SongClock::Moment overlayEnd = SongClock::InThisPass(33);
  do {
    SongClock::PollFrame();
    BlinkOverlay();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(overlayEnd));

  const SongClock::Moment slideEnd = SongClock::InThisPass(33, 63);
  do {
    SongClock::PollFrame();
    Graphics::PictureToWork();
    BlinkOverlay();
    const int16_t row = static_cast<int16_t>(Row());
    if (row < 32) {
      Graphics::DrawText(static_cast<int16_t>(212 - row), 152, "D");
    } else {
      CTriple(static_cast<int16_t>(180 - row));
    }
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(slideEnd));

  const SongClock::Moment holdEnd = SongClock::InThisPass(35);
  do {
    SongClock::PollFrame();
    Graphics::PictureToWork();
    CTriple(116);
    Graphics::DrawText(134, 97, "I");
    BlinkOverlay();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(holdEnd));

  const SongClock::Moment slideBackEnd = SongClock::InThisPass(35, 30);
  do {
    SongClock::PollFrame();
    Graphics::PictureToWork();
    const int16_t row = static_cast<int16_t>(Row());
    if (row <= 15) CTriple(static_cast<int16_t>(row + 116));
    if (row >= 16 && row <= 29) Graphics::DrawText(static_cast<int16_t>(row + 166), 152, "D");
    BlinkOverlay();
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(slideBackEnd));

  SongClock::WaitRow(32);

  const SongClock::Moment sceneEnd = SongClock::InThisPass(36);
  do {
    SongClock::PollFrame();
    Graphics::PictureToWork();
    Graphics::DrawText(126, 47, "H");
    if (Position() == 35 && Row() < 45) {
      Graphics::DrawText(113, 87, "B");
      Graphics::DrawText(126, 47, "G");
    }
    Graphics::ShowWorkPage();
  } while (!SongClock::Reached(sceneEnd));

  Graphics::FadeOut();
  Graphics::FreeFont();
}

// The frame counter as it stands (tests).
int32_t BlinkCounterForTests() { return blinkCounter; }

// Sets the frame counter (tests).
void SetBlinkCounterForTests(int32_t value) { blinkCounter = value; }

void ResetBlinkCounter() { blinkCounter = 0; }

}  // namespace Effects
