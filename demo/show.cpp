// The run of the show: the configuration check, the display check, and
// the chain of sequences from the opening to the credits. MusicEnabled
// lives here.
#include <cstdio>
#include <string>

#include "demo/sequences.h"
#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "pc/console.h"
#include "pc/display.h"
#include "pc/runtime.h"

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

// Without MIDAS.CFG the program ends in text mode with its message and
// exit code 0; nothing is opened or faded.
void CheckConfigFile() {
  int present = 0;
  const int code = Kit::FileIsPresent("MIDAS.CFG", &present);
  if (code != Kit::errOK) Kit::FatalKitError(code);
  if (present == 1) return;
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
  OpeningSequence();
  PartOneTitle();
  PartOneSequence();
  PartTwoSequence();
  PartThreeSequence();
  FinalSequence();
  ClosingSequence();
}

}  // namespace Show
