// The show's side of the music: starting the song, the per-frame poll that
// gives every scene its clock, the waits built on it, the stop, and the
// Esc abort.
#pragma once

#include <cstdint>
#include <string_view>

#include "musickit/kit.h"

namespace Music {

// The first command-line argument ("/e" or "/E" lets Esc end the show).
void SetFirstArgument(std::string_view argument);

// The play information as of the last PollFrame (all zero before it).
const Kit::PlayInfo& PlayInfo();

void StartMusic(std::string_view fileName);
Kit::Song* LoadModule(const char* fileName);
// At most one waiting key; refreshes PlayInfo; never waits (yields the
// processor briefly when nothing changed since the last poll).
void PollFrame();
void WaitPosition(uint16_t position);
void WaitRow(uint16_t row);
void StopMusic();
[[noreturn]] void AbortDemo();

// Tests: poll this player instead of the kit's CurrentPlayer.
void UsePolledPlayer(Kit::ModulePlayer* player);

}  // namespace Music
