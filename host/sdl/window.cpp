// The show's window: Screen shown through the DAC (or the text screen) in
// a resizable 4:3 window with sharp scaling, drawn at the drawable's real
// size; its keys posted to the PC (pc/events.h); F12 screenshots, Pause, full
// screen, the hidden mouse cursor and the remembered window size.
//
// It presents the cheapest way for the renderer at hand: where that
// renderer draws in software (SDL's own, or OpenGL on llvmpipe or
// softpipe) the picture is scaled on the processor straight into the
// window's surface, framebuffer acceleration off (the X11 shared-memory
// image); where it is a GPU, only Screen's bytes and the DAC are uploaded
// and a shader looks the colours up and scales (gl_present.cpp), or where
// that cannot start, SDL's renderer scales the converted picture (nearest
// to an integer multiple in a target, then linear to the window).
// MORBIDARIUM_PRESENT=surface or gpu forces one; renderer, the GPU
// through SDL's renderer, without the shader.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/posix/png.h"
#include "host/posix/user_dirs.h"
#include "host/sdl/gl_present.h"
#include "host/sdl/scaler.h"
#include "host/sdl/window_settings.h"
#include "host/sdl/x11_probe.h"
#include "pc/console.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/events.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/keys.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace SdlWindow {

void Close();
namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* frame = nullptr;  // SDL renderer's picture, at its own size
int frameWidth = 0;
int frameHeight = 0;
bool onSurface = false;  // presenting through the window surface
// Presenting through OpenGL: Screen's bytes and the DAC go up as they are.
GlPresent::Presenter gl;
bool onGl = false;
std::string glFailure;  // why the OpenGL present did not start
// On the OpenGL path pixels is not kept for Screen: the Screen and the
// DAC last shown are converted when a screenshot asks.
bool pixelsFromScreen = false;
bool videoStarted = false;
std::string failure;  // why video could not start; not tried again
bool stepAdded = false;
// The picture last shown: the converted Screen (320 x 200) in graphics
// mode, the text screen (640 x 400) in text mode.
std::vector<uint32_t> pixels;
int pixelsWidth = 0;
int pixelsHeight = 0;
// Keeps pixels in step with Screen and the DAC between presents.
Vga::Internal::FrameConverter converter;

// The size of the window when it is not full screen, kept for the next run.
int windowedWidth = 0;
int windowedHeight = 0;
// The mouse cursor hides in full screen and after a while without motion.
constexpr Uint32 CursorHideMs = 2000;
Uint32 lastMotion = 0;
int cursorShown = -1;  // as last set: 1 shown, 0 hidden, -1 not yet

// Screenshots: the picture as it is, and a 4:3 one with sharp pixels.
constexpr int ShotWidth = 1280;
constexpr int ShotHeight = 960;

constexpr const char* Title = "Morbidarium Wild Demo";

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

void ToggleFullScreen() { SetFullScreen(!FullScreen()); }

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

// The window-sized picture for sizes that are no exact multiple, scaled
// here so that the renderer only copies it (a second scaled pass through
// the renderer costs far more under software rendering).
SDL_Texture* sharp = nullptr;
int sharpWidth = 0;
int sharpHeight = 0;
Scaler::SharpScaler scaler;

void ScaleSharp(int width, int height) {
  if (sharp == nullptr || width != sharpWidth || height != sharpHeight) {
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              width, height);
    sharpWidth = width;
    sharpHeight = height;
  }
  const uint32_t* scaled = scaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, width, height);
  if (sharp != nullptr) SDL_UpdateTexture(sharp, nullptr, scaled, width * 4);
}

// The size to draw at: the renderer's output, which follows the
// drawable (pixels, not points, where the desktop scales).
bool OutputSize(int& width, int& height) {
  width = 0;
  height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return false;
  return width > 0 && height > 0;
}

// The 4:3 picture inside an output of the given size, letterboxed.
SDL_Rect PictureRect(int outWidth, int outHeight) {
  const int width = std::min(outWidth, outHeight * 4 / 3);
  const int height = std::min(outHeight, width * 3 / 4);
  return {(outWidth - width) / 2, (outHeight - height) / 2, width, height};
}

// The picture nearest-scaled to an integer multiple for the GPU's linear
// pass to the window.
SDL_Texture* multiple = nullptr;
int multipleWidth = 0;
int multipleHeight = 0;

// Draws the last picture through the renderer, 4:3 and letterboxed:
// nearest in one pass where the picture is an exact multiple of the
// source; otherwise nearest into a target of the next integer multiple,
// then linear to the window; without targets, sharp-scaled here and
// copied unscaled.
void Draw() {
  if (renderer == nullptr || frame == nullptr || pixels.empty()) return;
  int outWidth = 0;
  int outHeight = 0;
  if (!OutputSize(outWidth, outHeight)) return;
  const SDL_Rect target = PictureRect(outWidth, outHeight);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const bool exact = target.w % pixelsWidth == 0 && target.h % pixelsHeight == 0;
  if (exact) {
    SDL_RenderCopy(renderer, frame, nullptr, &target);
    SDL_RenderPresent(renderer);
    return;
  }
  const int factor = std::max((target.w + pixelsWidth - 1) / pixelsWidth,
                              (target.h + pixelsHeight - 1) / pixelsHeight);
  const int wantWidth = pixelsWidth * factor;
  const int wantHeight = pixelsHeight * factor;
  if (multiple == nullptr || wantWidth != multipleWidth || wantHeight != multipleHeight) {
    if (multiple != nullptr) SDL_DestroyTexture(multiple);
    multiple = SDL_RenderTargetSupported(renderer)
                   ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       wantWidth, wantHeight)
                   : nullptr;
    if (multiple != nullptr) SDL_SetTextureScaleMode(multiple, SDL_ScaleModeLinear);
    multipleWidth = wantWidth;
    multipleHeight = wantHeight;
  }
  if (multiple != nullptr && SDL_SetRenderTarget(renderer, multiple) == 0) {
    SDL_RenderCopy(renderer, frame, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderCopy(renderer, multiple, nullptr, &target);
  } else {
    ScaleSharp(target.w, target.h);
    SDL_RenderCopy(renderer, sharp != nullptr ? sharp : frame, nullptr, &target);
  }
  SDL_RenderPresent(renderer);
}

// Draws the last picture into the window's surface: scaled here, straight
// into it, where its pixels are 32-bit RGB; the bars are cleared when the
// surface is new (a new size).
SDL_Surface* lastSurface = nullptr;
int lastSurfaceWidth = 0;
int lastSurfaceHeight = 0;

void DrawSurface() {
  if (window == nullptr || pixels.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
  const bool fresh =
      surface != lastSurface || surface->w != lastSurfaceWidth || surface->h != lastSurfaceHeight;
  if (fresh) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    lastSurface = surface;
    lastSurfaceWidth = surface->w;
    lastSurfaceHeight = surface->h;
  }
  const SDL_Rect target = PictureRect(surface->w, surface->h);
  if (target.w <= 0 || target.h <= 0) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const Uint32 format = surface->format->format;
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    auto* base = static_cast<uint8_t*>(surface->pixels) +
                 static_cast<size_t>(target.y) * surface->pitch + static_cast<size_t>(target.x) * 4;
    scaler.ScaleInto(pixels.data(), pixelsWidth, pixelsHeight, target.w, target.h,
                     reinterpret_cast<uint32_t*>(base), static_cast<size_t>(surface->pitch) / 4);
  } else {
    const uint32_t* scaled =
        scaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, target.w, target.h);
    auto* at = static_cast<uint8_t*>(surface->pixels) +
               static_cast<size_t>(target.y) * surface->pitch +
               static_cast<size_t>(target.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(target.w, target.h, SDL_PIXELFORMAT_ARGB8888, scaled, target.w * 4, format,
                      at, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (fresh) {
    SDL_UpdateWindowSurface(window);
  } else {
    SDL_UpdateWindowSurfaceRects(window, &target, 1);
  }
}

// The last picture again (a new size, an exposed window).
void Redraw() {
  if (onGl) {
    gl.Redraw();
  } else if (onSurface) {
    DrawSurface();
  } else {
    Draw();
  }
}

// Shows what pixels holds, pixelsWidth x pixelsHeight.
void ShowPixels() {
  if (onGl) {
    gl.PresentPixels(pixels.data(), pixelsWidth, pixelsHeight);
    return;
  }
  if (onSurface) {
    DrawSurface();
    return;
  }
  if (renderer == nullptr) return;
  if (frame == nullptr || pixelsWidth != frameWidth || pixelsHeight != frameHeight) {
    if (frame != nullptr) SDL_DestroyTexture(frame);
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              pixelsWidth, pixelsHeight);
    if (frame == nullptr) return;
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    frameWidth = pixelsWidth;
    frameHeight = pixelsHeight;
  }
  SDL_UpdateTexture(frame, nullptr, pixels.data(), pixelsWidth * 4);
  Draw();
}

// Whether an OpenGL renderer (GL_RENDERER) is a software rasteriser.
bool SoftwareGl(const std::string& drawer) {
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (drawer.find(soft) != std::string::npos) return true;
  }
  return false;
}

// Whether the renderer draws in software, and its name for the log.
bool DrawsInSoftware(SDL_Renderer* probe, std::string& name) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(probe, &info) != 0) return false;
  name = info.name != nullptr ? info.name : "?";
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || name == "software") return true;
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* glRenderer =
      getString != nullptr ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (glRenderer == nullptr) return false;
  const std::string drawer = reinterpret_cast<const char*>(glRenderer);
  name += ", " + drawer;
  return SoftwareGl(drawer);
}

// Shows width x height pixels (kept for redraws and screenshots).
void Show(const uint32_t* source, int width, int height) {
  if (renderer == nullptr && !onSurface && !onGl) return;
  converter.Invalidate();
  pixelsFromScreen = false;
  pixels.assign(source, source + static_cast<size_t>(width) * height);
  pixelsWidth = width;
  pixelsHeight = height;
  ShowPixels();
}

// F12: the picture into the pictures folder, named by the date and the
// show's label (the song position), at its own size and at 1280 x 960.
void TakeScreenshot() {
  if (pixelsFromScreen) {
    pixels.resize(Vga::ScreenBytes);
    Vga::Internal::ConvertFrame(Vga::Internal::ShownScreen(), Vga::Internal::ShownDac(),
                                pixels.data());
    pixelsWidth = Vga::ScreenWidth;
    pixelsHeight = Vga::ScreenHeight;
  }
  if (pixels.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
  std::string base = UserDirs::PicturesDir() + "/morbidarium_" + date;
  const std::string label = Display::Internal::ShotLabelText();
  if (!label.empty()) base += "_" + label;
  std::string name = base;
  std::error_code ignored;
  for (int n = 2; std::filesystem::exists(name + ".png", ignored) && n < 1000; ++n) {
    name = base + "-" + std::to_string(n);
  }
  std::string reason;
  Scaler::SharpScaler shotScaler;
  const uint32_t* large =
      shotScaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, ShotWidth, ShotHeight);
  const std::string small = name + ".png";
  const std::string big = name + "_1280x960.png";
  if (Png::Write(small, pixels.data(), pixelsWidth, pixelsHeight, reason) &&
      Png::Write(big, large, ShotWidth, ShotHeight, reason)) {
    std::fprintf(stderr, "Screenshot written to %s and %s\n", small.c_str(), big.c_str());
  } else {
    std::fprintf(stderr, "Screenshot not written: %s\n", reason.c_str());
  }
}

void PushCharacters(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    uint32_t code = *bytes;
    int length = 1;
    if (code >= 0xF0) {
      code &= 0x07;
      length = 4;
    } else if (code >= 0xE0) {
      code &= 0x0F;
      length = 3;
    } else if (code >= 0xC0) {
      code &= 0x1F;
      length = 2;
    }
    for (int i = 1; i < length; ++i) {
      if ((bytes[i] & 0xC0) != 0x80) {
        length = i;
        code = 0xFFFF;
        break;
      }
      code = (code << 6) | (bytes[i] & 0x3F);
    }
    bytes += length;
    if (code >= 32 && code < 127) {
      Events::Post({Events::Kind::Key, static_cast<uint8_t>(code)});
    } else if (code >= 128) {
      int byte = Console::Internal::Cp437FromCodePoint(code);
      if (byte >= 128) Events::Post({Events::Kind::Key, static_cast<uint8_t>(byte)});
    }
  }
}

// The window's own keys, whatever the show does: full screen and the
// screenshot. True when the key was one of them.
bool WindowKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  if ((sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT) != 0) || sym == SDLK_F11) {
    if (key.repeat == 0) ToggleFullScreen();
    return true;
  }
  if (sym == SDLK_F12) {
    if (key.repeat == 0) TakeScreenshot();
    return true;
  }
  return false;
}

bool ModifierOnly(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
      return true;
    default:
      return false;
  }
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

// The PC's keys: characters come as text input; here the keys that type
// none, as the BIOS gives them (Keys::Scan), and the window's own.
void KeyDown(const SDL_KeyboardEvent& key) {
  SDL_Keycode sym = key.keysym.sym;
  Uint16 mod = key.keysym.mod;
  if (WindowKey(key) || ModifierOnly(sym)) return;
  if ((sym == SDLK_c || sym == SDLK_PAUSE) && (mod & KMOD_CTRL) != 0) {
    Events::Post({Events::Kind::Break, 0});
    return;
  }
  if (sym == SDLK_PAUSE) {
    Events::Post({Events::Kind::Pause, 0});
    return;
  }
  uint8_t code = 0;
  switch (sym) {
    case SDLK_ESCAPE:
      Events::Post({Events::Kind::Key, Keys::Escape});
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      Events::Post({Events::Kind::Key, Keys::Enter});
      return;
    case SDLK_BACKSPACE:
      Events::Post({Events::Kind::Key, Keys::Backspace});
      return;
    case SDLK_TAB:
      Events::Post({Events::Kind::Key, Keys::Tab});
      return;
    case SDLK_UP:
      code = Keys::Scan::Up;
      break;
    case SDLK_DOWN:
      code = Keys::Scan::Down;
      break;
    case SDLK_LEFT:
      code = Keys::Scan::Left;
      break;
    case SDLK_RIGHT:
      code = Keys::Scan::Right;
      break;
    case SDLK_HOME:
      code = Keys::Scan::Home;
      break;
    case SDLK_END:
      code = Keys::Scan::End;
      break;
    case SDLK_PAGEUP:
      code = Keys::Scan::PageUp;
      break;
    case SDLK_PAGEDOWN:
      code = Keys::Scan::PageDown;
      break;
    case SDLK_INSERT:
      code = Keys::Scan::Insert;
      break;
    case SDLK_DELETE:
      code = Keys::Scan::Delete;
      break;
    default:
      if (sym >= SDLK_F1 && sym <= SDLK_F10)
        code = static_cast<uint8_t>(Keys::Scan::F1 + (sym - SDLK_F1));
      break;
  }
  Events::Post({code != 0 ? Events::Kind::ExtendedKey : Events::Kind::OtherKey, code});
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

void ChoosePresentPath() {
  if (presentPath != PresentPath::Unknown) return;
  const std::string force(
      Environment::Get(Environment::Variable::Present).value_or(std::string_view()));
  presentForced = !force.empty();
  if (force == "surface") {
    presentPath = PresentPath::Surface;
    return;
  }
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  SDL_Renderer* drawer = probe != nullptr ? SDL_CreateRenderer(probe, -1, 0) : nullptr;
  const bool software = drawer == nullptr || DrawsInSoftware(drawer, presentRenderer);
  if (drawer != nullptr) SDL_DestroyRenderer(drawer);
  if (probe != nullptr) SDL_DestroyWindow(probe);
  shaderRefused = force == "renderer";
  presentPath =
      force == "gpu" || shaderRefused || !software ? PresentPath::Gpu : PresentPath::Surface;
}

}  // namespace

bool CanOpen(std::string& reason) {
  if (!StartVideo(reason)) return false;
  ChoosePresentPath();
  return true;
}

bool Open() {
  if (window != nullptr) return true;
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
  const bool full = options.mode == Display::WindowMode::FullScreen ||
                    (options.mode == Display::WindowMode::Remembered && remembered.fullScreen);
  fullScreen = false;
  emulatedFullScreen = false;
  ChoosePresentPath();
  // Made hidden, so that full screen is in place before it is shown; for
  // OpenGL where the GPU presents.
  const Uint32 Flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                       (presentPath == PresentPath::Gpu ? SDL_WINDOW_OPENGL : 0);
  window =
      SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, Flags);
  SDL_Rect bounds{};
  if (window != nullptr && full && X11Probe::NoWindowManager(window) &&
      SDL_GetDisplayBounds(0, &bounds) == 0) {
    // Without a window manager a window is placed where it is made: full
    // screen from the start is a borderless window over the screen, and
    // the window to go back to is the centred one.
    SDL_DestroyWindow(window);
    window = SDL_CreateWindow(Title, bounds.x, bounds.y, bounds.w, bounds.h,
                              Flags | SDL_WINDOW_BORDERLESS);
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
    // The context may still turn out to draw in software.
    if (onGl) presentRenderer = gl.Version() + ", " + gl.Renderer();
    if (onGl && !presentForced && SoftwareGl(gl.Renderer())) {
      gl.Close();
      onGl = false;
      onSurface = true;
    }
  }
  if (window != nullptr && !onSurface && !onGl) {
    renderer = SDL_CreateRenderer(window, -1, UseVsync() ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    // The window's own renderer may still turn out to draw in software.
    std::string name;
    const bool software = renderer != nullptr && DrawsInSoftware(renderer, name);
    if (renderer != nullptr) presentRenderer = name;
    if (!presentForced && (renderer == nullptr || software)) {
      if (renderer != nullptr) SDL_DestroyRenderer(renderer);
      renderer = nullptr;
      onSurface = true;
    }
  }
  std::string error;
  if (window != nullptr && onSurface) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window) == nullptr) error = SDL_GetError();
  } else if (renderer == nullptr && !onGl) {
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
    WindowSettings::Save({FullScreen(), windowedWidth, windowedHeight});
  }
  if (multiple != nullptr) SDL_DestroyTexture(multiple);
  multiple = nullptr;
  multipleWidth = 0;
  multipleHeight = 0;
  lastSurface = nullptr;
  onSurface = false;
  gl.Close();
  onGl = false;
  pixelsFromScreen = false;
  if (sharp != nullptr) SDL_DestroyTexture(sharp);
  if (frame != nullptr) SDL_DestroyTexture(frame);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  sharp = nullptr;
  frame = nullptr;
  renderer = nullptr;
  window = nullptr;
  sharpWidth = 0;
  sharpHeight = 0;
  frameWidth = 0;
  frameHeight = 0;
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
  if (renderer == nullptr && !onSurface) {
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
