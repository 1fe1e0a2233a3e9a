// The text mode of the PC, on the terminal the program was started from
// (the terminal itself is the host's: host/terminal).
//
// Two surfaces show it:
//   Stream  (default) text goes to the terminal at its cursor, as lines;
//           demo's messages and credits, setup's result line.
//   Cells   an 80 x 25 buffer of character and attribute bytes (the B800h
//           text memory) that the program writes; the changed cells are
//           flushed to the terminal. setup draws it on the alternate
//           screen, datacheck on the normal screen.
// Every byte is code page 437, mapped to UTF-8 on the way out; control
// bytes from data never reach the terminal. Colours are 24-bit, computed
// from the DAC (one DAC for both modes, see vga.h), so palette fades show.
// Where standard output is no terminal, text is written plain, without
// escape sequences. Resizes redraw the cell surface; below 80 x 25 a
// one-line note stands in for it until the terminal is large enough.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Console {

inline constexpr int Columns = 80;
inline constexpr int Rows = 25;

// --- the Crt-style text layer -----------------------------------------
void TextColor(uint8_t colour);       // 0..15 (bit 7 blink is ignored)
void TextBackground(uint8_t colour);  // 0..7
uint8_t TextAttribute();              // background * 16 + colour
void Write(std::string_view text);    // code page 437 bytes
void WriteLn(std::string_view text = {});
void ClrScr();
void GotoXY(int column, int row);   // 1-based, on the cell surface
bool KeyPressed();                  // Keyboard::KeyWaiting, terminal served
uint8_t ReadKey();                  // Keyboard::ReadKey, terminal served
void Delay(unsigned milliseconds);  // Timing::DelayMs

// --- the cell surface -------------------------------------------------
struct Cell {
  uint8_t character;
  uint8_t attribute;
};

enum class Surface { Stream, NormalScreen, AlternateScreen };
// Switches how text mode is shown; leaving AlternateScreen returns to the
// terminal's own screen with its content.
void UseSurface(Surface surface);
Surface CurrentSurface();

// The 80 x 25 cells, row after row (cell (x, y), 1-based, at index
// (y - 1) * 80 + (x - 1)). Write to them, then Refresh.
Cell* TextMemory();
// Hardware cursor at 0-based column and row; a row of 25 or more hides it.
void SetCursor(int column, int row);
void Cursor(int& column, int& row);
// Sends the changed cells (and colours changed through the DAC) out.
void Refresh();

// Clears the text screen as a mode 3 set does (called by Vga).
void ModeSetText();

// Puts the terminal into raw mode so keys reach the keyboard buffer at
// once (setup, datacheck); restored on every way out.
void EnterRawKeyboard();

// Terminal size check for the cell surface.
bool TerminalAtLeast(int columns, int rows, int& haveColumns, int& haveRows);

// The screen goes to the controlling terminal (/dev/tty) from now on,
// whatever standard output is; the stream's text goes to standard output
// and, where that is no terminal, to the screen's terminal as well. The
// terminal's name (TERM, COLORTERM) and the locale choose the colours
// (24-bit, 256, 16) and the glyphs (UTF-8 or ASCII stand-ins). Without a
// controlling terminal, or with TERM unset or "dumb", the program ends
// with one line on standard error naming it, and exit code 1.
void UseControllingTerminal(std::string_view program);

// Where standard output is not the terminal the screen is shown on, the
// cells as lines of text to it (each row without its trailing blanks,
// the empty rows at the end dropped), so that a redirected run keeps
// what the screen said.
void CopyScreenToOutput();

// Code page 437 byte as UTF-8.
std::string_view Cp437ToUtf8(uint8_t byte);
// UTF-8 text (a file's path) as code page 437 bytes; what the code page
// lacks, and bytes that are no UTF-8, become '?'.
std::string Utf8ToCp437(std::string_view text);

}  // namespace Console
