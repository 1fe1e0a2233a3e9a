// Other programs run as children, with no shell between: the capture's
// encoder and the sync meter's sound server, recorder and show. One way to
// start them (posix_spawnp), wait for them and stop them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ChildProcess {

struct Options {
  // NAME=value entries that replace that name's own in this process's
  // environment, which the child gets otherwise whole.
  std::vector<std::string> extraEnvironment;
  // Standard input and output: a descriptor of ours, or -1 for what the
  // files below say.
  int inputFd = -1;
  int outputFd = -1;
  // With no descriptor: standard input from /dev/null (else this
  // program's own), standard output and error appended to these files
  // (empty: this program's own).
  bool inputFromNull = false;
  std::string outputFile;
  std::string errorFile;
  // A process group of its own, so that Ctrl-C on the terminal reaches
  // this program and not the child under it.
  bool ownProcessGroup = false;
};

// Starts argv (argv[0] found on PATH unless it names a path) with SIGPIPE
// at its default action, whatever this program does with it. Returns the
// child, or -1 with error set to why it could not run.
pid_t Spawn(const std::vector<std::string>& argv, const Options& options, int* error = nullptr);

// Waits for the child; true when it ended with exit code 0.
bool Succeeded(pid_t child);

// Stops a child: SIGTERM, then SIGKILL after graceMs milliseconds; reaped
// either way.
void Stop(pid_t child, int graceMs = 2000);

}  // namespace ChildProcess
