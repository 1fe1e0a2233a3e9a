// The show's side of the music: the first argument and its Esc rule, the
// song start, the stop and the Esc abort. The poll and the waits that the
// scenes use are songclock/'s.
#pragma once

#include <string_view>

#include "musickit/kit.h"

namespace Music {

// The first command-line argument ("/e" or "/E" lets Esc end the show);
// installs the poll's key hook that applies the rule.
void SetFirstArgument(std::string_view argument);

void StartMusic(std::string_view fileName);
Kit::Song* LoadModule(const char* fileName);
void StopMusic();
[[noreturn]] void AbortDemo();

}  // namespace Music
