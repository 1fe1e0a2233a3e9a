// The show clock's host in a browser page: the page's clock, and sleeps
// through Asyncify that give the page its turn.
#pragma once

namespace WebClock {

// Sleeps through Asyncify (emscripten_sleep) until the page's clock
// (emscripten_get_now, in milliseconds) has passed deadlineMs: the page
// runs its events, timers and audio meanwhile. Never a busy wait, never an
// early return; a deadline already passed still yields when the page has
// not had a turn for a while.
void SleepUntil(double deadlineMs);

// SleepUntil the page's clock now and seconds.
void Sleep(double seconds);

// The page asked this instance to end (Module.morbidQuit: another show
// starts).
bool QuitAsked();

}  // namespace WebClock
