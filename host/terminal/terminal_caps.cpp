// Terminal capabilities by name, and colours and glyphs by capability.
#include "host/terminal/terminal_caps.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Console {
namespace {

using Tty::Rgb;

// Turns environment strings passed in by the caller into a set of capabilities, then turns colours
// and code page 437 bytes into what those capabilities allow. The locale check yields a flag that
// CapsFor stores along with a colour depth, and AppendColour later picks its escape form by that
// depth. The two reduced depths search fixed tables by squared distance. Nothing here keeps state
// between calls, so results depend on the arguments alone.
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Folds only A to Z, so the match does not depend on the C locale. The size check and the loop
// bound keep at + i inside the text.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && lower(text[at + i]) == lower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The 16 ANSI colours as terminals show them by default (the VGA's).
constexpr std::array<Rgb, 16> AnsiColours = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

// The channels promote to int before subtracting, so differences may be negative. The root is left
// out because only the order of distances matters.
int Distance(Rgb a, Rgb b) {
  int r = a.red - b.red;
  int g = a.green - b.green;
  int bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

// The levels of the 6 x 6 x 6 cube of the 256-colour palette.
constexpr std::array<int, 6> CubeLevels = {0, 95, 135, 175, 215, 255};

// A tie keeps the lower step: 115 is 20 away from both 95 and 135 and gives step 1.
int NearestCubeStep(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(CubeLevels[i] - value) < std::abs(CubeLevels[best] - value)) best = i;
  }
  return best;
}

}  // namespace

bool Utf8Locale(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang}) {
    if (Empty(name)) continue;
    // The first non-empty value decides even when it says no: "C" followed by an empty value and
    // "en_US.UTF-8" gives false.
    return ContainsIgnoringCase(name, "UTF-8") || ContainsIgnoringCase(name, "utf8");
  }
  return false;
}

TerminalCaps CapsFor(const char* term, const char* colorterm, bool utf8Locale) {
  TerminalCaps caps;
  caps.utf8 = utf8Locale;
  if (Empty(term) || std::strcmp(term, "dumb") == 0) {
    caps.usable = false;
    caps.paletteQueries = false;
    caps.colours = ColourDepth::Ansi16;
    return caps;
  }
  // Must stay below the Empty check, since a string_view cannot be built from null.
  const std::string_view name = term;
  if (!Empty(colorterm) &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    caps.colours = ColourDepth::TrueColour;
  } else if (ContainsIgnoringCase(name, "256color")) {
    caps.colours = ColourDepth::Palette256;
  } else {
    caps.colours = ColourDepth::Ansi16;
  }
  // The Linux console, the VT family and other consoles of that kind
  // neither answer nor ignore the colour queries cleanly.
  caps.paletteQueries =
      !(StartsWith(name, "linux") || StartsWith(name, "vt") || StartsWith(name, "cons") ||
        StartsWith(name, "ansi") || StartsWith(name, "sun") || StartsWith(name, "pcansi"));
  return caps;
}

// Rounding each channel by itself finds the nearest cube colour, because the distance is a sum
// over channels. The grey ramp then has to beat it strictly. For (100, 100, 100) the cube offers
// 95s, index 59 at distance 75, but grey level 98 is at distance 12, so the result is 241.
int Nearest256(Rgb rgb) {
  const int r = NearestCubeStep(rgb.red);
  const int g = NearestCubeStep(rgb.green);
  const int b = NearestCubeStep(rgb.blue);
  const Rgb cube{static_cast<uint8_t>(CubeLevels[r]), static_cast<uint8_t>(CubeLevels[g]),
                 static_cast<uint8_t>(CubeLevels[b])};
  int best = 16 + 36 * r + 6 * g + b;
  int bestDistance = Distance(rgb, cube);
  // The grey ramp 232-255: levels 8, 18, ..., 238.
  for (int i = 0; i < 24; ++i) {
    const auto level = static_cast<uint8_t>(8 + 10 * i);
    const int distance = Distance(rgb, {level, level, level});
    if (distance < bestDistance) {
      bestDistance = distance;
      best = 232 + i;
    }
  }
  return best;
}

// A tie keeps the lower index. The count must not exceed the 16 table entries.
int NearestAnsi(Rgb rgb, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (Distance(rgb, AnsiColours[i]) < Distance(rgb, AnsiColours[best])) best = i;
  }
  return best;
}

void AppendColour(std::string& out, const TerminalCaps& caps, bool background, Rgb rgb) {
  switch (caps.colours) {
    case ColourDepth::TrueColour:
      out += background ? "\x1b[48;2;" : "\x1b[38;2;";
      out += std::to_string(rgb.red) + ';' + std::to_string(rgb.green) + ';' +
             std::to_string(rgb.blue);
      out += 'm';
      return;
    case ColourDepth::Palette256:
      out += background ? "\x1b[48;5;" : "\x1b[38;5;";
      out += std::to_string(Nearest256(rgb));
      out += 'm';
      return;
    case ColourDepth::Ansi16:
      if (background) {
        out += "\x1b[4" + std::to_string(NearestAnsi(rgb, 8)) + 'm';
      } else {
        // Bold is the bright half where only eight colours are named.
        const int ansi = NearestAnsi(rgb, 16);
        // The 22 switches off bold left by an earlier bright colour, which would otherwise
        // brighten this one. Index 12 gives "1;34", index 4 gives "22;34".
        out += ansi >= 8 ? "\x1b[1;3" : "\x1b[22;3";
        out += std::to_string(ansi & 7);
        out += 'm';
      }
      return;
  }
}

char AsciiStandIn(uint8_t byte) {
  if (byte >= 32 && byte < 127) return static_cast<char>(byte);
  if (byte == 0 || byte == 0xFF) return ' ';
  switch (byte) {
    case 0xB3:
    case 0xBA:
      return '|';
    case 0xC4:
    case 0xCD:
      return '-';
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return '#';
    default:
      break;
  }
  // Has to follow the switch, as 0xBA, 0xC4 and 0xCD lie in this range but are straight lines.
  if (byte >= 0xB4 && byte <= 0xDA) return '+';  // corners, tees and crossings
  return '?';
}

}  // namespace Console
