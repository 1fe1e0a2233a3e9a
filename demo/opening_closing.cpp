// The opening, which takes the screen over, holds the title picture and
// starts the song, and the closing, which stops it and writes the credits.
#include "demo/music.h"
#include "demo/sequences.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/console.h"
#include "pc/runtime.h"

namespace Show {

namespace {

// The hold of the opening picture; nothing is polled meanwhile, so keys
// pressed during it wait in the keyboard buffer.
constexpr unsigned OpeningHoldMs = 5000;

}  // namespace

// Text screen to red, to black; the opening picture faded in, held, faded
// out; then the song starts from position 0.
void OpeningSequence() {
  Graphics::FadeToColor(63, 0, 0);
  Graphics::FadeOut();
  Graphics::SetGraphicsMode();
  Graphics::AllocatePages();
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadPicture("data20.dat");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  Graphics::FadeIn();
  Console::Delay(OpeningHoldMs);
  Graphics::FadeOut();
  if (MusicEnabled()) Music::StartMusic("music.dat");
}

// Song stopped, pages freed, text mode, the credits; exit code 0. The last
// scene has already faded to black, so there is no fade here.
void ClosingSequence() {
  if (MusicEnabled()) Music::StopMusic();
  Graphics::FreePages();
  Graphics::SetTextMode();
  Console::TextColor(15);
  Console::WriteLn("You have just seen a very wild demo by Mr.Vesper/Grey Tide");
  Console::WriteLn();
  Console::WriteLn("Made In Greece");
  Console::TextColor(4);
  Console::WriteLn("    Rest In Peace");
  Console::TextColor(15);
  Runtime::Exit(0);
}

}  // namespace Show
