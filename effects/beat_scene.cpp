// The beat-table sprite scene: its poses, the two beat tables (song row to
// pose pair) and the loops that draw a frame on every listed row.
#include "effects/beat_scene.h"

#include <array>
#include <optional>
#include <span>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

struct Place {
  int16_t x;
  int16_t y;
};

// A row of the song and the pose pair drawn on it.
struct BeatEntry {
  uint8_t row;
  uint8_t bPose;
  uint8_t ePose;
};

// Poses 1..4 of "B": 20 pixels left and down from one to the next.
constexpr std::array<Place, 4> BPoses = {{{240, 65}, {220, 85}, {200, 105}, {180, 125}}};
// Poses 1..2 of "E".
constexpr std::array<Place, 2> EPoses = {{{120, 140}, {120, 155}}};
constexpr Place CPlace = {102, 0};

// Beat table A (variant 1), 44 rows.
constexpr std::array<BeatEntry, 44> BeatTableA = {{
    {0, 1, 2},  {2, 1, 1},  {3, 1, 2},  {4, 4, 1},  {6, 1, 2},  {7, 1, 1},  {8, 3, 2},  {10, 1, 1},
    {11, 1, 2}, {12, 3, 1}, {14, 3, 2}, {16, 1, 1}, {18, 1, 2}, {19, 1, 1}, {20, 4, 2}, {22, 1, 1},
    {23, 1, 2}, {24, 3, 1}, {26, 1, 2}, {27, 1, 1}, {28, 3, 2}, {30, 2, 1}, {32, 1, 2}, {34, 1, 1},
    {35, 1, 2}, {36, 4, 1}, {38, 1, 2}, {39, 1, 1}, {40, 3, 2}, {42, 1, 1}, {43, 1, 2}, {44, 3, 1},
    {46, 3, 2}, {48, 1, 1}, {50, 1, 2}, {51, 1, 1}, {52, 4, 2}, {54, 1, 1}, {55, 1, 2}, {56, 3, 1},
    {58, 1, 2}, {59, 1, 1}, {60, 3, 2}, {62, 3, 1},
}};

// Beat table B (variant 2), 18 rows.
constexpr std::array<BeatEntry, 18> BeatTableB = {{
    {0, 1, 2},
    {2, 1, 1},
    {4, 4, 2},
    {10, 4, 1},
    {16, 3, 2},
    {22, 3, 1},
    {26, 3, 2},
    {28, 3, 1},
    {30, 3, 2},
    {32, 1, 1},
    {34, 1, 2},
    {36, 4, 1},
    {42, 4, 2},
    {48, 3, 1},
    {54, 3, 2},
    {58, 3, 1},
    {60, 3, 2},
    {62, 2, 1},
}};

// The entry of the table whose row equals the song's row exactly.
std::optional<BeatEntry> Lookup(std::span<const BeatEntry> table, uint16_t row) {
  for (const BeatEntry& entry : table) {
    if (entry.row == row) return entry;
  }
  return std::nullopt;
}

// "C" belongs to the frames of position 10 from row 34 on.
bool CDue() {
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  return info.position == 10 && info.row > 33;
}

// Runs until position 7 or 11, whichever lies ahead at the first poll.
void LoopA() {
  SongClock::Moment end{};
  bool firstPass = true;
  do {
    SongClock::PollFrame();
    if (firstPass) end = SongClock::NextEnd({7, 11});
    firstPass = false;
    const Kit::PlayInfo& info = SongClock::PlayInfo();
    if (const auto entry = Lookup(BeatTableA, info.row)) DrawBeatFrame(entry->bPose, entry->ePose);
    // Kept from the original: on a listed row of the "C" stretch the frame
    // is shown twice in one pass; the second show changes nothing.
    if (CDue()) {
      Graphics::DrawText(CPlace.x, CPlace.y, "C");
      Graphics::ShowWorkPage();
    }
  } while (!SongClock::Reached(end));
}

void LoopB() {
  const SongClock::Moment end = SongClock::InThisPass(17);
  do {
    SongClock::PollFrame();
    if (const auto entry = Lookup(BeatTableB, SongClock::PlayInfo().row)) {
      DrawBeatFrame(entry->bPose, entry->ePose);
    }
  } while (!SongClock::Reached(end));
}

}  // namespace

// Draws the pose pair over the restored background and shows it.
void DrawBeatFrame(uint8_t bPose, uint8_t ePose) {
  Graphics::PictureToWork();
  if (bPose >= 1 && bPose <= BPoses.size()) {
    const Place& b = BPoses[bPose - 1];
    Graphics::DrawText(b.x, b.y, "B");
  }
  if (ePose >= 1 && ePose <= EPoses.size()) {
    const Place& e = EPoses[ePose - 1];
    Graphics::DrawText(e.x, e.y, "E");
  }
  if (CDue()) Graphics::DrawText(CPlace.x, CPlace.y, "C");
  Graphics::ShowWorkPage();
}

// Runs the variant's loop over data14.dat with the sprites of data31.
void BeatScene(int16_t variant) {
  Graphics::LoadFont("data31");
  Graphics::LoadPicture("data14.dat");
  if (variant == 1) {
    LoopA();
  } else if (variant == 2) {
    LoopB();
  }
  Graphics::FreeFont();
}

}  // namespace Effects
