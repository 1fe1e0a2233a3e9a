// The meter's child processes, started and stopped as every child of the
// project's programs is (host/posix/child_process.h).
#include "tools/syncmeter/child.h"

#include <cstdio>
#include <cstring>

#include "host/posix/child_process.h"

namespace SyncMeter {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            int stdoutFd, const std::filesystem::path& errorFile) {
  ChildProcess::Options options;
  options.extraEnvironment = extraEnv;
  options.inputFromNull = true;
  options.outputFd = stdoutFd;
  if (stdoutFd < 0) options.outputFile = errorFile.string();
  options.errorFile = errorFile.string();
  int error = 0;
  const pid_t pid = ChildProcess::Spawn(argv, options, &error);
  if (pid < 0) {
    std::fprintf(stderr, "syncmeter: cannot run %s: %s\n", argv.empty() ? "" : argv[0].c_str(),
                 std::strerror(error));
  }
  return pid;
}

void Stop(pid_t pid) { ChildProcess::Stop(pid); }

}  // namespace SyncMeter
