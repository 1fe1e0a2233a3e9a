// FlipSceneA and FlipSceneB: frames of font data24 drawn over each other
// at (169, 61) on data07.dat, each shown until its row comes.
#include "effects/frame_flips.h"

#include <array>
#include <cstdint>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

constexpr int16_t FlipX = 169;
constexpr int16_t FlipY = 61;

struct FlipFrame {
  const char* glyph;
  uint16_t untilRow;  // shown until row >= this
};

// FlipSceneA after its first frame: "B" and "E" in turn, "G" once.
constexpr std::array<FlipFrame, 20> FlipAFrames = {{
    {"E", 6},  {"B", 10}, {"E", 12}, {"B", 14}, {"E", 16}, {"B", 20}, {"E", 22},
    {"B", 26}, {"E", 28}, {"G", 32}, {"B", 36}, {"E", 38}, {"B", 42}, {"E", 44},
    {"B", 46}, {"E", 48}, {"B", 52}, {"E", 54}, {"B", 58}, {"E", 60},
}};

// FlipSceneB: "E", "D", "C", "B", "F" round and round, "G" last.
constexpr std::array<FlipFrame, 16> FlipBFrames = {{
    {"E", 4},
    {"D", 8},
    {"C", 12},
    {"B", 16},
    {"F", 20},
    {"E", 24},
    {"D", 28},
    {"C", 32},
    {"B", 36},
    {"F", 40},
    {"E", 44},
    {"D", 48},
    {"C", 52},
    {"B", 56},
    {"F", 58},
    {"G", 60},
}};

// The row of the last frame pair's first half.
constexpr uint16_t LastFlipRow = 62;

void ShowFrame(const char* glyph) {
  Graphics::DrawText(FlipX, FlipY, glyph);
  Graphics::ShowWorkPage();
}

// Every frame, then its row (>=, so a skipped row never stalls).
template <size_t Count>
void PlayFrames(const std::array<FlipFrame, Count>& frames) {
  for (const FlipFrame& frame : frames) {
    ShowFrame(frame.glyph);
    SongClock::WaitRow(frame.untilRow);
  }
}

// The last two frames: the first until row 62 or the next position,
// the second until the next position.
void EndFrames(const char* first, const char* second, uint16_t nextPosition) {
  ShowFrame(first);
  SongClock::WaitFor(SongClock::InThisPass(static_cast<uint16_t>(nextPosition - 1), LastFlipRow));
  ShowFrame(second);
  SongClock::WaitPosition(nextPosition);
}

}  // namespace

// The first frame waits drawn for position 57, then flips on its rows.
void FlipSceneA() {
  Graphics::LoadPicture("data07.dat");
  Graphics::LoadFont("data24");
  Graphics::DrawText(FlipX, FlipY, "B");
  SongClock::WaitPosition(57);
  Graphics::ShowWorkPage();
  SongClock::WaitRow(4);
  PlayFrames(FlipAFrames);
  EndFrames("B", "E", 58);
  Graphics::FreeFont();
}

// Flips from its first frame on, ends faded out at position 60.
void FlipSceneB() {
  Graphics::LoadPicture("data07.dat");
  Graphics::LoadFont("data24");
  PlayFrames(FlipBFrames);
  EndFrames("H", "I", 60);
  Graphics::FadeOut();
  Graphics::FreeFont();
}

}  // namespace Effects
