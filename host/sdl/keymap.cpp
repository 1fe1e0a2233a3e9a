// The window's keys as the PC's: characters from SDL's text input (code
// page 437), the keys that type none as the BIOS's scan codes (pc/keys.h),
// Ctrl-Break and Pause as events (pc/events.h); the window's own keys
// (full screen, the CRT look, the screenshot) before the show sees any.
#include <SDL.h>

#include <cstdint>
#include <string_view>

#include "host/sdl/internal.h"
#include "pc/events.h"
#include "pc/internal.h"
#include "pc/keys.h"

namespace SdlWindow {
namespace {

// The window's own keys, whatever the show does: full screen, the CRT
// look (F10: the show reads no function key) and the screenshot. True
// when the key was one of them.
bool WindowKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  if ((sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT) != 0) || sym == SDLK_F11) {
    if (key.repeat == 0) ToggleFullScreen();
    return true;
  }
  if (sym == SDLK_F10) {
    if (key.repeat == 0) ToggleCrt();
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

}  // namespace

void PushCharacters(const char* text) {
  const std::string_view typed(text);
  for (size_t at = 0; at < typed.size();) {
    const uint32_t code = Console::Internal::NextCodePoint(typed, at);
    if (code >= 32 && code < 127) {
      Events::Post({Events::Kind::Key, static_cast<uint8_t>(code)});
    } else if (code >= 128) {
      const int byte = Console::Internal::Cp437FromCodePoint(code);
      if (byte >= 128) Events::Post({Events::Kind::Key, static_cast<uint8_t>(byte)});
    }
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
        code = Keys::Scan::Function(1 + static_cast<int>(sym - SDLK_F1));
      break;
  }
  Events::Post({code != 0 ? Events::Kind::ExtendedKey : Events::Kind::OtherKey, code});
}

}  // namespace SdlWindow
