// What the window needs to know of the X server that SDL does not say.
#pragma once

struct SDL_Window;

namespace X11Probe {

// True when the window is on X11 and no window manager holds the
// screen's WM_S selection: requests for full screen go unanswered there.
bool NoWindowManager(SDL_Window* window);

}  // namespace X11Probe
