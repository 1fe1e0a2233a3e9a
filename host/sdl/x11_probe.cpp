// The window manager probe. Kept apart from the window's code because
// Xlib's names (Display, Window) would clash with the platform's.
#include "host/sdl/x11_probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

namespace X11Probe {

// True on X11 when no window manager holds the screen's WM_S selection
// (Xlib is SDL's, already loaded; it is looked up, not linked).
bool NoWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using SelectionOwner = ::Window (*)(Display*, Atom);
  using DefaultScreenOf = int (*)(Display*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
  auto selectionOwner = reinterpret_cast<SelectionOwner>(dlsym(xlib, "XGetSelectionOwner"));
  auto defaultScreen = reinterpret_cast<DefaultScreenOf>(dlsym(xlib, "XDefaultScreen"));
  bool none = false;
  if (internAtom != nullptr && selectionOwner != nullptr && defaultScreen != nullptr) {
    const std::string name = "WM_S" + std::to_string(defaultScreen(info.info.x11.display));
    const Atom selection = internAtom(info.info.x11.display, name.c_str(), False);
    none = selectionOwner(info.info.x11.display, selection) == 0;
  }
  dlclose(xlib);
  return none;
}

}  // namespace X11Probe
