// A start at a later moment of the show (--from POS): the show runs unseen
// and unheard on the virtual clock, as the capture plays it, up to the
// first retrace of song position POS, and goes on live from there, the
// song heard from the very sample the capture has at that retrace.
#pragma once

#include <cstdint>
#include <optional>

namespace Seek {

// The position asked for (0 is the show's own start: nothing to do).
void StartAt(uint16_t position);
std::optional<uint16_t> Asked();

// Called as the show begins, after the configuration check: with a
// position asked for, checks it against the song (one line and exit code 2
// for one the song does not have) and runs on unseen up to it.
void BeginWhenAsked();

}  // namespace Seek
