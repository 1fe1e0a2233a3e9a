// A program in a detached tmux pane of a given size, on a private tmux
// server: keys are sent to it and the pane is read back as a person would
// see it, with every byte the program sends to the terminal logged. The
// pane runs a script in the test's directory that records `stty -a`
// before and after the program and its exit code, then keeps the pane
// open, so that what the program left behind (cursor, alternate screen,
// modes) can be read from tmux afterwards.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/private_home.h"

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

// A path as one shell word.
inline std::string Word(const std::string& text) { return "'" + text + "'"; }

template <class Test>
bool WaitUntil(Test test, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Session {
 public:
  // commandLine is a shell word list (program and arguments, see Word);
  // environment holds shell assignments (e.g. "BLASTER='A220 I5 D1'"),
  // made after BLASTER and ULTRASND are unset and the test's own home and
  // XDG places are set (PrivateHome); asNobody runs the program
  // as user nobody when the tests run as root.
  Session(const std::filesystem::path& dir, const std::string& commandLine, int columns, int rows,
          const std::string& environment = "", bool asNobody = false)
      : dir_(dir) {
    static int sessions = 0;
    socket_ = "morbid-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    const std::string prefix =
        asNobody && getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // What an earlier session in the same directory left.
    for (const char* stale : {"go", "pid", "rc", "stty.before", "stty.after", "terminal.log"}) {
      std::error_code ignored;
      std::filesystem::remove(dir_ / stale, ignored);
    }
    std::ofstream script(dir_ / "run.sh");
    // The program starts once the pane's output is logged. Ctrl-C in a
    // pane in cooked mode interrupts the whole foreground group; the
    // script outlives it to record what the program left.
    script << "trap : INT\n"
           << "cd '" << dir_.string() << "'\n"
           << "while [ ! -e go ]; do sleep 0.02; done\n"
           << "stty -a > stty.tmp && mv stty.tmp stty.before\n"
           << "env -u BLASTER -u ULTRASND " << PrivateHome::EnvWords()
           << " SDL_AUDIODRIVER=dummy MORBIDARIUM_DISPLAY=headless " << environment << " " << prefix
           << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " << commandLine << "\n"
           << "echo $? > rc.tmp && mv rc.tmp rc\n"
           << "stty -a > stty.tmp && mv stty.tmp stty.after\n"
           << "exec sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " 'sh " + (dir_ / "run.sh").string() + "'");
    Tmux("pipe-pane -o 'cat >> " + (dir_ / "terminal.log").string() + "'");
    socketPath_ = Tmux("display -p '#{socket_path}'");
    if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
    std::ofstream(dir_ / "go").close();
  }
  ~Session() {
    Tmux("kill-server");
    std::error_code ignored;
    if (!socketPath_.empty()) std::filesystem::remove(socketPath_, ignored);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string Capture(bool colours = false) {
    return Tmux(std::string("capture-pane -p") + (colours ? " -e" : ""));
  }
  void SendKeys(const std::string& keys) { Tmux("send-keys " + keys); }
  // Bytes as the terminal's keyboard would send them, in hexadecimal
  // ("1b 5b 49").
  void SendBytes(const std::string& hex) { Tmux("send-keys -H " + hex); }
  // The pane's terminal takes a new size (the program gets SIGWINCH).
  void Resize(int columns, int rows) {
    Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Waits until the pane shows text; false after the timeout.
  bool WaitForText(const std::string& text, double seconds = 15) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, seconds);
  }
  bool Started(double seconds = 10) {
    return WaitUntil([&] { return !ReadText(dir_ / "pid").empty(); }, seconds);
  }
  // The program's exit code; -1 when it has not ended in time.
  int WaitForExit(double seconds = 20) {
    if (!WaitUntil([&] { return std::filesystem::exists(dir_ / "rc"); }, seconds)) return -1;
    WaitUntil([&] { return std::filesystem::exists(dir_ / "stty.after"); }, 3);
    return std::stoi(ReadText(dir_ / "rc"));
  }
  bool Exited() { return std::filesystem::exists(dir_ / "rc"); }
  void Signal(int number) {
    const std::string pid = ReadText(dir_ / "pid");
    if (!pid.empty()) kill(std::stoi(pid), number);
  }
  bool TerminalModesKept() {
    const std::string before = ReadText(dir_ / "stty.before");
    return !before.empty() && before == ReadText(dir_ / "stty.after");
  }
  bool CursorVisible() { return Tmux("display -p '#{cursor_flag}'") == "1\n"; }
  bool AlternateScreenOn() { return Tmux("display -p '#{alternate_on}'") == "1\n"; }
  std::string TerminalLog() { return ReadText(dir_ / "terminal.log"); }

 private:
  std::string Tmux(const std::string& arguments) {
    return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  std::filesystem::path dir_;
  std::string socket_;
  std::string socketPath_;
};

}  // namespace TmuxTest
