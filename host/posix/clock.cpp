// The show clock's host on POSIX: CLOCK_MONOTONIC, and sleeps to an
// absolute deadline on it, so that no wait drifts however often it is cut
// short by a signal.
#include <cerrno>
#include <ctime>

#include "pc/host.h"

namespace {

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void MonotonicSleepUntilNs(int64_t deadlineNs) {
  if (deadlineNs <= 0) return;
  timespec target{};
  target.tv_sec = static_cast<time_t>(deadlineNs / 1000000000LL);
  target.tv_nsec = static_cast<long>(deadlineNs % 1000000000LL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

// An idle moment ends 0.3 ms before a retrace: the kernel's timers wake
// within that.
const Host::Clock PosixClock = {MonotonicNowNs, MonotonicSleepUntilNs, 0.0003, 0.0};

const bool provided = (Host::Provide(&PosixClock), true);

}  // namespace
