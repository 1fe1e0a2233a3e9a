// Displays: where Screen and the DAC are shown in mode 0x13.
//   window    the host's window (pc/host.h): natively a resizable SDL
//             window, 4:3, sharp scaling; Alt+Enter / F11 full screen; F12
//             a screenshot; Pause holds the show until the next key. In
//             the build for a browser, the page's canvas, where text mode
//             is always drawn
//   headless  no window (tests, machines without a display)
//   capture   frames handed to a sink, one per retrace (virtual clock)
// A program picks one at start; MORBIDARIUM_DISPLAY=window|sdl|web|headless
// overrides it.
//
// The window is set up by the program's options or, where the program
// leaves them open, by the environment (pc/environment.h):
//   MORBIDARIUM_WINDOW=fullscreen|window  full screen or a window
//   MORBIDARIUM_SCALE=N                   a window of 320N x 240N
//   MORBIDARIUM_CRT=1|0|grille            the CRT look on or off (host/sdl)
//   MORBIDARIUM_TEXT_IN_WINDOW=1          text mode in the window (TextPlace)
//   MORBIDARIUM_VSYNC=1|0                 vsync on or off (default: on at
//                                         140 Hz or more only, host/sdl)
// Without either, the window starts as it was left the last time
// (WindowSettings), else as large a multiple of 320 x 240 as fits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Display {

enum class Backend { Window, Headless, Capture };

// Chooses the backend; the environment variable MORBIDARIUM_DISPLAY wins
// over the program's choice. Call before the first SetVideoMode(0x13).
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

// While quiet nothing reaches the screen or the terminal: no window opens,
// no frame is presented or handed to the frame sink, no text is drawn (a
// start at a later moment of the show runs unseen up to it). Leaving it
// opens what the show has open, presented at the next retrace.
void SetQuiet(bool quiet);
bool Quiet();

// A short note in the window's top left corner over the frames for the
// given seconds of the show clock (the chapter keys say where they went);
// notes off (--quiet) shows none. Never in screenshots, logs or captures.
void ShowNote(std::string_view text, double seconds);
void SetNotesShown(bool shown);

// With verbose on, the window says once on standard error how it presents
// (the window surface or the GPU, and the renderer that decided).
void SetVerbose(bool verbose);

// Frames actually presented by the backend since start (tests, benches).
uint64_t PresentCount();

// --- the window's options ---------------------------------------------

enum class WindowMode { Remembered, FullScreen, Windowed };
// The CRT look: scan lines with a soft beam, and the aperture grille too.
enum class CrtLook { Remembered, Off, ScanLines, Grille };
struct WindowOptions {
  WindowMode mode = WindowMode::Remembered;
  int scale = 0;  // 1..MaximumScale: a window of 320N x 240N; 0: remembered
  CrtLook crt = CrtLook::Remembered;
};
inline constexpr int MaximumScale = 16;
// Set before the window opens (--fullscreen, --window, --scale N, --crt).
// What is left Remembered or 0 is taken from MORBIDARIUM_WINDOW,
// MORBIDARIUM_SCALE and MORBIDARIUM_CRT.
void SetWindowOptions(const WindowOptions& options);
// The options in force: the program's, then the environment's.
WindowOptions CurrentWindowOptions();

// --- text mode in the window ------------------------------------------

// Where text mode is shown while the display is the window:
//   Terminal    on the terminal (the default: setup, datacheck)
//   NoTerminal  in the window when standard output is no terminal (demo
//               started from a menu); on the terminal otherwise
//   Window      in the window always (--text-in-window)
// MORBIDARIUM_TEXT_IN_WINDOW=1 turns NoTerminal into Window. In the window,
// text mode is the 80 x 25 screen of TextScreen; the stream text is written
// to standard output as well. At the program's end (any code but Ctrl-Break's)
// the window stays until a key is pressed or it is closed.
enum class TextPlace { Terminal, NoTerminal, Window };
void SetTextPlace(TextPlace place);
// For the programs of the text screen alone (setup, datacheck): a window
// of its own when asked for (--window), or when standard input or output
// is no terminal and the program has no controlling terminal either (a
// start from a desktop's menu), and a window can open, with this title;
// true then. False for the terminal.
bool UseTextWindow(bool asked, const char* title);
// True when text mode is drawn in the window now (the place asks for it
// and the window can open).
bool TextInWindow();

// How the end in text mode in the window waits:
//   NewKey    for a key pressed from then on (the show's credits)
//   AnyKey    for a key typed since the program last read one too, so
//             that a key pressed while the last screen faded in counts
//             (setup's result line)
//   None      not at all: the program has read its last key itself
//             (datacheck's last screen)
enum class EndHold { NewKey, AnyKey, None };
void SetEndHold(EndHold hold);

// The window's title; set before the window opens ("Morbidarium Wild
// Demo" unless set).
void SetWindowTitle(const char* title);

// The current text screen (cells, cursor, text colours of the DAC) as
// TextScreen::Width x TextScreen::Height pixels; the capture video ends
// with it.
void RenderTextScreen(uint32_t* pixels);

// --- screenshots ------------------------------------------------------

// The part of a screenshot's name after the date (the song position),
// asked when F12 is pressed; without one the name has the date alone.
using ShotLabel = std::string (*)();
void SetShotLabel(ShotLabel label);

}  // namespace Display
