// Hooks between the platform modules. Only platform/*.cpp include this
// file; the rest of the system sees the public headers alone.
#pragma once

#include <cstdint>
#include <string>

namespace Runtime::Internal {
// At every pacing point (a retrace, a wait, a key test): a termination
// signal that arrived since is acted on here, on the main thread, where
// every restore step can run safely; then the program dies by it.
void ServePendingSignal();
// Makes exit() from a library restore the terminal and release standard
// error; our own ways out end with _Exit after the restore steps.
void WatchForeignExit();
}  // namespace Runtime::Internal

namespace Vga::Internal {
// Serves retrace n: presents in graphics mode, refreshes text mode.
void ServeRetrace(uint64_t retrace);
// Screen through the DAC as 0xAARRGGBB pixels, 6-bit levels widened as
// DacLevelTo8Bit (the present path of the window).
void ConvertFrame(const uint8_t* screen, const uint8_t* dac, uint32_t* pixels);
// The 64 entries (red, green, blue) that a mode 3 set loads.
const uint8_t* StandardTextPalette();
}  // namespace Vga::Internal

namespace Display::Internal {
// Opens the chosen backend's view of mode 0x13 (the window for sdl).
void Open();
// Closes it again (mode 3, and every way out).
void Close();
bool IsOpen();
// Shows a frame through the DAC; counted by PresentCount.
void Present(const uint8_t* screen, const uint8_t* dac);
// Hands the frame of retrace n to the capture sink, if one is set.
void Capture(uint64_t retrace, const uint8_t* screen, const uint8_t* dac);
// Serves the window's events (keys, close, full-screen toggle).
void PumpEvents();
}  // namespace Display::Internal

namespace Console::Internal {
// Serves the terminal: keys in raw mode, a pending redraw after resume.
void PumpTerminal();
// At a retrace or after a wait in text mode: flushes changed cells and
// colours changed through the DAC.
void ServeText();
// Loads the terminal palette back and leaves every terminal mode
// (restore step; also used on Ctrl-Z). Uses async-signal-safe calls only.
void RestoreTerminal();
// Re-enters the terminal modes after a resume (SIGCONT).
void ResumeTerminal();
// The code page 437 byte shown as the code point, or -1.
int Cp437FromCodePoint(uint32_t codePoint);
// True once the raw keyboard's input (a pipe or a file, not a terminal)
// has ended: no key can come any more.
bool KeyInputEnded();
}  // namespace Console::Internal

namespace SdlWindow {
// The sdl backend (sdl_window.cpp), driven by display.cpp.
bool CanOpen(std::string& reason);
// False (with a line on standard error) when no window can be had.
bool Open();
void Close();
void Present(const uint8_t* screen, const uint8_t* dac);
void PumpEvents();
}  // namespace SdlWindow
