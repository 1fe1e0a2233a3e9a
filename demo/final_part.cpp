// The final part of the show: the picture of position 56, the frame flips
// with the still picture of 58 between them, the fire and the closing
// sprites, to position 65.
#include "demo/sequences.h"
#include "demo/title_card.h"
#include "effects/closing_sprites.h"
#include "effects/fire.h"
#include "effects/frame_flips.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Show {

// Positions 56 to 65; returns with the screen black and no font loaded.
void FinalSequence() {
  ClearPagesForCard();
  Graphics::LoadPicture("data39.dat");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(56);
  Graphics::FadeIn();
  SongClock::WaitPosition(57);
  Effects::FlipSceneA();
  // The still picture comes with its own palette, without a fade.
  Graphics::LoadPicture("data41.dat");
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(59);
  Effects::FlipSceneB();
  Effects::FireScene();
  Effects::ClosingSpriteScene();
}

}  // namespace Show
