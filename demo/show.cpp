// The run of the show: the configuration check (with setup's dialog on a
// first run without a terminal), the display check, and the chain of
// sequences from the opening to the credits. MusicEnabled lives here.
#include <cstdio>
#include <string>

#include "demo/seek.h"
#include "demo/sequences.h"
#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "pc/console.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "setup/session.h"
#include "soundconfig/soundconfig.h"

namespace Show {

namespace {

// Set once the configuration has been found; the opening starts the song
// and the closing stops it only when it is true.
bool musicEnabled = false;

// Exit code of a run that cannot show its pictures anywhere.
constexpr int NoDisplayExitCode = 1;

}  // namespace

// Whether the show plays and stops the song.
bool MusicEnabled() { return musicEnabled; }

// Sets whether the show plays and stops the song.
void SetMusicEnabled(bool enabled) { musicEnabled = enabled; }

// A first run without a terminal (from a desktop's menu), where no
// MIDAS.CFG is found: setup's dialog in the show's window, and on
// acceptance the configuration written where setup writes it; true when
// it was.
bool FirstRunWritesConfig() {
  if (!Display::TextInWindow()) return false;
  if (Setup::RunDialogSession() != 1) return false;
  Sound::SaveSoundConfig(DataDir::ConfigWritePath().c_str());
  return true;
}

// Without MIDAS.CFG the program ends in text mode with its message and
// exit code 0; nothing is opened or faded. Started without a terminal, the
// program first offers setup's dialog in its window, and plays once it
// has been accepted.
void CheckConfigFile() {
  int present = 0;
  const int code = Kit::FileIsPresent("MIDAS.CFG", &present);
  if (code != Kit::errOK) Kit::FatalKitError(code);
  if (present == 1) return;
  if (FirstRunWritesConfig()) return;
  Console::TextColor(7);
  Console::WriteLn();
  Console::WriteLn("Configuration file not found - please run SETUP.EXE");
  Runtime::Exit(0);
}

// The configuration check, then every sequence in order; the closing ends
// the program.
void RunShow() {
  CheckConfigFile();
  // A machine without a display says so before the screen is taken over,
  // instead of failing inside the mode set.
  std::string reason;
  if (!Display::CanOpen(reason)) {
    // An error: on standard error, in the form of the option errors.
    std::fprintf(stderr, "morbidarium: %s\n", reason.c_str());
    std::fflush(stderr);
    Runtime::Exit(NoDisplayExitCode);
  }
  SetMusicEnabled(true);
  for (;;) {
    try {
      // A start at a later moment runs unseen from here.
      Seek::BeginWhenAsked();
      OpeningSequence();
      PartOneTitle();
      PartOneSequence();
      PartTwoSequence();
      PartThreeSequence();
      FinalSequence();
      ClosingSequence();
    } catch (const Seek::Restart& restart) {
      // A chapter key back: the show again from its start, unseen.
      Seek::Reset(restart);
    }
  }
}

}  // namespace Show
