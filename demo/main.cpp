// The demo program: the platform's way out is armed, the first argument
// handed to the frame poll, the window chosen (text mode drawn in it when
// there is no terminal, screenshots named by the song position), then the
// show runs to its end (which ends the program).
#include <string>
#include <string_view>

#include "demo/music.h"
#include "demo/sequences.h"
#include "musickit/kit.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "songclock/songclock.h"

namespace {

// "pos12-row34" while the song plays, "opening" before it starts, "end"
// after it stopped.
std::string SongPositionLabel() {
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  if (Kit::SongPlaying() != 1) return info.position == 0 && info.row == 0 ? "opening" : "end";
  return "pos" + std::to_string(info.position) + "-row" + std::to_string(info.row);
}

}  // namespace

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  Music::SetFirstArgument(argc > 1 ? std::string_view(argv[1]) : std::string_view());
  Display::Use(Display::Backend::Sdl);
  Display::SetTextPlace(Display::TextPlace::NoTerminal);
  Display::SetShotLabel(SongPositionLabel);
  Show::RunShow();
}
