// The demo program: the platform's way out is armed, the port's own
// options read (--data, --audio-offset, --verbose, --help, --version), the
// data directory chosen, the frame log started when MORBID_FRAME_LOG asks
// for one, the first remaining argument handed to the frame poll, the
// window chosen, then the show runs to its end (which ends the program).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "demo/frame_log.h"
#include "demo/music.h"
#include "demo/sequences.h"
#include "musickit/playback.h"
#include "platform/datadir.h"
#include "platform/display.h"
#include "platform/options.h"
#include "platform/runtime.h"

namespace {

// The window icon, drawn by makedata --icons at build time.
constexpr int WindowIconSize = 64;
constexpr uint8_t WindowIcon[WindowIconSize * WindowIconSize * 4] = {
#include "window_icon.inc"
};

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "play the data files of DIR"},
    {"audio-offset", "MS", "show each row MS milliseconds later (earlier if negative)"},
    {"verbose", "", "say how the window presents, once at start-up"},
};

constexpr Options::Program Program{
    "morbidarium",
    "[/e]",
    "Plays the Morbidarium Wild Demo. With /e (or /E) as the first argument, Esc\n"
    "ends the show.",
    ProgramOptions,
    "Keys: Esc ends the show (with /e), Ctrl-C ends it at once, Alt+Enter or F11\n"
    "toggles full screen; closing the window ends the show.\n"
    "Exit status: 0 for every end the show makes itself, 1 without a display or\n"
    "for a bad --data, 2 for a bad option, the run-time error number (2, 5, 100,\n"
    "203) for a missing or damaged data file, 255 for Ctrl-C or a closed window.\n"
    "\n"
    "Environment: DEMO_DISPLAY=headless plays without a window; DEMO_PRESENT=surface\n"
    "or gpu chooses how the window presents (default: the cheaper for the renderer\n"
    "at hand); BLASTER and\n"
    "ULTRASND describe the sound cards; MORBIDARIUM_DATA names the data directory;\n"
    "MORBID_FRAME_LOG=FILE writes a per-frame log (frame, song position and row,\n"
    "a hash of the screen and palette) as the capture program does.\n",
    true};

}  // namespace

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  const Options::Given* data = parsed.Find("data");
  DataDir::Choose(data ? std::optional<std::string>(data->value) : std::nullopt, Program.name);
  if (const Options::Given* offset = parsed.Find("audio-offset")) {
    char* end = nullptr;
    const double ms = std::strtod(offset->value.c_str(), &end);
    if (offset->value.empty() || *end != '\0' || !(ms >= -1000.0 && ms <= 1000.0)) {
      Options::UsageError(Program, "--audio-offset takes milliseconds from -1000 to 1000");
    }
    Kit::Playback::SetAudioOffsetMs(ms);
  }
  FrameLog::StartFromEnvironment();
  Music::SetFirstArgument(parsed.arguments.empty() ? std::string_view()
                                                   : std::string_view(parsed.arguments[0]));
  Display::Use(Display::Backend::Sdl);
  Display::SetVerbose(parsed.Find("verbose") != nullptr);
  Display::SetWindowIcon(WindowIcon, WindowIconSize);
  Show::RunShow();
}
