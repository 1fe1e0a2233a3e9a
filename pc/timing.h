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
// that fall inside the wait are served. A delay that follows another
// within half a millisecond counts from the end of that one, so a run of
// short delays (one a column of a typed line) keeps its pace on the real
// clock as it does on the virtual one, whatever the host's timers add.
void DelayMs(unsigned milliseconds);

// Called by a poll that found nothing new: gives the processor away until
// the next retrace, the next moment the play information can change, on
// both clocks. A poll paces the show this way: when a page was shown since
// the last retrace, the idle serves the next one (a scene loop of poll,
// draw and show costs one retrace); otherwise it first stops just short of
// it, left to a wait that follows (a loop of poll and retrace wait costs
// one retrace too), and serves it when called again there. Colours in the
// DAC whose page is not shown yet (Vga::HoldPaletteForPage) hold the
// retrace through one more call there, so that a pass that polls twice
// before it shows its page shows both in one frame. On the real clock an
// event of the window or a key on the terminal ends the idle at once.
// True when it served a retrace: what was polled before it is then a
// retrace old.
bool Idle();

// The time of the retrace after the last one served, and of the first
// retrace after now, on the show clock.
double NextRetraceTime();
double ComingRetraceTime();

// While a retrace is served: it is served late (real clock only), after
// the show clock passed the retrace after it, more than a millisecond
// after its own time, or after the show asked about a later one (what it
// presents may then be drawn for that one).
bool RetraceLate();

// Real clock: moves the show clock so that the retrace after the last one
// served comes the given number of seconds from now (the song's first
// sample is heard then), waiting first, with the show clock standing,
// while that is more than a retrace away. The clock moves only within the
// time since the last retrace served, so no retrace is lost or repeated
// and the frames go on counting as if the time before had not passed.
// Nothing happens on the virtual clock, where a start costs no time.
void PlaceNextRetrace(double secondsFromNow);

// The Pause key: the show clock stands still from Hold to Release (on the
// real clock the time between is cut out), and whatever keeps time beside
// it (the music kit's song) holds with it through the hold hook, so that
// no wait of the show is missed and no row of the song is skipped.
void Hold();
void Release();
bool Held();
using HoldHook = void (*)(bool held);
void SetHoldHook(HoldHook hook);

// A start at a later moment of the show: the program runs on the virtual
// clock until, before some retrace is served, ready() says the live show
// begins there; then the real clock takes over from the virtual clock's
// time (the retraces count on) and takeOver runs (the window and the
// sound take over; it may place that retrace with PlaceNextRetrace) before
// the retrace is served on the real clock.
void GoLiveWhen(bool (*ready)(), void (*takeOver)());

// Runs action once, before the next retrace is served (on either clock),
// at a point where it may throw to leave the show's waits (the chapter
// keys start the show again).
void BeforeNextRetrace(void (*action)());

// Advances the clock to the given time, serving retraces on the way
// (the building block of every wait above).
void SleepUntil(double seconds);

}  // namespace Timing
