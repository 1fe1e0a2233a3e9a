// ClosingSpriteScene: frames of font data33 over data18.dat. A frame names
// its glyphs in drawing order; every glyph has one place of its own.
#include "effects/closing_sprites.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

struct SpritePlace {
  char glyph;
  int16_t x;
  int16_t y;
};

// Where each glyph of data33 is drawn.
constexpr std::array<SpritePlace, 20> ClosingSpritePlaces = {{
    {'k', 104, 120}, {'a', 107, 98},  {'b', 107, 98},  {'c', 107, 98},  {'d', 107, 98},
    {'f', 114, 99},  {'g', 108, 88},  {'h', 103, 125}, {'i', 105, 125}, {'j', 109, 124},
    {'Z', 110, 90},  {'B', 110, 85},  {'C', 122, 100}, {'D', 122, 95},  {'E', 133, 108},
    {'F', 135, 104}, {'G', 143, 111}, {'H', 143, 109}, {'I', 149, 117}, {'J', 149, 114},
}};

struct TimedFrame {
  std::string_view glyphs;
  uint16_t untilRow;  // shown until row >= this
};

// Position 63 up to the cycle: the base "k" with "c", "a", "b" above it,
// "f" and "g" flickering over "c".
constexpr std::array<TimedFrame, 10> HeadFrames = {{
    {"kc", 16},
    {"kcf", 18},
    {"kcg", 20},
    {"kcf", 22},
    {"kcg", 24},
    {"kcf", 26},
    {"kcg", 28},
    {"kc", 32},
    {"ka", 38},
    {"kb", 42},
}};

// The third sprite of the cycle, one per row: h, i, j, i.
constexpr std::array<std::string_view, 4> CycleFrames = {"kdh", "kdi", "kdj", "kdi"};
constexpr uint16_t CycleFirstRow = 44;
constexpr int CycleRounds = 4;

// Position 64: one glyph per frame moving across the picture.
constexpr std::array<TimedFrame, 10> CrossingFrames = {{
    {"Z", 2},
    {"B", 4},
    {"C", 6},
    {"D", 8},
    {"E", 10},
    {"F", 12},
    {"G", 14},
    {"H", 15},
    {"I", 16},
    {"J", 17},
}};

void DrawSprite(char glyph) {
  for (const SpritePlace& place : ClosingSpritePlaces) {
    if (place.glyph == glyph) {
      const char text[2] = {glyph, '\0'};
      Graphics::DrawText(place.x, place.y, text);
      return;
    }
  }
}

// The bare picture, the glyphs in order, shown.
void ShowFrame(std::string_view glyphs) {
  Graphics::PictureToWork();
  for (char glyph : glyphs) DrawSprite(glyph);
  Graphics::ShowWorkPage();
}

// Each wait is a >= test, so rows skipped between polls cost one frame
// per poll and the animation catches up.
template <size_t Count>
void PlayFrames(const std::array<TimedFrame, Count>& frames) {
  for (const TimedFrame& frame : frames) {
    ShowFrame(frame.glyphs);
    SongClock::WaitRow(frame.untilRow);
  }
}

}  // namespace

// The picture fades in at 62, the sprites play through 62 to 64, the
// screen is black from row 17 of 64 and the scene returns at 65.
void ClosingSpriteScene() {
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadFont("data33");
  Graphics::LoadPicture("data18.dat");
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(62);
  Graphics::FadeIn();

  SongClock::WaitRow(48);
  ShowFrame("ka");

  SongClock::WaitPosition(63);
  PlayFrames(HeadFrames);
  ShowFrame("kbd");

  for (int round = 0; round < CycleRounds; ++round) {
    for (size_t step = 0; step < CycleFrames.size(); ++step) {
      SongClock::WaitRow(static_cast<uint16_t>(CycleFirstRow + CycleFrames.size() * round + step));
      ShowFrame(CycleFrames[step]);
    }
  }
  SongClock::WaitRow(static_cast<uint16_t>(CycleFirstRow + CycleFrames.size() * CycleRounds));

  SongClock::WaitPosition(64);
  PlayFrames(CrossingFrames);

  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  Graphics::FadeOut();
  SongClock::WaitPosition(65);
  Graphics::FreeFont();
}

}  // namespace Effects
