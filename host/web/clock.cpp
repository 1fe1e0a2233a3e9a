// The page's clock (emscripten_get_now, milliseconds since the page opened)
// for the show clock, and its sleeps: every wait of the program ends here,
// in emscripten_sleep under Asyncify, never in a busy wait.
#include "host/web/clock.h"

#include <emscripten.h>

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
// A run of waits too short to sleep gives the browser a turn after this long.
constexpr double MaximumBusyMs = 50.0;

int64_t PageNowNs() { return static_cast<int64_t>(std::llround(emscripten_get_now() * 1e6)); }

void PageSleepUntilNs(int64_t deadlineNs) { Sleep((deadlineNs - PageNowNs()) * 1e-9); }

// A browser's timers sleep no less than about 4 ms once they follow each
// other, and wake up to a millisecond late, so an idle moment ends 6 ms
// before a retrace, early enough that the wait that follows still meets
// it; and an idle moment sleeps at least a millisecond, so that a poll
// whose next change is nearer than the timers can wait never spins.
const Host::Clock PageClock = {PageNowNs, PageSleepUntilNs, 0.006, 0.001};

const bool provided = (Host::Provide(&PageClock), true);

}  // namespace

// Whole milliseconds, rounded up: a timer never wakes before its time, so
// the wait ends at its deadline or a little after, never before it. A wait
// under half a millisecond ends at once (the retrace is served that much
// early).
void Sleep(double seconds) {
  const double now = emscripten_get_now();
  const double milliseconds = seconds * 1000.0;
  if (milliseconds >= 0.5 || now - lastYield >= MaximumBusyMs) {
    emscripten_sleep(milliseconds >= 0.5 ? static_cast<unsigned>(std::ceil(milliseconds)) : 0);
    lastYield = emscripten_get_now();
  }
}

bool QuitAsked() { return morbid_web_quit_asked() == 1; }

}  // namespace WebClock
