// Hooks between the PC's modules, and for the hosts that realise them.
// Only pc/, host/ and their tests include this file; the rest of the
// system sees the public headers alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/vga.h"

namespace Runtime::Internal {
// At every pacing point (a retrace, a wait, a key test): a termination
// signal that arrived since is acted on here, on the main thread, where
// every restore step can run safely; then the program dies by it.
void ServePendingSignal();
// Makes exit() from a library restore the terminal and release standard
// error; our own ways out end with _Exit after the restore steps.
void WatchForeignExit();

// What the signals ask, for the host's handlers (async-signal-safe). A
// termination (SIGTERM, SIGHUP, SIGQUIT) is acted on at the next pacing
// point; a second one before that ends the program at once. A break
// (SIGINT) is Ctrl-Break for the next key test; a second one before it
// ends the program at once. A crash restores the terminal and dies by
// the signal.
void TerminationRequested(int signal);
void BreakRequested(int signal);
[[noreturn]] void RestoreTerminalAndDie(int signal);
}  // namespace Runtime::Internal

namespace Timing::Internal {
// The last retrace at or before the given time on the show clock.
uint64_t RetraceAt(double seconds);
// The retrace being served is served by a poll's idle, the port's own
// pacing, not by a wait of the show.
bool ServingFromIdle();
}  // namespace Timing::Internal

namespace Vga::Internal {
// Serves retrace n: presents in graphics mode, refreshes text mode.
void ServeRetrace(uint64_t retrace);
// Since the last retrace served: a page was shown (ShowPage), and the
// DAC holds colours waiting for their page (HoldPaletteForPage). During a
// retrace (its frame sink), as they stood when it came: colours still
// waiting then reach the screen ahead of their page.
bool PageShownSinceRetrace();
bool PaletteHeldForPage();
// The next retrace presents Screen and the DAC whatever was shown last.
void PresentAtNextRetrace();
// Screen through the DAC as 0xAARRGGBB pixels, 6-bit levels widened as
// DacLevelTo8Bit (the present path of the window).
void ConvertFrame(const uint8_t* screen, const uint8_t* dac, uint32_t* pixels);
// bytes from `from` over `to` where they differ; true when any did.
bool CopyChanged(const uint8_t* from, uint8_t* to, size_t bytes);
// bytes from `from` to `to`, and over `shown` where they differ from it;
// true when any did. One pass for both.
bool CopyAndCompare(const uint8_t* from, uint8_t* to, uint8_t* shown, size_t bytes);
// The same for a whole Screen, row by row: rows[y] is set to 1 where row
// y differed (and left as it was elsewhere).
bool CopyChangedRows(const uint8_t* from, uint8_t* to, uint8_t* rows);
bool CopyAndCompareRows(const uint8_t* from, uint8_t* to, uint8_t* shown, uint8_t* rows);
// During a present: ScreenHeight flags, 1 for each row of Screen that
// differs from the one the present before showed (all after a mode set).
const uint8_t* PresentRows();
// Screen and the DAC as the last present showed them (whatever the show
// wrote since): the window's screenshot where it keeps no converted copy.
const uint8_t* ShownScreen();
const uint8_t* ShownDac();

// Screen through the DAC into a picture that it keeps up to date: only
// the rows that changed, the pixels whose DAC entries changed, and the
// whole frame only when it must (the first time, another picture, most of
// the DAC changed). The result is always what ConvertFrame gives.
class FrameConverter {
 public:
  // rows: ScreenHeight flags, non-zero where Screen's row may differ from
  // the last call's; nullptr for every row.
  void Convert(const uint8_t* screen, const uint8_t* dac, const uint8_t* rows, uint32_t* pixels);
  // The picture was changed by someone else: the next call converts all.
  void Invalidate() { valid_ = false; }

 private:
  // A frame whose Screen stays while much of the DAC changes (a fade)
  // goes through pairs of neighbouring pixels: the Screen's distinct
  // pairs, found once, get their two colours each, and every pair of the
  // frame is one load and one store. False (nothing written) when the
  // Screen holds more distinct pairs than that pays for.
  bool ConvertPairs(const uint8_t* screen, uint32_t* pixels);

  std::array<uint32_t, DacEntries> colour_{};  // 0xFFRRGGBB of each entry
  std::array<uint8_t, DacBytes> dac_{};        // the DAC colour_ holds
  const uint32_t* pixels_ = nullptr;
  bool valid_ = false;
  enum class Pairs { Unknown, Found, TooMany };
  Pairs pairs_ = Pairs::Unknown;  // of the Screen as it is now
  // The last change of the DAC, with the Screen as it is, showed in most
  // steps of 16 pixels.
  bool widelyShown_ = false;
  std::vector<uint16_t> pairCodes_;    // each pair of the frame: its distinct pair
  std::vector<uint16_t> pairValues_;   // the distinct pairs: first | second << 8
  std::vector<uint16_t> pairLookup_;   // by pair value: 1 + its code, 0 none
  std::vector<uint64_t> pairColours_;  // the two colours of each distinct pair
};
// The 64 entries (red, green, blue) that a mode 3 set loads.
const uint8_t* StandardTextPalette();
}  // namespace Vga::Internal

namespace Display::Internal {
// A note has come or gone since the last present: the next retrace
// presents whatever was shown last.
bool NoteChanged();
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
// Text mode in the window (TextInWindow): text was written, so the
// window opens if it is not open yet.
void TextWritten();
// In text mode: draws the text screen in the window where it changed
// (cells, colours through the DAC, the cursor's blink).
void ServeTextWindow();
// At the program's end in text mode: the window stays until a key or its
// close. With a line (a run-time error), the line is shown there first.
void HoldTextWindow();
void HoldTextWindowWithLine(const std::string& line);
// The window's title (SetWindowTitle).
const char* WindowTitle();
// The label for a screenshot's name (SetShotLabel), or empty.
std::string ShotLabelText();
// Waits until seconds from now (on the monotonic clock) or until input
// arrives: an event of the window, a key on the terminal. True when it
// returned for input.
bool WaitForInput(double seconds);
// Display::SetVerbose's choice.
bool Verbose();
// The window icon of SetWindowIcon: nullptr and 0 when none was set.
const uint8_t* WindowIcon(int& size);
// The display shows the show to the user beside its terminal (not a
// recording, not a page): the terminal is the program's while it runs.
bool OwnsTerminal();
// Text mode is shown on the display too (drawn in the window, or recorded
// by a capture): the stream's text goes to the cells as well.
bool TextShownOnDisplay();
// The window draws what it showed last again (a resize).
void Redraw();
}  // namespace Display::Internal

namespace Keyboard::Internal {
// Takes the hosts' events into the keyboard buffer (keys, Ctrl-Break),
// acts on Pause (the show holds until the next key) and on a close (the
// program ends as on Ctrl-Break).
void ServeEvents();
// Waits, the hosts served, until a key (consumed, and the buffer emptied),
// the display's close or Ctrl-Break; refresh is called about every
// retrace. The program's end in text mode in the window.
void WaitForAnyKey(void (*refresh)());
}  // namespace Keyboard::Internal

namespace Console::Internal {
// The code page (cp437.cpp): the glyph of a byte appended as UTF-8.
void AppendGlyph(std::string& out, uint8_t byte);
// The code page 437 byte shown as the code point, or -1.
int Cp437FromCodePoint(uint32_t codePoint);
// The code point of UTF-8 text that begins at byte at, which moves past
// it; U+FFFD for a byte that begins no whole UTF-8 sequence (one byte on).
uint32_t NextCodePoint(std::string_view text, size_t& at);
// The Crt write position (0-based column and row) and the hardware
// cursor, for the text screen in the window.
void CursorAt(int& column, int& row);
// MORBIDARIUM_TEXT_DUMP: the cells and the cursor written over its file
// where they changed since the last call (tests compare the screens of a
// run in the window with a run in a terminal).
void DumpCells();
// Writes a line into the cells alone (the text screen in the window),
// in the current colours, as the stream surface mirrors its text there.
void WriteLineToCells(const std::string& line);
// At a retrace or after a wait in text mode: the terminal gets the
// changed cells and the DAC's text colours, the window its text screen.
void ServeText();
}  // namespace Console::Internal
