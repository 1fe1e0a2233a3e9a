// A program in a tmux pane of a given size on a private tmux server, with
// every byte it sends to the terminal logged. The pane runs a script that
// records `stty -a` before and after the program and its exit code, then
// keeps the pane open, so that what the program left behind (cursor,
// alternate screen, modes) can be read from tmux afterwards.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/hardening/programs.h"

namespace Hardening {

inline std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

inline bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

template <class Test>
bool WaitUntil(Test test, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TerminalSession {
 public:
  // commandLine is a shell word list (program and arguments); environment
  // holds shell assignments; asNobody runs the program as user nobody.
  TerminalSession(const fs::path& dir, const std::string& commandLine, int columns, int rows,
                  const std::string& environment = "", bool asNobody = false)
      : dir_(dir) {
    static int sessions = 0;
    socket_ = "morbid-hardening-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    const std::string prefix =
        asNobody && getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    std::ofstream script(dir_ / "run.sh");
    // Ctrl-C in a pane in cooked mode interrupts the whole foreground
    // group; the script outlives it to record what the program left.
    script << "trap : INT\n"
           << "cd '" << dir_.string() << "'\n"
           << "while [ ! -e go ]; do sleep 0.02; done\n"
           << "stty -a > stty.before\n"
           << "env -u BLASTER -u ULTRASND SDL_AUDIODRIVER=dummy DEMO_DISPLAY=headless "
           << environment << " " << prefix << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' "
           << commandLine << "\n"
           << "echo $? > rc.tmp && mv rc.tmp rc\n"
           << "stty -a > stty.after\n"
           << "exec sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " 'sh " + (dir_ / "run.sh").string() + "'");
    Tmux("pipe-pane -o 'cat >> " + (dir_ / "terminal.log").string() + "'");
    socketPath_ = Tmux("display -p '#{socket_path}'");
    if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
    std::ofstream(dir_ / "go").close();
  }
  ~TerminalSession() {
    Tmux("kill-server");
    std::error_code ignored;
    if (!socketPath_.empty()) fs::remove(socketPath_, ignored);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  std::string Capture() { return Tmux("capture-pane -p"); }
  void SendKeys(const std::string& keys) { Tmux("send-keys " + keys); }
  bool WaitForText(const std::string& text, double seconds = 15) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, seconds);
  }
  bool Started(double seconds = 10) {
    return WaitUntil([&] { return !ReadText(dir_ / "pid").empty(); }, seconds);
  }
  // The program's exit code; -1 when it has not ended in time.
  int WaitForExit(double seconds = 20) {
    if (!WaitUntil([&] { return fs::exists(dir_ / "rc"); }, seconds)) return -1;
    WaitUntil([&] { return fs::exists(dir_ / "stty.after"); }, 3);
    return std::stoi(ReadText(dir_ / "rc"));
  }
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
    return Shell("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  fs::path dir_;
  std::string socket_;
  std::string socketPath_;
};

// Whether the terminal's palette was left as the program found it: every
// colour the program set (OSC 4, 10, 11) is followed by the resets (OSC
// 104, 110, 111). Queries ("?") set nothing.
inline bool PaletteLeftAsFound(const std::string& log) {
  // Set by an OSC of this number, undone by the one 100 above it.
  struct Colours {
    const char* set;
    const char* reset;
    bool changed;
  };
  Colours colours[] = {{"4;", "104", false}, {"10;", "110", false}, {"11;", "111", false}};
  size_t at = 0;
  while ((at = log.find("\x1b]", at)) != std::string::npos) {
    at += 2;
    size_t end = log.find_first_of("\x07\x1b", at);
    if (end == std::string::npos) end = log.size();
    const std::string body = log.substr(at, end - at);
    const bool query = !body.empty() && body.back() == '?';
    for (Colours& c : colours) {
      if (!query && body.rfind(c.set, 0) == 0) c.changed = true;
      if (body.rfind(c.reset, 0) == 0) c.changed = false;
    }
    at = end;
  }
  for (const Colours& c : colours) {
    if (c.changed) return false;
  }
  return true;
}

}  // namespace Hardening
