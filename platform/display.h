// Display backends: where Screen and the DAC are shown in mode 0x13.
//   sdl       a resizable window, 4:3, sharp scaling; Alt+Enter / F11 full
//             screen; its keys feed the keyboard buffer
//   headless  no window (tests, machines without a display)
//   capture   frames handed to a sink, one per retrace (virtual clock)
// A program picks one at start; DEMO_DISPLAY=sdl|headless overrides it.
#pragma once

#include <cstdint>
#include <string>

namespace Display {

enum class Backend { Sdl, Headless, Capture };

// Chooses the backend; the environment variable DEMO_DISPLAY wins over
// the program's choice. Call before the first SetVideoMode(0x13).
void Use(Backend backend);
Backend Current();

// Whether the chosen backend can open (sdl: a display is reachable).
// Returns false with a one-line reason for the user.
bool CanOpen(std::string& reason);

// For the capture backend: called at every retrace with the frame as it
// is then (Screen and DAC), whether or not it changed.
using FrameSink = void (*)(uint64_t retrace, const uint8_t* screen, const uint8_t* dac);
void SetFrameSink(FrameSink sink);

// The icon of the show's window: size x size pixels of 4 bytes (R, G, B,
// A), kept by the caller for the program's life. Set before the window
// opens; without one the window has the desktop's default icon.
void SetWindowIcon(const uint8_t* rgba, int size);

// With verbose on, the window says once on standard error how it presents
// (the window surface or the GPU, and the renderer that decided).
void SetVerbose(bool verbose);

// Frames actually presented by the backend since start (tests, benches).
uint64_t PresentCount();

}  // namespace Display
