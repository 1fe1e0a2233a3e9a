// The hosts a program was built with, and the PC's own stand-ins where it
// has none: the standard library's steady clock, no window, a stream of
// plain lines to standard output for text mode, and the signals' default
// actions.
#include "pc/host.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/console.h"
#include "pc/runtime.h"

namespace Host {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadySleepUntilNs(int64_t deadlineNs) {
  while (SteadyNowNs() < deadlineNs) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(deadlineNs))));
  }
}

const Clock SteadyClock = {SteadyNowNs, SteadySleepUntilNs, 0.0003, 0.0};

// Text mode without a terminal: the stream's lines, code page 437 shown as
// UTF-8; the cell screens show nowhere.
void PlainWrite(std::string_view text, bool lineEnd, uint8_t) {
  std::string out;
  for (char c : text) out += Console::Cp437ToUtf8(static_cast<uint8_t>(c));
  if (lineEnd) out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}
void Nothing() {}
void NothingAt(int, int) {}
void NothingFor(bool) {}
void NothingOf(const std::string&) {}
bool LargeEnough(int columns, int rows, int& haveColumns, int& haveRows) {
  haveColumns = columns;
  haveRows = rows;
  return true;
}
void NoTerminalToUse(std::string_view program) {
  const std::string line = std::string(program) + ": no terminal to show the screen on\n";
  std::fputs(line.c_str(), stderr);
  Runtime::Exit(1);
}
bool No() { return false; }
bool NoInput(int) { return false; }

const Terminal PlainTerminal = {
    PlainWrite, Nothing, NothingAt,   NothingAt,       Nothing,   Nothing,
    Nothing,    Nothing, LargeEnough, NoTerminalToUse, Nothing,   NothingFor,
    Nothing,    Nothing, Nothing,     Nothing,         NothingOf, No,
    No,         NoInput, Nothing,     Nothing,
};

void NoHandlers() {}
[[noreturn]] void DefaultDeath(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}
const Signals DefaultSignals = {NoHandlers, DefaultDeath};

const Clock* clock = nullptr;
const Display* window = nullptr;
const Terminal* terminal = nullptr;
const Signals* signalHost = nullptr;

}  // namespace

void Provide(const Clock* provided) { clock = provided; }
void Provide(const Display* provided) { window = provided; }
void Provide(const Terminal* provided) { terminal = provided; }
void Provide(const Signals* provided) { signalHost = provided; }

const Clock& TheClock() { return clock != nullptr ? *clock : SteadyClock; }
const Display* Window() { return window; }
const Terminal& TheTerminal() { return terminal != nullptr ? *terminal : PlainTerminal; }
const Signals& TheSignals() { return signalHost != nullptr ? *signalHost : DefaultSignals; }

}  // namespace Host
