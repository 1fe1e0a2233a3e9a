// What the scenes use of the music: the play information as of the last
// poll, the per-frame poll that gives every scene its clock, and the waits
// built on it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "musickit/kit.h"

namespace SongClock {

// The play information as of the last PollFrame (all zero before it).
const Kit::PlayInfo& PlayInfo();

// At most one waiting key (handed to the key hook); refreshes PlayInfo;
// never waits for a key. When nothing changed since the last poll the
// time until the next change is given away (Timing::Idle).
void PollFrame();
// A point of the song: a row of a position in one pass through the order
// list. The song starts again at its end; a poll that finds the position
// lower than the poll before has seen such a restart, which begins the
// next pass.
struct Moment {
  uint32_t pass;
  uint16_t position;
  uint16_t row;
};

// Row r of position n in the pass of the last poll.
Moment InThisPass(uint16_t position, uint16_t row = 0);
// Whether the song, as of the last poll, is at the moment or past it. A
// show that fell behind (a stalled machine) finds its moments passed and
// catches up instead of waiting for the song to come round again.
bool Reached(const Moment& moment);

// The first of the positions (in ascending order) that the song, as of the
// last poll, is not past; the last one when it is past them all. For a
// scene that ends on one of several positions, the one ahead of it.
Moment NextEnd(std::initializer_list<uint16_t> positions);

// Polls until Reached (moment); the poll comes before each test.
void WaitFor(const Moment& moment);
// Polls until the song plays position n or is past it in the pass that
// was playing when the wait began; the poll comes before the test.
void WaitPosition(uint16_t position);
// Polls until the row is n or later, in whatever pattern the first poll
// finds; a later position in the order list ends the wait too.
// The position that WaitFor (and so WaitPosition) is waiting for, or -1
// outside such a wait (the capture tool ends a run whose song never
// comes to it).
int WaitedPosition();
void WaitRow(uint16_t row);

// Called with every key that PollFrame reads; the show's Esc rule.
using KeyHook = void (*)(uint8_t key);
void SetKeyHook(KeyHook hook);

// The next poll begins a new song: it sees no restart, whatever the
// position before it.
void NewSong();

// The player that the song start chose; PollFrame asks it (or, before any
// is chosen, the kit's current player).
void FollowPlayer(Kit::ModulePlayer* player);
// Tests: poll this player instead, whatever the song start chooses; null
// returns to the kit's.
void UsePolledPlayer(Kit::ModulePlayer* player);

}  // namespace SongClock
