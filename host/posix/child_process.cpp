// Children started with posix_spawnp, waited for and stopped.
#include "host/posix/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

// Runs other programs as children. Spawn prepares the environment, argument list and descriptor
// changes in this process, then hands them to a single posix_spawnp call. The pid it returns goes
// to either Succeeded or Stop, and both reap the child, so a pid is good for one of those calls,
// once. Both also turn away the -1 of a failed Spawn.
extern char** environ;

namespace ChildProcess {

pid_t Spawn(const std::vector<std::string>& argv, const Options& options, int* error) {
  if (argv.empty()) {
    if (error != nullptr) *error = EINVAL;
    return -1;
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& extra : options.extraEnvironment) {
    // The name keeps its '=', so that A=1 replaces A=0 but leaves AB=2 alone.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(extra);
  }
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into the strings of environment, which must not change from here until
  // the spawn.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.inputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.inputFd, STDIN_FILENO);
  } else if (options.inputFromNull) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.outputFd, STDOUT_FILENO);
  } else if (!options.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  }
  if (!options.errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal ignored here would stay ignored in the child across exec; a default SIGPIPE lets a
  // closed pipe end it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    // Group 0 means a new group whose number is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t child = -1;
  const int result =
      posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != nullptr) *error = result;
    return -1;
  }
  return child;
}

bool Succeeded(pid_t child) {
  if (child <= 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Stop(pid_t child, int graceMs) {
  // To kill, 0 and -1 mean whole sets of processes, this one's group among them.
  if (child <= 0) return;
  kill(child, SIGTERM);
  // Polls every 10 ms, so 2000 gives up to 200 looks; with 0 SIGKILL follows at once.
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ChildProcess
