// The timer that keeps the music kit's time where nothing is heard (No
// Sound, or a card whose audio device does not open): a thread that calls
// the kit's tick and sleeps on the monotonic clock until the time the tick
// returns, or until it is stopped.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/audio.h"

namespace {

std::thread timerThread;
std::mutex timerMutex;
std::condition_variable timerWake;
bool timerRunning = false;

void TimerLoop(Audio::Timer::Tick tick, void* user) {
  // Signals are served by the show's thread, whose restore steps stop this
  // one.
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::unique_lock wakeLock(timerMutex);
  while (timerRunning) {
    wakeLock.unlock();
    const int64_t wakeAt = tick(user);
    wakeLock.lock();
    const std::chrono::steady_clock::time_point wake{std::chrono::nanoseconds(wakeAt)};
    timerWake.wait_until(wakeLock, wake, [] { return !timerRunning; });
  }
}

void StopTimer() {
  {
    std::lock_guard lock(timerMutex);
    timerRunning = false;
  }
  timerWake.notify_all();
  if (timerThread.joinable()) timerThread.join();
}

void StartTimer(Audio::Timer::Tick tick, void* user) {
  StopTimer();
  timerRunning = true;
  timerThread = std::thread(TimerLoop, tick, user);
}

const Audio::Timer timer = {StartTimer, StopTimer};

// Linked in, the timer is the program's; a program that returns from main
// with it running still ends cleanly: the thread is stopped before it is
// destroyed.
struct Registration {
  Registration() { Audio::UseTimer(&timer); }
  ~Registration() { StopTimer(); }
} registration;

}  // namespace
