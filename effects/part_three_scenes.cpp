// The picture scenes of part three: PanelFadeScene (data13.dat),
// FlashScene (data06.dat, font data29), FrameRunForward and
// FrameRunBackward (data21.dat, font data37) and StagedSpritesScene
// (data12.dat, font data30).
#include "effects/part_three_scenes.h"

#include <array>
#include <cstdint>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

// The panel of data13.dat, both ends included, and the DAC entries its
// content is drawn in.
constexpr int16_t PanelLeft = 29;
constexpr int16_t PanelRight = 310;
constexpr int16_t PanelTop = 100;
constexpr int16_t PanelBottom = 190;
constexpr uint8_t PanelFirstEntry = 185;
constexpr uint8_t PanelLastEntry = 224;

constexpr uint8_t RedDotColour = 254;

struct Frame {
  uint16_t row;  // the frame follows (forward) or precedes (backward) row > this
  const char* glyph;
  int16_t x;
  int16_t y;
};

// FrameRunForward: wait until row > row, then the frame.
constexpr std::array<Frame, 7> ForwardFrames = {{
    {15, "B", 86, 127},
    {23, "C", 86, 127},
    {27, "D", 86, 127},
    {32, "E", 86, 127},
    {35, "F", 86, 127},
    {39, "H", 86, 127},
    {46, "I", 105, 127},
}};

// FrameRunBackward: the frame, then wait until row > row.
constexpr std::array<Frame, 6> BackwardFrames = {{
    {7, "J", 105, 127},
    {19, "K", 105, 127},
    {21, "E", 86, 127},
    {23, "D", 86, 127},
    {26, "C", 86, 127},
    {29, "B", 86, 127},
}};

// Polls until the song is past the row (row > n).
void WaitPastRow(uint16_t row) { SongClock::WaitRow(static_cast<uint16_t>(row + 1)); }

void FlashFrame() {
  Graphics::ShowWorkPage();
  Graphics::FlashIn();
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
}

}  // namespace

// The picture fades in with its panel cleared, then the panel's own
// entries fade in on the whole picture.
void PanelFadeScene() {
  Graphics::LoadPicture("DATA13.DAT");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  for (int16_t y = PanelTop; y <= PanelBottom; ++y) {
    for (int16_t x = PanelLeft; x <= PanelRight; ++x) {
      Graphics::PutPixel(x, y, 0, Graphics::WorkPage());
    }
  }
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(41);
  Graphics::FadeIn();
  for (int entry = PanelFirstEntry; entry <= PanelLastEntry; ++entry) {
    Graphics::SetColor(static_cast<uint8_t>(entry), 0, 0, 0);
  }
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  WaitPastRow(19);
  Graphics::FadeIn();
  WaitPastRow(39);
  Graphics::FadeOut();
}

// "D" and "C" are seen only during their flashes; "E" and "P" come out of
// a white screen, "P" stays and gives way to "B" at row 8 of position 44.
void FlashScene() {
  Graphics::LoadFont("data29");
  Graphics::LoadPicture("DATA06.DAT");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(42);
  Graphics::FadeIn();

  WaitPastRow(31);
  Graphics::DrawText(28, 99, "D");
  FlashFrame();

  SongClock::WaitPosition(43);
  Graphics::DrawText(223, 2, "C");
  FlashFrame();

  WaitPastRow(33);
  Graphics::DrawText(140, 109, "E");
  Graphics::SavePalette();
  Graphics::ShowWorkPage();
  Graphics::WhitePalette();
  Graphics::DrawText(115, 75, "P");
  Graphics::ShowWorkPage();
  Graphics::FadeIn();
  Graphics::PictureToWork();
  Graphics::DrawText(115, 75, "P");
  Graphics::ShowWorkPage();

  SongClock::WaitFor(SongClock::InThisPass(44, 8));
  Graphics::DrawText(115, 75, "B");
  Graphics::ShowWorkPage();

  WaitPastRow(31);
  Graphics::FadeOut();
  Graphics::FreeFont();
}

// The new picture replaces the still one at once, without a fade; the
// frames are drawn over each other.
void FrameRunForward() {
  Graphics::LoadFont("data37");
  Graphics::LoadPicture("DATA21.DAT");
  Graphics::ShowWorkPage();
  for (const Frame& frame : ForwardFrames) {
    WaitPastRow(frame.row);
    Graphics::DrawText(frame.x, frame.y, frame.glyph);
    Graphics::ShowWorkPage();
  }
  Graphics::FreeFont();
}

// The red dots are written on Screen only, so every whole-page show
// removes them: on from row 4 to 11 of position 51, off from 12 to 23, on
// again from row 24 until the next scene shows a page.
void StagedSpritesScene() {
  SongClock::WaitFor(SongClock::InThisPass(50, 60));
  Graphics::LoadFont("data30");
  Graphics::LoadPicture("DATA12.DAT");
  Graphics::SetColor(RedDotColour, 63, 0, 0);
  Graphics::ShowWorkPage();

  SongClock::WaitFor(SongClock::InThisPass(51, 4));
  Graphics::DrawText(120, 20, "I");
  Graphics::ShowWorkPage();
  PlotRedDots();

  WaitPastRow(11);
  Graphics::DrawText(114, 60, "J");
  Graphics::DrawText(181, 75, "K");
  Graphics::ShowWorkPage();

  WaitPastRow(23);
  PlotRedDots();
  Graphics::DrawText(105, 13, "B");
  Graphics::DrawText(205, 27, "C");
  Graphics::DrawText(94, 78, "D");
  Graphics::DrawText(160, 78, "E");
  Graphics::DrawText(160, 123, "F");
  Graphics::DrawText(219, 79, "G");
  Graphics::DrawText(219, 129, "H");
  Graphics::ShowWorkPage();
  PlotRedDots();
  Graphics::FreeFont();
}

// The frames of the forward run in reverse order, then the clean picture.
void FrameRunBackward() {
  SongClock::WaitPosition(52);
  Graphics::LoadFont("data37");
  Graphics::LoadPicture("DATA21.DAT");
  for (const Frame& frame : BackwardFrames) {
    Graphics::DrawText(frame.x, frame.y, frame.glyph);
    Graphics::ShowWorkPage();
    WaitPastRow(frame.row);
  }
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  Graphics::FreeFont();
  WaitPastRow(47);
  Graphics::FadeOut();
}

// The two red dots, straight on the screen.
void PlotRedDots() {
  Graphics::PutPixel(152, 185, RedDotColour, Graphics::Screen());
  Graphics::PutPixel(153, 185, RedDotColour, Graphics::Screen());
}

}  // namespace Effects
