// Hooks between the terminal host's files (terminal.cpp, the palette, the
// capabilities) and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Console::Tty {

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// The terminal (terminal.cpp): whether the screen's descriptor (standard
// output, or the controlling terminal the program opened) is a terminal;
// raw writes to it that also serve signal handlers; a write after stdio's
// buffer; the restore step of every terminal mode, added once; the
// descriptor the terminal's answers to a query can be read from (-1: none
// can come).
bool ScreenIsTerminal();
void WriteRaw(const char* data, size_t length);
void Send(const std::string& text);
void AddRestoreStep();
int ReplyFd();

// The terminal's own palette (terminal_palette.cpp). QueryPalette asks
// the terminal for its colours (once; at most 100 ms) and returns what
// the terminal sent besides its answers (keys typed meanwhile);
// PaletteReported tells whether it answered. FollowPalette sends the
// DAC's text colours as palette changes where they moved, asking first
// when that was not done yet; it returns the keys as QueryPalette does.
// ResetPalette loads the terminal's palette back (write(2) only: signal
// handlers use it); ForgetSentPalette makes the next FollowPalette
// compare with the standard text palette again.
std::string QueryPalette();
bool PaletteReported();
std::string FollowPalette();
void ResetPalette();
void ForgetSentPalette();

}  // namespace Console::Tty
