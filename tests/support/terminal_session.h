// The tmux pane the hardening cases run the programs in, and what the
// pane's terminal log tells of the palette they left behind.
#pragma once

#include <string>

#include "tests/support/programs.h"
#include "tests/support/tmux_session.h"

namespace Hardening {

using TerminalSession = TmuxTest::Session;
using TmuxTest::WaitUntil;
inline std::string Shell(const std::string& command) { return TmuxTest::RunCommand(command); }
inline bool TmuxAvailable() { return TmuxTest::Available(); }

// Whether the terminal's palette was left as the program found it: every
// colour the program set (OSC 4, 10, 11) is followed by the resets (OSC
// 104, 110, 111). Queries ("?") set nothing.
inline bool PaletteLeftAsFound(const std::string& log) {
  // Set by an OSC of this number, undone by the one 100 above it.
  struct Colours {
    const char* set;
    const char* reset;
    bool changed;
  };
  Colours colours[] = {{"4;", "104", false}, {"10;", "110", false}, {"11;", "111", false}};
  size_t at = 0;
  while ((at = log.find("\x1b]", at)) != std::string::npos) {
    at += 2;
    size_t end = log.find_first_of("\x07\x1b", at);
    if (end == std::string::npos) end = log.size();
    const std::string body = log.substr(at, end - at);
    const bool query = !body.empty() && body.back() == '?';
    for (Colours& c : colours) {
      if (!query && body.rfind(c.set, 0) == 0) c.changed = true;
      if (body.rfind(c.reset, 0) == 0) c.changed = false;
    }
    at = end;
  }
  for (const Colours& c : colours) {
    if (c.changed) return false;
  }
  return true;
}

}  // namespace Hardening
