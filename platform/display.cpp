// Choice of the display backend and the frames it is handed; the window
// itself lives in sdl_window.cpp.
#include "platform/display.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/internal.h"
#include "platform/stderr_hold.h"

namespace Display {
namespace {

Backend chosen = Backend::Sdl;
bool open = false;
bool windowOpen = false;  // the sdl backend got its window
uint64_t presents = 0;
FrameSink sink = nullptr;

const uint8_t* windowIcon = nullptr;
int windowIconSize = 0;
bool verbose = false;

}  // namespace

void Use(Backend backend) { chosen = backend; }

// DEMO_DISPLAY picks between a window and none; a program that records
// (capture) keeps its choice, since its frames are its output.
Backend Current() {
  if (chosen == Backend::Capture) return chosen;
  if (const char* value = std::getenv("DEMO_DISPLAY")) {
    if (std::strcmp(value, "headless") == 0) return Backend::Headless;
    if (std::strcmp(value, "sdl") == 0) return Backend::Sdl;
  }
  return chosen;
}

bool CanOpen(std::string& reason) {
  reason.clear();
  if (Current() != Backend::Sdl) return true;
  return SdlWindow::CanOpen(reason);
}

void SetFrameSink(FrameSink frameSink) { sink = frameSink; }

void SetVerbose(bool on) { verbose = on; }

void SetWindowIcon(const uint8_t* rgba, int size) {
  windowIcon = size > 0 ? rgba : nullptr;
  windowIconSize = windowIcon != nullptr ? size : 0;
}

uint64_t PresentCount() { return presents; }

namespace Internal {

void Open() {
  if (open) return;
  open = true;
  // The show owns the terminal from here; a recording keeps its own
  // standard error (progress, its encoder's messages).
  if (Current() != Backend::Capture) StderrHold::Begin();
  windowOpen = Current() == Backend::Sdl && SdlWindow::Open();
}

void Close() {
  if (!open) return;
  open = false;
  if (windowOpen) SdlWindow::Close();
  windowOpen = false;
}

bool IsOpen() { return open; }

void Present(const uint8_t* screen, const uint8_t* dac) {
  ++presents;
  if (windowOpen) SdlWindow::Present(screen, dac);
}

void Capture(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  if (sink != nullptr) sink(retrace, screen, dac);
}

void PumpEvents() {
  if (windowOpen) SdlWindow::PumpEvents();
}

bool WaitForInput(double seconds) {
  if (!(seconds > 0.0)) return false;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const double whole = std::floor(seconds);
  deadline.tv_sec += static_cast<time_t>(whole);
  deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The whole milliseconds waiting for input, the rest asleep.
  const int milliseconds = static_cast<int>(seconds * 1000.0);
  if (milliseconds > 0) {
    if (windowOpen) {
      if (SdlWindow::WaitForEvent(milliseconds)) return true;
    } else if (Console::Internal::ReadsKeys()) {
      if (Console::Internal::InputReady(milliseconds)) return true;
    }
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  return false;
}

bool Verbose() { return verbose; }

const uint8_t* WindowIcon(int& size) {
  size = windowIconSize;
  return windowIcon;
}

}  // namespace Internal
}  // namespace Display
