// The VGA card that is not there: mode 0x13 display memory, the 256-entry
// DAC of 6-bit levels, the video mode switch and the vertical retrace.
//
// Every retrace of the 70.086 Hz clock the active display backend shows
// Screen through the DAC, but only when Screen or the DAC differs from what
// it showed last. The show writes Screen and the DAC; it never presents.
#pragma once

#include <array>
#include <cstdint>

namespace Vga {

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr int ScreenBytes = ScreenWidth * ScreenHeight;  // 64000
inline constexpr int DacEntries = 256;
inline constexpr int DacBytes = DacEntries * 3;  // 768

// The vertical retrace rate of mode 0x13: 25.175 MHz / (800 x 449).
inline constexpr double RetraceHz = 25175000.0 / (800.0 * 449.0);

// The DAC entry each of the 16 text colours shows: the attribute
// controller's palette in colour text mode (colour 6 shows entry 20, the
// bright colours 8-15 entries 56-63). A mode 0x13 set copies the same
// entries to 0-15.
inline constexpr std::array<uint8_t, 16> TextColourEntry = {0,  1,  2,  3,  4,  5,  20, 7,
                                                            56, 57, 58, 59, 60, 61, 62, 63};

// A 6-bit DAC level as the 8-bit value a monitor shows: 63 gives 255.
constexpr uint8_t DacLevelTo8Bit(uint8_t level) {
  return static_cast<uint8_t>((level * 255 + 31) / 63);
}

// The 64000 bytes of mode 0x13 display memory (pixel (x, y) at 320*y + x).
uint8_t* Screen();

// DAC access by entry; levels are masked to 6 bits as the card does.
void WriteDac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void ReadDac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// The whole DAC, 256 x (red, green, blue), for presenters and hashes.
const uint8_t* DacData();

// BIOS set video mode: 0x13 opens the graphics display (Screen cleared,
// default graphics palette), 3 returns to text mode (window closed,
// standard text palette loaded, text screen cleared).
void SetVideoMode(uint8_t mode);
uint8_t VideoMode();

// Returns at the start of the next vertical retrace; sleeps, never spins.
// The retrace itself presents Screen and serves the window's events.
void WaitRetrace();
// page (ScreenBytes) to Screen, without waiting: the next retrace shows
// it, with whatever the DAC holds then. The copy also compares it with
// what was shown last, for that retrace.
void ShowPage(const uint8_t* page);
// The DAC was just loaded with the colours of a page not yet on Screen (a
// picture's or a palette file's): until the next ShowPage, or a retrace
// that a wait serves, no poll's idle serves a retrace (Timing::Idle), so
// that the colours and their page reach the screen in one frame.
void HoldPaletteForPage();

// Number of retraces since the retrace clock started (tick n lies at
// n / RetraceHz seconds on the show clock).
uint64_t RetraceCount();

}  // namespace Vga
