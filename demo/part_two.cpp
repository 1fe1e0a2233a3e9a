// Part two of the show: the "PART" "2:" card on position 28, then the
// rising sprites and the blink scene.
#include "demo/sequences.h"
#include "demo/title_card.h"
#include "effects/part_two_scenes.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "songclock/songclock.h"

namespace Show {

// The card is drawn whole before its font is freed, fades in on position
// 28 and dissolves from row 48; the two scenes follow on black pages.
void PartTwoSequence() {
  ClearPagesForCard();
  DrawTitleCard("2:", {{15, 94, "A POISON PER DAY"}, {15, 115, "KEEPS DEATH AWAY"}});
  Graphics::FreeFont();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(28);
  Graphics::FadeIn();
  SongClock::WaitRow(48);
  DissolveTitleCard();
  ClearAllPages();
  Effects::RisingSpritesScene();
  ClearAllPages();
  Effects::BlinkScene();
}

}  // namespace Show
