// The meter's child processes (the sound server, the recorder, the show),
// also the kit's sound-server test's.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace SyncMeter {

// Starts argv (found on PATH) with this process's environment, each
// NAME=value of extraEnv in place of that name's own; standard input from
// /dev/null, standard output to stdoutFd (to errorFile when negative),
// standard error to errorFile. -1, with a line on standard error, when it
// cannot run.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            int stdoutFd, const std::filesystem::path& errorFile);

// Stops a child: SIGTERM, then SIGKILL after two seconds; reaped either way.
void Stop(pid_t pid);

}  // namespace SyncMeter
