// The show's window: Screen shown through the DAC in a resizable 4:3
// window with sharp scaling, its keys fed to the keyboard buffer. It
// presents the cheapest way for the renderer at hand: where that renderer
// draws in software (SDL's own, or OpenGL on llvmpipe or softpipe) the
// frame is scaled on the processor straight into the window's surface,
// framebuffer acceleration off (the X11 shared-memory image); where it is
// a GPU, only the 320 x 200 frame is uploaded and the GPU scales it
// (nearest to an integer multiple in a target, then linear to the
// window). DEMO_PRESENT=surface or gpu forces one.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/scaler.h"
#include "platform/vga.h"

namespace SdlWindow {
namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;  // the GPU path's
SDL_Texture* frame = nullptr;   // 320 x 200, the converted Screen
bool onSurface = false;          // presenting through the window surface
bool videoStarted = false;
std::string failure;  // why video could not start; not tried again
bool stepAdded = false;
bool closeRequested = false;
bool havePixels = false;
std::array<uint32_t, Vga::ScreenBytes> pixels{};

const char* const NoDisplay = "no display: set DISPLAY or run with DEMO_DISPLAY=headless";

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
  const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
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
  bool screenless = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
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

void ToggleFullScreen() {
  if (window == nullptr) return;
  bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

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
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    sharpWidth = width;
    sharpHeight = height;
  }
  const uint32_t* scaled = scaler.Scale(pixels.data(), Vga::ScreenWidth, Vga::ScreenHeight, width, height);
  if (sharp != nullptr) SDL_UpdateTexture(sharp, nullptr, scaled, width * 4);
}

// The frame nearest-scaled to an integer multiple for the GPU's linear
// pass to the window.
SDL_Texture* multiple = nullptr;
int multipleFactor = 0;

// The 4:3 picture inside an output of the given size, letterboxed.
SDL_Rect PictureRect(int outWidth, int outHeight) {
  const int width = std::min(outWidth, outHeight * 4 / 3);
  const int height = std::min(outHeight, width * 3 / 4);
  return {(outWidth - width) / 2, (outHeight - height) / 2, width, height};
}

// Draws the last converted frame through the renderer, 4:3 and
// letterboxed: nearest in one pass where the picture is an exact multiple
// of 320 x 200; otherwise nearest into a target of the next integer
// multiple, then linear to the window; without targets, sharp-scaled here
// and copied unscaled.
void Draw() {
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
  if (outWidth <= 0 || outHeight <= 0) return;
  const SDL_Rect target = PictureRect(outWidth, outHeight);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const bool exact = target.w % Vga::ScreenWidth == 0 && target.h % Vga::ScreenHeight == 0;
  if (exact) {
    SDL_RenderCopy(renderer, frame, nullptr, &target);
    SDL_RenderPresent(renderer);
    return;
  }
  const int factor = std::max((target.w + Vga::ScreenWidth - 1) / Vga::ScreenWidth,
                              (target.h + Vga::ScreenHeight - 1) / Vga::ScreenHeight);
  if (multiple == nullptr || factor != multipleFactor) {
    if (multiple != nullptr) SDL_DestroyTexture(multiple);
    multiple = SDL_RenderTargetSupported(renderer)
                   ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       Vga::ScreenWidth * factor, Vga::ScreenHeight * factor)
                   : nullptr;
    if (multiple != nullptr) SDL_SetTextureScaleMode(multiple, SDL_ScaleModeLinear);
    multipleFactor = factor;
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

// Draws the last converted frame into the window's surface: scaled here,
// straight into it, where its pixels are 32-bit RGB; the bars are cleared
// when the surface is new (a new size).
SDL_Surface* lastSurface = nullptr;
int lastSurfaceWidth = 0;
int lastSurfaceHeight = 0;

void DrawSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
  const bool fresh = surface != lastSurface || surface->w != lastSurfaceWidth ||
                     surface->h != lastSurfaceHeight;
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
  auto* base = static_cast<uint8_t*>(surface->pixels) +
               static_cast<size_t>(target.y) * surface->pitch + static_cast<size_t>(target.x) * 4;
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    scaler.ScaleInto(pixels.data(), Vga::ScreenWidth, Vga::ScreenHeight, target.w, target.h,
                     reinterpret_cast<uint32_t*>(base), static_cast<size_t>(surface->pitch) / 4);
  } else {
    const uint32_t* scaled =
        scaler.Scale(pixels.data(), Vga::ScreenWidth, Vga::ScreenHeight, target.w, target.h);
    auto* at = static_cast<uint8_t*>(surface->pixels) +
               static_cast<size_t>(target.y) * surface->pitch +
               static_cast<size_t>(target.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(target.w, target.h, SDL_PIXELFORMAT_ARGB8888, scaled, target.w * 4, format, at,
                      surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (fresh) {
    SDL_UpdateWindowSurface(window);
  } else {
    SDL_UpdateWindowSurfaceRects(window, &target, 1);
  }
}

void Redraw() {
  if (onSurface) {
    DrawSurface();
  } else {
    Draw();
  }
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
  const unsigned char* glRenderer = getString != nullptr ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (glRenderer == nullptr) return false;
  const std::string gl = reinterpret_cast<const char*>(glRenderer);
  name += ", " + gl;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (gl.find(soft) != std::string::npos) return true;
  }
  return false;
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
      Keyboard::PushKey(static_cast<uint8_t>(code));
    } else if (code >= 128) {
      int byte = Console::Internal::Cp437FromCodePoint(code);
      if (byte >= 128) Keyboard::PushKey(static_cast<uint8_t>(byte));
    }
  }
}

void KeyDown(const SDL_KeyboardEvent& key) {
  SDL_Keycode sym = key.keysym.sym;
  Uint16 mod = key.keysym.mod;
  if ((sym == SDLK_RETURN && (mod & KMOD_ALT) != 0) || sym == SDLK_F11) {
    if (key.repeat == 0) ToggleFullScreen();
    return;
  }
  if ((sym == SDLK_c && (mod & KMOD_CTRL) != 0) || sym == SDLK_PAUSE) {
    Keyboard::SignalBreak();
    return;
  }
  switch (sym) {
    case SDLK_ESCAPE: Keyboard::PushKey(27); return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: Keyboard::PushKey(13); return;
    case SDLK_BACKSPACE: Keyboard::PushKey(8); return;
    case SDLK_TAB: Keyboard::PushKey(9); return;
    case SDLK_UP: Keyboard::PushExtendedKey(72); return;
    case SDLK_DOWN: Keyboard::PushExtendedKey(80); return;
    case SDLK_LEFT: Keyboard::PushExtendedKey(75); return;
    case SDLK_RIGHT: Keyboard::PushExtendedKey(77); return;
    case SDLK_HOME: Keyboard::PushExtendedKey(71); return;
    case SDLK_END: Keyboard::PushExtendedKey(79); return;
    case SDLK_PAGEUP: Keyboard::PushExtendedKey(73); return;
    case SDLK_PAGEDOWN: Keyboard::PushExtendedKey(81); return;
    case SDLK_INSERT: Keyboard::PushExtendedKey(82); return;
    case SDLK_DELETE: Keyboard::PushExtendedKey(83); return;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    Keyboard::PushExtendedKey(static_cast<uint8_t>(59 + (sym - SDLK_F1)));
  }
}

}  // namespace

bool CanOpen(std::string& reason) { return StartVideo(reason); }

bool Open() {
  std::string reason;
  if (!StartVideo(reason)) {
    std::fprintf(stderr, "No window for the show (%s); running without one\n", reason.c_str());
    return false;
  }
  if (!stepAdded) {
    Runtime::AddRestoreStep(CloseStep);
    stepAdded = true;
  }
  int width = 0;
  int height = 0;
  DefaultSize(width, height);
  const char* forced = std::getenv("DEMO_PRESENT");
  const std::string force = forced != nullptr ? forced : "";
  window = SDL_CreateWindow("Morbidarium Wild Demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            width, height, SDL_WINDOW_RESIZABLE);
  SetIcon();
  std::string rendererName = "none asked";
  onSurface = force == "surface";
  if (window != nullptr && !onSurface) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    const bool software = renderer != nullptr && DrawsInSoftware(renderer, rendererName);
    if (force != "gpu" && (renderer == nullptr || software)) {
      if (renderer != nullptr) SDL_DestroyRenderer(renderer);
      renderer = nullptr;
      onSurface = true;
    }
  }
  std::string error;
  if (window != nullptr && onSurface) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window) == nullptr) error = SDL_GetError();
  } else if (renderer != nullptr) {
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              Vga::ScreenWidth, Vga::ScreenHeight);
    if (frame == nullptr) error = SDL_GetError();
  } else {
    error = SDL_GetError();
  }
  if (window == nullptr && error.empty()) error = SDL_GetError();
  if (!error.empty() || window == nullptr) {
    Close();
    std::fprintf(stderr, "No window for the show (%s); running without one\n", error.c_str());
    return false;
  }
  if (frame != nullptr) SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
  if (Display::Internal::Verbose()) {
    std::fprintf(stderr, "Presenting through %s (renderer: %s%s)\n",
                 onSurface ? "the window surface, scaled on the processor" : "the GPU",
                 rendererName.c_str(), force.empty() ? "" : "; DEMO_PRESENT set");
  }
  SDL_StartTextInput();
  closeRequested = false;
  havePixels = false;
  return true;
}

void Close() {
  if (multiple != nullptr) SDL_DestroyTexture(multiple);
  multiple = nullptr;
  multipleFactor = 0;
  lastSurface = nullptr;
  onSurface = false;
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
  StopVideo();
}

void Present(const uint8_t* screen, const uint8_t* dac) {
  if (window == nullptr || (!onSurface && frame == nullptr)) return;
  Vga::Internal::ConvertFrame(screen, dac, pixels.data());
  havePixels = true;
  if (onSurface) {
    DrawSurface();
    return;
  }
  SDL_UpdateTexture(frame, nullptr, pixels.data(), Vga::ScreenWidth * 4);
  Draw();
}

bool WaitForEvent(int milliseconds) {
  if (window == nullptr) return false;
  return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

void PumpEvents() {
  if (window == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT: closeRequested = true; break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested = true;
        if (havePixels && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          Redraw();
        }
        break;
      case SDL_KEYDOWN: KeyDown(event.key); break;
      case SDL_TEXTINPUT:
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) == 0) PushCharacters(event.text.text);
        break;
      default: break;
    }
  }
  // Closing the window is Ctrl-Break that does not wait for a key test.
  if (closeRequested) Runtime::Exit(Runtime::BreakExitCode);
}

}  // namespace SdlWindow
