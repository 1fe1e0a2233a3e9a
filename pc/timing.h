// The show clock: the monotonic clock of the machine, or a virtual clock
// that only moves where the program waits (tests and capture). Every wait
// of the programs goes through here, so retraces are served while waiting.
#pragma once

#include <cstdint>

namespace Timing {

enum class ClockKind { Real, Virtual };

// Chosen once at start-up, before the first wait. A program that does not
// choose runs on the clock that MORBIDARIUM_CLOCK names ("virtual";
// anything else or unset: Real), beside MORBIDARIUM_DISPLAY: process tests
// run the programs on the virtual clock with their normal displays, and
// without a sound device.
void UseClock(ClockKind kind);
ClockKind Clock();

// Seconds since the clock started.
double Now();

// Waits the given number of milliseconds (the console's Delay); retraces
// that fall inside the wait are served.
void DelayMs(unsigned milliseconds);

// Called by a poll that found nothing new: gives the processor away until
// the next moment something can change, the song's next row (the hint) or
// the next retrace, on both clocks; on the real clock an event of the
// window or a key on the terminal ends it at once. It stops short of the
// next retrace, which is left to the wait that follows
// (so a pass of poll and shown frame costs one retrace on both clocks);
// called again at that instant, it serves the retrace. True when it served
// one: what was polled before it is then a retrace old.
bool Idle();

// Idle goes on to the time this function returns (when it lies in the
// future and before the next retrace: the song's next row change); 0 for
// none known. Without a hint the virtual clock advances by 1 ms and the
// real clock sleeps to the next retrace. The music kit installs one.
using IdleHint = double (*)();
void SetIdleHint(IdleHint hint);

// The Pause key: the show clock stands still from Hold to Release (on the
// real clock the time between is cut out), and whatever keeps time beside
// it (the music kit's song) holds with it through the hold hook, so that
// no wait of the show is missed and no row of the song is skipped.
void Hold();
void Release();
bool Held();
using HoldHook = void (*)(bool held);
void SetHoldHook(HoldHook hook);

// Advances the clock to the given time, serving retraces on the way
// (the building block of every wait above).
void SleepUntil(double seconds);

}  // namespace Timing
