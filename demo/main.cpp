// The demo program: the platform's way out is armed, the frame log started
// when MORBID_FRAME_LOG asks for one, the first argument handed to the
// frame poll, the window chosen, then the show runs to its end (which ends
// the program).
#include <string_view>

#include "demo/frame_log.h"
#include "demo/music.h"
#include "demo/sequences.h"
#include "platform/display.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  Runtime::InstallSignalHandlers();
  FrameLog::StartFromEnvironment();
  Music::SetFirstArgument(argc > 1 ? std::string_view(argv[1]) : std::string_view());
  Display::Use(Display::Backend::Sdl);
  Show::RunShow();
}
