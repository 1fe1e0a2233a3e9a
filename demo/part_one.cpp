// Part one of the show: the three title pictures and the "PART" "1:" card,
// then the part-one scenes in their order.
#include "demo/sequences.h"
#include "demo/title_card.h"
#include "effects/beat_scene.h"
#include "effects/part_one_closing.h"
#include "effects/row_pattern_scenes.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Show {

// The picture, loaded under a black palette, fades in when the song plays
// position p and fades out at the first row past r.
void ShowPictureUntil(std::string_view fileName, uint8_t position, uint8_t row) {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadPicture(fileName);
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(position);
  Graphics::FadeIn();
  SongClock::WaitRow(static_cast<uint16_t>(row + 1));
  Graphics::FadeOut();
}

// One picture per position 0, 1, 2, then the title card, which fades in
// from row 17 of the next pattern and dissolves upwards from row 49.
void PartOneTitle() {
  ShowPictureUntil("data04.dat", 0, 48);
  ShowPictureUntil("data05.dat", 1, 48);
  ShowPictureUntil("data16.dat", 2, 62);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  DrawTitleCard("1:", {{15, 94, "THE TORVAL BAND"}});
  Graphics::ShowWorkPage();
  // No position test: the first poll at row 17 or later, in any pattern.
  SongClock::WaitRow(17);
  Graphics::FadeIn();
  SongClock::WaitRow(49);
  DissolveTitleCard();
  Graphics::FreeFont();
}

// The part-one scenes from position 6 to 28, each ending on the position
// where the next begins; then the screen fades out.
void PartOneSequence() {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  SongClock::WaitPosition(6);
  Effects::BeatScene(1);
  Effects::AccentScene();
  Effects::BeatScene(1);
  Effects::AccentCycleScene();
  Effects::BeatScene(2);
  Effects::OffbeatScene();
  Effects::AccentCycleScene();
  Effects::PartOneClosing();
  Graphics::FadeOut();
}

}  // namespace Show
