// The show clock (monotonic or virtual) and the retrace clock on it:
// retrace n lies at n / Vga::RetraceHz seconds from the clock's start, so
// the retraces never drift however the waits are cut.
#include "pc/timing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "pc/internal.h"
#include "pc/vga.h"

namespace Timing {
namespace {

ClockKind clockKind = ClockKind::Real;
bool started = false;
timespec startTime{};
double virtualNow = 0.0;
uint64_t servedRetrace = 0;  // the last retrace served by a wait
bool serving = false;
IdleHint idleHint = nullptr;
bool held = false;
timespec holdStart{};
HoldHook holdHook = nullptr;

bool kindChosen = false;

// The monotonic clock: the system's, or the browser's (milliseconds since
// the page opened) in the web build.
void ReadClock(timespec& now) {
#ifdef __EMSCRIPTEN__
  const double ms = emscripten_get_now();
  const double whole = std::floor(ms / 1000.0);
  now.tv_sec = static_cast<time_t>(whole);
  now.tv_nsec = static_cast<long>((ms - whole * 1000.0) * 1e6);
  if (now.tv_nsec >= 1000000000L) now.tv_nsec = 999999999L;
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
}

// A program that does not choose takes DEMO_CLOCK: "virtual" runs it on
// the virtual clock (process tests that need no real time), anything
// else on the real one.
void ChooseKind() {
  if (kindChosen) return;
  kindChosen = true;
  const char* value = std::getenv("DEMO_CLOCK");
  if (value != nullptr && std::strcmp(value, "virtual") == 0) clockKind = ClockKind::Virtual;
}

void Start() {
  ChooseKind();
  if (started) return;
  started = true;
  ReadClock(startTime);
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
#ifdef __EMSCRIPTEN__
  // Asleep in the browser (Asyncify): the page runs meanwhile.
  WebCanvas::Sleep(t - Now());
#else
  if (t <= 0.0) return;
  double whole = std::floor(t);
  timespec target = startTime;
  target.tv_sec += static_cast<time_t>(whole);
  target.tv_nsec += static_cast<long>((t - whole) * 1e9);
  if (target.tv_nsec >= 1000000000L) {
    target.tv_sec += 1;
    target.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
#endif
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
// How long before a retrace an idle moment on the real clock ends. A
// browser's timers sleep no less than about 4 ms once they follow each
// other, and wake up to a millisecond late, so there the idle moment ends
// early enough that the wait that follows still meets the retrace.
#ifdef __EMSCRIPTEN__
constexpr double RetraceMargin = 0.006;
#else
constexpr double RetraceMargin = 0.0003;
#endif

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
  timespec now{};
  if (held) {
    now = holdStart;
  } else {
    ReadClock(now);
  }
  return static_cast<double>(now.tv_sec - startTime.tv_sec) +
         static_cast<double>(now.tv_nsec - startTime.tv_nsec) * 1e-9;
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
  const double lastBefore = nextRetrace - RetraceMargin;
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
  ReadClock(holdStart);
  held = true;
  if (holdHook != nullptr) holdHook(true);
}

// The start moves on by the time held, so the clock goes on from where
// it stood.
void Release() {
  if (!held) return;
  timespec now{};
  ReadClock(now);
  const long long heldNs = (static_cast<long long>(now.tv_sec) - holdStart.tv_sec) * 1000000000LL +
                           (now.tv_nsec - holdStart.tv_nsec);
  const long long startNs =
      static_cast<long long>(startTime.tv_sec) * 1000000000LL + startTime.tv_nsec + heldNs;
  startTime.tv_sec = static_cast<time_t>(startNs / 1000000000LL);
  startTime.tv_nsec = static_cast<long>(startNs % 1000000000LL);
  held = false;
  if (holdHook != nullptr) holdHook(false);
}

bool Held() { return held; }

void SetHoldHook(HoldHook hook) { holdHook = hook; }

namespace Internal {

uint64_t RetraceAt(double seconds) { return TickAt(seconds); }

}  // namespace Internal

}  // namespace Timing
