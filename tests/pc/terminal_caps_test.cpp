// What a terminal can show by its name and the locale, and the colour
// codes and characters that follow from it.
#include "host/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Console::ColourDepth;

// The colorterm value wins over the name only when it is "truecolor" or "24bit". An empty value or
// "yes" falls back to the name, so "xterm" with "yes" stays at 16 colours. Palette queries follow
// the name alone: "linux" with "truecolor" gets full colour and still no queries. A name that is
// "dumb", empty or null makes the terminal unusable, whatever colorterm says.
TEST(TerminalCaps, FromTheNameColourTermAndLocale) {
  const struct {
    const char* term;
    const char* colorterm;
    bool usable;
    ColourDepth colours;
    bool queries;
  } cases[] = {
      {"xterm-256color", "truecolor", true, ColourDepth::TrueColour, true},
      {"xterm", "24bit", true, ColourDepth::TrueColour, true},
      {"xterm-256color", nullptr, true, ColourDepth::Palette256, true},
      {"tmux-256color", "", true, ColourDepth::Palette256, true},
      {"screen", nullptr, true, ColourDepth::Ansi16, true},
      {"xterm", "yes", true, ColourDepth::Ansi16, true},
      {"vt100", nullptr, true, ColourDepth::Ansi16, false},
      {"vt220", nullptr, true, ColourDepth::Ansi16, false},
      {"linux", nullptr, true, ColourDepth::Ansi16, false},
      {"linux", "truecolor", true, ColourDepth::TrueColour, false},
      {"dumb", nullptr, false, ColourDepth::Ansi16, false},
      {"", nullptr, false, ColourDepth::Ansi16, false},
      {nullptr, "truecolor", false, ColourDepth::Ansi16, false},
  };
  for (const auto& c : cases) {
    // Null pointers are replaced first, because building a std::string from null is undefined.
    const std::string name =
        std::string(c.term ? c.term : "(unset)") + " / " + (c.colorterm ? c.colorterm : "(unset)");
    // The third argument is the locale's answer. Passing true here and false below shows that utf8
    // follows it for every name, even an unusable one.
    const Console::TerminalCaps caps = Console::CapsFor(c.term, c.colorterm, true);
    EXPECT_EQ(caps.usable, c.usable) << name;
    EXPECT_EQ(caps.colours, c.colours) << name;
    EXPECT_EQ(caps.paletteQueries, c.queries) << name;
    EXPECT_TRUE(caps.utf8) << name;
    EXPECT_FALSE(Console::CapsFor(c.term, c.colorterm, false).utf8) << name;
  }
}

// The order is lcAll, lcCtype, lang, and the first one that is neither null nor empty decides,
// even when its answer is no: "C" in lcAll beats "C.UTF-8" in lang. Both spellings, "UTF-8" and
// "utf8", count.
TEST(TerminalCaps, Utf8LocaleFromTheFirstVariableSet) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_GB.utf8", true},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "C.UTF-8", false},
      {"", "fr_FR.UTF-8", "C", true},
      {nullptr, "POSIX", "C.UTF-8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Console::Utf8Locale(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Cube indexes are 16 + 36 * red + 6 * green + blue with steps 0 to 5: {95, 135, 175} has steps 1,
// 2, 3, which gives 67. In 16 colours a foreground code also sets the weight, 1 for bold or 22 for
// normal, so a dark colour after a bright one does not stay bold.
TEST(TerminalCaps, ColourCodesInEachDepth) {
  const struct {
    ColourDepth depth;
    bool background;
    Console::Tty::Rgb rgb;
    const char* code;
  } cases[] = {
      {ColourDepth::TrueColour, false, {255, 255, 85}, "\x1b[38;2;255;255;85m"},
      {ColourDepth::TrueColour, true, {0, 0, 170}, "\x1b[48;2;0;0;170m"},
      {ColourDepth::Palette256, false, {255, 0, 0}, "\x1b[38;5;196m"},  // the cube's red
      {ColourDepth::Palette256, true, {0, 0, 0}, "\x1b[48;5;16m"},
      {ColourDepth::Palette256, false, {128, 128, 128}, "\x1b[38;5;244m"},  // the grey ramp
      {ColourDepth::Palette256, false, {95, 135, 175}, "\x1b[38;5;67m"},
      {ColourDepth::Ansi16, false, {170, 170, 170}, "\x1b[22;37m"},
      {ColourDepth::Ansi16, false, {255, 255, 85}, "\x1b[1;33m"},  // bright: bold
      {ColourDepth::Ansi16, false, {0, 0, 170}, "\x1b[22;34m"},
      {ColourDepth::Ansi16, true, {0, 0, 170}, "\x1b[44m"},
      {ColourDepth::Ansi16, true, {255, 255, 255}, "\x1b[47m"},  // eight backgrounds
      {ColourDepth::Ansi16, false, {40, 0, 0}, "\x1b[22;30m"},   // a fade near black
  };
  for (const auto& c : cases) {
    Console::TerminalCaps caps;
    caps.colours = c.depth;
    // Starts empty for each row because AppendColour adds to the string it is given.
    std::string out;
    Console::AppendColour(out, caps, c.background, c.rgb);
    // The casts print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(out, c.code) << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue);
  }
}

TEST(TerminalCaps, NearestColoursAreNearest) {
  // Every grey level lands on a grey of the cube or the ramp within 8
  // levels (the widest gap is 238 to 255).
  for (int level = 0; level < 256; ++level) {
    const auto v = static_cast<uint8_t>(level);
    const int index = Console::Nearest256({v, v, v});
    int shown = 0;
    if (index >= 232) {
      // The ramp climbs in tens from 8, so index 244 shows 8 + 10 * 12 = 128.
      shown = 8 + 10 * (index - 232);
    } else {
      static constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
      shown = cube[(index - 16) % 6];
      // The remainder is the blue step and the quotient the red one: index 59 gives 43 % 6 = 1 and
      // 43 / 36 = 1, which is level 95.
      EXPECT_EQ((index - 16) % 6, (index - 16) / 36) << level;  // a grey of the cube
    }
    // The bound is reached inside the widest gap: 246 is 8 above 238, and 247 is 8 below 255.
    EXPECT_LE(std::abs(shown - level), 8) << level;
  }
  // The second argument limits the choice: the same bright magenta is 13 among sixteen colours and
  // 5 among eight.
  EXPECT_EQ(Console::NearestAnsi({255, 85, 255}, 16), 13);
  EXPECT_EQ(Console::NearestAnsi({255, 85, 255}, 8), 5);
}

// Each byte becomes exactly one character, so columns keep their places. Lines become '|' or '-',
// corners and crossings '+', shades and blocks '#', the bytes 0x00 and 0xFF a blank, and the other
// bytes listed '?'.
TEST(TerminalCaps, AsciiStandInsOfTheCodePage) {
  const struct {
    uint8_t byte;
    char shown;
  } cases[] = {
      {'A', 'A'},  {' ', ' '},  {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xDA, '+'},
      {0xBF, '+'}, {0xC0, '+'}, {0xD9, '+'}, {0xC2, '+'}, {0xC1, '+'}, {0xC5, '+'}, {0xC9, '+'},
      {0xB0, '#'}, {0xDB, '#'}, {0xDC, '#'}, {0xDF, '#'}, {0xFE, '#'}, {0x00, ' '}, {0xFF, ' '},
      {0x82, '?'}, {0x01, '?'}, {0x7F, '?'}, {0xE1, '?'},
  };
  for (const auto& c : cases) EXPECT_EQ(Console::AsciiStandIn(c.byte), c.shown) << int(c.byte);
  // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    const char shown = Console::AsciiStandIn(static_cast<uint8_t>(byte));
    // A control character in the output would act on the terminal instead of filling a cell.
    EXPECT_TRUE(shown >= 32 && shown < 127) << byte;
  }
}

}  // namespace
