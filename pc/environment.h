// The programs' own environment variables, MORBIDARIUM_*, in one table:
// each with its values, what a program does without it, one line of help
// and the programs that read it. Every read of them goes through Get,
// which still takes the names of release 1.0 (DEMO_*, MORBID_FRAME_LOG)
// for this release and then says so once per variable on standard error.
// --help (Options) lists them from here, and the test environment_docs
// holds README.md's table and the man pages' ENVIRONMENT to the table.
//
// The variables of other software that the programs read (XDG_*, HOME,
// BLASTER, ULTRASND, TERM, SDL's) are read where they are used;
// OtherSoftwareVariables describes those a user may want to set, for the
// same help and documentation.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Environment {

// The programs, as flags: which of them read a variable.
enum Readers : unsigned {
  ReadByShow = 1u << 0,
  ReadBySetup = 1u << 1,
  ReadByDataCheck = 1u << 2,
  ReadByCapture = 1u << 3,
  ReadByAll = ReadByShow | ReadBySetup | ReadByDataCheck | ReadByCapture,
};

struct Entry {
  const char* name;             // a C string for getenv; several for other software's
  std::string_view formerName;  // release 1.0's name, read in this release only; or empty
  // The values: alternatives between '|' ("1|0"), or one word in capitals
  // that stands for any value of its kind ("DIR", "N"); empty where the
  // help says it.
  std::string_view values;
  std::string_view unset;  // what the programs do when it is not set
  std::string_view help;   // one line: what it does
  unsigned readers;        // Readers
};

// The programs' own variables, in the order of the table.
enum class Variable {
  Data,
  Display,
  Window,
  Scale,
  Crt,
  TextInWindow,
  Present,
  Vsync,
  Clock,
  FrameLog,
  TextDump,
  From,
};
inline constexpr size_t VariableCount = 12;

inline constexpr std::array<Entry, VariableCount> Variables = {{
    {"MORBIDARIUM_DATA", "", "DIR", "the rest of the search",
     "the data directory, when --data is not given", ReadByAll},
    {"MORBIDARIUM_DISPLAY", "DEMO_DISPLAY", "window|sdl|web|headless", "a window",
     "headless plays the show without a window; window, sdl and web (the same) in one",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_WINDOW", "DEMO_WINDOW", "fullscreen|window", "as the window was left",
     "start in full screen or in a window, as --fullscreen and --window",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_SCALE", "DEMO_SCALE", "N", "as the window was left",
     "a window of 320N x 240N, N from 1 to 16, as --scale",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_CRT", "", "1|0|grille", "as the window was left (F10 toggles it)",
     "the window's CRT look: scan lines with a soft beam (1, as --crt), sharp pixels (0), or scan "
     "lines and an aperture grille (grille)",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_TEXT_IN_WINDOW", "DEMO_TEXT_IN_WINDOW", "1",
     "on the terminal, in the window when there is none",
     "the text screens in the window even from a terminal, as --text-in-window", ReadByShow},
    {"MORBIDARIUM_PRESENT", "DEMO_PRESENT", "surface|gpu|renderer",
     "the window surface where the renderer draws in software (llvmpipe), else the GPU",
     "how the window presents: surface scales on the processor, gpu on the GPU through OpenGL "
     "2.1 or OpenGL ES 2.0 (SDL's renderer where neither starts), renderer on the GPU through "
     "SDL's renderer without the shader (for a driver that draws it wrong); --verbose says "
     "which, and why not OpenGL",
     ReadByShow},
    {"MORBIDARIUM_VSYNC", "DEMO_VSYNC", "1|0",
     "a wait only on a display of 140 Hz or more, where it cannot cost the show a retrace",
     "presents wait for the vertical blank (1) or not (0)", ReadByShow},
    {"MORBIDARIUM_CLOCK", "DEMO_CLOCK", "virtual", "the real clock",
     "virtual runs on a clock that moves only where the program waits (no real waits, no sound "
     "device; for tests)",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_FRAME_LOG", "MORBID_FRAME_LOG", "FILE", "no log",
     "the show writes the capture's per-frame log (frame, song position and row, a hash of the "
     "screen and the palette) to FILE",
     ReadByShow},
    {"MORBIDARIUM_TEXT_DUMP", "", "FILE", "nothing written",
     "the text screen's cells (characters, attributes, the cursor) written over FILE whenever "
     "they change (for tests)",
     ReadByShow | ReadBySetup | ReadByDataCheck},
    {"MORBIDARIUM_FROM", "", "POS", "the show from its start",
     "the show starts live at the first frame of song position POS, as --from", ReadByShow},
}};

inline constexpr std::array<Entry, 4> OtherSoftwareVariables = {{
    {"XDG_DATA_HOME, XDG_DATA_DIRS", "", "", "~/.local/share and /usr/local/share:/usr/share",
     "where data directories are looked for (morbidarium below each)", ReadByAll},
    {"XDG_CONFIG_HOME", "", "", "~/.config",
     "the configuration directory (morbidarium below it): MIDAS.CFG where the data directory "
     "has none, the window's settings",
     ReadByShow | ReadBySetup | ReadByCapture},
    {"BLASTER, ULTRASND", "", "", "neither card is detected",
     "the settings of a Sound Blaster (A220 I5 D1 T6) or a Gravis UltraSound (240,1,1,11,7), "
     "read by the card detection",
     ReadByShow | ReadBySetup},
    {"SDL_AUDIODRIVER", "", "",
     "the show's own stream on a PulseAudio server (PipeWire's too), else SDL's choice",
     "SDL's audio driver, which then plays instead of the show's own stream (pulseaudio keeps "
     "it): dummy or disk plays without a sound server",
     ReadByShow},
}};

constexpr const Entry& Describe(Variable variable) {
  return Variables[static_cast<size_t>(variable)];
}

// The variable's value; nothing when it is not set. Where only its name of
// release 1.0 is set, that value, with one line on standard error the
// first time.
std::optional<std::string_view> Get(Variable variable);
// Whether the variable is set to exactly this value.
bool Is(Variable variable, std::string_view value);

// The name that begins the notes on standard error (Options::Parse gives
// the program's; "morbidarium" until then).
void NameProgram(std::string_view name);

// The environment part of a program's --help: the variables that these
// readers read, own and other software's, and the former names among them.
std::string HelpSection(unsigned readers);

}  // namespace Environment
