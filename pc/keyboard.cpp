// The BIOS keyboard buffer and the break flag of Ctrl-Break.
#include "pc/keyboard.h"

#include <csignal>
#include <deque>

#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/timing.h"

namespace Keyboard {
namespace {

// Far larger than the BIOS's 15 keystrokes, so that scripted input is
// never lost, yet bounded against a flood of key repeats.
constexpr size_t BufferLimit = 4096;
constexpr uint8_t EscapeKey = 27;

std::deque<uint8_t> buffer;
volatile std::sig_atomic_t breakPending = 0;

void ServeSources() {
  Runtime::Internal::ServePendingSignal();
  Display::Internal::PumpEvents();
  Console::Internal::PumpTerminal();
}

// Ctrl-Break is seen by the next key test or read: the buffer is emptied
// and the program ends.
void CheckBreak() {
  if (breakPending != 0) {
    buffer.clear();
    Runtime::Exit(Runtime::BreakExitCode);
  }
}

}  // namespace

bool KeyWaiting() {
  ServeSources();
  CheckBreak();
  return !buffer.empty();
}

// Input that has ended (a program run with its keys from a pipe or a file)
// reads as Esc from then on, so every key wait still comes to an end.
uint8_t ReadKey() {
  while (!KeyWaiting()) {
    if (Console::Internal::KeyInputEnded()) return EscapeKey;
    Timing::Idle();
  }
  uint8_t code = buffer.front();
  buffer.pop_front();
  return code;
}

void PushKey(uint8_t code) {
  if (buffer.size() < BufferLimit) buffer.push_back(code);
}

void PushExtendedKey(uint8_t scanCode) {
  if (buffer.size() + 1 < BufferLimit) {
    buffer.push_back(0);
    buffer.push_back(scanCode);
  }
}

void SignalBreak() { breakPending = 1; }

bool BreakPending() { return breakPending != 0; }

void Clear() {
  buffer.clear();
  breakPending = 0;
}

}  // namespace Keyboard
