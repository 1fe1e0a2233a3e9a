// The web backend, for the show compiled to WebAssembly: the page's
// canvas (Module.canvas) is the window. A frame goes through the DAC into
// RGBA bytes that the canvas takes as they lie in the module's memory; the
// canvas holds it at the largest integer multiple that fits the box the
// page gives it, nearest-neighbour, and the browser scales that to the 4:3
// box linearly, as the window's sharp scale does. The page's key events
// wait in a queue on the module until the show's next key test or retrace
// posts them to the PC (pc/events.h). Every wait sleeps through Asyncify
// (clock.cpp), so the browser runs the page (and its audio) meanwhile.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/web/clock.h"
#include "pc/events.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/keys.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace {

// What the queue holds besides characters (code points below 0x200000).
constexpr int ExtendedKey = 0x200000;  // + the scan code
constexpr int BreakKey = 0x300000;     // Ctrl+Pause, Ctrl+C, the page's button
constexpr int PauseKey = 0x300001;
constexpr int NoKey = -1;

// The page's keys that type no character, by their KeyboardEvent.key
// names, as the queue holds them: the control characters as themselves,
// the cursor and editing keys and F1..F10 as their scan codes.
struct PageKey {
  const char* name;
  int code;
};
constexpr PageKey PageKeys[] = {
    {"Escape", Keys::Escape},
    {"Enter", Keys::Enter},
    {"Backspace", Keys::Backspace},
    {"Tab", Keys::Tab},
    {"ArrowUp", ExtendedKey + Keys::Scan::Up},
    {"ArrowDown", ExtendedKey + Keys::Scan::Down},
    {"ArrowLeft", ExtendedKey + Keys::Scan::Left},
    {"ArrowRight", ExtendedKey + Keys::Scan::Right},
    {"Home", ExtendedKey + Keys::Scan::Home},
    {"End", ExtendedKey + Keys::Scan::End},
    {"PageUp", ExtendedKey + Keys::Scan::PageUp},
    {"PageDown", ExtendedKey + Keys::Scan::PageDown},
    {"Insert", ExtendedKey + Keys::Scan::Insert},
    {"Delete", ExtendedKey + Keys::Scan::Delete},
    {"F1", ExtendedKey + Keys::Scan::Function(1)},
    {"F2", ExtendedKey + Keys::Scan::Function(2)},
    {"F3", ExtendedKey + Keys::Scan::Function(3)},
    {"F4", ExtendedKey + Keys::Scan::Function(4)},
    {"F5", ExtendedKey + Keys::Scan::Function(5)},
    {"F6", ExtendedKey + Keys::Scan::Function(6)},
    {"F7", ExtendedKey + Keys::Scan::Function(7)},
    {"F8", ExtendedKey + Keys::Scan::Function(8)},
    {"F9", ExtendedKey + Keys::Scan::Function(9)},
    {"F10", ExtendedKey + Keys::Scan::Function(10)},
};

}  // namespace

#ifdef EM_JS_DEPS
EM_JS_DEPS(morbid_web_keys, "$UTF8ToString");
#endif

// clang-format off
// From the program's start: Module.morbidBreak() is Ctrl-Break (the page's
// button); Module.morbidQuit() ends the program at its next wait as
// closing the show's window does (the page starting another show).
EM_JS(void, morbid_web_init, (int breakKey), {
  Module['morbidKeys'] = Module['morbidKeys'] || [];
  Module['morbidBreak'] = function() { Module['morbidKeys'].push(breakKey); };
  Module['morbidQuit'] = function() { Module['morbidQuitAsked'] = true; };
});

EM_JS(int, morbid_web_has_canvas, (), {
  return typeof document !== 'undefined' && Module['canvas'] ? 1 : 0;
});

// One key of the page that types no character (PageKeys), as the queue
// holds it.
EM_JS(void, morbid_web_map_key, (const char* name, int code), {
  var map = Module['morbidKeyMap'] = Module['morbidKeyMap'] || {};
  map[UTF8ToString(name)] = code;
});

// The keys of the picture, mapped as the show's window maps them:
// characters as their code points, the keys of morbid_web_map_key as it
// was told; Ctrl+Pause and Ctrl+C are Ctrl-Break, Pause holds the show,
// F11 is the page's full screen. The show takes keys only while the canvas
// has the focus, and never Tab, which moves the focus on as everywhere on
// a page; in full screen Esc is left to the browser as well, which leaves
// full screen with it (the show still sees it).
EM_JS(void, morbid_web_listen, (int breakKey, int pauseKey), {
  var canvas = Module['canvas'];
  if (typeof document === 'undefined' || !canvas || Module['morbidKeyListener']) return;
  var queue = Module['morbidKeys'];
  var named = Module['morbidKeyMap'] || {};
  var listener = function(event) {
    // An instance that has handed the canvas on takes no more keys.
    if (Module['canvas'] !== canvas) return;
    var key = event.key;
    var code = -1;
    var leave = false;
    if (key === 'Tab') {
      return;
    } else if (event.ctrlKey && (event.code === 'Pause' || key === 'Pause' || key === 'Cancel' ||
                          key === 'c' || key === 'C')) {
      code = breakKey;
    } else if (key === 'Pause') {
      code = pauseKey;
    } else if (key === 'F11') {
      if (Module['morbidFullScreen']) Module['morbidFullScreen']();
      event.preventDefault();
      return;
    } else if (Object.prototype.hasOwnProperty.call(named, key)) {
      code = named[key];
      leave = key === 'Escape' && !!document.fullscreenElement;
    } else if (key.length > 0 && key.codePointAt(0) >= 32 && key.length === String.fromCodePoint(key.codePointAt(0)).length &&
               !event.ctrlKey && !event.altKey && !event.metaKey) {
      code = key.codePointAt(0);
    }
    if (code < 0) return;
    if (!leave) event.preventDefault();
    if (queue.length < 4096) queue.push(code);
  };
  Module['morbidKeyListener'] = listener;
  Module['morbidKeyTarget'] = canvas;
  canvas.addEventListener('keydown', listener);
});

// At the program's end the picture's keys are no longer the show's.
EM_JS(void, morbid_web_unlisten, (), {
  var listener = Module['morbidKeyListener'];
  var target = Module['morbidKeyTarget'];
  if (listener && target) target.removeEventListener('keydown', listener);
  Module['morbidKeyListener'] = null;
  Module['morbidKeyTarget'] = null;
});

EM_JS(int, morbid_web_next_key, (), {
  var queue = Module['morbidKeys'];
  return queue && queue.length > 0 ? queue.shift() : -1;
});

EM_JS(int, morbid_web_key_waiting, (), {
  var queue = Module['morbidKeys'];
  return queue && queue.length > 0 ? 1 : 0;
});

// The frame (width x height RGBA bytes at pixels) into the canvas: put as
// an image on a canvas of its own size, then drawn nearest-neighbour at
// the integer multiple per axis that fits the canvas's box in device
// pixels; the page's CSS sizes that box (4:3) and the browser scales the
// rest linearly. A resize draws the last frame again.
EM_JS(void, morbid_web_show, (const uint8_t* pixels, int width, int height), {
  var canvas = Module['canvas'];
  if (!canvas) return;
  var view = Module['morbidView'];
  if (!view) {
    view = Module['morbidView'] = {width: 0, height: 0, frame: null, image: null, buffer: null};
    view.draw = function() {
      // An instance that has handed the canvas on draws no more.
      if (!view.frame || Module['canvas'] !== canvas) return;
      var box = canvas.getBoundingClientRect();
      var ratio = window.devicePixelRatio || 1;
      var across = Math.max(1, Math.floor(box.width * ratio / view.width + 1e-6));
      var down = Math.max(1, Math.floor(box.height * ratio / view.height + 1e-6));
      var w = view.width * across;
      var h = view.height * down;
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      var context = canvas.getContext('2d', {alpha: false});
      context.imageSmoothingEnabled = false;
      context.drawImage(view.frame, 0, 0, w, h);
    };
    window.addEventListener('resize', view.draw);
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(view.draw).observe(canvas);
  }
  if (!view.frame || view.width !== width || view.height !== height) {
    view.frame = document.createElement('canvas');
    view.frame.width = width;
    view.frame.height = height;
    view.width = width;
    view.height = height;
    view.image = null;
  }
  if (!view.image || view.buffer !== HEAPU8.buffer || view.pixels !== pixels) {
    view.buffer = HEAPU8.buffer;
    view.pixels = pixels;
    view.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                               width, height);
  }
  view.frame.getContext('2d').putImageData(view.image, 0, 0);
  view.draw();
  if (!view.shown) {
    view.shown = true;
    if (Module['morbidFirstFrame']) Module['morbidFirstFrame']();
  }
});
// clang-format on

namespace WebCanvas {
namespace {

bool opened = false;
std::vector<uint8_t> rgba;

// The page's Ctrl-Break ends the show at once, wherever it is (a hold, a
// fade, a key test), as closing the show's window does: the same way out
// and exit code as Ctrl-Break seen by a key test.
void Feed(int code) {
  if (code == BreakKey) {
    Events::Post({Events::Kind::Close, 0});
  } else if (code == PauseKey) {
    Events::Post({Events::Kind::Pause, 0});
  } else if (code >= ExtendedKey) {
    Events::Post({Events::Kind::ExtendedKey, static_cast<uint8_t>(code - ExtendedKey)});
  } else if (code < 127) {
    Events::Post({Events::Kind::Key, static_cast<uint8_t>(code)});
  } else {
    const int byte = Console::Internal::Cp437FromCodePoint(static_cast<uint32_t>(code));
    if (byte >= 128) Events::Post({Events::Kind::Key, static_cast<uint8_t>(byte)});
  }
}

void Show(int width, int height) { morbid_web_show(rgba.data(), width, height); }

void EndOfProgram() { morbid_web_unlisten(); }

bool CanOpen(std::string& reason) {
  if (morbid_web_has_canvas() == 1) return true;
  reason = "the page has no canvas";
  return false;
}

bool Open() {
  std::string reason;
  if (!CanOpen(reason)) return false;
  if (!opened) {
    for (const PageKey& key : PageKeys) morbid_web_map_key(key.name, key.code);
    morbid_web_listen(BreakKey, PauseKey);
    Runtime::AddRestoreStep(EndOfProgram);
  }
  opened = true;
  return true;
}

// The canvas keeps the last frame: text mode draws over it.
void Close() {}

void Present(const uint8_t* screen, const uint8_t* dac) {
  if (!opened) return;
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t red = Vga::DacLevelTo8Bit(dac[i * 3]);
    const uint32_t green = Vga::DacLevelTo8Bit(dac[i * 3 + 1]);
    const uint32_t blue = Vga::DacLevelTo8Bit(dac[i * 3 + 2]);
    // R, G, B, A in memory order.
    palette[i] = red | (green << 8) | (blue << 16) | 0xFF000000u;
  }
  rgba.resize(Vga::ScreenBytes * 4);
  auto* out = reinterpret_cast<uint32_t*>(rgba.data());
  for (int i = 0; i < Vga::ScreenBytes; ++i) out[i] = palette[screen[i]];
  Show(Vga::ScreenWidth, Vga::ScreenHeight);
}

void PresentPixels(const uint32_t* pixels, int width, int height) {
  if (!opened) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  rgba.resize(count * 4);
  auto* out = reinterpret_cast<uint32_t*>(rgba.data());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = pixels[i];  // 0xAARRGGBB
    out[i] = ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16) | 0xFF000000u;
  }
  Show(width, height);
}

// The page's keys, and the page starting another show, which ends this
// one as closing the window does.
void PumpEvents() {
  if (WebClock::QuitAsked()) Events::Post({Events::Kind::Close, 0});
  if (!opened) return;
  for (int code = morbid_web_next_key(); code != NoKey; code = morbid_web_next_key()) Feed(code);
}

bool WaitForEvent(int milliseconds) {
  if (opened && morbid_web_key_waiting() == 1) return true;
  WebClock::Sleep(milliseconds / 1000.0);
  return opened && morbid_web_key_waiting() == 1;
}

// The page draws its last frame again on a resize by itself.
void Redraw() {}

const Host::Display CanvasHost = {
    .name = "web",
    .CanOpen = CanOpen,
    .Open = Open,
    .Close = Close,
    .Present = Present,
    .PresentPixels = PresentPixels,
    .PumpEvents = PumpEvents,
    .WaitForEvent = WaitForEvent,
    .Redraw = Redraw,
    .besideTerminal = false,
    .holdsAtEnd = false,
};

const bool provided = (morbid_web_init(BreakKey), Host::Provide(&CanvasHost), true);

}  // namespace
}  // namespace WebCanvas
