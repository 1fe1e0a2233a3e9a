// A program run in a detached tmux pane of a given size, on a private
// tmux server: keys are sent to it and the pane is read back as a person
// would see it. The pane runs a shell script in the test's directory
// that records `stty -a` before and after the program and its exit code.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace TmuxTest {

inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

inline bool Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Session {
 public:
  // program runs in dir with the environment assignments of environment
  // (e.g. "BLASTER='A220 I5 D1'"); BLASTER and ULTRASND are unset first.
  Session(const std::filesystem::path& dir, const std::string& program, int columns, int rows,
          const std::string& environment = "")
      : dir_(dir) {
    static int sessions = 0;
    socket_ = "morbid-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "stty -a > stty.before\n"
           << "env -u BLASTER -u ULTRASND SDL_AUDIODRIVER=dummy " << environment
           << " sh -c 'echo $$ > pid; exec \"$0\"' '" << program << "'\n"
           << "echo $? > rc.tmp && mv rc.tmp rc\n"
           << "stty -a > stty.after\n"
           << "exec sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " 'sh " + (dir_ / "run.sh").string() + "'");
  }
  ~Session() { Tmux("kill-server"); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string Capture(bool colours = false) {
    return Tmux(std::string("capture-pane -p") + (colours ? " -e" : ""));
  }
  void SendKeys(const std::string& keys) { Tmux("send-keys " + keys); }

  // Waits until the pane shows text; false after the timeout.
  bool WaitForText(const std::string& text, double seconds = 10) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, seconds);
  }
  // Waits for the program's exit code; -1 after the timeout.
  int WaitForExit(double seconds = 10) {
    if (!WaitUntil([&] { return std::filesystem::exists(dir_ / "rc"); }, seconds)) return -1;
    WaitUntil([&] { return std::filesystem::exists(dir_ / "stty.after"); }, 2);
    return std::stoi(ReadText(dir_ / "rc"));
  }
  bool Exited() { return std::filesystem::exists(dir_ / "rc"); }
  void Signal(int number) {
    std::string pid = ReadText(dir_ / "pid");
    if (!pid.empty()) kill(std::stoi(pid), number);
  }
  bool TerminalSettingsKept() {
    std::string before = ReadText(dir_ / "stty.before");
    return !before.empty() && before == ReadText(dir_ / "stty.after");
  }

 private:
  template <class Test>
  static bool WaitUntil(Test test, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!test()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string Tmux(const std::string& arguments) {
    return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  std::filesystem::path dir_;
  std::string socket_;
};

}  // namespace TmuxTest
