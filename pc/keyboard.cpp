// The BIOS keyboard buffer and the break flag of Ctrl-Break, fed from the
// hosts' events (events.h); the Pause key's hold.
#include "pc/keyboard.h"

#include <csignal>
#include <deque>

#include "pc/events.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace Keyboard {
namespace {

// Far larger than the BIOS's 15 keystrokes, so that scripted input is
// never lost, yet bounded against a flood of key repeats.
constexpr size_t BufferLimit = 4096;
constexpr uint8_t EscapeKey = 27;

std::deque<uint8_t> buffer;
volatile std::sig_atomic_t breakPending = 0;

// The hosts post what came since they were last served.
void PumpHosts() {
  Runtime::Internal::ServePendingSignal();
  Display::Internal::PumpEvents();
  Host::TheTerminal().Pump();
}

bool IsKey(Events::Kind kind) {
  return kind == Events::Kind::Key || kind == Events::Kind::ExtendedKey ||
         kind == Events::Kind::OtherKey;
}

enum class WaitEnd { Key, Close, Break };

// Waits until a key, the display's close or Ctrl-Break; the key is consumed
// with whatever else it typed. refresh is called about every retrace.
WaitEnd WaitForKeyEvent(void (*refresh)()) {
  while (true) {
    Runtime::Internal::ServePendingSignal();
    if (breakPending != 0) return WaitEnd::Break;
    if (refresh != nullptr) refresh();
    Display::Internal::WaitForInput(1.0 / Vga::RetraceHz);
    PumpHosts();
    Events::Event event{};
    while (Events::Pull(event)) {
      if (IsKey(event.kind)) {
        while (Events::Pull(event)) {
          if (event.kind == Events::Kind::Break) breakPending = 1;
          if (event.kind == Events::Kind::Close) return WaitEnd::Close;
        }
        return WaitEnd::Key;
      }
      if (event.kind == Events::Kind::Break) {
        breakPending = 1;
        return WaitEnd::Break;
      }
      if (event.kind == Events::Kind::Close) return WaitEnd::Close;
      if (event.kind == Events::Kind::Resize) Display::Internal::Redraw();
    }
  }
}

// Pause: the show's clock, and with it the song and the picture, stands
// still until the next key, which is consumed, as the PC's BIOS pause.
void PauseShow() {
  Timing::Hold();
  const WaitEnd end = WaitForKeyEvent(nullptr);
  Timing::Release();
  // Closing the window is Ctrl-Break that does not wait for a key test.
  if (end == WaitEnd::Close) Runtime::Exit(Runtime::BreakExitCode);
}

TakeKey ownKeys = nullptr;

void Act(const Events::Event& event) {
  switch (event.kind) {
    case Events::Kind::Key:
      PushKey(event.code);
      break;
    case Events::Kind::ExtendedKey:
      if (ownKeys == nullptr || !ownKeys(event.code)) PushExtendedKey(event.code);
      break;
    case Events::Kind::OtherKey:
      break;
    case Events::Kind::Break:
      SignalBreak();
      break;
    case Events::Kind::Pause:
      PauseShow();
      break;
    case Events::Kind::Resize:
      Display::Internal::Redraw();
      break;
    case Events::Kind::Close:
      Runtime::Exit(Runtime::BreakExitCode);
  }
}

void ServeSources() { Internal::ServeEvents(); }

// Ctrl-Break is seen by the next key test or read: the buffer is emptied
// and the program ends.
void CheckBreak() {
  if (breakPending != 0) {
    buffer.clear();
    Runtime::Exit(Runtime::BreakExitCode);
  }
}

}  // namespace

void SetOwnKeys(TakeKey take) { ownKeys = take; }

bool KeyWaiting() {
  ServeSources();
  CheckBreak();
  return !buffer.empty();
}

// Input that has ended (a program run with its keys from a pipe or a file)
// reads as Esc from then on, so every key wait still comes to an end.
uint8_t ReadKey() {
  while (!KeyWaiting()) {
    if (Host::TheTerminal().KeyInputEnded()) return EscapeKey;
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

namespace Internal {

void ServeEvents() {
  PumpHosts();
  Events::Event event{};
  while (Events::Pull(event)) Act(event);
}

void WaitForAnyKey(void (*refresh)()) { WaitForKeyEvent(refresh); }

}  // namespace Internal

}  // namespace Keyboard
