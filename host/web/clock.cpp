// The page's clock (emscripten_get_now, milliseconds since the page opened)
// for the show clock, and its sleeps: every wait of the program ends here,
// in emscripten_sleep under Asyncify, never in a busy wait.
#include "host/web/clock.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pc/host.h"

// clang-format off
EM_JS(int, morbid_web_quit_asked, (), {
  return Module['morbidQuitAsked'] ? 1 : 0;
});
// clang-format on

namespace WebClock {
namespace {

// The page's own turn: when the show last gave the browser one.
double lastYield = 0.0;
// A run of waits that find their deadline passed gives the browser a turn
// after this long.
constexpr double MaximumBusyMs = 50.0;

// One timer's sleep of whole milliseconds (at least one), then the page's
// clock again.
double SleepOnce(double milliseconds) {
  emscripten_sleep(static_cast<unsigned>(std::max(1.0, std::ceil(milliseconds))));
  lastYield = emscripten_get_now();
  return lastYield;
}

int64_t PageNowNs() { return static_cast<int64_t>(std::llround(emscripten_get_now() * 1e6)); }

void PageSleepUntilNs(int64_t deadlineNs) { SleepUntil(static_cast<double>(deadlineNs) * 1e-6); }

// A browser's timers sleep no less than about 4 ms once they follow each
// other and wake up to a millisecond late (or, in some browsers, a
// millisecond early, which SleepUntil sleeps again), so an idle moment ends
// 6 ms before a retrace, early enough that the wait that follows still
// meets it; and an idle moment sleeps at least a millisecond, so that a
// poll whose next change is nearer than the timers can wait never spins.
const Host::Clock PageClock = {PageNowNs, PageSleepUntilNs, 0.006, 0.001};

const bool provided = (Host::Provide(&PageClock), true);

}  // namespace

// The page's clock may step by a whole millisecond and its timers may wake
// before their time, so the sleep is repeated until the clock has passed
// the deadline: a wait never ends early, however coarse the timers are. A
// deadline already passed sleeps only where the page has had no turn for
// a while.
void SleepUntil(double deadlineMs) {
  double now = emscripten_get_now();
  if (now >= deadlineMs) {
    if (now - lastYield >= MaximumBusyMs) {
      emscripten_sleep(0);
      lastYield = emscripten_get_now();
    }
    return;
  }
  while (now < deadlineMs) now = SleepOnce(deadlineMs - now);
}

void Sleep(double seconds) { SleepUntil(emscripten_get_now() + seconds * 1000.0); }

bool QuitAsked() { return morbid_web_quit_asked() == 1; }

}  // namespace WebClock
