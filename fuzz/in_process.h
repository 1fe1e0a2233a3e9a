// The loaders run in the fuzzer's own process. Those that end the program
// on bad input (the run-time error report, the kit's fatal report through
// Runtime::Exit) end one input instead: the fuzz build's end hook throws
// Stopped with the exit code, and Run catches it around the loader. A
// finding is a crash, a sanitizer report, a hang (libFuzzer's -timeout),
// a leak, or a stop with a code no loader gives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "pc/runtime.h"

#ifndef MORBID_FUZZ
#error "the fuzz targets need the end hook of a MORBID_FUZZ build"
#endif

namespace FuzzRun {

struct Stopped {
  int code;
};

[[noreturn]] inline void ThrowStop(int code) { throw Stopped{code}; }

inline std::filesystem::path& ScratchDirectory() {
  static std::filesystem::path directory;
  return directory;
}

// The fuzzer's file arguments (corpus folders, inputs to run, artifact
// and dictionary paths) made absolute, since the target then changes its
// working directory.
inline void AbsoluteArguments(int* argc, char*** argv) {
  static std::vector<std::string> kept;
  kept.reserve(static_cast<size_t>(*argc));
  const std::string options[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
  for (int i = 1; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    std::string prefix;
    if (argument.empty()) continue;
    if (argument[0] == '-') {
      for (const std::string& option : options) {
        if (argument.rfind(option, 0) == 0) prefix = option;
      }
      if (prefix.empty()) continue;
      argument.erase(0, prefix.size());
    }
    if (argument.empty() || argument[0] == '/') continue;
    kept.push_back(prefix + (std::filesystem::current_path() / argument).string());
    (*argv)[i] = kept.back().data();
  }
}

// Once, from LLVMFuzzerInitialize: the end hook; a scratch directory to
// work in (the loaders read the current directory), in memory where the
// machine has /dev/shm; standard output, where the reports and the kit's
// messages go, to /dev/null (libFuzzer writes to standard error).
inline void Prepare(int* argc, char*** argv) {
  AbsoluteArguments(argc, argv);
  Runtime::SetEndHook(ThrowStop);
  char inMemory[] = "/dev/shm/morbid-fuzz-XXXXXX";
  char onDisk[] = "/tmp/morbid-fuzz-XXXXXX";
  char* directory = mkdtemp(inMemory);
  if (directory == nullptr) directory = mkdtemp(onDisk);
  if (directory == nullptr || chdir(directory) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  // The fuzzer ends through exit() when its time is up.
  ScratchDirectory() = directory;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
  });
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
}

inline void WriteInput(const char* name, const uint8_t* data, size_t size) {
  const int file = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(file, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  close(file);
}

// The codes a loader may stop with: the kit's fatal report (0) and the
// run-time errors 2, 5, 100 and 203.
inline bool KnownExitCode(int code) {
  for (int known : {0, Runtime::FileNotFound, Runtime::AccessDenied, Runtime::ReadPastEnd,
                    Runtime::HeapOverflow}) {
    if (code == known) return true;
  }
  return false;
}

// Runs body; true when it returned, false when it stopped with a known
// code. Any other code aborts (a finding).
template <class Body>
bool Run(Body body) {
  try {
    body();
    return true;
  } catch (const Stopped& stop) {
    if (!KnownExitCode(stop.code)) {
      std::fprintf(stderr, "the loader stopped with exit code %d\n", stop.code);
      std::abort();
    }
    return false;
  }
}

}  // namespace FuzzRun
