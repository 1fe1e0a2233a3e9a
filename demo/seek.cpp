// The show runs on the virtual clock, quiet (nothing presented, nothing
// on the terminal), and the song renders as the output that takes over
// will; before the first retrace whose frame polled the asked position the
// real clock takes over from the virtual one, the window opens, the sound
// output starts from the sample of that retrace, and the retrace is placed
// where that sample is heard.
#include "demo/seek.h"

#include <cstdio>

#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "songclock/songclock.h"

namespace Seek {

namespace {

std::optional<uint16_t> asked;

// The capture's rule for the first frame of a stretch.
bool Reached() { return Kit::SongPlaying() == 1 && SongClock::PlayInfo().position >= *asked; }

void TakeOver() {
  Display::SetQuiet(false);
  double secondsUntil = 0.0;
  const int result = Kit::Playback::TakeOverLive(&secondsUntil);
  if (result != Kit::errOK) Kit::FatalKitError(result);
  Timing::PlaceNextRetrace(secondsUntil);
}

}  // namespace

void StartAt(uint16_t position) { asked = position; }

std::optional<uint16_t> Asked() { return asked; }

void BeginWhenAsked() {
  if (!asked || *asked == 0) return;
  Kit::ModuleFacts facts{};
  if (Kit::ProbeModule("music.dat", false, &facts) == Kit::errOK && *asked >= facts.orderCount) {
    std::fprintf(stderr, "morbidarium: --from %u: the song's positions are 0 to %d\n",
                 unsigned{*asked}, facts.orderCount - 1);
    std::fflush(stderr);
    Runtime::Exit(2);
  }
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::SetQuiet(true);
  Kit::Playback::SetLiveLater(true);
  Timing::GoLiveWhen(Reached, TakeOver);
}

}  // namespace Seek
