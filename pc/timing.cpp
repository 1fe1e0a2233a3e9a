// The show clock (monotonic or virtual) and the retrace clock on it:
// retrace n lies at n / Vga::RetraceHz seconds from the clock's start, so
// the retraces never drift however the waits are cut.
#include "pc/timing.h"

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
IdleHint idleHint = nullptr;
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

void Serve(uint64_t tick) {
  Runtime::Internal::ServePendingSignal();
  servedRetrace = tick;
  serving = true;
  Vga::Internal::ServeRetrace(tick);
  serving = false;
}

// On the virtual clock a poll that found nothing new moves time to the
// next moment anything can change: the song's next row (the hint) or the
// next retrace, whichever comes first. It stops at the last instant before
// that retrace instead of serving it, so that the show's own wait for the
// retrace (ShowWorkPage, a fade step) serves it once, as on the real clock,
// where the idle moment ends before the retrace and the wait takes it. A
// busy wait that idles again from that instant serves the retrace itself.
// How long before a retrace an idle moment on the real clock ends is the
// host clock's (idleMargin): the wait that follows must still meet the
// retrace on its timers.

void IdleVirtual(double now) {
  const double nextRetrace = TickTime(servedRetrace + 1);
  const double lastBefore = std::nextafter(nextRetrace, 0.0);
  double target = now + 0.001;
  if (idleHint != nullptr) {
    const double hint = idleHint();
    if (hint > now) target = hint;
  }
  if (target < lastBefore) {
    virtualNow = target;
  } else if (now < lastBefore) {
    virtualNow = lastBefore;
  } else {
    SleepUntil(nextRetrace);
  }
}

}  // namespace

void UseClock(ClockKind kind) {
  kindChosen = true;
  clockKind = kind;
  virtualNow = 0.0;
  servedRetrace = 0;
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
      uint64_t tick = servedRetrace + 1;
      if (TickTime(tick) > virtualNow) virtualNow = TickTime(tick);
      Serve(tick);
    }
    if (seconds > virtualNow) virtualNow = seconds;
    return;
  }
  // Real clock: retraces missed while the program was busy are served
  // once, at the latest of them; a frame cannot be shown in the past.
  uint64_t passed = TickAt(Now());
  if (passed > servedRetrace + 1) servedRetrace = passed - 1;
  while (TickTime(servedRetrace + 1) <= seconds) {
    uint64_t tick = servedRetrace + 1;
    SleepRealUntil(TickTime(tick));
    Serve(tick);
    passed = TickAt(Now());
    if (passed > servedRetrace + 1) servedRetrace = passed - 1;
  }
  SleepRealUntil(seconds);
}

void DelayMs(unsigned milliseconds) {
  SleepUntil(Now() + milliseconds / 1000.0);
  if (Vga::VideoMode() != 0x13) Console::Internal::ServeText();
}

namespace {

void IdleMoment() {
  Runtime::Internal::ServePendingSignal();
  const double now = Now();
  if (clockKind == ClockKind::Virtual) {
    IdleVirtual(now);
    return;
  }
  // Asleep until the next moment anything can change: the song's next row,
  // or the last moment before the next retrace, which is left to the wait
  // that follows (as on the virtual clock); called again then, it serves
  // the retrace. Input wakes it at once.
  const double nextRetrace = TickTime(TickAt(now) + 1);
  const double lastBefore = nextRetrace - Host::TheClock().idleMargin;
  if (now >= lastBefore) {
    SleepUntil(nextRetrace);
    return;
  }
  double target = lastBefore;
  if (idleHint != nullptr) {
    const double hint = idleHint();
    if (hint > now && hint < target) target = hint;
  }
  if (Display::Internal::WaitForInput(target - now)) {
    SleepUntil(Now());
    return;
  }
  SleepUntil(target);
}

}  // namespace

bool Idle() {
  const uint64_t before = servedRetrace;
  IdleMoment();
  return servedRetrace != before;
}

void SetIdleHint(IdleHint hint) { idleHint = hint; }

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

}  // namespace Internal

}  // namespace Timing
