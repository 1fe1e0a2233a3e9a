// The text mode of the PC on the terminal: the Crt-style layer (colours,
// cursor, write, clear, keys, delay), the 80 x 25 cell surfaces that are
// flushed to the terminal by changed cell, the plain stream surface, the
// raw keyboard, and the restore of every terminal mode on the way out.
// The code page is in cp437.cpp, the key sequences in key_decoder.cpp,
// the terminal's own palette in terminal_palette.cpp.
#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/display.h"
#include "platform/internal.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/vga.h"

namespace Console {
namespace {

constexpr int CellCount = Columns * Rows;


// --- terminal output ----------------------------------------------------

using Internal::AppendGlyph;
using Internal::InputReady;
using Internal::OutputIsTerminal;
using Internal::Send;
using Internal::WriteRaw;

// --- colours ------------------------------------------------------------

using Internal::Rgb;

Rgb TextColourRgb(int colour) {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  Vga::ReadDac(Vga::TextColourEntry[colour & 15], r, g, b);
  return {Vga::DacLevelTo8Bit(r), Vga::DacLevelTo8Bit(g), Vga::DacLevelTo8Bit(b)};
}

void AppendNumber(std::string& out, unsigned value) { out += std::to_string(value); }

void AppendRgb(std::string& out, const char* kind, Rgb rgb) {
  out += "\x1b[";
  out += kind;
  out += ";2;";
  AppendNumber(out, rgb.red);
  out += ';';
  AppendNumber(out, rgb.green);
  out += ';';
  AppendNumber(out, rgb.blue);
  out += 'm';
}

// --- state ----------------------------------------------------------------

uint8_t textAttribute = 0x07;
Surface surface = Surface::Stream;

std::array<Cell, CellCount> cells{};
std::array<Cell, CellCount> shownCells{};
std::array<Rgb, 16> shownColours{};
bool shownValid = false;
int crtColumn = 0;  // 0-based, the Crt write position
int crtRow = 0;
int cursorColumn = 0;  // the hardware cursor
int cursorRow = 0;
bool cursorShownAt = false;  // what the terminal shows
int shownCursorColumn = -1;
int shownCursorRow = -1;
bool cursorVisibleShown = true;

bool stepAdded = false;
bool alternateActive = false;
bool cursorHidden = false;

bool rawActive = false;
bool rawWanted = false;
bool inputIsTerminal = false;
bool inputEnded = false;
termios savedTermios{};
volatile std::sig_atomic_t redrawPending = 0;
std::string pendingInput;

void RestoreStep() { Internal::RestoreTerminal(); }

void AddStep() { Internal::AddRestoreStep(); }

bool CellSurface() { return surface != Surface::Stream; }

// Text mode shown in the window, or recorded by a capture: the stream's
// text goes to the cells as well, where Crt would have put it on the
// text screen.
bool MirrorToCells() {
  return !CellSurface() && (Display::Current() == Display::Backend::Capture || Display::TextInWindow());
}

void BlankCells() {
  for (Cell& cell : cells) cell = {' ', 0x07};
}

// --- the Crt layer on the cells ------------------------------------------

void ScrollUp() {
  std::memmove(&cells[0], &cells[Columns], sizeof(Cell) * (CellCount - Columns));
  for (int x = 0; x < Columns; ++x) cells[(Rows - 1) * Columns + x] = {' ', textAttribute};
}

void LineFeed() {
  if (++crtRow >= Rows) {
    crtRow = Rows - 1;
    ScrollUp();
  }
}

// Writes one byte at the Crt position as Crt does on the text memory:
// bell, backspace, line feed and carriage return act, every other byte is
// a glyph; the position wraps at column 80 and the screen scrolls.
void PutCell(uint8_t byte) {
  switch (byte) {
    case 7: return;
    case 8:
      if (crtColumn > 0) --crtColumn;
      return;
    case 10: LineFeed(); return;
    case 13: crtColumn = 0; return;
    default: break;
  }
  cells[crtRow * Columns + crtColumn] = {byte, textAttribute};
  if (++crtColumn >= Columns) {
    crtColumn = 0;
    LineFeed();
  }
}

void KeepLeavePosition();

void FollowCrtCursor() {
  cursorColumn = crtColumn;
  cursorRow = crtRow;
  KeepLeavePosition();
}

// --- the stream surface ---------------------------------------------------

void StreamWrite(std::string_view text, bool lineEnd) {
  if (MirrorToCells()) {
    for (char c : text) PutCell(static_cast<uint8_t>(c));
    if (lineEnd) {
      PutCell(13);
      PutCell(10);
    }
    FollowCrtCursor();
    Display::Internal::TextWritten();
  }
  std::string out;
  bool colour = OutputIsTerminal();
  if (colour && !text.empty()) {
    AppendRgb(out, "38", TextColourRgb(textAttribute & 15));
    // Background 0 is the terminal's own background, so text written
    // among the terminal's own lines does not stand in black boxes.
    if (((textAttribute >> 4) & 7) == 0) {
      out += "\x1b[49m";
    } else {
      AppendRgb(out, "48", TextColourRgb((textAttribute >> 4) & 7));
    }
  }
  for (char c : text) AppendGlyph(out, static_cast<uint8_t>(c));
  if (colour && !text.empty()) out += "\x1b[0m";
  if (lineEnd) out += '\n';
  Send(out);
}

// --- the cell flush -------------------------------------------------------

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row + 1));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  out += 'H';
}

// Where the terminal's own text goes on when the normal screen is left:
// the cursor, or the line below the screen when the cursor is hidden.
void AppendLeavePosition(std::string& out) {
  if (cursorRow < Rows && cursorColumn < Columns) {
    AppendMove(out, cursorColumn, cursorRow);
  } else {
    AppendMove(out, 0, Rows - 1);
    out += '\n';
  }
}

// The same, kept ready for the restore, which must not allocate.
char leavePosition[32] = {};
size_t leavePositionLength = 0;

void KeepLeavePosition() {
  std::string out;
  AppendLeavePosition(out);
  leavePositionLength = std::min(out.size(), sizeof leavePosition);
  std::memcpy(leavePosition, out.data(), leavePositionLength);
}

// The escape sequences that bring the terminal from shownCells to cells.
std::string BuildRefresh(bool all) {
  std::array<Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = TextColourRgb(i);
  std::array<bool, 16> colourChanged{};
  for (int i = 0; i < 16; ++i) colourChanged[i] = all || !shownValid || colours[i] != shownColours[i];

  std::string out;
  bool plain = !OutputIsTerminal();
  int atColumn = -1;
  int atRow = -1;
  int lastAttribute = -1;
  for (int index = 0; index < CellCount; ++index) {
    const Cell& cell = cells[index];
    const Cell& shown = shownCells[index];
    int fg = cell.attribute & 15;
    int bg = (cell.attribute >> 4) & 7;
    bool changed = !shownValid || all || cell.character != shown.character ||
                   cell.attribute != shown.attribute || colourChanged[fg] || colourChanged[bg];
    if (!changed) continue;
    int column = index % Columns;
    int row = index / Columns;
    if (plain) {
      // Without a terminal a changed row is written whole, as a line.
      if (row != atRow) {
        std::string line;
        for (int x = 0; x < Columns; ++x) AppendGlyph(line, cells[row * Columns + x].character);
        size_t end = line.find_last_not_of(' ');
        out.append(line, 0, end == std::string::npos ? 0 : end + 1);
        out += '\n';
        atRow = row;
      }
      continue;
    }
    if (column != atColumn || row != atRow) AppendMove(out, column, row);
    if (cell.attribute != lastAttribute) {
      AppendRgb(out, "38", colours[fg]);
      AppendRgb(out, "48", colours[bg]);
      lastAttribute = cell.attribute;
    }
    AppendGlyph(out, cell.character);
    atColumn = column + 1;
    atRow = row;
    // The terminal's cursor does not wrap by itself at the last column
    // in a way all terminals agree on: move explicitly next time.
    if (atColumn >= Columns) atColumn = -1;
  }
  if (!plain) {
    if (lastAttribute >= 0) out += "\x1b[0m";
    bool visible = cursorRow < Rows && cursorColumn < Columns;
    if (visible && (!out.empty() || cursorColumn != shownCursorColumn || cursorRow != shownCursorRow ||
                    !cursorVisibleShown)) {
      AppendMove(out, cursorColumn, cursorRow);
    }
    if (visible != cursorVisibleShown || !cursorShownAt) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisibleShown = visible;
    cursorShownAt = true;
    shownCursorColumn = cursorColumn;
    shownCursorRow = cursorRow;
    cursorHidden = !visible;
  }
  shownCells = cells;
  shownColours = colours;
  shownValid = true;
  return out;
}

// --- raw keyboard ---------------------------------------------------------

bool MakeRaw() {
  if (!inputIsTerminal) return false;
  termios raw = savedTermios;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // Signals stay on for Ctrl-Z; Ctrl-C and Ctrl-\ arrive as bytes.
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void ReadAvailable() {
  char chunk[256];
  while (InputReady(0)) {
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (!inputIsTerminal) inputEnded = true;
      return;
    }
    pendingInput.append(chunk, static_cast<size_t>(got));
    if (pendingInput.size() > 65536) pendingInput.erase(0, pendingInput.size() - 65536);
  }
}

// Scan code of the key an escape sequence stands for, or 0.

void PushDecoded(const DecodedKey& key) {
  if (key.ctrlBreak) Keyboard::SignalBreak();
  if (key.count == 1) Keyboard::PushKey(key.codes[0]);
  if (key.count == 2) Keyboard::PushExtendedKey(key.codes[1]);
}

void DecodePending() {
  while (!pendingInput.empty()) {
    DecodedKey key = DecodeKey(pendingInput, false);
    if (key.used == 0) {
      // A lone Esc, or a sequence cut short: wait a moment for the rest.
      size_t before = pendingInput.size();
      if (InputReady(30)) {
        ReadAvailable();
        if (pendingInput.size() > before) continue;
      }
      key = DecodeKey(pendingInput, true);
    }
    PushDecoded(key);
    pendingInput.erase(0, key.used);
  }
}

}  // namespace

// --- public operations ----------------------------------------------------

void TextColor(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & 0x70) | (colour & 0x0F));
}

void TextBackground(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & 0x0F) | ((colour & 0x07) << 4));
}

uint8_t TextAttribute() { return textAttribute; }

void Write(std::string_view text) {
  if (!CellSurface()) {
    StreamWrite(text, false);
    return;
  }
  for (char c : text) PutCell(static_cast<uint8_t>(c));
  FollowCrtCursor();
}

void WriteLn(std::string_view text) {
  if (!CellSurface()) {
    StreamWrite(text, true);
    return;
  }
  for (char c : text) PutCell(static_cast<uint8_t>(c));
  PutCell(13);
  PutCell(10);
  FollowCrtCursor();
}

void ClrScr() {
  if (!CellSurface()) {
    if (OutputIsTerminal()) Send("\x1b[0m\x1b[H\x1b[2J");
    if (!MirrorToCells()) return;
  }
  for (Cell& cell : cells) cell = {' ', textAttribute};
  crtColumn = 0;
  crtRow = 0;
  FollowCrtCursor();
}

void GotoXY(int column, int row) {
  if (column < 1 || column > Columns || row < 1 || row > Rows) return;
  crtColumn = column - 1;
  crtRow = row - 1;
  if (!CellSurface()) {
    if (OutputIsTerminal()) {
      std::string out;
      AppendMove(out, crtColumn, crtRow);
      Send(out);
    }
  }
  FollowCrtCursor();
}

bool KeyPressed() {
  Internal::ServeText();
  return Keyboard::KeyWaiting();
}

uint8_t ReadKey() {
  Internal::ServeText();
  return Keyboard::ReadKey();
}

// Timing::DelayMs serves text mode after the wait.
void Delay(unsigned milliseconds) { Timing::DelayMs(milliseconds); }

void UseSurface(Surface next) {
  if (next == surface) return;
  std::string out;
  if (surface == Surface::AlternateScreen) {
    out += "\x1b[0m\x1b[?25h\x1b[?1049l";
    alternateActive = false;
  } else if (surface == Surface::NormalScreen) {
    // The screen keeps what the program drew, and the text that follows
    // starts at the cursor, as after a program on the PC.
    Refresh();
    out += "\x1b[0m\x1b[?25h";
    AppendLeavePosition(out);
  }
  surface = next;
  if (next == Surface::AlternateScreen) {
    AddStep();
    out += "\x1b[?1049h\x1b[H\x1b[2J";
    alternateActive = true;
  } else if (next == Surface::NormalScreen) {
    AddStep();
    out += "\x1b[H\x1b[2J";
  }
  cursorShownAt = false;
  cursorVisibleShown = true;
  shownValid = false;
  if (OutputIsTerminal() && !out.empty()) Send(out);
}

Surface CurrentSurface() { return surface; }

Cell* TextMemory() { return cells.data(); }

void SetCursor(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
  KeepLeavePosition();
}

void Refresh() {
  if (!CellSurface()) return;
  std::string out = BuildRefresh(false);
  if (!out.empty()) Send(out);
}

void ModeSetText() {
  Internal::ResetPalette();
  Internal::ForgetSentPalette();
  BlankCells();
  crtColumn = 0;
  crtRow = 0;
  FollowCrtCursor();
  if (!CellSurface() && OutputIsTerminal()) Send("\x1b[0m\x1b[H\x1b[2J");
}

void EnterRawKeyboard() {
  if (rawWanted) return;
  rawWanted = true;
  inputIsTerminal = isatty(STDIN_FILENO) == 1;
  AddStep();
  if (inputIsTerminal && tcgetattr(STDIN_FILENO, &savedTermios) == 0) rawActive = MakeRaw();
}

bool TerminalAtLeast(int columns, int rows, int& haveColumns, int& haveRows) {
  winsize size{};
  if (!OutputIsTerminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    haveColumns = columns;
    haveRows = rows;
    return true;
  }
  haveColumns = size.ws_col;
  haveRows = size.ws_row;
  return haveColumns >= columns && haveRows >= rows;
}

namespace Internal {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Raw writes (no stdio buffer), also from signal handlers.
void WriteRaw(const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void Send(const std::string& text) {
  std::fflush(stdout);
  WriteRaw(text.data(), text.size());
}

bool InputReady(int timeoutMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

void AddRestoreStep() {
  if (!stepAdded) {
    Runtime::AddRestoreStep(RestoreStep);
    stepAdded = true;
  }
}

void PumpTerminal() {
  if (redrawPending != 0) {
    redrawPending = 0;
    if (CellSurface()) {
      std::string out = BuildRefresh(true);
      if (OutputIsTerminal()) Send(out);
    }
  }
  if (!rawWanted) return;
  if (!inputEnded) ReadAvailable();
  DecodePending();
}

void CursorAt(int& column, int& row) {
  column = cursorColumn;
  row = cursorRow;
}

void WriteLineToCells(const std::string& line) {
  for (char c : line) PutCell(static_cast<uint8_t>(c));
  PutCell(13);
  PutCell(10);
  FollowCrtCursor();
}

bool KeyInputEnded() { return rawWanted && inputEnded && pendingInput.empty(); }

void ServeText() {
  if (Vga::VideoMode() == 0x13) return;
  // A capture runs the show on a clock of its own while the user watches
  // its progress: the terminal keeps its colours.
  if (OutputIsTerminal() && Display::Current() != Display::Backend::Capture) {
    std::string typed = FollowPalette(rawActive);
    if (rawWanted) pendingInput += typed;
  }
  if (CellSurface()) Refresh();
  Display::Internal::ServeTextWindow();
}

// Only write(2) and tcsetattr(3) here: this runs from signal handlers too.
void RestoreTerminal() {
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    rawActive = false;
  }
  if (!OutputIsTerminal()) return;
  ResetPalette();
  static constexpr char reset[] = "\x1b[0m\x1b[?25h";
  WriteRaw(reset, sizeof reset - 1);
  if (alternateActive) {
    static constexpr char leave[] = "\x1b[?1049l";
    WriteRaw(leave, sizeof leave - 1);
    alternateActive = false;
  } else if (surface == Surface::NormalScreen) {
    WriteRaw(leavePosition, leavePositionLength);
  }
}

void ResumeTerminal() {
  ForgetSentPalette();  // the palette is sent again where it differs
  if (rawWanted && inputIsTerminal) rawActive = MakeRaw();
  if (surface == Surface::AlternateScreen && OutputIsTerminal()) {
    static constexpr char enter[] = "\x1b[?1049h";
    WriteRaw(enter, sizeof enter - 1);
    alternateActive = true;
  }
  redrawPending = 1;
}

}  // namespace Internal
}  // namespace Console
