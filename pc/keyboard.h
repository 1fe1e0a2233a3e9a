// The BIOS keyboard buffer, fed by the show's window (demo) or by the
// terminal in raw mode (setup, datacheck). Characters arrive as their
// codes; extended keys as 0 followed by the scan code (Up 0,72; Down 0,80;
// Left 0,75; Right 0,77). Esc is 27, Enter 13, Backspace 8.
//
// Ctrl-Break (and Ctrl-C, and closing the window) set the break flag: the
// next key test or read empties the buffer and ends the program with exit
// code 255.
#pragma once

#include <cstdint>

namespace Keyboard {

// True when a character is waiting (after serving the input sources).
bool KeyWaiting();
// Takes the next character; waits for one when the buffer is empty.
uint8_t ReadKey();

// Feeding the buffer: the display backends, the terminal reader, tests.
void PushKey(uint8_t code);
void PushExtendedKey(uint8_t scanCode);
void SignalBreak();
bool BreakPending();
void Clear();

// Extended keys that the program takes for itself, before the buffer sees
// them (the show's chapter keys): take returns true for a scan code it
// took. Null: none.
using TakeKey = bool (*)(uint8_t scanCode);
void SetOwnKeys(TakeKey take);

}  // namespace Keyboard
