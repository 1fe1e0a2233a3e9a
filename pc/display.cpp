// Choice of the display, the frames it is handed, the window's options and
// text mode drawn in the window. The window is the host's (pc/host.h:
// host/sdl, or the page's canvas in host/web); headless is the null
// display, which shows nothing, and capture hands every frame to a sink.
#include "pc/display.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console.h"
#include "pc/environment.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Display {
namespace {

// The window the program's host provides, if any.
const Host::Display* Window() { return Host::Window(); }

bool HasWindow(Backend backend) { return backend == Backend::Window && Window() != nullptr; }

// A program beside a terminal unless its window says otherwise (a page).
bool BesideTerminal() { return Window() == nullptr || Window()->besideTerminal; }

Backend chosen = Backend::Window;
bool open = false;
bool windowOpen = false;  // the sdl backend got its window
bool quiet = false;       // the show runs unseen (SetQuiet)

// The note over the frames (ShowNote): its text, until when, whether the
// last present drew it.
std::string note;
double noteUntil = 0.0;
bool notesShown = true;
bool noteDrawn = false;
std::vector<uint32_t> notePixels;

bool NoteActive() { return !note.empty() && Timing::Now() < noteUntil; }

// The frame at twice its size with the note in its corner, white on a
// dark box, as the window draws the text screen.
void PresentWithNote(const uint8_t* screen, const uint8_t* dac) {
  constexpr int Width = Vga::ScreenWidth * 2;
  constexpr int Height = Vga::ScreenHeight * 2;
  std::vector<uint32_t> frame(Vga::ScreenBytes);
  Vga::Internal::ConvertFrame(screen, dac, frame.data());
  notePixels.resize(static_cast<size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      notePixels[static_cast<size_t>(y) * Width + x] = frame[(y / 2) * Vga::ScreenWidth + x / 2];
    }
  }
  constexpr int Left = 8;
  constexpr int Top = 8;
  constexpr int Margin = 4;
  const int columns = static_cast<int>(std::min<size_t>(note.size(), 60));
  for (int y = Top - Margin; y < Top + TextScreen::GlyphHeight + Margin; ++y) {
    for (int x = Left - Margin; x < Left + columns * TextScreen::GlyphWidth + Margin; ++x) {
      uint32_t& pixel = notePixels[static_cast<size_t>(y) * Width + x];
      pixel = 0xFF000000u | ((pixel >> 2) & 0x003F3F3Fu);
    }
  }
  for (int i = 0; i < columns; ++i) {
    const uint8_t* rows = TextScreen::Glyph(static_cast<uint8_t>(note[i]));
    for (int y = 0; y < TextScreen::GlyphHeight; ++y) {
      for (int x = 0; x < TextScreen::GlyphWidth; ++x) {
        if ((rows[y] & (0x80 >> x)) == 0) continue;
        notePixels[static_cast<size_t>(Top + y) * Width + Left + i * TextScreen::GlyphWidth + x] =
            0xFFFFFFFFu;
      }
    }
  }
  Window()->PresentPixels(notePixels.data(), Width, Height);
}
uint64_t presents = 0;
FrameSink sink = nullptr;
WindowOptions programOptions;
TextPlace textPlace = TextPlace::Terminal;
ShotLabel shotLabel = nullptr;
EndHold endHold = EndHold::NewKey;
const char* windowTitle = "Morbidarium Wild Demo";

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

int ParseScale(std::optional<std::string_view> given) {
  if (!given) return 0;
  const std::string text(*given);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value < 1 || value > MaximumScale) return 0;
  return static_cast<int>(value);
}

void RefreshTextWindow() { Internal::ServeTextWindow(); }

const uint8_t* windowIcon = nullptr;
int windowIconSize = 0;
bool verbose = false;

}  // namespace

void Use(Backend backend) { chosen = backend; }

// MORBIDARIUM_DISPLAY picks between a window and none; a program that
// records (capture) keeps its choice, since its frames are its output.
Backend Current() {
  if (chosen == Backend::Capture) return chosen;
  if (const std::optional<std::string_view> value =
          Environment::Get(Environment::Variable::Display)) {
    if (*value == "headless") return Backend::Headless;
    if (*value == "sdl" || *value == "web" || *value == "window") return Backend::Window;
  }
  return chosen;
}

bool CanOpen(std::string& reason) {
  reason.clear();
  if (Current() != Backend::Window) return true;
  if (Window() == nullptr) {
    reason = "this program has no window";
    return false;
  }
  return Window()->CanOpen(reason);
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
    const std::optional<std::string_view> mode = Environment::Get(Environment::Variable::Window);
    if (mode == "fullscreen") options.mode = WindowMode::FullScreen;
    if (mode == "window") options.mode = WindowMode::Windowed;
  }
  if (options.scale < 1 || options.scale > MaximumScale)
    options.scale = ParseScale(Environment::Get(Environment::Variable::Scale));
  if (options.crt == CrtLook::Remembered) {
    const std::optional<std::string_view> crt = Environment::Get(Environment::Variable::Crt);
    if (crt == "1") options.crt = CrtLook::ScanLines;
    if (crt == "0") options.crt = CrtLook::Off;
    if (crt == "grille") options.crt = CrtLook::Grille;
  }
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
  if (!BesideTerminal()) return Window()->CanOpen(reason);
  const bool always =
      textPlace == TextPlace::Window || Environment::Is(Environment::Variable::TextInWindow, "1");
  if (!always && isatty(STDOUT_FILENO) == 1) return false;
  return Window()->CanOpen(reason);
}

bool UseTextWindow(bool asked, const char* title) {
  if (!asked) {
    // A terminal the program runs in (its output redirected, say) keeps
    // the screen; a start from a menu has none.
    if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) return false;
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
      close(terminal);
      return false;
    }
  }
  Use(Backend::Window);
  SetTextPlace(TextPlace::Window);
  SetWindowTitle(title);
  if (TextInWindow()) return true;
  SetTextPlace(TextPlace::Terminal);
  return false;
}

void RenderTextScreen(uint32_t* pixels) {
  int column = 0;
  int row = 0;
  Console::Internal::CursorAt(column, row);
  TextScreen::Render(Console::TextMemory(), Vga::DacData(), column, row, true, pixels);
}

void SetQuiet(bool on) {
  if (quiet == on) return;
  quiet = on;
  if (quiet) return;
  if (open && HasWindow(Current()) && !windowOpen) windowOpen = Window()->Open();
  Vga::Internal::PresentAtNextRetrace();
}

bool Quiet() { return quiet; }

void ShowNote(std::string_view text, double seconds) {
  if (!notesShown) return;
  note.assign(text);
  noteUntil = Timing::Now() + seconds;
}

void SetNotesShown(bool shown) { notesShown = shown; }

void SetShotLabel(ShotLabel label) { shotLabel = label; }

void SetEndHold(EndHold hold) { endHold = hold; }

void SetWindowTitle(const char* title) {
  if (title != nullptr) windowTitle = title;
}

namespace Internal {

void Open() {
  if (open) return;
  open = true;
  // The show owns the terminal from here; a recording keeps its own
  // standard error (progress, its encoder's messages), a page has no
  // terminal.
  if (OwnsTerminal()) Host::TheTerminal().HoldStandardError();
  if (HasWindow(Current()) && !windowOpen && !quiet) windowOpen = Window()->Open();
}

// Back to text mode: the window closes, unless text mode is shown in it.
void Close() {
  if (!open) return;
  open = false;
  textShown = false;
  if (windowOpen && TextInWindow()) return;
  if (windowOpen) Window()->Close();
  windowOpen = false;
}

bool IsOpen() { return open; }

void Present(const uint8_t* screen, const uint8_t* dac) {
  if (quiet) return;
  ++presents;
  if (!windowOpen) return;
  noteDrawn = NoteActive();
  if (noteDrawn) {
    PresentWithNote(screen, dac);
  } else {
    Window()->Present(screen, dac);
  }
}

bool NoteChanged() { return windowOpen && !quiet && noteDrawn != NoteActive(); }

void Capture(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  if (sink != nullptr && !quiet) sink(retrace, screen, dac);
}

void PumpEvents() {
  if (windowOpen) Window()->PumpEvents();
}

void TextWritten() {
  if (quiet || windowOpen || open || !TextInWindow()) return;
  windowOpen = Window()->Open();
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
  Window()->PresentPixels(textPixels.data(), TextScreen::Width, TextScreen::Height);
}

void HoldTextWindow() {
  if (!windowOpen || open || !TextInWindow()) return;
  ServeTextWindow();
  if (!Window()->holdsAtEnd || endHold == EndHold::None) return;
  if (endHold == EndHold::AnyKey && Keyboard::KeyWaiting()) return;
  Keyboard::Internal::WaitForAnyKey(RefreshTextWindow);
}

void HoldTextWindowWithLine(const std::string& line) {
  if (!TextInWindow()) return;
  if (open) Vga::SetVideoMode(3);
  Console::Internal::WriteLineToCells(line);
  TextWritten();
  HoldTextWindow();
}

const char* WindowTitle() { return windowTitle; }

std::string ShotLabelText() { return shotLabel != nullptr ? shotLabel() : std::string(); }

bool WaitForInput(double seconds) {
  if (!(seconds > 0.0)) return false;
  const Host::Clock& clock = Host::TheClock();
  seconds = std::max(seconds, clock.minimumIdle);
  const int64_t deadline = clock.NowNs() + static_cast<int64_t>(seconds * 1e9);
  // The whole milliseconds waiting for input, the rest asleep.
  const int milliseconds = static_cast<int>(seconds * 1000.0);
  if (milliseconds > 0) {
    if (windowOpen) {
      if (Window()->WaitForEvent(milliseconds)) return true;
    } else if (Host::TheTerminal().ReadsKeys()) {
      if (Host::TheTerminal().InputReady(milliseconds)) return true;
    }
  }
  clock.SleepUntilNs(deadline);
  return false;
}

bool OwnsTerminal() { return chosen != Backend::Capture && BesideTerminal(); }

bool TextShownOnDisplay() { return Current() == Backend::Capture || TextInWindow(); }

void Redraw() {
  if (windowOpen) Window()->Redraw();
}

bool Verbose() { return verbose; }

const uint8_t* WindowIcon(int& size) {
  size = windowIconSize;
  return windowIcon;
}

}  // namespace Internal
}  // namespace Display
