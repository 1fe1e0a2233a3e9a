// Part two of the show: the "PART" "2:" card on position 28, then the
// rising sprites and the blink scene.
#include "demo/music.h"
#include "demo/sequences.h"
#include "effects/part_two_scenes.h"
#include "graphics/blur.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"

namespace Show {

namespace {

// Passes of the rising blur that dissolve a title card.
constexpr int CardBlurPasses = 33;

void ClearAllPages() {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

}  // namespace

// The card is drawn whole before its font is freed, fades in on position
// 28 and dissolves from row 48; the two scenes follow on black pages.
void PartTwoSequence() {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadPalette("data42");
  Graphics::LoadFont("data38");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::DrawText(95, 64, "PART");
  Graphics::DrawText(185, 63, "2:");
  Graphics::DrawText(15, 94, "A POISON PER DAY");
  Graphics::DrawText(15, 115, "KEEPS DEATH AWAY");
  Graphics::FreeFont();
  Graphics::ShowWorkPage();
  Music::WaitPosition(28);
  Graphics::FadeIn();
  Music::WaitRow(48);
  for (int pass = 0; pass < CardBlurPasses; ++pass) Graphics::RisingBlurStep();
  ClearAllPages();
  Effects::RisingSpritesScene();
  ClearAllPages();
  Effects::BlinkScene();
}

}  // namespace Show
