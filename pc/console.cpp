// The text mode of the PC: the Crt-style layer (colours, cursor, write,
// clear, keys, delay) on the 80 x 25 cells of the text memory, and the
// surface that shows them. The terminal that shows them is the host's
// (pc/host.h: host/terminal); the code page is in cp437.cpp.
#include "pc/console.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pc/display.h"
#include "pc/environment.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/keyboard.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Console {
namespace {

constexpr int CellCount = Columns * Rows;

uint8_t textAttribute = 0x07;
Surface surface = Surface::Stream;

std::array<Cell, CellCount> cells{};
int crtColumn = 0;  // 0-based, the Crt write position
int crtRow = 0;
int cursorColumn = 0;  // the hardware cursor
int cursorRow = 0;

const Host::Terminal& Term() { return Host::TheTerminal(); }

bool CellSurface() { return surface != Surface::Stream; }

// Text mode shown in the window, or recorded by a capture: the stream's
// text goes to the cells as well, where Crt would have put it on the
// text screen.
bool MirrorToCells() { return !CellSurface() && Display::Internal::TextShownOnDisplay(); }

// The cell surfaces drawn in the window instead of on the terminal
// (setup and datacheck started without one, or with --window): the
// terminal is left as it is.
bool CellsInWindow() { return Display::TextInWindow(); }

void BlankCells() {
  for (Cell& cell : cells) cell = {' ', 0x07};
}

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
    case 7:
      return;
    case 8:
      if (crtColumn > 0) --crtColumn;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      crtColumn = 0;
      return;
    default:
      break;
  }
  cells[crtRow * Columns + crtColumn] = {byte, textAttribute};
  if (++crtColumn >= Columns) {
    crtColumn = 0;
    LineFeed();
  }
}

void FollowCrtCursor() {
  cursorColumn = crtColumn;
  cursorRow = crtRow;
  Term().CursorMoved();
}

// To the terminal's stream; mirrored to the cells where text mode is
// shown on the display too.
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
  Term().StreamWrite(text, lineEnd, textAttribute);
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
    Term().StreamClear();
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
  if (!CellSurface()) Term().StreamMove(crtColumn, crtRow);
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
  if (CellsInWindow()) {
    surface = next;
    if (next != Surface::Stream) Display::Internal::TextWritten();
    return;
  }
  const Surface before = surface;
  // The normal screen keeps what the program drew: its last cells are
  // sent before it is left.
  if (before == Surface::NormalScreen) Refresh();
  surface = next;
  Term().SurfaceChanged(static_cast<int>(before), static_cast<int>(next));
}

Surface CurrentSurface() { return surface; }

Cell* TextMemory() { return cells.data(); }

void SetCursor(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
  Term().CursorMoved();
}

void Cursor(int& column, int& row) {
  column = cursorColumn;
  row = cursorRow;
}

void Refresh() {
  Internal::DumpCells();
  if (!CellSurface()) return;
  if (CellsInWindow()) {
    Display::Internal::ServeTextWindow();
  } else {
    Term().Refresh();
  }
}

void ModeSetText() {
  Term().ModeSetText();
  BlankCells();
  crtColumn = 0;
  crtRow = 0;
  FollowCrtCursor();
}

void EnterRawKeyboard() { Term().EnterRawKeyboard(); }

bool TerminalAtLeast(int columns, int rows, int& haveColumns, int& haveRows) {
  return Term().AtLeast(columns, rows, haveColumns, haveRows);
}

void UseControllingTerminal(std::string_view program) { Term().UseControllingTerminal(program); }

void CopyScreenToOutput() { Term().CopyScreenToOutput(); }

namespace Internal {

void CursorAt(int& column, int& row) { Cursor(column, row); }

void WriteLineToCells(const std::string& line) {
  for (char c : line) PutCell(static_cast<uint8_t>(c));
  PutCell(13);
  PutCell(10);
  FollowCrtCursor();
}

void ServeText() {
  if (Vga::VideoMode() == 0x13) return;
  // A capture runs the show on a clock of its own while the user watches
  // its progress: the terminal keeps its colours.
  // Text in the window leaves the terminal's colours alone.
  const bool inWindow = CellsInWindow();
  if (!(inWindow && CellSurface())) Term().Serve(Display::Internal::OwnsTerminal() && !inWindow);
  DumpCells();
  Display::Internal::ServeTextWindow();
}

void DumpCells() {
  static const std::optional<std::string_view> path =
      Environment::Get(Environment::Variable::TextDump);
  if (!path || path->empty()) return;
  static std::array<Cell, CellCount> dumped{};
  static int dumpedColumn = -1;
  static int dumpedRow = -1;
  static bool any = false;
  bool same = any && cursorColumn == dumpedColumn && cursorRow == dumpedRow;
  for (int i = 0; same && i < CellCount; ++i)
    same = cells[i].character == dumped[i].character && cells[i].attribute == dumped[i].attribute;
  if (same) return;
  dumped = cells;
  dumpedColumn = cursorColumn;
  dumpedRow = cursorRow;
  any = true;
  // The rows as UTF-8 text, then the attributes as hexadecimal, then the
  // cursor; written whole under another name and renamed over the file.
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (int row = 0; row < Rows; ++row) {
    for (int x = 0; x < Columns; ++x) text += Cp437ToUtf8(cells[row * Columns + x].character);
    text += '\n';
  }
  for (int row = 0; row < Rows; ++row) {
    for (int x = 0; x < Columns; ++x) {
      const uint8_t attribute = cells[row * Columns + x].attribute;
      text += Hex[attribute >> 4];
      text += Hex[attribute & 15];
    }
    text += '\n';
  }
  text += "cursor " + std::to_string(cursorColumn) + " " + std::to_string(cursorRow) + "\n";
  const std::string target(*path);
  const std::string partial = target + ".partial";
  if (FILE* file = std::fopen(partial.c_str(), "wb")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && written) std::rename(partial.c_str(), target.c_str());
  }
}

}  // namespace Internal
}  // namespace Console
