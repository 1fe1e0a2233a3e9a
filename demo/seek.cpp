// The chapter keys start the show again, quiet, up to the chapter.
//
// The show runs on the virtual clock, quiet (nothing presented, nothing
// on the terminal), and the song renders as the output that takes over
// will; before the first retrace whose frame polled the asked position the
// real clock takes over from the virtual one, the window opens, the sound
// output starts from the sample of that retrace, and the retrace is placed
// where that sample is heard.
#include "demo/seek.h"

#include <cstdio>

#include "demo/music.h"
#include "demo/sequences.h"
#include "effects/part_two_scenes.h"
#include "effects/row_pattern_scenes.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/keyboard.h"
#include "pc/keys.h"
#include "pc/vga.h"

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
// A chapter asked for: position 0 is its first frame, not the opening.
bool chapter = false;
bool seeking = false;
// The key taken, acted on before the next retrace.
bool forward = true;

// The capture's rule for the first frame of a stretch.
bool Reached() { return Kit::SongPlaying() == 1 && SongClock::PlayInfo().position >= *asked; }

void TakeOver() {
  seeking = false;
  Display::SetQuiet(false);
  if (chapter) {
    for (size_t i = 0; i < std::size(Chapters); ++i) {
      if (Chapters[i] == *asked) Display::ShowNote(ChapterNames[i], 1.0);
    }
  }
  double secondsUntil = 0.0;
  const int result = Kit::Playback::TakeOverLive(&secondsUntil);
  if (result != Kit::errOK) Kit::FatalKitError(result);
  Timing::PlaceNextRetrace(secondsUntil);
}

// The chapter whose part plays now (-1 before the song: the opening).
int CurrentChapter() {
  if (Kit::SongPlaying() != 1) return -1;
  const uint16_t position = SongClock::PlayInfo().position;
  int current = 0;
  for (int i = 0; i < static_cast<int>(std::size(Chapters)); ++i) {
    if (position >= Chapters[i]) current = i;
  }
  return current;
}

// Seconds since the chapter's first play, on the song's own timeline.
double SecondsInto(int index) {
  uint32_t pass = 0;
  double seconds = 0.0;
  if (!Kit::Playback::HeardInPass(&pass, &seconds)) return 0.0;
  const double first = Kit::Playback::FirstPlayedInPass(pass, Chapters[index], 0);
  return first < 0.0 ? 0.0 : seconds - first;
}

// Before the next retrace: the show again from its start, unseen up to
// the chapter, so that it lands there as the whole show has it.
void Jump() {
  const int current = CurrentChapter();
  int target = current + 1;
  if (!forward) {
    target = current;
    if (current >= 0 && SecondsInto(current) < 2.0) target = current - 1;
  }
  if (target >= static_cast<int>(std::size(Chapters))) {
    seeking = false;
    return;
  }
  throw Restart{target < 0 ? uint16_t{0} : Chapters[target], target < 0};
}

// Page Down and Page Up in graphics mode, while the show is not already
// on its way to a chapter.
bool TakeChapterKey(uint8_t scanCode) {
  if (scanCode != Keys::Scan::PageDown && scanCode != Keys::Scan::PageUp) return false;
  if (Vga::VideoMode() != 0x13) return false;
  if (seeking) return true;
  seeking = true;
  forward = scanCode == Keys::Scan::PageDown;
  Timing::BeforeNextRetrace(Jump);
  return true;
}

}  // namespace

void StartAt(uint16_t position) { asked = position; }

std::optional<uint16_t> Asked() { return asked; }

void BeginWhenAsked() {
  if (!asked || (*asked == 0 && !chapter)) return;
  Kit::ModuleFacts facts{};
  if (Kit::ProbeModule("music.dat", false, &facts) == Kit::errOK && *asked >= facts.orderCount) {
    std::fprintf(stderr, "morbidarium: --from %u: the song's positions are 0 to %d\n",
                 unsigned{*asked}, facts.orderCount - 1);
    std::fflush(stderr);
    Runtime::Exit(2);
  }
  if (*asked > LastLivePosition) {
    std::fprintf(stderr,
                 "morbidarium: --from %u: the show ends as position %u begins; it plays "
                 "positions 0 to %u\n",
                 unsigned{*asked}, LastLivePosition + 1u, unsigned{LastLivePosition});
    std::fflush(stderr);
    Runtime::Exit(2);
  }
  seeking = true;
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::SetQuiet(true);
  Kit::Playback::SetLiveLater(true);
  Timing::GoLiveWhen(Reached, TakeOver);
}

void EnableChapterKeys() { Keyboard::SetOwnKeys(TakeChapterKey); }

void Reset(const Restart& restart) {
  Music::StopMusic();
  Graphics::FreePages();
  if (Graphics::FontLoaded()) Graphics::FreeFont();
  Effects::ResetBlinkCounter();
  Effects::ResetCycleCounter();
  Keyboard::Clear();
  SongClock::NewSong();
  Show::SetMusicEnabled(true);
  seeking = false;
  asked = restart.position;
  chapter = !restart.opening;
  if (restart.opening) Display::ShowNote("The start", 1.0);
}

}  // namespace Seek
