// What the PC asks of the machine it runs on, declared once: the clock,
// the display that shows mode 0x13 (and text mode, where it can), and the
// terminal of text mode. Each is a table of operations that a host folder
// builds (host/posix, host/terminal, host/sdl, host/web) and provides as
// the program starts; which hosts a program has is chosen by what it links
// (see HACKING.md). Input flows one way: hosts post events (events.h) that
// the PC pulls.
//
// Without a host the PC still runs: the clock is the standard library's
// steady clock, there is no window (the null display shows nothing), text
// goes to standard output as plain lines, and no signal is caught.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Host {

// --- the clock --------------------------------------------------------------

struct Clock {
  // Nanoseconds on a monotonic clock.
  int64_t (*NowNs)();
  // Sleeps until the monotonic clock reads deadlineNs (or a little after,
  // never before it); the host's own events are served meanwhile.
  void (*SleepUntilNs)(int64_t deadlineNs);
  // How long before a retrace an idle moment of the show ends, so that the
  // wait that follows still meets the retrace on this host's timers.
  double idleMargin;
  // The shortest idle moment, in seconds: where timers cannot wait less,
  // a poll whose next change is nearer still sleeps this long, never spins.
  double minimumIdle;
};

// --- the display ------------------------------------------------------------

struct Display {
  const char* name;
  // Whether the display can open (a window: a display is reachable);
  // false with a one-line reason for the user.
  bool (*CanOpen)(std::string& reason);
  // False (with a line on standard error) when it cannot open after all.
  bool (*Open)();
  void (*Close)();
  // A frame through the DAC.
  void (*Present)(const uint8_t* screen, const uint8_t* dac);
  // width x height pixels of 0xAARRGGBB (the text screen), 4:3 as the frames.
  void (*PresentPixels)(const uint32_t* pixels, int width, int height);
  // Serves the display's own events, posting what is the PC's (events.h).
  void (*PumpEvents)();
  // Waits up to milliseconds for an event of the display (left to
  // PumpEvents); true when one came.
  bool (*WaitForEvent)(int milliseconds);
  // Draws what it showed last again (after a resize).
  void (*Redraw)();
  // The program runs beside a terminal (false in a browser page, where
  // text mode is always drawn on the display).
  bool besideTerminal;
  // At the program's end in text mode the display stays until a key or
  // its close (a window); false where it simply keeps what it shows.
  bool holdsAtEnd;
};

// --- the terminal of text mode -----------------------------------------------

// The ways text reaches the terminal (Console::Surface): the stream of
// lines, or the 80 x 25 cells on the alternate or the normal screen.
struct Terminal {
  // The stream: text at the terminal's cursor in the attribute's colours.
  void (*StreamWrite)(std::string_view text, bool lineEnd, uint8_t attribute);
  void (*StreamClear)();
  void (*StreamMove)(int column, int row);  // 0-based
  // The surface changes (values of Console::Surface); the cells are drawn
  // again by the next Refresh.
  void (*SurfaceChanged)(int from, int to);
  // Brings the terminal to the cells and the cursor (Console::TextMemory).
  void (*Refresh)();
  // The Crt cursor moved (where the terminal's own text goes on after it).
  void (*CursorMoved)();
  // A mode 3 set: the terminal's palette back, the stream screen cleared.
  void (*ModeSetText)();
  // Keys from standard input, raw; standard error held while the screen
  // is ours.
  void (*EnterRawKeyboard)();
  bool (*AtLeast)(int columns, int rows, int& haveColumns, int& haveRows);
  void (*UseControllingTerminal)(std::string_view program);
  void (*CopyScreenToOutput)();
  // At a retrace or after a wait in text mode: the DAC's text colours to
  // the terminal's palette (followPalette) and the changed cells.
  void (*Serve)(bool followPalette);
  // Keys and resizes: posted as events.
  void (*Pump)();
  // Every terminal mode left (a restore step, Ctrl-Z, signal handlers:
  // async-signal-safe), and entered again after a resume.
  void (*Restore)();
  void (*Resume)();
  // Standard output has gone (SIGPIPE): no key can come (async-signal-safe).
  void (*OutputClosed)();
  // A line written to standard output after the restore also goes to the
  // screen's terminal when standard output is not it.
  void (*ShowAfterRestore)(const std::string& line);
  // No key can come any more; keys come from standard input now; a wait
  // for one of them.
  bool (*KeyInputEnded)();
  bool (*ReadsKeys)();
  bool (*InputReady)(int timeoutMs);
  // Standard error held back while a screen is ours, written after the
  // restore (ReleaseStandardError: after every restore step, at exit).
  void (*HoldStandardError)();
  void (*ReleaseStandardError)();
};

// --- the signals --------------------------------------------------------------

// The operating system's signals, each made a way out of the program
// (Runtime's reactions, pc/internal.h).
struct Signals {
  // Installs the handlers (Runtime::InstallSignalHandlers).
  void (*Install)();
  // Ends the program by the signal's default action, now (never returns;
  // not said on the pointer, which not every compiler takes).
  void (*DieBy)(int signal);
};

// The hosts a program has, provided as it starts (a host folder's
// registration); nullptr for none.
void Provide(const Clock* clock);
void Provide(const Display* window);
void Provide(const Terminal* terminal);
void Provide(const Signals* signals);

const Clock& TheClock();
const Display* Window();
const Terminal& TheTerminal();
const Signals& TheSignals();

}  // namespace Host
