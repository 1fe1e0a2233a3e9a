// close_window NAME: sends WM_DELETE_WINDOW to every window of the X
// display whose name is NAME, as a window manager does when its close
// button is clicked. Exit code 0 when a window got it, 1 when none has the
// name, 2 without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

int SendClose(Display* display, Window window, const char* name) {
  int sent = 0;
  char* windowName = nullptr;
  if (XFetchName(display, window, &windowName) != 0 && windowName != nullptr) {
    if (std::strcmp(windowName, name) == 0) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &event);
      sent = 1;
    }
    XFree(windowName);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) sent += SendClose(display, children[i], name);
    if (children != nullptr) XFree(children);
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window NAME\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const int sent = SendClose(display, DefaultRootWindow(display), argv[1]);
  XSync(display, False);
  XCloseDisplay(display);
  return sent > 0 ? 0 : 1;
}
