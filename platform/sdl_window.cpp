// The show's window: Screen shown through the DAC in a resizable 4:3
// window with sharp scaling, its keys fed to the keyboard buffer.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/scaler.h"
#include "platform/vga.h"

namespace SdlWindow {
namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* frame = nullptr;   // 320 x 200, the converted Screen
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

// Draws the last converted frame, 4:3 and letterboxed: nearest in one
// pass where the picture is an exact multiple of 320 x 200, otherwise
// sharp-scaled here and copied unscaled.
void Draw() {
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
  if (outWidth <= 0 || outHeight <= 0) return;
  int width = std::min(outWidth, outHeight * 4 / 3);
  int height = std::min(outHeight, width * 3 / 4);
  SDL_Rect target{(outWidth - width) / 2, (outHeight - height) / 2, width, height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  bool exact = width % Vga::ScreenWidth == 0 && height % Vga::ScreenHeight == 0;
  if (exact) {
    SDL_RenderCopy(renderer, frame, nullptr, &target);
  } else {
    ScaleSharp(width, height);
    SDL_RenderCopy(renderer, sharp != nullptr ? sharp : frame, nullptr, &target);
  }
  SDL_RenderPresent(renderer);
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
  window = SDL_CreateWindow("Morbidarium Wild Demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            width, height, SDL_WINDOW_RESIZABLE);
  SetIcon();
  if (window != nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  if (window != nullptr && renderer == nullptr) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer != nullptr) {
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              Vga::ScreenWidth, Vga::ScreenHeight);
  }
  if (frame == nullptr) {
    std::string error = SDL_GetError();
    Close();
    std::fprintf(stderr, "No window for the show (%s); running without one\n", error.c_str());
    return false;
  }
  SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
  SDL_StartTextInput();
  closeRequested = false;
  havePixels = false;
  return true;
}

void Close() {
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
  if (frame == nullptr) return;
  Vga::Internal::ConvertFrame(screen, dac, pixels.data());
  SDL_UpdateTexture(frame, nullptr, pixels.data(), Vga::ScreenWidth * 4);
  havePixels = true;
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
          Draw();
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
