// The title cards and the page clears shared by the part sequences.
#include "demo/title_card.h"

#include "graphics/blur.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"

namespace Show {

namespace {

constexpr int CardBlurPasses = 33;

}  // namespace

void DrawTitleCard(std::string_view number, std::initializer_list<CardLine> lines) {
  Graphics::LoadPalette("data42");
  Graphics::LoadFont("data38");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::DrawText(95, 64, "PART");
  Graphics::DrawText(185, 63, number);
  for (const CardLine& line : lines) Graphics::DrawText(line.x, line.y, line.text);
}

// The passes have no poll or wait of their own; each is shown for a
// retrace, as one pass took about that long on the machines of the time.
void DissolveTitleCard() {
  for (int pass = 0; pass < CardBlurPasses; ++pass) {
    Graphics::RisingBlurStep();
    Graphics::WaitRetrace();
  }
}

void ClearAllPages() {
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

void ClearPagesForCard() {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
}

void ClearOffscreenPages() {
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
}

}  // namespace Show
