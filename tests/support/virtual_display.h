// An X server for the tests that need one (the show's window, xterm),
// a window manager on it where one is asked for, and whether the X tools
// are installed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Hardening {

// An X server of its own, on a display number that the server picks
// among the free ones; its screen WIDTHxHEIGHTxDEPTH.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const char* screen = "1024x768x24") {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(numberPipe[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(numberPipe[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(numberPipe[1]);
    std::string number;
    char c;
    while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(numberPipe[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      ready_ = true;
    }
  }
  ~VirtualDisplay() {
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitpid(manager_, nullptr, 0);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool Ready() const { return ready_; }
  // Starts a window manager (program on PATH) on the display; it ends
  // with the display.
  void StartWindowManager(const char* program) {
    manager_ = fork();
    if (manager_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      setenv("DISPLAY", name_.c_str(), 1);
      execlp(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::string Name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  pid_t manager_ = -1;
  bool ready_ = false;
};

inline bool HaveXTools() {
  return std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

}  // namespace Hardening
