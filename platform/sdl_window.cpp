// The show's window: Screen shown through the DAC in a resizable 4:3
// window with sharp scaling, its keys fed to the keyboard buffer.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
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

// One axis of sharp scaling from the source size to the output size:
// nearest to the largest integer multiple not above the output, then
// linear. Each output pixel blends two source pixels (weight of the
// second out of 256); only pixels on the edges between source pixels mix.
struct Tap {
  uint16_t first;
  uint16_t second;
  uint16_t weight;
};

void SharpTaps(int source, int output, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(output));
  int factor = std::max(1, output / source);
  double prescaled = static_cast<double>(source) * factor;
  for (int o = 0; o < output; ++o) {
    double p = (o + 0.5) * prescaled / output - 0.5;
    p = std::clamp(p, 0.0, prescaled - 1.0);
    int i = static_cast<int>(p);
    int next = std::min(i + 1, static_cast<int>(prescaled) - 1);
    auto weight = static_cast<uint16_t>((p - i) * 256.0 + 0.5);
    Tap tap{static_cast<uint16_t>(i / factor), static_cast<uint16_t>(next / factor), weight};
    if (tap.first == tap.second || tap.weight == 0) tap = {tap.first, tap.first, 0};
    if (tap.weight >= 256) tap = {tap.second, tap.second, 0};
    taps[static_cast<size_t>(o)] = tap;
  }
}

uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight) {
  if (weight == 0 || a == b) return a;
  uint32_t inverse = 256 - weight;
  uint32_t rb = (((a & 0xFF00FFu) * inverse + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  uint32_t g = (((a & 0x00FF00u) * inverse + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// One channel of Blend: (x * inverse + y * weight) / 256, where inverse
// + weight = 256, so the sum fits 16 bits.
inline uint8_t MixChannel(uint8_t x, uint8_t y, uint16_t inverse, uint16_t weight) {
  return static_cast<uint8_t>(
      static_cast<uint16_t>(static_cast<uint16_t>(x * inverse) + static_cast<uint16_t>(y * weight)) >>
      8);
}

// Two whole rows blended as Blend does, channel by channel over bytes, in
// fixed-length runs so that the compiler turns them into vectors at any
// optimisation level. Kept out of line: the rows' independence is known
// only here.
[[gnu::noinline]] void BlendRows(const uint32_t* __restrict a, const uint32_t* __restrict b,
                                 uint32_t* __restrict out, int count, uint32_t weight) {
  constexpr int Run = 64;
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  auto* o = reinterpret_cast<uint8_t*>(out);
  const auto w = static_cast<uint16_t>(weight);
  const auto inverse = static_cast<uint16_t>(256 - weight);
  const int bytes = count * 4;
  int i = 0;
  for (; i + Run <= bytes; i += Run) {
    for (int k = 0; k < Run; ++k) o[i + k] = MixChannel(x[i + k], y[i + k], inverse, w);
  }
  for (; i < bytes; ++i) o[i] = MixChannel(x[i], y[i], inverse, w);
}

// The window-sized picture for sizes that are no exact multiple, scaled
// here so that the renderer only copies it (a second scaled pass through
// the renderer costs far more under software rendering).
SDL_Texture* sharp = nullptr;
int sharpWidth = 0;
int sharpHeight = 0;
std::vector<Tap> columnTaps;
std::vector<Tap> rowTaps;
std::vector<uint32_t> wideRows;  // every source row scaled across
std::vector<uint32_t> sharpPixels;

void ScaleSharp(int width, int height) {
  if (sharp == nullptr || width != sharpWidth || height != sharpHeight) {
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    sharpWidth = width;
    sharpHeight = height;
    SharpTaps(Vga::ScreenWidth, width, columnTaps);
    SharpTaps(Vga::ScreenHeight, height, rowTaps);
    wideRows.resize(static_cast<size_t>(width) * Vga::ScreenHeight);
    sharpPixels.resize(static_cast<size_t>(width) * height);
  }
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    const uint32_t* in = &pixels[static_cast<size_t>(y) * Vga::ScreenWidth];
    uint32_t* out = &wideRows[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const Tap& tap = columnTaps[static_cast<size_t>(x)];
      out[x] = Blend(in[tap.first], in[tap.second], tap.weight);
    }
  }
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rowTaps[static_cast<size_t>(y)];
    const uint32_t* a = &wideRows[static_cast<size_t>(tap.first) * width];
    const uint32_t* b = &wideRows[static_cast<size_t>(tap.second) * width];
    uint32_t* out = &sharpPixels[static_cast<size_t>(y) * width];
    if (tap.weight == 0) {
      std::memcpy(out, a, sizeof(uint32_t) * static_cast<size_t>(width));
    } else {
      BlendRows(a, b, out, width, tap.weight);
    }
  }
  if (sharp != nullptr) SDL_UpdateTexture(sharp, nullptr, sharpPixels.data(), width * 4);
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
