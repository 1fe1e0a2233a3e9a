// The demo program: the platform's way out is armed, the port's own
// options read (--data, the window's options, --audio-offset, --from,
// --verbose, --help, --version), the data directory chosen, the frame log started when
// MORBIDARIUM_FRAME_LOG asks for one, the first remaining argument handed to
// the frame poll, the window chosen (text mode drawn in it when there is no
// terminal, screenshots named by the song position), then the show runs to
// its end (which ends the program).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "demo/frame_log.h"
#include "demo/music.h"
#include "demo/seek.h"
#include "demo/sequences.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/options.h"
#include "pc/runtime.h"
#include "songclock/songclock.h"

namespace {

// "pos12-row34" while the song plays, "opening" before it starts, "end"
// after it stopped.
std::string SongPositionLabel() {
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  if (Kit::SongPlaying() != 1) return info.position == 0 && info.row == 0 ? "opening" : "end";
  return "pos" + std::to_string(info.position) + "-row" + std::to_string(info.row);
}

// The window icon, drawn by makedata --icons at build time.
constexpr int WindowIconSize = 64;
constexpr uint8_t WindowIcon[WindowIconSize * WindowIconSize * 4] = {
#include "window_icon.inc"
};

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "play the data files of DIR"},
    {"fullscreen", "", "start in full screen"},
    {"window", "", "start in a window"},
    {"scale", "N", "a window of 320N x 240N (N from 1 to 16)"},
    {"crt", "", "the window's CRT look: scan lines with a soft beam"},
    {"text-in-window", "", "show the text screens in the window, not on the terminal"},
    {"audio-offset", "MS", "show each row MS milliseconds later (earlier if negative)"},
    {"from", "POS", "start at the first frame of song position POS (0 is the start)"},
    {"quiet", "", "no note in the window's corner where Page Down or Page Up went"},
    {"verbose", "", "say where the files are and how the window presents, at start-up"},
};

constexpr Options::Program Program{
    "morbidarium",
    "[/e]",
    "Plays the Morbidarium Wild Demo. With /e (or /E) as the first argument, Esc\n"
    "ends the show.",
    ProgramOptions,
    "Keys: Esc ends the show (with /e), Ctrl-C or Ctrl+Pause ends it at once,\n"
    "Alt+Enter or F11 toggles full screen, F10 the CRT look, Page Down and Page\n"
    "Up go to the next part and back, Pause holds the show until the next key,\n"
    "F12 writes a screenshot into the pictures folder; closing the window ends\n"
    "the show. Without --fullscreen, --window, --scale\n"
    "or --crt the window starts as it was left. Without a terminal the credits\n"
    "and messages are drawn in the window, which waits for a key.\n"
    "Exit status: 0 for every end the show makes itself, 1 without a display or\n"
    "for a bad --data, 2 for a bad option, the run-time error number (2, 5, 100,\n"
    "203) for a missing or damaged data file, 255 for Ctrl-C or a closed window.\n",
    true,
    Environment::ReadByShow};

// The window's options, the last of --fullscreen and --window winning;
// --scale alone asks for a window; --crt the look whatever was left.
void ApplyWindowOptions(const Options::Parsed& parsed) {
  Display::WindowOptions window;
  bool textInWindow = false;
  bool modeGiven = false;
  for (const Options::Given& given : parsed.options) {
    if (given.name == "fullscreen" || given.name == "window") {
      window.mode = given.name == "fullscreen" ? Display::WindowMode::FullScreen
                                               : Display::WindowMode::Windowed;
      modeGiven = true;
    }
    if (given.name == "text-in-window") textInWindow = true;
    if (given.name == "crt") window.crt = Display::CrtLook::ScanLines;
    if (given.name == "scale") {
      char* end = nullptr;
      const long scale = std::strtol(given.value.c_str(), &end, 10);
      if (given.value.empty() || *end != '\0' || scale < 1 || scale > Display::MaximumScale) {
        Options::UsageError(Program, "--scale takes a whole number from 1 to 16");
      }
      window.scale = static_cast<int>(scale);
    }
  }
  if (window.scale > 0 && !modeGiven) window.mode = Display::WindowMode::Windowed;
  Display::SetWindowOptions(window);
  Display::SetTextPlace(textInWindow ? Display::TextPlace::Window : Display::TextPlace::NoTerminal);
}

// --from POS, else MORBIDARIUM_FROM: a whole number of a song position.
void ApplyFrom(const Options::Parsed& parsed) {
  std::string value;
  if (const Options::Given* from = parsed.Find("from")) {
    value = from->value;
  } else if (const auto variable = Environment::Get(Environment::Variable::From)) {
    value = std::string(*variable);
    if (value.empty()) return;
  } else {
    return;
  }
  char* end = nullptr;
  const long position = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || value[0] == '-' || value[0] == '+' || position < 0 ||
      position > 65535) {
    Options::UsageError(Program, "--from takes a song position, a whole number from 0");
  }
  Seek::StartAt(static_cast<uint16_t>(position));
}

}  // namespace

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  DataDir::Choose(parsed.Value("data"), Program.name);
  if (const Options::Given* offset = parsed.Find("audio-offset")) {
    char* end = nullptr;
    const double ms = std::strtod(offset->value.c_str(), &end);
    if (offset->value.empty() || *end != '\0' || !(ms >= -1000.0 && ms <= 1000.0)) {
      Options::UsageError(Program, "--audio-offset takes milliseconds from -1000 to 1000");
    }
    Kit::Playback::SetAudioOffsetMs(ms);
  }
  ApplyFrom(parsed);
  FrameLog::StartFromEnvironment();
  Music::SetFirstArgument(parsed.arguments.empty() ? std::string_view()
                                                   : std::string_view(parsed.arguments[0]));
  ApplyWindowOptions(parsed);
  Display::Use(Display::Backend::Window);
  if (parsed.Find("verbose") != nullptr) {
    std::fputs(DataDir::Explain(Program.name, false).c_str(), stderr);
    Display::SetVerbose(true);
  }
  Display::SetWindowIcon(WindowIcon, WindowIconSize);
  Display::SetShotLabel(SongPositionLabel);
  Seek::EnableChapterKeys();
  Display::SetNotesShown(parsed.Find("quiet") == nullptr);
  Show::RunShow();
}
