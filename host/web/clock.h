// The show clock's host in a browser page: the page's clock, and sleeps
// through Asyncify that give the page its turn.
#pragma once

namespace WebClock {

// Sleeps seconds through Asyncify (emscripten_sleep): the page runs its
// events, timers and audio meanwhile. Never a busy wait; a wait too short
// for a timer still yields when the page has not had a turn for a while.
void Sleep(double seconds);

// The page asked this instance to end (Module.morbidQuit: another show
// starts).
bool QuitAsked();

}  // namespace WebClock
