// The POSIX signals as ways out (the host of Runtime's signals, pc/host.h):
// SIGINT is Ctrl-Break; SIGTERM, SIGHUP (unless it came ignored) and
// SIGQUIT end the program at its next pacing point; the crash signals restore the terminal and take
// their default action; Ctrl-Z hands the terminal back while stopped; SIGPIPE (standard output
// gone) ends the key input.
#include <csignal>
#include <cstdlib>

#include "pc/host.h"
#include "pc/internal.h"

namespace {

// The signal's default action, taken now: the handler is dropped and the
// signal, blocked while its handler runs, is let through.
void RaiseDefault(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

[[noreturn]] void DieBy(int signal) {
  RaiseDefault(signal);
  std::_Exit(128 + signal);
}

void OnTerminate(int signal) { Runtime::Internal::TerminationRequested(signal); }

void OnInterrupt(int signal) { Runtime::Internal::BreakRequested(signal); }

// Standard output's reader has gone (a pipe into head): writes fail from
// now on instead of killing the program, whose key input ends, so that it
// ends as on Esc, with every restore step.
void OnBrokenPipe(int) { Host::TheTerminal().OutputClosed(); }

// A crash: the terminal back, then the default action (a core dump).
void OnFatal(int signal) { Runtime::Internal::RestoreTerminalAndDie(signal); }

// Ctrl-Z: the terminal is handed back while stopped, taken again after.
void OnStop(int signal) {
  Host::TheTerminal().Restore();
  RaiseDefault(signal);
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  Host::TheTerminal().Resume();
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Whether the program was started with signal ignored (nohup ignores
// SIGHUP for what it starts).
bool StartedIgnoring(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void InstallHandlers() {
  Install(SIGINT, OnInterrupt);
  for (int signal : {SIGTERM, SIGQUIT}) Install(signal, OnTerminate);
  // A SIGHUP ignored by whoever started the program stays ignored; a
  // terminal that hangs up then ends the key input instead.
  if (!StartedIgnoring(SIGHUP)) Install(SIGHUP, OnTerminate);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Install(signal, OnFatal);
  Install(SIGTSTP, OnStop);
  Install(SIGPIPE, OnBrokenPipe);
}

const Host::Signals PosixSignals = {InstallHandlers, DieBy};

const bool provided = (Host::Provide(&PosixSignals), true);

}  // namespace
