// Choice of the display backend, the frames it is handed, the window's
// options and text mode drawn in the window; the window itself lives in
// sdl_window.cpp, or in web_canvas.cpp for a browser page.
#include "pc/display.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/posix/stderr_hold.h"
#include "pc/console.h"
#include "pc/internal.h"
#include "pc/text_screen.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Display {
namespace {

// The window: SDL's, or the page's canvas in the web build.
#ifdef __EMSCRIPTEN__
namespace Window = WebCanvas;
#else
namespace Window = SdlWindow;
#endif

bool HasWindow(Backend backend) { return backend == Backend::Sdl || backend == Backend::Web; }

Backend chosen = Backend::Sdl;
bool open = false;
bool windowOpen = false;  // the sdl backend got its window
uint64_t presents = 0;
FrameSink sink = nullptr;
WindowOptions programOptions;
TextPlace textPlace = TextPlace::Terminal;
ShotLabel shotLabel = nullptr;

// What the window shows of text mode, to draw only what changed.
constexpr int CellCount = Console::Columns * Console::Rows;
std::array<Console::Cell, CellCount> shownCells{};
std::array<uint8_t, 16 * 3> shownColours{};
int shownCursorColumn = -1;
int shownCursorRow = -1;
bool shownCursorOn = false;
bool textShown = false;
std::vector<uint32_t> textPixels;

// The text mode cursor blinks every 8 retraces, as the VGA's does.
bool CursorPhase() { return (static_cast<uint64_t>(Timing::Now() * Vga::RetraceHz) / 8) % 2 == 0; }

std::array<uint8_t, 16 * 3> TextColours() {
  std::array<uint8_t, 16 * 3> colours{};
  for (int i = 0; i < 16; ++i)
    std::memcpy(&colours[i * 3], Vga::DacData() + Vga::TextColourEntry[i] * 3, 3);
  return colours;
}

int ParseScale(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > MaximumScale) return 0;
  return static_cast<int>(value);
}

void RefreshTextWindow() { Internal::ServeTextWindow(); }

const uint8_t* windowIcon = nullptr;
int windowIconSize = 0;
bool verbose = false;

}  // namespace

void Use(Backend backend) { chosen = backend; }

// DEMO_DISPLAY picks between a window and none; a program that records
// (capture) keeps its choice, since its frames are its output. In a
// browser page the window is the canvas (web), natively SDL's (sdl).
Backend Current() {
  if (chosen == Backend::Capture) return chosen;
#ifdef __EMSCRIPTEN__
  constexpr Backend window = Backend::Web;
#else
  constexpr Backend window = Backend::Sdl;
#endif
  if (const char* value = std::getenv("DEMO_DISPLAY")) {
    if (std::strcmp(value, "headless") == 0) return Backend::Headless;
    if (std::strcmp(value, "sdl") == 0 || std::strcmp(value, "web") == 0) return window;
  }
  return HasWindow(chosen) ? window : chosen;
}

bool CanOpen(std::string& reason) {
  reason.clear();
  if (!HasWindow(Current())) return true;
  return Window::CanOpen(reason);
}

void SetFrameSink(FrameSink frameSink) { sink = frameSink; }

void SetVerbose(bool on) { verbose = on; }

void SetWindowIcon(const uint8_t* rgba, int size) {
  windowIcon = size > 0 ? rgba : nullptr;
  windowIconSize = windowIcon != nullptr ? size : 0;
}

uint64_t PresentCount() { return presents; }

void SetWindowOptions(const WindowOptions& options) { programOptions = options; }

WindowOptions CurrentWindowOptions() {
  WindowOptions options = programOptions;
  if (options.mode == WindowMode::Remembered) {
    if (const char* mode = std::getenv("DEMO_WINDOW")) {
      if (std::strcmp(mode, "fullscreen") == 0) options.mode = WindowMode::FullScreen;
      if (std::strcmp(mode, "window") == 0) options.mode = WindowMode::Windowed;
    }
  }
  if (options.scale < 1 || options.scale > MaximumScale)
    options.scale = ParseScale(std::getenv("DEMO_SCALE"));
  // A scale is a window's size.
  if (options.scale > 0 && options.mode == WindowMode::Remembered)
    options.mode = WindowMode::Windowed;
  return options;
}

void SetTextPlace(TextPlace place) { textPlace = place; }

bool TextInWindow() {
  const Backend backend = Current();
  if (textPlace == TextPlace::Terminal || !HasWindow(backend)) return false;
  std::string reason;
  // A page has no terminal.
  if (backend == Backend::Web) return Window::CanOpen(reason);
  const char* forced = std::getenv("DEMO_TEXT_IN_WINDOW");
  const bool always =
      textPlace == TextPlace::Window || (forced != nullptr && std::strcmp(forced, "1") == 0);
  if (!always && isatty(STDOUT_FILENO) == 1) return false;
  return Window::CanOpen(reason);
}

void RenderTextScreen(uint32_t* pixels) {
  int column = 0;
  int row = 0;
  Console::Internal::CursorAt(column, row);
  TextScreen::Render(Console::TextMemory(), Vga::DacData(), column, row, true, pixels);
}

void SetShotLabel(ShotLabel label) { shotLabel = label; }

namespace Internal {

void Open() {
  if (open) return;
  open = true;
  // The show owns the terminal from here; a recording keeps its own
  // standard error (progress, its encoder's messages), a page has no
  // terminal.
  const Backend backend = Current();
  if (backend != Backend::Capture && backend != Backend::Web) StderrHold::Begin();
  if (HasWindow(backend) && !windowOpen) windowOpen = Window::Open();
}

// Back to text mode: the window closes, unless text mode is shown in it.
void Close() {
  if (!open) return;
  open = false;
  textShown = false;
  if (windowOpen && TextInWindow()) return;
  if (windowOpen) Window::Close();
  windowOpen = false;
}

bool IsOpen() { return open; }

void Present(const uint8_t* screen, const uint8_t* dac) {
  ++presents;
  if (windowOpen) Window::Present(screen, dac);
}

void Capture(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  if (sink != nullptr) sink(retrace, screen, dac);
}

void PumpEvents() {
  if (windowOpen) Window::PumpEvents();
}

void TextWritten() {
  if (windowOpen || open || !TextInWindow()) return;
  windowOpen = Window::Open();
  textShown = false;
}

void ServeTextWindow() {
  if (!windowOpen || open) return;
  int column = 0;
  int row = 0;
  Console::Internal::CursorAt(column, row);
  const bool cursorOn = CursorPhase();
  const std::array<uint8_t, 16 * 3> colours = TextColours();
  const Console::Cell* cells = Console::TextMemory();
  bool same = textShown && colours == shownColours && column == shownCursorColumn &&
              row == shownCursorRow && cursorOn == shownCursorOn;
  for (int i = 0; same && i < CellCount; ++i) {
    same = cells[i].character == shownCells[i].character &&
           cells[i].attribute == shownCells[i].attribute;
  }
  if (same) return;
  std::copy(cells, cells + CellCount, shownCells.begin());
  shownColours = colours;
  shownCursorColumn = column;
  shownCursorRow = row;
  shownCursorOn = cursorOn;
  textShown = true;
  textPixels.resize(TextScreen::Pixels);
  TextScreen::Render(cells, Vga::DacData(), column, row, cursorOn, textPixels.data());
  ++presents;
  Window::PresentPixels(textPixels.data(), TextScreen::Width, TextScreen::Height);
}

void HoldTextWindow() {
  if (!windowOpen || open || !TextInWindow()) return;
  ServeTextWindow();
  Window::HoldUntilKey(RefreshTextWindow);
}

void HoldTextWindowWithLine(const std::string& line) {
  if (!TextInWindow()) return;
  if (open) Vga::SetVideoMode(3);
  Console::Internal::WriteLineToCells(line);
  TextWritten();
  HoldTextWindow();
}

std::string ShotLabelText() { return shotLabel != nullptr ? shotLabel() : std::string(); }

bool WaitForInput(double seconds) {
  if (!(seconds > 0.0)) return false;
#ifdef __EMSCRIPTEN__
  // The page's keys wait in its queue: a look after the sleep finds them.
  // An idle moment sleeps at least a millisecond, so that a poll whose next
  // change is nearer than the browser's timers can wait never spins.
  const int milliseconds = std::max(1, static_cast<int>(std::ceil(seconds * 1000.0)));
  if (windowOpen) return Window::WaitForEvent(milliseconds);
  WebCanvas::Sleep(milliseconds / 1000.0);
  return false;
#else
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const double whole = std::floor(seconds);
  deadline.tv_sec += static_cast<time_t>(whole);
  deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The whole milliseconds waiting for input, the rest asleep.
  const int milliseconds = static_cast<int>(seconds * 1000.0);
  if (milliseconds > 0) {
    if (windowOpen) {
      if (Window::WaitForEvent(milliseconds)) return true;
    } else if (Console::Internal::ReadsKeys()) {
      if (Console::Internal::InputReady(milliseconds)) return true;
    }
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  return false;
#endif
}

bool Verbose() { return verbose; }

const uint8_t* WindowIcon(int& size) {
  size = windowIconSize;
  return windowIcon;
}

}  // namespace Internal
}  // namespace Display
