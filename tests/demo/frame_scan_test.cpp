// The whole show on the stand-in data, frame by frame on the virtual
// clock: no retrace that the port's pacing serves (a poll's idle) shows
// the colours of a picture or a palette file before the page they belong
// to (a frame of the new colours over the old picture), and of the ones
// the show's own order puts there (BlackPalette waits a retrace before it
// blackens the colours a picture just loaded; a song wait between a
// picture and its page) only the known ones can be seen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/sequences.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/programs.h"

namespace {

struct Stray {
  uint16_t position;
  uint16_t row;
  bool byIdle;
};

std::vector<Stray> strays;
uint64_t frames = 0;
std::vector<uint8_t> lastScreen(Vga::ScreenBytes);
std::vector<uint8_t> lastDac(Vga::DacBytes);

// Whether the frame looks different from the one before: a pixel whose
// colour changed.
bool LooksChanged(const uint8_t* screen, const uint8_t* dac) {
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    if (std::memcmp(dac + 3 * screen[i], &lastDac[3 * lastScreen[i]], 3) != 0) return true;
  }
  return false;
}

// What changed at a frame, from the one before.
struct Change {
  uint16_t position = 0;
  uint16_t row = 0;
  bool screen = false;
  bool dacSame = true;
  bool dacJump = false;  // an entry moved by more than a fade's step
};
Change previous;
std::vector<std::string> apart;

bool DacJumps(const uint8_t* from, const uint8_t* to) {
  for (int i = 0; i < Vga::DacBytes; ++i) {
    if (std::abs(int{from[i]} - int{to[i]}) > 1) return true;
  }
  return false;
}

// A palette loaded a frame before its page, or a page shown a frame before
// its palette: one frame shows one with the other's neighbour.
void FindApart(const Change& now) {
  const bool paletteFirst = previous.dacJump && !previous.screen && now.screen && now.dacSame;
  const bool pageFirst = previous.screen && previous.dacSame && now.dacJump && !now.screen;
  if (paletteFirst || pageFirst) {
    apart.push_back(std::to_string(previous.position) + " " + std::to_string(previous.row) +
                    (paletteFirst ? " palette first" : " page first"));
  }
}

void ScanFrame(uint64_t, const uint8_t* screen, const uint8_t* dac) {
  ++frames;
  const Kit::PlayInfo& now = SongClock::PlayInfo();
  Change change{
      now.position, now.row, std::memcmp(screen, lastScreen.data(), Vga::ScreenBytes) != 0,
      std::memcmp(dac, lastDac.data(), Vga::DacBytes) == 0, DacJumps(lastDac.data(), dac)};
  if (frames > 1) FindApart(change);
  previous = change;
  // A poll of a song wait is the show's own wait too.
  const bool byIdle = Timing::Internal::ServingFromIdle() && SongClock::WaitedPosition() < 0;
  if (Vga::Internal::PaletteHeldForPage() && (byIdle || LooksChanged(screen, dac))) {
    const Kit::PlayInfo& info = SongClock::PlayInfo();
    strays.push_back({info.position, info.row, byIdle});
  }
  std::memcpy(lastScreen.data(), screen, Vga::ScreenBytes);
  std::memcpy(lastDac.data(), dac, Vga::DacBytes);
}

// On the way out: the frames scanned and the ones found, for the parent.
void Report() {
  std::fprintf(stderr, "scanned %llu frames; colours ahead of their page:",
               static_cast<unsigned long long>(frames));
  for (const Stray& s : strays) {
    std::fprintf(stderr, " %u %u by %s;", unsigned{s.position}, unsigned{s.row},
                 s.byIdle ? "a poll" : "a wait");
  }
  std::fputs(" end; palette and page a frame apart:", stderr);
  for (const std::string& a : apart) std::fprintf(stderr, " %s;", a.c_str());
  std::fputs(" end\n", stderr);
}

// Both known ones: a card's last frame, then ClearAllPages blanks Screen
// and the scene after it loads its picture; BlackPalette's retrace shows
// the picture's colour 0 over the blank page for a frame.
TEST(FrameScan, NoFrameShowsColoursAheadOfTheirPageButTheShowsOwn) {
  ASSERT_TRUE(Hardening::HaveStandInData()) << "the data maker made no data set";
  Hardening::CaseDir dir("frame-scan");
  Hardening::CopyDataSet(dir.Path());
  EXPECT_EXIT(
      {
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        Timing::UseClock(Timing::ClockKind::Virtual);
        Display::Use(Display::Backend::Capture);
        DataDir::Choose(std::string("."), "frame_scan");
        Display::SetFrameSink(ScanFrame);
        Runtime::AddRestoreStep(Report);
        Show::RunShow();
      },
      testing::ExitedWithCode(0),
      "scanned [0-9]{5} frames; colours ahead of their page: 28 48 by a wait; "
      "40 48 by a wait; end; palette and page a frame apart: 42 32 page first; "
      "43 0 page first; end\n");
}

}  // namespace
