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

// At most one waiting key (handed to the key hook); refreshes PlayInfo
// with one call to the player; never waits for a key. The play information
// moves on only at retraces (it is the sound heard in the coming frame's
// time on the screen): with no key and no retrace since the last poll, the
// time until the next retrace is given away first (Timing::Idle).
void PollFrame();
// A point of the song: a row of a position in one pass through the order
// list. A pass ends where the song starts again at its restart point (its
// play time falls back there); a jump in the order list, back or forward,
// stays in the pass.
struct Moment {
  uint32_t pass;
  uint16_t position;
  uint16_t row;
};

// The song's own timeline, which places a moment in the song's play order
// rather than by its numbers: the seconds into a pass at which the
// position first plays the row, or a later one of the same visit (its
// first row after it when the visit ends before the row); negative when
// the pass does not play it. And the pass and the seconds into it of the
// sound that the last GetPlayInfo reported; false when there is none.
struct Timeline {
  double (*FirstPlayed)(uint32_t pass, uint16_t position, uint16_t row);
  bool (*Heard)(uint32_t* pass, double* seconds);
};
// The timeline that Reached asks (null: the music kit's, which follows the
// song that plays). A player without a timeline (Heard false) is judged by
// the numbers: a lower position than the poll before begins a new pass,
// and a higher one is past.
void UseTimeline(const Timeline* timeline);

// Row r of position n in the pass of the last poll.
Moment InThisPass(uint16_t position, uint16_t row = 0);
// Whether the song, as of the last poll, is at the moment or past it: the
// song's time in its pass is at or beyond the moment's first play in that
// pass (a pass after the moment's plays it again, and meets it there). A show that fell behind (a
// stalled machine) finds its moments passed and catches up instead of waiting for the song to come
// round again.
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
// Polls until the row is n or later, in whatever pattern the poll finds;
// the poll comes before the test.
void WaitRow(uint16_t row);
// The position that WaitFor (and so WaitPosition) is waiting for, or -1
// outside such a wait (the capture tool ends a run whose song never
// comes to it).
int WaitedPosition();

// Called with every key that PollFrame reads; the show's Esc rule.
using KeyHook = void (*)(uint8_t key);
void SetKeyHook(KeyHook hook);

// The next poll begins a new song: it sees no restart, whatever the
// position before it, and PlayInfo is all zero until it.
void NewSong();

// The player that the song start chose; PollFrame asks it (or, before any
// is chosen, the kit's current player).
void FollowPlayer(Kit::ModulePlayer* player);
// Tests: poll this player instead, whatever the song start chooses; null
// returns to the kit's.
void UsePolledPlayer(Kit::ModulePlayer* player);

}  // namespace SongClock
