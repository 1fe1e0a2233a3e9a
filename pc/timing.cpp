// The show clock (monotonic or virtual) and the retrace clock on it:
// retrace n lies at n / Vga::RetraceHz seconds from the clock's start, so
// the retraces never drift however the waits are cut.
#include "pc/timing.h"

#include <algorithm>
#include <cmath>

#include "pc/environment.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/vga.h"

namespace Timing {
namespace {

ClockKind clockKind = ClockKind::Real;
bool started = false;
int64_t startNs = 0;
double virtualNow = 0.0;
uint64_t servedRetrace = 0;  // the last retrace served by a wait
bool serving = false;
bool servingLate = false;
// The poll that colours waiting for their page hold at a retrace is spent.
bool heldPollSpent = false;
// A poll's idle is serving the retrace (not a wait of the show's own).
bool idling = false;
// Where the last DelayMs ended, on the show clock.
double delayEnd = -1.0;
// An action before the next retrace (BeforeNextRetrace).
void (*beforeRetrace)() = nullptr;

// A live start waiting on the virtual clock (GoLiveWhen).
bool (*liveReady)() = nullptr;
void (*liveTakeOver)() = nullptr;

// The latest retrace that the show asked what it shows (the play
// information looks ahead to it): a retrace served after the show asked
// about a later one may present what was drawn for that one.
uint64_t askedFor = 0;
bool held = false;
int64_t holdStartNs = 0;
HoldHook holdHook = nullptr;

bool kindChosen = false;

// The host's monotonic clock (pc/host.h).
int64_t ReadClockNs() { return Host::TheClock().NowNs(); }

// A program that does not choose takes MORBIDARIUM_CLOCK: "virtual" runs
// it on the virtual clock (process tests that need no real time), anything
// else on the real one.
void ChooseKind() {
  if (kindChosen) return;
  kindChosen = true;
  if (Environment::Is(Environment::Variable::Clock, "virtual")) clockKind = ClockKind::Virtual;
}

void Start() {
  ChooseKind();
  if (started) return;
  started = true;
  startNs = ReadClockNs();
}

double TickTime(uint64_t tick) { return static_cast<double>(tick) / Vga::RetraceHz; }

// The last tick at or before time t, consistent with TickTime.
uint64_t TickAt(double t) {
  if (t <= 0.0) return 0;
  auto tick = static_cast<uint64_t>(std::floor(t * Vga::RetraceHz));
  while (TickTime(tick + 1) <= t) ++tick;
  while (tick > 0 && TickTime(tick) > t) --tick;
  return tick;
}

// Sleeps on the monotonic clock until t seconds after the start.
void SleepRealUntil(double t) {
  if (t <= 0.0) return;
  Host::TheClock().SleepUntilNs(startNs + static_cast<int64_t>(std::llround(t * 1e9)));
}

// A retrace served more than this after its time (or than the host clock's
// own margin, a page's whole milliseconds) is late: the show's thread was
// held up around it, and what it presents may have been drawn for the
// one after.
constexpr double LateAfter = 0.001;

void RunBeforeRetrace() {
  void (*action)() = beforeRetrace;
  beforeRetrace = nullptr;
  action();
}

// The virtual clock hands over to the real one at its own time.
void GoLive() {
  void (*takeOver)() = liveTakeOver;
  liveReady = nullptr;
  liveTakeOver = nullptr;
  clockKind = ClockKind::Real;
  startNs = ReadClockNs() - static_cast<int64_t>(std::llround(virtualNow * 1e9));
  if (takeOver != nullptr) takeOver();
}

void Serve(uint64_t tick, bool late = false) {
  Runtime::Internal::ServePendingSignal();
  servedRetrace = tick;
  serving = true;
  servingLate = late;
  heldPollSpent = false;
  Vga::Internal::ServeRetrace(tick);
  serving = false;
  servingLate = false;
}

// The moment just before the next retrace, where an idle that leaves the
// retrace to a wait stops: on the virtual clock the last instant before
// it, on the real clock the host clock's margin before it (the wait that
// follows must still meet the retrace on its timers).
double LastBefore(double nextRetrace) {
  if (clockKind == ClockKind::Virtual) return std::nextafter(nextRetrace, 0.0);
  return nextRetrace - Host::TheClock().idleMargin;
}

}  // namespace

void UseClock(ClockKind kind) {
  kindChosen = true;
  clockKind = kind;
  virtualNow = 0.0;
  servedRetrace = 0;
  delayEnd = -1.0;
  askedFor = 0;
  idling = false;
  heldPollSpent = false;
  serving = false;
  started = false;
  Start();
}

ClockKind Clock() {
  ChooseKind();
  return clockKind;
}

double Now() {
  Start();
  if (clockKind == ClockKind::Virtual) return virtualNow;
  const int64_t now = held ? holdStartNs : ReadClockNs();
  return static_cast<double>(now - startNs) * 1e-9;
}

void SleepUntil(double seconds) {
  Start();
  if (serving) {
    // A wait from inside a retrace's own work serves nothing more.
    if (clockKind == ClockKind::Virtual) {
      if (seconds > virtualNow) virtualNow = seconds;
    } else {
      SleepRealUntil(seconds);
    }
    return;
  }
  if (clockKind == ClockKind::Virtual) {
    while (TickTime(servedRetrace + 1) <= seconds) {
      if (beforeRetrace != nullptr) {
        RunBeforeRetrace();
        SleepUntil(seconds);
        return;
      }
      if (liveReady != nullptr && liveReady()) {
        GoLive();
        SleepUntil(seconds);
        return;
      }
      uint64_t tick = servedRetrace + 1;
      if (TickTime(tick) > virtualNow) virtualNow = TickTime(tick);
      Serve(tick);
    }
    if (seconds > virtualNow) virtualNow = seconds;
    return;
  }
  // Real clock: retraces missed while the program was busy are served
  // once, at the latest of them; a frame cannot be shown in the past.
  uint64_t first = servedRetrace + 1;
  uint64_t passed = TickAt(Now());
  if (passed > servedRetrace + 1) servedRetrace = passed - 1;
  while (TickTime(servedRetrace + 1) <= seconds) {
    uint64_t tick = servedRetrace + 1;
    const bool skipped = tick != first;
    SleepRealUntil(TickTime(tick));
    if (beforeRetrace != nullptr) {
      RunBeforeRetrace();
      SleepUntil(seconds);
      return;
    }
    const bool late = skipped || askedFor > tick ||
                      Now() > TickTime(tick) + std::max(LateAfter, Host::TheClock().idleMargin);
    Serve(tick, late);
    passed = TickAt(Now());
    if (passed > servedRetrace + 1) servedRetrace = passed - 1;
    first = servedRetrace + 1;
  }
  SleepRealUntil(seconds);
}

void DelayMs(unsigned milliseconds) {
  const double now = Now();
  const double from = now - delayEnd < 0.0005 && now >= delayEnd ? delayEnd : now;
  delayEnd = from + milliseconds / 1000.0;
  SleepUntil(delayEnd);
  if (Vga::VideoMode() != 0x13) Console::Internal::ServeText();
}

bool Idle() {
  Runtime::Internal::ServePendingSignal();
  Start();
  const uint64_t before = servedRetrace;
  const double now = Now();
  const double nextRetrace = TickTime(std::max(TickAt(now), servedRetrace) + 1);
  const double lastBefore = LastBefore(nextRetrace);
  // Colours waiting for their page hold the retrace through one more poll
  // at the last moment before it (a pass that polls twice before it shows
  // its page), no longer: a scene that shows no page goes on.
  bool stopShort = !Vga::Internal::PageShownSinceRetrace() && now < lastBefore;
  if (Vga::Internal::PaletteHeldForPage()) {
    if (now < lastBefore) {
      stopShort = true;
    } else if (!heldPollSpent) {
      heldPollSpent = true;
      return false;
    }
  }
  const double until = stopShort ? lastBefore : nextRetrace;
  idling = true;
  if (clockKind == ClockKind::Virtual) {
    if (stopShort) {
      virtualNow = until;
    } else {
      SleepUntil(until);
    }
  } else if (Display::Internal::WaitForInput(until - now)) {
    // Asleep until then; input wakes it at once.
    SleepUntil(Now());
  } else {
    SleepUntil(until);
  }
  idling = false;
  return servedRetrace != before;
}

double NextRetraceTime() {
  Start();
  return TickTime(servedRetrace + 1);
}

double ComingRetraceTime() {
  const uint64_t coming = TickAt(Now()) + 1;
  askedFor = std::max(askedFor, coming);
  return TickTime(coming);
}

bool RetraceLate() { return servingLate; }

void PlaceNextRetrace(double secondsFromNow) {
  Start();
  if (clockKind == ClockKind::Virtual || held) return;
  const double period = 1.0 / Vga::RetraceHz;
  int64_t atNs = ReadClockNs() + static_cast<int64_t>(std::llround(secondsFromNow * 1e9));
  // At most a retrace ahead, so that the clock stays within the time
  // since the last retrace served.
  const int64_t latestStartNs = atNs - static_cast<int64_t>(std::llround(period * 1e9));
  if (ReadClockNs() < latestStartNs) Host::TheClock().SleepUntilNs(latestStartNs);
  startNs = atNs - static_cast<int64_t>(std::llround(TickTime(servedRetrace + 1) * 1e9));
  askedFor = std::min(askedFor, servedRetrace + 1);
}

void BeforeNextRetrace(void (*action)()) { beforeRetrace = action; }

void GoLiveWhen(bool (*ready)(), void (*takeOver)()) {
  liveReady = ready;
  liveTakeOver = takeOver;
}

void Hold() {
  if (held) return;
  Start();
  holdStartNs = ReadClockNs();
  held = true;
  if (holdHook != nullptr) holdHook(true);
}

// The start moves on by the time held, so the clock goes on from where
// it stood.
void Release() {
  if (!held) return;
  startNs += ReadClockNs() - holdStartNs;
  held = false;
  if (holdHook != nullptr) holdHook(false);
}

bool Held() { return held; }

void SetHoldHook(HoldHook hook) { holdHook = hook; }

namespace Internal {

uint64_t RetraceAt(double seconds) { return TickAt(seconds); }

bool ServingFromIdle() { return serving && idling; }

}  // namespace Internal

}  // namespace Timing
