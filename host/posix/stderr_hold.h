// What other libraries write to standard error while a program's screen
// owns the terminal (the show's display, a raw-mode text screen): held in a
// pipe on file descriptor 2 and written out once the terminal is restored,
// so that no stray line lands on the screen. The audio library's probing
// (SDL trying ALSA, JACK, ... on a machine without them) is dropped: the
// program says in its own line what came of it.
#pragma once

#include <string>
#include <string_view>

namespace StderrHold {

// Starts holding standard error, where it is a terminal (elsewhere no line
// can land on the screen); nothing when already holding.
void Begin();
// Whether standard error is held now.
bool Holding();
// Gives file descriptor 2 back and writes out what was held, without the
// audio library's probing; nothing when not holding. Runs after every
// restore step and at exit.
void Release();

// The held text as it is written out: the lines of the audio library's
// probing taken out, control bytes other than tab and line end shown as
// '?'.
std::string Filter(std::string_view held);

}  // namespace StderrHold
