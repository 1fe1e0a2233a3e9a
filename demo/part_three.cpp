// Part three of the show: its title card at position 40, the panel and
// flash scenes, the police report, the still picture of position 49 and
// the frame runs with the staged sprites, to position 52.
#include "demo/music.h"
#include "demo/sequences.h"
#include "effects/part_three_scenes.h"
#include "effects/police_report.h"
#include "graphics/blur.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"

namespace Show {

namespace {

constexpr int CardBlurPasses = 33;

// Screen, WorkPage, PicturePage to colour 0, in that order.
void ClearAllPages() {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

// WorkPage and PicturePage to colour 0; the screen keeps its picture.
void ClearOffscreenPages() {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

}  // namespace

// Positions 40 to 52; returns with the DAC black and no font loaded.
void PartThreeSequence() {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadPalette("data42");
  Graphics::LoadFont("data38");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::DrawText(95, 64, "PART");
  Graphics::DrawText(185, 63, "3:");
  // Kept as the original spells it.
  Graphics::DrawText(15, 94, "BURRIED WINDOWS");
  Graphics::FreeFont();
  Graphics::ShowWorkPage();
  Music::WaitPosition(40);
  Graphics::FadeIn();
  Music::WaitRow(48);
  for (int pass = 0; pass < CardBlurPasses; ++pass) Graphics::RisingBlurStep();

  ClearAllPages();
  Effects::PanelFadeScene();
  ClearAllPages();
  Effects::FlashScene();
  // The report waits for its own position.
  ClearAllPages();
  Effects::PoliceReport();
  ClearAllPages();

  Music::WaitPosition(49);
  Graphics::LoadPicture("data19.dat");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  Graphics::FadeIn();
  Music::WaitPosition(50);

  ClearOffscreenPages();
  Effects::FrameRunForward();
  ClearOffscreenPages();
  Effects::StagedSpritesScene();
  ClearOffscreenPages();
  Effects::FrameRunBackward();
}

}  // namespace Show
