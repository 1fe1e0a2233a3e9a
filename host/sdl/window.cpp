// The show's window: Screen shown through the DAC (or the text screen) in
// a resizable 4:3 window with sharp scaling, drawn at the drawable's real
// size; its events posted to the PC (pc/events.h), its keys through the key
// map (keymap.cpp); full screen, the hidden mouse cursor and the
// remembered window size; the CRT look (crt.h) as asked or remembered,
// F10 to toggle it. F12 screenshots are screenshot.cpp's.
//
// It presents the cheapest way for the renderer at hand: where that
// renderer draws in software (SDL's own, or OpenGL on llvmpipe or
// softpipe) the picture is scaled on the processor straight into the
// window's surface (present_surface.cpp); where it is a GPU, only Screen's
// bytes and the DAC are uploaded and a shader looks the colours up and
// scales (gl_present.cpp), or where that cannot start, SDL's renderer
// scales the converted picture (present_renderer.cpp). The choice is made
// here, once a run. MORBIDARIUM_PRESENT=surface or gpu forces one;
// MORBIDARIUM_PRESENT=renderer the GPU through SDL's renderer, without the shader.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdl/gl_present.h"
#include "host/sdl/internal.h"
#include "host/sdl/window_settings.h"
#include "host/sdl/x11_probe.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/events.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace SdlWindow {

SDL_Window* window = nullptr;
std::vector<uint32_t> pixels;
int pixelsWidth = 0;
int pixelsHeight = 0;
bool pixelsFromScreen = false;
Crt::Look crtLook = Crt::Look::Off;

void Close();
namespace {

bool onSurface = false;  // presenting through the window surface
// Presenting through OpenGL: Screen's bytes and the DAC go up as they are.
GlPresent::Presenter gl;
bool onGl = false;
std::string glFailure;  // why the OpenGL present did not start
bool videoStarted = false;
std::string failure;  // why video could not start; not tried again
bool stepAdded = false;
// Keeps pixels in step with Screen and the DAC between presents.
Vga::Internal::FrameConverter converter;

// The size of the window when it is not full screen, kept for the next run.
int windowedWidth = 0;
int windowedHeight = 0;
// The mouse cursor hides in full screen and after a while without motion.
constexpr Uint32 CursorHideMs = 2000;
Uint32 lastMotion = 0;
int cursorShown = -1;  // as last set: 1 shown, 0 hidden, -1 not yet
// The look F10 turns on: the one asked for or remembered, else scan lines.
Crt::Look crtWhenOn = Crt::Look::ScanLines;

const char* const NoDisplay = "no display: set DISPLAY or run with MORBIDARIUM_DISPLAY=headless";

// The program's icon on the window, when it gave one.
void SetIcon() {
  int size = 0;
  const uint8_t* rgba = Display::Internal::WindowIcon(size);
  if (window == nullptr || rgba == nullptr) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), size, size, 32,
                                                         4 * size, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// SDL falls back to drivers without a screen when no display is reachable;
// those count only when asked for by name.
bool StartVideo(std::string& reason) {
  if (videoStarted) return true;
  if (!failure.empty()) {
    reason = failure;
    return false;
  }
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  // Without a display and without a driver asked for by name there is
  // nothing to probe (and SDL's probe would print errors of its own).
  const bool noDisplay =
      std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
  if (noDisplay && (asked == nullptr || *asked == '\0')) {
    reason = NoDisplay;
    failure = reason;
    return false;
  }
  // Signals are the platform's own (Ctrl-C is Ctrl-Break, see runtime.cpp).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The name desktops show and the window class that the menu entry's
  // StartupWMClass names; the user's own settings win.
  SDL_SetHint(SDL_HINT_APP_NAME, "Morbidarium Wild Demo");
  setenv("SDL_VIDEO_X11_WMCLASS", "morbidarium", 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "morbidarium", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason = noDisplay ? NoDisplay : SDL_GetError();
    failure = reason;
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  bool screenless = driver != nullptr &&
                    (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (screenless && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    reason = NoDisplay;
    failure = reason;
    return false;
  }
  videoStarted = true;
  return true;
}

void StopVideo() {
  if (!videoStarted) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted = false;
}

// The largest multiple of 320 x 240 that leaves room on the desktop,
// 960 x 720 where the desktop cannot be asked.
void DefaultSize(int& width, int& height) {
  int factor = 3;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    factor = std::max(1, std::min((usable.w * 9 / 10) / 320, (usable.h * 9 / 10) / 240));
  }
  width = 320 * factor;
  height = 240 * factor;
}

// Full screen as the user chose it. With a window manager SDL asks it
// for full screen; without one (a bare X server) nobody would act on
// that request while SDL already drew at the screen's size, so the
// window itself is made borderless and as large as the screen, and
// the drawable really has the size drawn at.
bool fullScreen = false;
bool emulatedFullScreen = false;
SDL_Rect windowedPlace{};

bool FullScreen() { return window != nullptr && fullScreen; }

void SetFullScreen(bool on) {
  if (window == nullptr) return;
  if (!emulatedFullScreen && !X11Probe::NoWindowManager(window)) {
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullScreen = on;
    return;
  }
  if (on && !fullScreen) {
    SDL_GetWindowPosition(window, &windowedPlace.x, &windowedPlace.y);
    SDL_GetWindowSize(window, &windowedPlace.w, &windowedPlace.h);
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) != 0) return;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    emulatedFullScreen = true;
  } else if (!on && fullScreen) {
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowSize(window, windowedPlace.w, windowedPlace.h);
    SDL_SetWindowPosition(window, windowedPlace.x, windowedPlace.y);
    emulatedFullScreen = false;
  }
  fullScreen = on;
}

void RememberWindowedSize() {
  if (window == nullptr || FullScreen()) return;
  SDL_GetWindowSize(window, &windowedWidth, &windowedHeight);
}

void SetCursorShown(bool shown) {
  const int wanted = shown ? 1 : 0;
  if (cursorShown == wanted) return;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  cursorShown = wanted;
}

void UpdateCursor() { SetCursorShown(!FullScreen() && SDL_GetTicks() - lastMotion < CursorHideMs); }

void CloseStep() { Close(); }

// The last picture again (a new size, an exposed window).
void Redraw() {
  if (onGl) {
    gl.Redraw();
  } else if (onSurface) {
    Surface::Draw();
  } else {
    Renderer::Draw();
  }
}

// The look asked for (the program's option, MORBIDARIUM_CRT), else the
// one remembered.
Crt::Look ChosenLook(Display::CrtLook asked, Crt::Look remembered) {
  switch (asked) {
    case Display::CrtLook::Off:
      return Crt::Look::Off;
    case Display::CrtLook::ScanLines:
      return Crt::Look::ScanLines;
    case Display::CrtLook::Grille:
      return Crt::Look::Grille;
    case Display::CrtLook::Remembered:
      break;
  }
  return remembered;
}

// Shows what pixels holds, pixelsWidth x pixelsHeight.
void ShowPixels() {
  if (onGl) {
    gl.PresentPixels(pixels.data(), pixelsWidth, pixelsHeight);
    return;
  }
  if (onSurface) {
    Surface::Draw();
    return;
  }
  Renderer::Show();
}

// Shows width x height pixels (kept for redraws and screenshots).
void Show(const uint32_t* source, int width, int height) {
  if (!Renderer::IsOpen() && !onSurface && !onGl) return;
  converter.Invalidate();
  pixelsFromScreen = false;
  pixels.assign(source, source + static_cast<size_t>(width) * height);
  pixelsWidth = width;
  pixelsHeight = height;
  ShowPixels();
}

// Events that need no more than the window itself: redraws, the mouse.
void WindowEvent(const SDL_Event& event) {
  if (event.type == SDL_MOUSEMOTION) {
    lastMotion = SDL_GetTicks();
  } else if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        Events::Post({Events::Kind::Close, 0});
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        RememberWindowedSize();
        Events::Post({Events::Kind::Resize, 0});
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        Redraw();
        break;
      default:
        break;
    }
  } else if (event.type == SDL_QUIT) {
    Events::Post({Events::Kind::Close, 0});
  }
}

// A refresh rate at which a present that waits for the vertical blank
// stays well inside one retrace of the show (70.086 Hz): at least twice
// that. At 60 Hz a waiting present takes up to 16.7 ms, longer than a
// retrace, and the show would lose frames.
constexpr int VsyncMinimumHz = 140;

bool UseVsync() {
  if (const auto forced = Environment::Get(Environment::Variable::Vsync)) return *forced == "1";
  SDL_DisplayMode mode{};
  const int display = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
  return SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.refresh_rate >= VsyncMinimumHz;
}

// How frames are presented, chosen once per run: through the window
// surface where the renderer draws in software, through the renderer
// where it is a GPU. Finding out makes a renderer, and on OpenGL that
// loads and starts the driver (llvmpipe: a tenth of a second and more),
// so it is done with a hidden window of its own before the show's first
// frame, not in the mode set between two fades.
enum class PresentPath { Unknown, Surface, Gpu };
PresentPath presentPath = PresentPath::Unknown;
std::string presentRenderer = "none asked";
bool presentForced = false;
bool shaderRefused = false;  // MORBIDARIUM_PRESENT=renderer: the GPU through SDL's renderer

// Whether SDL's renderer draws in software, asked in this process: the
// renderer's GL stack stays loaded (and its threads alive) after it.
bool RendererInSoftware(std::string& name) {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  SDL_Renderer* drawer = probe != nullptr ? SDL_CreateRenderer(probe, -1, 0) : nullptr;
  const bool software = drawer == nullptr || Renderer::DrawsInSoftware(drawer, name);
  if (drawer != nullptr) SDL_DestroyRenderer(drawer);
  if (probe != nullptr) SDL_DestroyWindow(probe);
  return software;
}

// The same question in a short-lived child of its own (forked before this
// process starts SDL's video, so that it shares no connection with it):
// the GL libraries it loads go with it, and the surface path keeps none.
// The answer is 's' (software) or 'g' followed by the renderer's name;
// false when the child gave none (it could not start video, or took
// longer than a few seconds).
bool RendererInSoftwareInChild(bool& software, std::string& name) {
  constexpr int AnswerMs = 5000;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      std::signal(signal, SIG_DFL);
    std::string reason;
    std::string drawer;
    std::string answer;
    if (StartVideo(reason)) answer = (RendererInSoftware(drawer) ? "s" : "g") + drawer;
    if (!answer.empty() && write(fds[1], answer.data(), answer.size()) < 0) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return false;
  }
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    pollfd wait{fds[0], POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
      if (left > 0 && errno == EINTR) continue;
      kill(child, SIGKILL);
      answer.clear();
      break;
    }
    char buffer[256];
    const ssize_t count = read(fds[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    answer.append(buffer, static_cast<size_t>(count));
  }
  close(fds[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (answer.empty()) return false;
  software = answer[0] == 's';
  name = answer.substr(1);
  return true;
}

// The present path, decided before this process opens its window: the
// GPU where SDL's renderer draws in hardware, else the window surface.
void ChoosePresentPath() {
  if (presentPath != PresentPath::Unknown) return;
  const std::string force(
      Environment::Get(Environment::Variable::Present).value_or(std::string_view()));
  presentForced = !force.empty();
  if (force == "surface") {
    presentPath = PresentPath::Surface;
    return;
  }
  shaderRefused = force == "renderer";
  if (force == "gpu" || shaderRefused) {
    presentPath = PresentPath::Gpu;
    return;
  }
  bool software = true;
  // Once this process has started SDL's video a child would share its
  // display connection: then the question is asked here.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 || !RendererInSoftwareInChild(software, presentRenderer)) {
    std::string reason;
    if (!StartVideo(reason)) return;
    software = RendererInSoftware(presentRenderer);
  }
  presentPath = software ? PresentPath::Surface : PresentPath::Gpu;
}

}  // namespace

SDL_Rect PictureRect(int outWidth, int outHeight) {
  const int width = std::min(outWidth, outHeight * 4 / 3);
  const int height = std::min(outHeight, width * 3 / 4);
  return {(outWidth - width) / 2, (outHeight - height) / 2, width, height};
}

bool SoftwareGl(const std::string& drawer) {
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (drawer.find(soft) != std::string::npos) return true;
  }
  return false;
}

void ToggleFullScreen() { SetFullScreen(!FullScreen()); }

void ToggleCrt() {
  crtLook = crtLook == Crt::Look::Off ? crtWhenOn : Crt::Look::Off;
  gl.SetLook(crtLook);
  Redraw();
}

bool CanOpen(std::string& reason) {
  ChoosePresentPath();
  return StartVideo(reason);
}

bool Open() {
  if (window != nullptr) return true;
  ChoosePresentPath();
  std::string reason;
  if (!StartVideo(reason)) {
    std::fprintf(stderr, "No window for the show (%s); running without one\n", reason.c_str());
    return false;
  }
  if (!stepAdded) {
    Runtime::AddRestoreStep(CloseStep);
    stepAdded = true;
  }
  const WindowSettings::Settings remembered = WindowSettings::Load();
  const Display::WindowOptions options = Display::CurrentWindowOptions();
  int width = 0;
  int height = 0;
  if (options.scale > 0) {
    width = 320 * options.scale;
    height = 240 * options.scale;
  } else if (remembered.width > 0 && remembered.height > 0) {
    width = remembered.width;
    height = remembered.height;
  } else {
    DefaultSize(width, height);
  }
  windowedWidth = width;
  windowedHeight = height;
  crtLook = ChosenLook(options.crt, remembered.crt);
  crtWhenOn = crtLook != Crt::Look::Off ? crtLook : Crt::Look::ScanLines;
  const bool full = options.mode == Display::WindowMode::FullScreen ||
                    (options.mode == Display::WindowMode::Remembered && remembered.fullScreen);
  fullScreen = false;
  emulatedFullScreen = false;
  // Made hidden, so that full screen is in place before it is shown; for
  // OpenGL where the GPU presents.
  const Uint32 Flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                       (presentPath == PresentPath::Gpu ? SDL_WINDOW_OPENGL : 0);
  window = SDL_CreateWindow(Display::Internal::WindowTitle(), SDL_WINDOWPOS_CENTERED,
                            SDL_WINDOWPOS_CENTERED, width, height, Flags);
  SDL_Rect bounds{};
  if (window != nullptr && full && X11Probe::NoWindowManager(window) &&
      SDL_GetDisplayBounds(0, &bounds) == 0) {
    // Without a window manager a window is placed where it is made: full
    // screen from the start is a borderless window over the screen, and
    // the window to go back to is the centred one.
    SDL_DestroyWindow(window);
    window = SDL_CreateWindow(Display::Internal::WindowTitle(), bounds.x, bounds.y, bounds.w,
                              bounds.h, Flags | SDL_WINDOW_BORDERLESS);
    windowedPlace = {bounds.x + (bounds.w - width) / 2, bounds.y + (bounds.h - height) / 2, width,
                     height};
    fullScreen = true;
    emulatedFullScreen = true;
  } else if (window != nullptr && full) {
    SetFullScreen(true);
  }
  onSurface = presentPath == PresentPath::Surface;
  if (window != nullptr) {
    SetIcon();
    SDL_ShowWindow(window);
  }
  glFailure.clear();
  if (window != nullptr && !onSurface && shaderRefused) {
    glFailure = "MORBIDARIUM_PRESENT=renderer";
  } else if (window != nullptr && !onSurface) {
    onGl = gl.Open(window, UseVsync(), glFailure);
    gl.SetLook(crtLook);
    // The context may still turn out to draw in software.
    if (onGl) presentRenderer = gl.Version() + ", " + gl.Renderer();
    if (onGl && !presentForced && SoftwareGl(gl.Renderer())) {
      gl.Close();
      onGl = false;
      onSurface = true;
    }
  }
  if (window != nullptr && !onSurface && !onGl) {
    const bool opened = Renderer::Open(UseVsync());
    // The window's own renderer may still turn out to draw in software.
    std::string name;
    const bool software = Renderer::InSoftware(name);
    if (opened) presentRenderer = name;
    if (!presentForced && (!opened || software)) {
      Renderer::Close();
      onSurface = true;
    }
  }
  std::string error;
  if (window != nullptr && onSurface) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window) == nullptr) error = SDL_GetError();
  } else if (!Renderer::IsOpen() && !onGl) {
    error = SDL_GetError();
  }
  if (window == nullptr && error.empty()) error = SDL_GetError();
  if (!error.empty() || window == nullptr) {
    Close();
    std::fprintf(stderr, "No window for the show (%s); running without one\n", error.c_str());
    return false;
  }
  if (Display::Internal::Verbose()) {
    const char* how = onSurface ? "the window surface, scaled on the processor"
                      : onGl    ? "the GPU, palette and scale in a shader"
                                : "the GPU, scaled by SDL's renderer";
    const std::string notGl =
        !onSurface && !onGl && !glFailure.empty() ? "; no shader: " + glFailure : "";
    std::fprintf(stderr, "Presenting through %s (renderer: %s%s%s)\n", how, presentRenderer.c_str(),
                 notGl.c_str(), presentForced ? "; MORBIDARIUM_PRESENT set" : "");
  }
  SDL_StartTextInput();
  lastMotion = SDL_GetTicks();
  cursorShown = -1;
  UpdateCursor();
  return true;
}

void Close() {
  if (window != nullptr) {
    WindowSettings::Save({FullScreen(), windowedWidth, windowedHeight, crtLook});
  }
  Renderer::Close();
  Surface::Forget();
  onSurface = false;
  gl.Close();
  onGl = false;
  pixelsFromScreen = false;
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  pixels.clear();
  converter.Invalidate();
  StopVideo();
}

void Present(const uint8_t* screen, const uint8_t* dac) {
  if (onGl) {
    gl.PresentScreen(screen, dac, Vga::Internal::PresentRows());
    pixelsFromScreen = true;
    return;
  }
  if (!Renderer::IsOpen() && !onSurface) {
    converter.Invalidate();
    return;
  }
  if (pixels.size() != Vga::ScreenBytes) {
    pixels.resize(Vga::ScreenBytes);
    converter.Invalidate();
  }
  converter.Convert(screen, dac, Vga::Internal::PresentRows(), pixels.data());
  pixelsWidth = Vga::ScreenWidth;
  pixelsHeight = Vga::ScreenHeight;
  ShowPixels();
}

void PresentPixels(const uint32_t* source, int width, int height) { Show(source, width, height); }

bool WaitForEvent(int milliseconds) {
  if (window == nullptr) return false;
  return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

void PumpEvents() {
  if (window == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
      case SDL_TEXTINPUT:
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) == 0) PushCharacters(event.text.text);
        break;
      default:
        WindowEvent(event);
        break;
    }
  }
  UpdateCursor();
}

namespace {

const Host::Display WindowHost = {
    .name = "sdl",
    .CanOpen = CanOpen,
    .Open = Open,
    .Close = Close,
    .Present = Present,
    .PresentPixels = PresentPixels,
    .PumpEvents = PumpEvents,
    .WaitForEvent = WaitForEvent,
    .Redraw = Redraw,
    .besideTerminal = true,
    .holdsAtEnd = true,
};

const bool provided = (Host::Provide(&WindowHost), true);

}  // namespace
}  // namespace SdlWindow
