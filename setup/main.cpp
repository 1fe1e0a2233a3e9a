// setup: fades the screen out, runs the sound configuration dialog on the
// terminal's alternate screen, and writes MIDAS.CFG when it was accepted.
#include <string>

#include "graphics/palette.h"
#include "kitcore/errors.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "setup/dialog.h"
#include "setup/textscreen.h"
#include "soundconfig/soundconfig.h"

namespace {

// The dialog needs the whole 80 x 25 text screen; a smaller terminal gets
// one line and this exit code, and nothing is drawn.
constexpr int TerminalTooSmallExitCode = 1;

// setup starts no sound; the kit's shutdown on a fatal report only takes
// the dialog off the alternate screen, so that the report is written on
// the terminal's own screen where it stays readable.
int LeaveDialogScreen() {
  Console::UseSurface(Console::Surface::Stream);
  return Kit::errOK;
}

void RequireFullScreen() {
  int columns = 0;
  int rows = 0;
  if (!Console::TerminalAtLeast(Console::Columns, Console::Rows, columns, rows)) {
    Console::WriteLn("setup needs an 80x25 terminal; this one is " +
                     std::to_string(columns) + "x" + std::to_string(rows));
    Runtime::Exit(TerminalTooSmallExitCode);
  }
}

}  // namespace

int main() {
  Runtime::InstallSignalHandlers();
  Console::UseControllingTerminal("setup");
  RequireFullScreen();
  Console::EnterRawKeyboard();
  Kit::SetShutdownHook(LeaveDialogScreen);

  Graphics::FadeOutTimed(1);
  Sound::ResetSoundConfig();
  Console::UseSurface(Console::Surface::AlternateScreen);
  const int result = Setup::RunConfigDialog();
  Graphics::FadeOutTimed(1);
  Setup::SetScreenMode(3);
  Console::UseSurface(Console::Surface::Stream);
  if (result == 1) {
    Sound::SaveSoundConfig("MIDAS.CFG");
    Console::WriteLn("Configuration written to MIDAS.CFG");
  } else {
    Console::WriteLn("Configuration NOT saved");
  }
  Graphics::FadeInTimed(1);
  Runtime::Exit(0);
}
