// datacheck: checks that the show's data files are all there with their
// sizes, on the terminal's normal screen, or in a window of its own where
// there is no terminal (a start from a menu) or --window asks for one,
// and waits for a key.
#include <cstdio>
#include <optional>
#include <string>

#include "datacheck/checker.h"
#include "pc/console.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/options.h"
#include "pc/runtime.h"

namespace {

// The screen needs 80 x 25 cells; a smaller terminal gets one line and
// this exit code, and nothing is drawn.
constexpr int TerminalTooSmallExitCode = 1;

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "check the data files of DIR"},
    {"window", "", "draw the screen in a window of its own, not on the terminal"},
};

// Exit code of --window where no window can open.
constexpr int NoWindowExitCode = 1;

constexpr Options::Program Program{
    "morbidarium-datacheck",
    "",
    "Checks that the song and the 42 data files of the show are there with their\n"
    "exact sizes, shows the free memory and waits for a key (80x25 terminal).\n"
    "Without a terminal (started from a menu) or with --window, the screen is\n"
    "drawn in a window; a missing or damaged file's screen stays there until a\n"
    "key.",
    ProgramOptions,
    "Exit status: 0 after the check (also when a file is missing or has the wrong\n"
    "size: the screen says which), 1 for a terminal smaller than 80x25, --window\n"
    "without a display or a bad --data, 2 for a bad option, 255 for Ctrl-C or a\n"
    "closed window.\n",
    true,
    Environment::ReadByDataCheck};

}  // namespace

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  DataDir::Choose(parsed.Value("data"), Program.name);
  const bool windowAsked = parsed.Find("window") != nullptr;
  if (!Display::UseTextWindow(windowAsked, "Morbidarium Data Check")) {
    if (windowAsked) {
      std::string reason;
      if (Display::CanOpen(reason)) reason = "MORBIDARIUM_DISPLAY is headless";
      std::fprintf(stderr, "datacheck: no window for the screen (%s)\n", reason.c_str());
      Runtime::Exit(NoWindowExitCode);
    }
    Console::UseControllingTerminal("datacheck");
    int columns = 0;
    int rows = 0;
    if (!Console::TerminalAtLeast(Console::Columns, Console::Rows, columns, rows)) {
      Console::WriteLn("datacheck needs an 80x25 terminal; this one is " + std::to_string(columns) +
                       "x" + std::to_string(rows));
      Runtime::Exit(TerminalTooSmallExitCode);
    }
    Console::EnterRawKeyboard();
  }
  Console::UseSurface(Console::Surface::NormalScreen);
  DataCheck::TitleScreen();
}
