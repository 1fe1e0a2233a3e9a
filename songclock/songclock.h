// What the scenes use of the music: the play information as of the last
// poll, the per-frame poll that gives every scene its clock, and the waits
// built on it.
#pragma once

#include <cstdint>

#include "musickit/kit.h"

namespace SongClock {

// The play information as of the last PollFrame (all zero before it).
const Kit::PlayInfo& PlayInfo();

// At most one waiting key (handed to the key hook); refreshes PlayInfo;
// never waits for a key. When nothing changed since the last poll the
// time until the next change is given away (Timing::Idle).
void PollFrame();
// Polls until the song plays position n (a position already passed waits
// for the song to come round to it again).
void WaitPosition(uint16_t position);
// The position that WaitPosition is waiting for, or -1 outside it (the
// capture tool ends a run whose song never comes to it).
int WaitedPosition();
// Polls until the row is n or later, in whatever pattern.
void WaitRow(uint16_t row);

// Called with every key that PollFrame reads; the show's Esc rule.
using KeyHook = void (*)(uint8_t key);
void SetKeyHook(KeyHook hook);

// The player that the song start chose; PollFrame asks it (or, before any
// is chosen, the kit's current player).
void FollowPlayer(Kit::ModulePlayer* player);
// Tests: poll this player instead, whatever the song start chooses; null
// returns to the kit's.
void UsePolledPlayer(Kit::ModulePlayer* player);

}  // namespace SongClock
