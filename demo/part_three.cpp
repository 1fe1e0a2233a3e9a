// Part three of the show: its title card at position 40, the panel and
// flash scenes, the police report, the still picture of position 49 and
// the frame runs with the staged sprites, to position 52.
#include "demo/sequences.h"
#include "demo/title_card.h"
#include "effects/part_three_scenes.h"
#include "effects/police_report.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Show {

// Positions 40 to 52; returns with the DAC black and no font loaded.
void PartThreeSequence() {
  ClearPagesForCard();
  // Kept from the original: "BURRIED" as it is spelt there.
  DrawTitleCard("3:", {{15, 94, "BURRIED WINDOWS"}});
  Graphics::FreeFont();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(40);
  Graphics::FadeIn();
  SongClock::WaitRow(48);
  DissolveTitleCard();

  ClearAllPages();
  Effects::PanelFadeScene();
  ClearAllPages();
  Effects::FlashScene();
  // The report waits for its own position.
  ClearAllPages();
  Effects::PoliceReport();
  ClearAllPages();

  SongClock::WaitPosition(49);
  Graphics::LoadPicture("data19.dat");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  Graphics::FadeIn();
  SongClock::WaitPosition(50);

  ClearOffscreenPages();
  Effects::FrameRunForward();
  ClearOffscreenPages();
  Effects::StagedSpritesScene();
  ClearOffscreenPages();
  Effects::FrameRunBackward();
}

}  // namespace Show
