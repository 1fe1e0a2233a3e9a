// The fire: FireScene over data40.dat, its palette, the spark runs and the
// filter pass. WorkPage is the heat field, PicturePage the mask; the
// generator's state lives here.
#include "effects/fire.h"

#include <cstdint>

#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

constexpr int Width = Graphics::PageWidth;
constexpr int PageBytes = Graphics::PageSize;

// The window that burns, both ends included.
constexpr int FirstColumn = 30;
constexpr int LastColumn = 269;
constexpr int FirstRow = 100;
constexpr int LastRow = 198;

constexpr uint8_t MaskColour = 170;
constexpr int SparkRowStart = 199 * Width;  // 63680
constexpr uint8_t HotColour = 169;
constexpr uint8_t ColdColour = 0;
constexpr int HotRunLength = 21;
constexpr int ColdRunLength = 11;
// a > this (0..19) gives a hot run: 9 chances in 20.
constexpr uint16_t HotThreshold = 10;
constexpr uint16_t SparkDrawRange = 20;
constexpr uint16_t SparkColumnRange = 319;  // b is 0..318

constexpr int SparksAtStart = 6;
constexpr int SparksPerPass = 3;

// xorshift32; zero is not a state it can leave, so it stands for "not
// seeded yet" and is replaced by a fixed one on first use.
uint32_t randomState = 0;
constexpr uint32_t UnseededState = 0x9E3779B9u;

uint32_t NextRandom() {
  if (randomState == 0) randomState = UnseededState;
  randomState ^= randomState << 13;
  randomState ^= randomState >> 17;
  randomState ^= randomState << 5;
  return randomState;
}

}  // namespace

// The picture fades in with its windows black, the heat field starts cold
// at 60, burns through 61 one pass per retrace and fades out at 62.
void FireScene() {
  SeedFireRandom(static_cast<uint32_t>(Timing::Now() * 1000000.0));
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  Graphics::LoadPicture("data40.dat");
  Graphics::SetColor(MaskColour, 0, 0, 0);
  SetFirePalette();
  Graphics::SavePalette();
  Graphics::BlackPalette();
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(60);
  Graphics::FadeIn();
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  SongClock::WaitPosition(61);
  for (int i = 0; i < SparksAtStart; ++i) SeedSparks();
  const SongClock::Moment end = SongClock::InThisPass(62);
  do {
    SongClock::PollFrame();
    for (int i = 0; i < SparksPerPass; ++i) SeedSparks();
    FireStep();
    // The original burnt as fast as the machine went, about a pass per
    // retrace; here the retrace sets that pace.
    Vga::WaitRetrace();
  } while (!SongClock::Reached(end));
  Graphics::FadeOut();
}

// Entries 0..63 black to red, 64..127 red to yellow, 128..168 yellow to
// pale yellow.
void SetFirePalette() {
  for (int i = 0; i < 64; ++i) {
    Graphics::SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0);
    Graphics::SetColor(static_cast<uint8_t>(64 + i), 63, static_cast<uint8_t>(i), 0);
  }
  for (int i = 0; i <= 40; ++i) {
    Graphics::SetColor(static_cast<uint8_t>(128 + i), 63, 63, static_cast<uint8_t>(i));
  }
}

// A run at a random column, hot or cold.
void SeedSparks() {
  const uint16_t a = FireRandom(SparkDrawRange);
  const uint16_t b = FireRandom(SparkColumnRange);
  PutSparkRun(Graphics::WorkPage(), a, b);
}

// The offsets are linear, so a cold run at b < 10 starts in the last
// columns of row 198, as in the original. A hot run from b = 300 on would
// run past the page's last byte; it stops there instead (those columns lie
// outside the window, so nothing visible changes).
void PutSparkRun(uint8_t* page, uint16_t a, uint16_t b) {
  if (a > HotThreshold) {
    const int first = SparkRowStart + b;
    for (int offset = first; offset < first + HotRunLength && offset < PageBytes; ++offset) {
      page[offset] = HotColour;
    }
  } else {
    const int last = SparkRowStart + b;
    for (int offset = last - (ColdRunLength - 1); offset <= last && offset < PageBytes; ++offset) {
      page[offset] = ColdColour;
    }
  }
}

// Column by column, top to bottom, in place: the tap up-left and the one
// two columns left below are already new, the two to the right below are
// still old. A sum of 0 leaves the cell alone.
void FireStep() {
  uint8_t* heat = Graphics::WorkPage();
  const uint8_t* mask = Graphics::PicturePage();
  uint8_t* screen = Graphics::Screen();
  for (int x = FirstColumn; x <= LastColumn; ++x) {
    for (int y = FirstRow; y <= LastRow; ++y) {
      const int o = y * Width + x;
      const unsigned sum = static_cast<unsigned>(heat[o - Width - 1]) + heat[o + Width - 2] +
                           heat[o + Width + 1] + heat[o + Width + 2];
      if (sum != 0) heat[o] = static_cast<uint8_t>(sum / 4);
      if (mask[o] == MaskColour) screen[o] = heat[o];
    }
  }
}

// Uniform over 0..n-1 from the top bits of the next state.
uint16_t FireRandom(uint16_t n) {
  return static_cast<uint16_t>((static_cast<uint64_t>(NextRandom()) * n) >> 32);
}

// A new start for the generator; 0 gives the fixed start.
void SeedFireRandom(uint32_t seed) { randomState = seed; }

}  // namespace Effects
