// setup: fades the screen out, runs the sound configuration dialog on the
// terminal's alternate screen, or in a window of its own where there is
// no terminal (a start from a menu) or --window asks for one, and writes
// MIDAS.CFG when it was accepted: into the data directory, or the
// configuration directory when the data directory cannot be written
// (pc/datadir.h). In the window the result line stays until a key.
#include <cstdio>
#include <optional>
#include <string>

#include "graphics/palette.h"
#include "kitcore/errors.h"
#include "pc/console.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/options.h"
#include "pc/runtime.h"
#include "setup/session.h"
#include "soundconfig/soundconfig.h"

namespace {

// The dialog needs the whole 80 x 25 text screen; a smaller terminal gets
// one line and this exit code, and nothing is drawn.
constexpr int TerminalTooSmallExitCode = 1;

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "write MIDAS.CFG for the data files of DIR"},
    {"window", "", "draw the dialog in a window of its own, not on the terminal"},
    {"verbose", "", "say where the files are, and where MIDAS.CFG goes, at start-up"},
};

// Exit code of --window where no window can open.
constexpr int NoWindowExitCode = 1;

constexpr Options::Program Program{
    "morbidarium-setup",
    "",
    "Chooses the sound card and its settings for the show in a dialog on the\n"
    "terminal (80x25 or larger) and writes them to MIDAS.CFG. Without a terminal\n"
    "(started from a menu) or with --window, the dialog is drawn in a window.",
    ProgramOptions,
    "Keys: Up and Down select, Enter confirms, Esc in a list cancels (nothing is\n"
    "saved).\n"
    "In the window the result line stays until a key; closing the window is\n"
    "Ctrl-C.\n"
    "Exit status: 0 (also for the music kit's error messages), 1 for a terminal\n"
    "smaller than 80x25, --window without a display or a bad --data, 2 for a\n"
    "bad option, 255 for Ctrl-C or a closed window.\n",
    true,
    Environment::ReadBySetup};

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
    Console::WriteLn("setup needs an 80x25 terminal; this one is " + std::to_string(columns) + "x" +
                     std::to_string(rows));
    Runtime::Exit(TerminalTooSmallExitCode);
  }
}

// The line for the file written: the name alone in the current directory.
std::string WrittenLine(const std::string& path) {
  if (path.find('/') == std::string::npos) return "Configuration written to MIDAS.CFG";
  return "Configuration written to " + path;
}

}  // namespace

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  DataDir::Choose(parsed.Value("data"), Program.name);
  if (parsed.Find("verbose") != nullptr)
    std::fputs(DataDir::Explain(Program.name, true).c_str(), stderr);
  const bool windowAsked = parsed.Find("window") != nullptr;
  if (!Display::UseTextWindow(windowAsked, "Morbidarium Sound Setup")) {
    if (windowAsked) {
      std::string reason;
      if (Display::CanOpen(reason)) reason = "MORBIDARIUM_DISPLAY is headless";
      std::fprintf(stderr, "setup: no window for the dialog (%s)\n", reason.c_str());
      Runtime::Exit(NoWindowExitCode);
    }
    Console::UseControllingTerminal("setup");
    RequireFullScreen();
    Console::EnterRawKeyboard();
  }
  Kit::SetShutdownHook(LeaveDialogScreen);
  Display::SetEndHold(Display::EndHold::AnyKey);

  const int result = Setup::RunDialogSession();
  if (result == 1) {
    const std::string path = DataDir::ConfigWritePath();
    Sound::SaveSoundConfig(path.c_str());
    Console::WriteLn(WrittenLine(path));
  } else {
    Console::WriteLn("Configuration NOT saved");
  }
  Graphics::FadeInTimed(1);
  Runtime::Exit(0);
}
