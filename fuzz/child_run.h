// Loaders that end the program on bad input (the run-time error report,
// the kit's fatal report) are run in a forked child: such an orderly stop,
// with its exit code, is one of the outcomes an input may have. A finding
// is a child that dies by a signal (a sanitizer report aborts, a crash, a
// hang that runs into the alarm) or ends with a code no loader gives.
//
// The child's coverage goes back to the fuzzer: a restore step, the last
// one that every way out of the child runs, copies the inline 8-bit
// counters into a shared mapping, and the parent takes them over after
// the child ended, so the search stays coverage-guided.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/runtime.h"

// Sanitizer reports abort, so that a report in the child is a signal.
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() {
  return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}

// The inline 8-bit counters of -fsanitize=fuzzer, as the instrumentation
// hands them to the fuzzer at start-up; the fork targets link with
// -Wl,--wrap=__sanitizer_cov_8bit_counters_init so that they see them too.
extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace FuzzChild {
inline uint8_t* countersStart = nullptr;
inline uint8_t* countersStop = nullptr;
}  // namespace FuzzChild

extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop) {
  if (FuzzChild::countersStart == nullptr) {
    FuzzChild::countersStart = start;
    FuzzChild::countersStop = stop;
  }
  __real___sanitizer_cov_8bit_counters_init(start, stop);
}

namespace FuzzChild {

inline uint8_t*& SharedCounters() {
  static uint8_t* shared = nullptr;
  return shared;
}

inline size_t CounterBytes() {
  if (countersStart == nullptr || countersStop <= countersStart) return 0;
  return static_cast<size_t>(countersStop - countersStart);
}

inline void HandBackCoverage() {
  if (SharedCounters() != nullptr) {
    std::memcpy(SharedCounters(), countersStart, CounterBytes());
  }
}

// Once, from LLVMFuzzerInitialize: a scratch directory to work in (the
// loaders read the current directory), the shared counters, the step.
inline std::filesystem::path& ScratchDirectory() {
  static std::filesystem::path directory;
  return directory;
}

inline void Prepare() {
  char pattern[] = "/tmp/morbid-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  // The fuzzer ends through exit() when its time is up.
  ScratchDirectory() = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
  });
  const size_t size = CounterBytes();
  if (size > 0) {
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) SharedCounters() = static_cast<uint8_t*>(mapping);
  }
  // Registered before any module's own step, so it runs after all of them.
  Runtime::AddRestoreStep(HandBackCoverage);
}

inline void WriteInput(const char* name, const uint8_t* data, size_t size) {
  const int file = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(file, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  close(file);
}

// A child that runs longer than this hangs.
constexpr unsigned ChildSeconds = 10;

// The exit codes a loader may end with: its own stops (0) and the
// run-time errors 2, 5, 100 and 203.
inline bool KnownExitCode(int code) {
  for (int known : {0, Runtime::FileNotFound, Runtime::AccessDenied, Runtime::ReadPastEnd,
                    Runtime::HeapOverflow}) {
    if (code == known) return true;
  }
  return false;
}

// Runs body in a child that ends through Runtime::Exit(0) when body
// returns; aborts (a finding) when the child did not end in order.
template <class Body>
void Run(Body body) {
  std::fflush(nullptr);
  if (SharedCounters() != nullptr) std::memset(SharedCounters(), 0, CounterBytes());
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    // The fuzzer's own crash and alarm handling belongs to the parent.
    __sanitizer_set_death_callback(nullptr);
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGALRM, SIGINT, SIGTERM}) {
      std::signal(signal, SIG_DFL);
    }
    alarm(ChildSeconds);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    body();
    Runtime::Exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the loader's process ended by signal %d (%s)\n", WTERMSIG(status),
                 WTERMSIG(status) == SIGALRM ? "a hang" : strsignal(WTERMSIG(status)));
    std::abort();
  }
  if (!KnownExitCode(WEXITSTATUS(status))) {
    std::fprintf(stderr, "the loader's process ended with exit code %d\n", WEXITSTATUS(status));
    std::abort();
  }
  // The child began with the parent's counters, so its own are at least
  // as high; a child that handed nothing back leaves them as they are.
  if (SharedCounters() != nullptr) {
    for (size_t i = 0; i < CounterBytes(); ++i) {
      if (SharedCounters()[i] > countersStart[i]) {
        countersStart[i] = SharedCounters()[i];
      }
    }
  }
}

}  // namespace FuzzChild
