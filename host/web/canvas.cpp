// The web backend, for the show compiled to WebAssembly: the page's
// canvas (Module.canvas) is the window. A frame goes through the DAC into
// RGBA bytes that the canvas takes as they lie in the module's memory; the
// canvas holds it at the largest integer multiple that fits the box the
// page gives it, nearest-neighbour, and the browser scales that to the 4:3
// box linearly, as the window's sharp scale does. With the CRT look on
// (MORBIDARIUM_CRT, F10 on the canvas) the canvas is the box's size in
// device pixels and holds the window's look (host/sdl/crt.h): drawn by the
// window's shader through WebGL where the browser draws that on a GPU with
// full float precision, else by Crt::CrtScaler here (faster than WebGL
// drawn in software, as the window's surface path is); where a line would
// have fewer than three rows the picture stays sharp. The page's key events
// wait in a queue on the module until the show's next key test or retrace
// posts them to the PC (pc/events.h). Every wait sleeps through Asyncify
// (clock.cpp), so the browser runs the page (and its audio) meanwhile.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/sdl/crt.h"
#include "host/sdl/gl_shader.h"
#include "host/web/clock.h"
#include "pc/display.h"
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
constexpr int LookKey = 0x300002;  // F10: the CRT look on or off
constexpr int NoKey = -1;

// The page's keys that type no character, by their KeyboardEvent.key
// names, as the queue holds them: the control characters as themselves,
// the cursor and editing keys and F1..F9 as their scan codes (F10 is the
// canvas's own, as it is the window's; Page Up and Page Down are the
// page's chapter keys, page.js's, and never reach the show).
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
};

}  // namespace

#ifdef EM_JS_DEPS
EM_JS_DEPS(morbid_web_keys, "$UTF8ToString");
#endif

// clang-format off
// From the program's start: Module.morbidBreak() is Ctrl-Break (the page's
// button); Module.morbidToggleLook() is F10 (the page's button for the CRT
// look); Module.morbidQuit() ends the program at its next wait as closing
// the show's window does (the page starting another show).
EM_JS(void, morbid_web_init, (int breakKey, int lookKey), {
  Module['morbidKeys'] = Module['morbidKeys'] || [];
  Module['morbidBreak'] = function() { Module['morbidKeys'].push(breakKey); };
  Module['morbidToggleLook'] = function() { Module['morbidKeys'].push(lookKey); };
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
// F10 turns the CRT look on or off, F11 is the page's full screen. The
// show takes keys only while the canvas has the focus, and never Tab,
// which moves the focus on as everywhere on a page; in full screen Esc is
// left to the browser as well, which leaves full screen with it (the show
// still sees it).
EM_JS(void, morbid_web_listen, (int breakKey, int pauseKey, int lookKey), {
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
    } else if (key === 'F10') {
      if (!event.repeat && queue.length < 4096) queue.push(lookKey);
      event.preventDefault();
      return;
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
// rest linearly. A resize draws the last frame again; with the CRT look
// drawn last it asks the program for that (morbid_web_take_redraw).
// Module.morbidFrame() gives the frame last shown (tests), with how it was
// drawn: sharp, webgl or processor.
EM_JS(void, morbid_web_show, (const uint8_t* pixels, int width, int height), {
  var canvas = Module['canvas'];
  if (!canvas) return;
  var view = Module['morbidView'];
  if (!view) {
    view = Module['morbidView'] = {width: 0, height: 0, frame: null, image: null, buffer: null,
                                   sourceAt: 0, drawn: null};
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
    view.resized = function() {
      if (Module['canvas'] !== canvas) return;
      if (Module['morbidLookOn']) {
        Module['morbidRedrawAsked'] = true;
      } else {
        view.draw();
      }
    };
    window.addEventListener('resize', view.resized);
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(view.resized).observe(canvas);
    Module['morbidFrame'] = function() {
      if (view.drawn === null) return null;
      var bytes = HEAPU8.slice(view.sourceAt, view.sourceAt + view.width * view.height * 4);
      return {width: view.width, height: view.height, drawn: view.drawn, rgba: bytes};
    };
  }
  if (pixels === 0) return;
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
  view.sourceAt = pixels;
  view.drawn = 'sharp';
  view.frame.getContext('2d').putImageData(view.image, 0, 0);
  view.draw();
  if (!view.shown) {
    view.shown = true;
    if (Module['morbidFirstFrame']) Module['morbidFirstFrame']();
  }
});

// The size of the canvas's box in device pixels into size[0] and size[1]
// (0 where it has none).
EM_JS(void, morbid_web_box, (int* size), {
  var canvas = Module['canvas'];
  var box = canvas ? canvas.getBoundingClientRect() : {width: 0, height: 0};
  var ratio = window.devicePixelRatio || 1;
  HEAP32[size >> 2] = Math.max(0, Math.round(box.width * ratio));
  HEAP32[(size >> 2) + 1] = Math.max(0, Math.round(box.height * ratio));
});

// The shaders of the look's program (GlPresent's sources): the vertex
// shader and the fragment shader, each whole.
EM_JS(void, morbid_web_look_sources, (const char* vertex, const char* fragment), {
  Module['morbidLookSources'] = {vertex: UTF8ToString(vertex), fragment: UTF8ToString(fragment)};
});

// The frame (width x height RGBA bytes at pixels) drawn with the CRT look
// through WebGL at outWidth x outHeight, which becomes the canvas's size:
// the row tables (256 levels for every output row) are uploaded when
// tablesId changes. 0 where the browser has no WebGL on a GPU with full
// float precision for fragments, -1 where a size is beyond what it takes
// or the context is lost: the caller draws on the processor then
// (morbid_web_show_image).
EM_JS(int, morbid_web_show_look,
      (const uint8_t* pixels, int width, int height, int outWidth, int outHeight,
       const uint8_t* tables, int tablesId, int beams, int grille), {
  var canvas = Module['canvas'];
  var view = Module['morbidView'];
  if (!canvas || !view) return 0;
  var look = Module['morbidLook'];
  if (!look) look = Module['morbidLook'] = {gl: null, failed: false, tablesId: -1};
  if (look.failed) return 0;
  var gl = look.gl;
  if (!gl) {
    try {
      var sources = Module['morbidLookSources'];
      var glCanvas = document.createElement('canvas');
      gl = glCanvas.getContext('webgl', {alpha: false, antialias: false, depth: false,
                                         stencil: false, premultipliedAlpha: false,
                                         preserveDrawingBuffer: false,
                                         failIfMajorPerformanceCaveat: true});
      if (!gl) throw new Error('no WebGL');
      var named = gl.getExtension('WEBGL_debug_renderer_info');
      var drawer = named ? String(gl.getParameter(named.UNMASKED_RENDERER_WEBGL)) : 'unnamed';
      if (/SwiftShader|llvmpipe|softpipe|Software|swrast/i.test(drawer)) {
        throw new Error('WebGL draws in software (' + drawer + ')');
      }
      var high = gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.HIGH_FLOAT);
      if (!high || high.precision < 23) throw new Error('no full float precision in fragments');
      var compile = function(kind, text) {
        var shader = gl.createShader(kind);
        gl.shaderSource(shader, text);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
          throw new Error(gl.getShaderInfoLog(shader));
        }
        return shader;
      };
      var program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER, sources.vertex));
      gl.attachShader(program, compile(gl.FRAGMENT_SHADER, sources.fragment));
      gl.bindAttribLocation(program, 0, 'corner');
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        throw new Error(gl.getProgramInfoLog(program));
      }
      gl.useProgram(program);
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]),
                    gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      var texture = function(unit) {
        var made = gl.createTexture();
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, made);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        return made;
      };
      look.picture = texture(0);
      look.rowTables = texture(1);
      gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
      gl.uniform1i(gl.getUniformLocation(program, 'rowTables'), 1);
      look.at = {};
      ['sourceSize', 'place', 'factor', 'beams', 'grille'].forEach(function(name) {
        look.at[name] = gl.getUniformLocation(program, name);
      });
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      look.largest = Math.min(gl.getParameter(gl.MAX_TEXTURE_SIZE),
                              gl.getParameter(gl.MAX_RENDERBUFFER_SIZE));
      look.canvas = glCanvas;
      look.gl = gl;
    } catch (error) {
      var lose = gl && gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      look.failed = true;
      look.reason = String(error && error.message || error);
      return 0;
    }
  }
  if (gl.isContextLost() || outWidth > look.largest || outHeight > look.largest) return -1;
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, look.picture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                HEAPU8.subarray(pixels, pixels + width * height * 4));
  if (look.tablesId !== tablesId) {
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, look.rowTables);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, 256, outHeight, 0, gl.LUMINANCE,
                  gl.UNSIGNED_BYTE, HEAPU8.subarray(tables, tables + 256 * outHeight));
    look.tablesId = tablesId;
  }
  if (look.canvas.width !== outWidth || look.canvas.height !== outHeight) {
    look.canvas.width = outWidth;
    look.canvas.height = outHeight;
  }
  gl.viewport(0, 0, outWidth, outHeight);
  gl.uniform2f(look.at.sourceSize, width, height);
  gl.uniform4f(look.at.place, 0, 0, outWidth, outHeight);
  gl.uniform2f(look.at.factor, Math.max(1, Math.floor(outWidth / width)),
               Math.max(1, Math.floor(outHeight / height)));
  gl.uniform2f(look.at.beams, beams, Math.floor(beams / height));
  gl.uniform1f(look.at.grille, grille);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  if (canvas.width !== outWidth || canvas.height !== outHeight) {
    canvas.width = outWidth;
    canvas.height = outHeight;
  }
  var context = canvas.getContext('2d', {alpha: false});
  context.imageSmoothingEnabled = false;
  context.drawImage(look.canvas, 0, 0);
  view.width = width;
  view.height = height;
  view.sourceAt = pixels;
  view.drawn = 'webgl';
  return 1;
});

// width x height RGBA bytes at pixels as the canvas, at their own size
// (the CRT look drawn here); the frame they were drawn from is source,
// sourceWidth x sourceHeight RGBA bytes.
EM_JS(void, morbid_web_show_image,
      (const uint8_t* pixels, int width, int height, const uint8_t* source, int sourceWidth,
       int sourceHeight), {
  var canvas = Module['canvas'];
  var view = Module['morbidView'];
  if (!canvas || !view) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  var context = canvas.getContext('2d', {alpha: false});
  var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
  context.putImageData(new ImageData(bytes, width, height), 0, 0);
  view.width = sourceWidth;
  view.height = sourceHeight;
  view.sourceAt = source;
  view.drawn = 'processor';
});

// Whether the look is on: a resize then asks the program to draw again.
EM_JS(void, morbid_web_set_look, (int on), {
  Module['morbidLookOn'] = on !== 0;
});

// The first frame drawn with the look, as morbid_web_show says it.
EM_JS(void, morbid_web_shown, (), {
  var view = Module['morbidView'];
  if (view && !view.shown) {
    view.shown = true;
    if (Module['morbidFirstFrame']) Module['morbidFirstFrame']();
  }
});

// True once (and then false until the next) when the canvas's box changed
// size with the look drawn last.
EM_JS(int, morbid_web_take_redraw, (), {
  var asked = Module['morbidRedrawAsked'] ? 1 : 0;
  Module['morbidRedrawAsked'] = false;
  return asked;
});

// The look now in force, for the page to keep (Module.morbidLookChanged):
// "1", "0" or "grille", as MORBIDARIUM_CRT takes it.
EM_JS(void, morbid_web_look_changed, (const char* value), {
  if (Module['morbidLookChanged']) Module['morbidLookChanged'](UTF8ToString(value));
});

// At the program's end the look's WebGL context is given back (the canvas
// keeps the picture).
EM_JS(void, morbid_web_look_release, (), {
  var look = Module['morbidLook'];
  if (look && look.gl) {
    var lose = look.gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    look.gl = null;
    look.failed = true;
  }
});
// clang-format on

namespace WebCanvas {
namespace {

bool opened = false;
std::vector<uint8_t> rgba;  // the frame last shown
int shownWidth = 0;
int shownHeight = 0;

// The CRT look in force, and the one F10 turns on.
Crt::Look look = Crt::Look::Off;
Crt::Look lookWhenOn = Crt::Look::ScanLines;
// WebGL's row tables: for which beams and height, and their number for
// the page (a new one for every new table).
bool webgl = true;
std::vector<uint8_t> tables;
int tablesBeams = 0;
int tablesHeight = 0;
int tablesId = 0;
// The look on the processor: the frame as 0xAARRGGBB, and what the
// scaler drew, as RGBA bytes.
Crt::CrtScaler scaler;
std::vector<uint32_t> source;
std::vector<uint8_t> drawn;

Crt::Look LookAsked(Display::CrtLook asked) {
  switch (asked) {
    case Display::CrtLook::ScanLines:
      return Crt::Look::ScanLines;
    case Display::CrtLook::Grille:
      return Crt::Look::Grille;
    case Display::CrtLook::Off:
    case Display::CrtLook::Remembered:
      break;
  }
  return Crt::Look::Off;
}

// The look as MORBIDARIUM_CRT names it.
const char* LookValue(Crt::Look value) {
  switch (value) {
    case Crt::Look::ScanLines:
      return "1";
    case Crt::Look::Grille:
      return "grille";
    case Crt::Look::Off:
      break;
  }
  return "0";
}

// RGBA bytes as 0xAARRGGBB and back: the byte order of the page's frames
// and that of the window's scaler.
void ToWords(const uint8_t* in, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &in[i * 4];
    out[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
}

void ToBytes(const uint32_t* in, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = in[i];
    uint8_t* p = &out[i * 4];
    p[0] = static_cast<uint8_t>(pixel >> 16);
    p[1] = static_cast<uint8_t>(pixel >> 8);
    p[2] = static_cast<uint8_t>(pixel);
    p[3] = 0xFF;
  }
}

// The frame in rgba with the look at outWidth x outHeight: through WebGL
// while the browser gives it, else on the processor.
void ShowWithLook(int width, int height, int outWidth, int outHeight, int beams) {
  if (webgl) {
    if (beams != tablesBeams || outHeight != tablesHeight) {
      Crt::RowTables(beams, outHeight, tables);
      tablesBeams = beams;
      tablesHeight = outHeight;
      ++tablesId;
    }
    const int result =
        morbid_web_show_look(rgba.data(), width, height, outWidth, outHeight, tables.data(),
                             tablesId, beams, look == Crt::Look::Grille ? 1 : 0);
    if (result == 1) return;
    if (result == 0) {
      webgl = false;
      tables = {};
      tablesBeams = tablesHeight = 0;
    }
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  source.resize(count);
  ToWords(rgba.data(), count, source.data());
  const uint32_t* scaled = scaler.Scale(source.data(), width, height, outWidth, outHeight, look);
  const size_t outCount = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);
  drawn.resize(outCount * 4);
  ToBytes(scaled, outCount, drawn.data());
  morbid_web_show_image(drawn.data(), outWidth, outHeight, rgba.data(), width, height);
}

// The frame in rgba, width x height: sharp, or with the look at the size
// of the canvas's box where each line has three rows or more there.
void Show(int width, int height) {
  shownWidth = width;
  shownHeight = height;
  if (look != Crt::Look::Off) {
    int box[2] = {0, 0};
    morbid_web_box(box);
    const int beams = box[0] > 0 ? Crt::Beams(height, box[1]) : 0;
    if (beams > 0) {
      ShowWithLook(width, height, box[0], box[1], beams);
      morbid_web_shown();
      return;
    }
  }
  morbid_web_show(rgba.data(), width, height);
}

// F10: the look off, or on as it was last (the scan lines at first); the
// page is told, to keep it.
void ToggleLook() {
  look = look == Crt::Look::Off ? lookWhenOn : Crt::Look::Off;
  morbid_web_set_look(look != Crt::Look::Off ? 1 : 0);
  if (shownWidth > 0) Show(shownWidth, shownHeight);
  morbid_web_look_changed(LookValue(look));
}

// The look's fragment shader for WebGL: the window's, for OpenGL ES 2.0,
// on RGBA bytes.
const char* LookShader() {
  static const std::string text = std::string(GlPresent::EsPrefix) +
                                  "#define CRT 1\n#define RGBA_BYTES 1\n" +
                                  GlPresent::FragmentSource;
  return text.c_str();
}

const char* VertexShader() {
  static const std::string text = std::string(GlPresent::EsPrefix) + GlPresent::VertexSource;
  return text.c_str();
}

// The page's Ctrl-Break ends the show at once, wherever it is (a hold, a
// fade, a key test), as closing the show's window does: the same way out
// and exit code as Ctrl-Break seen by a key test. F10 is the canvas's.
void Feed(int code) {
  if (code == BreakKey) {
    Events::Post({Events::Kind::Close, 0});
  } else if (code == PauseKey) {
    Events::Post({Events::Kind::Pause, 0});
  } else if (code == LookKey) {
    ToggleLook();
  } else if (code >= ExtendedKey) {
    Events::Post({Events::Kind::ExtendedKey, static_cast<uint8_t>(code - ExtendedKey)});
  } else if (code < 127) {
    Events::Post({Events::Kind::Key, static_cast<uint8_t>(code)});
  } else {
    const int byte = Console::Internal::Cp437FromCodePoint(static_cast<uint32_t>(code));
    if (byte >= 128) Events::Post({Events::Kind::Key, static_cast<uint8_t>(byte)});
  }
}

void EndOfProgram() {
  morbid_web_unlisten();
  morbid_web_look_release();
}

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
    morbid_web_listen(BreakKey, PauseKey, LookKey);
    look = LookAsked(Display::CurrentWindowOptions().crt);
    if (look != Crt::Look::Off) lookWhenOn = look;
    morbid_web_look_sources(VertexShader(), LookShader());
    morbid_web_show(nullptr, 0, 0);
    morbid_web_set_look(look != Crt::Look::Off ? 1 : 0);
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
  ToBytes(pixels, count, rgba.data());
  Show(width, height);
}

// The page draws its sharp frame again on a resize by itself; with the
// look on it asks for it here (PumpEvents).
void Redraw() {
  if (opened && look != Crt::Look::Off && shownWidth > 0) Show(shownWidth, shownHeight);
}

// The page's keys, and the page starting another show, which ends this
// one as closing the window does.
void PumpEvents() {
  if (WebClock::QuitAsked()) Events::Post({Events::Kind::Close, 0});
  if (!opened) return;
  if (morbid_web_take_redraw() == 1) Redraw();
  for (int code = morbid_web_next_key(); code != NoKey; code = morbid_web_next_key()) Feed(code);
}

bool WaitForEvent(int milliseconds) {
  if (opened && morbid_web_key_waiting() == 1) return true;
  WebClock::Sleep(milliseconds / 1000.0);
  return opened && morbid_web_key_waiting() == 1;
}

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

const bool provided = (morbid_web_init(BreakKey, LookKey), Host::Provide(&CanvasHost), true);

}  // namespace
}  // namespace WebCanvas
