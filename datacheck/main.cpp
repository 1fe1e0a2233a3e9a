// datacheck: checks that the show's data files are all there with their
// sizes, on the terminal's normal screen, and waits for a key.
#include <string>

#include "datacheck/checker.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

// The screen needs 80 x 25 cells; a smaller terminal gets one line and
// this exit code, and nothing is drawn.
constexpr int TerminalTooSmallExitCode = 1;

}  // namespace

int main() {
  Runtime::InstallSignalHandlers();
  Console::UseControllingTerminal("datacheck");
  int columns = 0;
  int rows = 0;
  if (!Console::TerminalAtLeast(Console::Columns, Console::Rows, columns, rows)) {
    Console::WriteLn("datacheck needs an 80x25 terminal; this one is " +
                     std::to_string(columns) + "x" + std::to_string(rows));
    Runtime::Exit(TerminalTooSmallExitCode);
  }
  Console::EnterRawKeyboard();
  Console::UseSurface(Console::Surface::NormalScreen);
  DataCheck::TitleScreen();
}
