// The way out: restore steps, the run-time error line and code, signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "pc/keyboard.h"
#include "pc/runtime.h"

namespace {

// The steps take no arguments, so they record their order in this shared string; the test clears
// it before it registers any.
std::string restoreLog;
void StepA() { restoreLog += 'A'; }
void StepB() { restoreLog += 'B'; }
void StepC() { restoreLog += 'C'; }

TEST(RestoreSteps, RunNewestFirstAndOnlyOnce) {
  restoreLog.clear();
  Runtime::AddRestoreStep(StepA);
  Runtime::AddRestoreStep(StepB);
  Runtime::RestoreAll();
  EXPECT_EQ(restoreLog, "BA");
  // A step added after a restore is accepted. The next RestoreAll appends only C, giving "BAC",
  // because A and B were used up by the first call; the one after that finds nothing to run.
  Runtime::AddRestoreStep(StepC);
  Runtime::RestoreAll();
  Runtime::RestoreAll();
  EXPECT_EQ(restoreLog, "BAC");
}

// stderr is unbuffered, so this text is out before the process ends, even by a signal, and the
// death tests can match its order.
void SayFirst() { std::fputs("first ", stderr); }
void SaySecond() { std::fputs("second ", stderr); }

// The report goes to standard output; the death test reads standard error.
void StdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(RuntimeErrorDeathTest, RestoresThenPrintsTheLineAndExitsWithTheNumber) {
  const struct {
    int number;
    const char* location;
    const char* expected;
  } cases[] = {
      {2, "LoadPicture(data19.dat)",
       "^second first Runtime error 2 at LoadPicture\\(data19.dat\\)\n$"},
      {100, "LoadFont(DATA02.DAT)",
       "^second first Runtime error 100 at LoadFont\\(DATA02.DAT\\)\n$"},
      {203, "AllocatePages", "^second first Runtime error 203 at AllocatePages\n$"},
  };
  for (const auto& c : cases) {
    // The block runs in a child process, so neither its steps nor its exit reach the next case.
    // The pattern is anchored at both ends: a missing step, a wrong order or extra output fails
    // it.
    EXPECT_EXIT(
        {
          StdoutToStderr();
          Runtime::AddRestoreStep(SayFirst);
          Runtime::AddRestoreStep(SaySecond);
          Runtime::RuntimeError(c.number, c.location);
        },
        ::testing::ExitedWithCode(c.number), c.expected);
  }
}

// The escape byte arrives as a three-byte UTF-8 character, while the printable "[2J" after it
// stays as it is.
TEST(RuntimeErrorDeathTest, ControlBytesInTheLocationAreShownAsGlyphs) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        Runtime::RuntimeError(2, "Load(\x1b[2J)");
      },
      ::testing::ExitedWithCode(2), "^Runtime error 2 at Load\\(\xE2\x86\x90\\[2J\\)\n$");
}

TEST(ExitDeathTest, RestoresBeforeExitingWithTheCode) {
  EXPECT_EXIT(
      {
        Runtime::AddRestoreStep(SayFirst);
        Runtime::Exit(7);
      },
      ::testing::ExitedWithCode(7), "^first $");
}

// raise returns and "pending" comes before "first", so the handler itself restores nothing.
// KeyWaiting then runs the step and ends the process by the same signal, which the parent sees as
// a signal death, not an exit code.
TEST(SignalDeathTest, TerminationSignalsRestoreAtTheNextPacingPointThenDieByTheSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          Runtime::InstallSignalHandlers();
          Runtime::AddRestoreStep(SayFirst);
          std::raise(signal);
          std::fputs("pending ", stderr);
          Keyboard::KeyWaiting();
          std::fputs("survived ", stderr);
          Runtime::Exit(0);
        },
        ::testing::KilledBySignal(signal), "^pending first $")
        << signal;
  }
}

// No KeyWaiting comes between the two signals, so the second one must kill. The empty output shows
// that the restore step was skipped too.
TEST(SignalDeathTest, ASecondTerminationSignalEndsAStuckProgramAtOnce) {
  EXPECT_EXIT(
      {
        Runtime::InstallSignalHandlers();
        Runtime::AddRestoreStep(SayFirst);
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::fputs("survived ", stderr);
        Runtime::Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^$");
}

// The interrupted code may hold the locks of the window, the sound or a
// file: after a crash only the terminal is restored.
TEST(SignalDeathTest, CrashSignalsDieByTheSignalWithoutRunningRestoreSteps) {
  for (int signal : {SIGSEGV, SIGABRT, SIGFPE}) {
    EXPECT_EXIT(
        {
          Runtime::InstallSignalHandlers();
          Runtime::AddRestoreStep(SayFirst);
          std::raise(signal);
          std::fputs("survived ", stderr);
          Runtime::Exit(0);
        },
        ::testing::KilledBySignal(signal), "^$")
        << signal;
  }
}

// Unlike the termination signals, this one ends in a normal exit with code 255, after the restore
// step, and Exit(0) is never reached.
TEST(SignalDeathTest, InterruptIsCtrlBreakForTheNextKeyTest) {
  EXPECT_EXIT(
      {
        Runtime::InstallSignalHandlers();
        Runtime::AddRestoreStep(SayFirst);
        std::raise(SIGINT);
        std::fputs("pending ", stderr);
        Keyboard::KeyWaiting();
        Runtime::Exit(0);
      },
      ::testing::ExitedWithCode(255), "^pending first $");
}

}  // namespace
