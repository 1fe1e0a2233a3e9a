// What the terminal can show, from its name (TERM), COLORTERM and the
// locale, and the escape codes and characters that follow from it. Pure:
// the console asks the environment once and keeps the answer.
#pragma once

#include <cstdint>
#include <string>

#include "host/terminal/internal.h"

namespace Console {

enum class ColourDepth { TrueColour, Palette256, Ansi16 };

struct TerminalCaps {
  // False for TERM unset, empty or "dumb": no cursor addressing at all.
  bool usable = true;
  ColourDepth colours = ColourDepth::TrueColour;
  // UTF-8 glyphs; otherwise ASCII stand-ins.
  bool utf8 = true;
  // The terminal understands the colour and attribute queries, so a
  // reply can come (terminals that do not may show the query as text).
  bool paletteQueries = true;
};

// The locale's character set is UTF-8: the first set of LC_ALL, LC_CTYPE
// and LANG names it (null or empty ones are skipped).
bool Utf8Locale(const char* lcAll, const char* lcCtype, const char* lang);

// term and colorterm may be null (unset).
TerminalCaps CapsFor(const char* term, const char* colorterm, bool utf8Locale);

// Appends the SGR sequence that sets the foreground (or background) to
// the colour, in the depth the caps allow: 24-bit, the nearest of the
// 256-colour cube and grey ramp, or the nearest of the 16 ANSI colours
// (8 for the background).
void AppendColour(std::string& out, const TerminalCaps& caps, bool background, Tty::Rgb rgb);

// The index (16-255) of the 256-colour palette nearest to the colour.
int Nearest256(Tty::Rgb rgb);
// The ANSI colour (0-7 normal, 8-15 bright) nearest to the colour among
// the first count (8 or 16).
int NearestAnsi(Tty::Rgb rgb, int count);

// The ASCII character a code page 437 byte is shown as outside a UTF-8
// locale: lines as '-' and '|', corners and crossings '+', blocks and
// shades '#', anything else non-ASCII '?'.
char AsciiStandIn(uint8_t byte);

}  // namespace Console
