// The one way out: restore steps, the run-time error report, the exit,
// and what a signal asks of the program (the handlers are the host's:
// host/posix/signals.cpp).
#include "pc/runtime.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/console.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/keyboard.h"

namespace Runtime {
namespace {

constexpr int MaxRestoreSteps = 32;
std::array<RestoreStep, MaxRestoreSteps> steps{};
std::array<bool, MaxRestoreSteps> done{};
volatile std::sig_atomic_t stepCount = 0;
volatile std::sig_atomic_t endingCode = -1;
#ifdef MORBID_FUZZ
EndHook endHook = nullptr;
#endif

void CallEndHook([[maybe_unused]] int code) {
#ifdef MORBID_FUZZ
  if (endHook != nullptr) endHook(code);
#endif
}

[[noreturn]] void End(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

volatile std::sig_atomic_t pendingSignal = 0;

// Ends the program by the signal (the host's signals, else _Exit with the
// shell's code for it).
[[noreturn]] void DieBy(int signal) {
  Host::TheSignals().DieBy(signal);
  std::_Exit(128 + signal);
}

// exit() called by a library (Xlib does when the display's connection
// breaks): the program's own restore steps could hang on what has just
// failed, so only the terminal is restored. Our own ways out end with
// _Exit and never come here.
void OnForeignExit() {
  if (endingCode == -1) Host::TheTerminal().Restore();
  Host::TheTerminal().ReleaseStandardError();
}

}  // namespace

void AddRestoreStep(RestoreStep step) {
  if (step == nullptr || stepCount >= MaxRestoreSteps) return;
  Internal::WatchForeignExit();
  for (int i = 0; i < stepCount; ++i) {
    if (steps[i] == step && !done[i]) return;
  }
  steps[stepCount] = step;
  done[stepCount] = false;
  stepCount = stepCount + 1;
}

void RestoreAll() {
  for (int i = stepCount - 1; i >= 0; --i) {
    if (done[i]) continue;
    done[i] = true;  // before the call: a step that ends the program runs once
    steps[i]();
  }
  // Last, with the terminal back: what libraries wrote meanwhile.
  Host::TheTerminal().ReleaseStandardError();
}

void Exit(int code) {
  CallEndHook(code);
  endingCode = code;
  // Text mode in the window stays until the user has read it; Ctrl-Break
  // (and the window's close) end at once.
  if (code != BreakExitCode) Display::Internal::HoldTextWindow();
  RestoreAll();
  End(code);
}

int EndingCode() { return endingCode; }

#ifdef MORBID_FUZZ
void SetEndHook(EndHook hook) { endHook = hook; }
#endif

void RuntimeError(int number, std::string_view location) {
  CallEndHook(number);
  endingCode = number;
  const std::string report =
      "Runtime error " + std::to_string(number) + " at " + std::string(location);
  Display::Internal::HoldTextWindowWithLine(report);
  RestoreAll();
  std::fflush(stdout);
  std::string line;
  for (char c : report) line += Console::Cp437ToUtf8(static_cast<uint8_t>(c));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  Host::TheTerminal().ShowAfterRestore(line);
  End(number);
}

void InstallSignalHandlers() { Host::TheSignals().Install(); }

namespace Internal {

// A library that calls exit() still leaves the terminal as it was.
void WatchForeignExit() {
  static const bool atExit = std::atexit(OnForeignExit) == 0;
  (void)atExit;
}

void ServePendingSignal() {
  const int signal = pendingSignal;
  if (signal == 0) return;
  RestoreAll();
  std::fflush(nullptr);
  DieBy(signal);
}

// Inside a signal handler only the terminal can be restored safely: the
// window, the sound and the files hold locks the interrupted code may
// own. The process's end releases those.
void RestoreTerminalAndDie(int signal) {
  Host::TheTerminal().Restore();
  DieBy(signal);
}

// SIGTERM, SIGHUP, SIGQUIT: acted on at the next pacing point, where the
// restore steps run on the main thread. A second one before that (a
// program stuck outside its loops) ends the program at once.
void TerminationRequested(int signal) {
  if (pendingSignal != 0) RestoreTerminalAndDie(signal);
  pendingSignal = signal;
}

// Ctrl-C where the terminal sends signals (cooked mode, the show's
// window): Ctrl-Break for the next key test. A second one before that
// test ends the program at once, so a program that never tests the
// keyboard can still be stopped.
void BreakRequested(int signal) {
  if (Keyboard::BreakPending()) RestoreTerminalAndDie(signal);
  Keyboard::SignalBreak();
}

}  // namespace Internal

}  // namespace Runtime
