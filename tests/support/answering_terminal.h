// A terminal that answers colour queries: the program runs on a pseudo
// terminal whose other end this harness serves, replying to OSC 4, 10 and
// 11 queries and to the device-attributes query as a colour terminal
// does, so that the programs follow their palette fades with palette
// changes. Every byte the program sends is logged; what it left behind
// (modes, cursor, alternate screen, palette) is read from the log and
// from `stty -a` of the terminal before and after.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/terminal_session.h"

namespace Hardening {

class AnsweringTerminal {
 public:
  // Runs program with arguments in dir on a columns x rows terminal; the
  // environment is BaseEnvironment() with TERM=xterm-256color and extra.
  AnsweringTerminal(const fs::path& dir, const std::string& program,
                    const std::vector<std::string>& arguments, int columns, int rows,
                    const std::vector<std::string>& extra = {}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slaveName_ = ptsname(master_);
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    Shell("stty -F " + slaveName_ + " cols " + std::to_string(columns) + " rows " +
          std::to_string(rows));
    sttyBefore_ = Shell("stty -a -F " + slaveName_);

    std::vector<std::string> env = BaseEnvironment();
    std::erase_if(env, [](const std::string& e) { return e.rfind("TERM=", 0) == 0; });
    env.push_back("TERM=xterm-256color");
    env.insert(env.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int terminal = open(slaveName_.c_str(), O_RDWR);  // the controlling terminal
      if (terminal < 0 || chdir(dir.c_str()) != 0) _exit(126);
      dup2(terminal, STDIN_FILENO);
      dup2(terminal, STDOUT_FILENO);
      dup2(terminal, STDERR_FILENO);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    pump_ = std::thread([this] { Pump(); });
  }
  ~AnsweringTerminal() {
    if (pid_ > 0 && code_ == -1) {
      kill(pid_, SIGKILL);
      WaitForExit(5);
    }
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  AnsweringTerminal(const AnsweringTerminal&) = delete;
  AnsweringTerminal& operator=(const AnsweringTerminal&) = delete;

  // Keys as the keyboard sends them (bytes to the terminal's input).
  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void Signal(int number) { kill(pid_, number); }
  bool WaitForOutput(const std::string& text, double seconds = 15) {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, seconds);
  }
  // Exit code (128 + signal for a signal); -1 when it has not ended.
  int WaitForExit(double seconds = 20) {
    WaitUntil(
        [&] {
          int status = 0;
          if (code_ == -1 && waitpid(pid_, &status, WNOHANG) == pid_) {
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            sttyAfter_ = Shell("stty -a -F " + slaveName_);
          }
          return code_ != -1;
        },
        seconds);
    // What the program wrote last is still on its way through the pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return code_;
  }
  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  bool ModesKept() const { return !sttyBefore_.empty() && sttyBefore_ == sttyAfter_; }
  // The last word on the cursor and the alternate screen in the log.
  bool CursorVisible() { return LastOf("\x1b[?25l", "\x1b[?25h") != 1; }
  bool AlternateScreenLeft() { return LastOf("\x1b[?1049h", "\x1b[?1049l") != 1; }
  // Whether the program set any terminal colour.
  bool PaletteChanged() {
    const std::string log = Log();
    for (size_t at = log.find("\x1b]4;"); at != std::string::npos;
         at = log.find("\x1b]4;", at + 1)) {
      const size_t end = log.find_first_of("\x07\x1b", at + 2);
      if (end != std::string::npos && log[end - 1] != '?') return true;
    }
    return false;
  }

 private:
  // 0: neither seen, 1: the first came last, 2: the second came last.
  int LastOf(const std::string& first, const std::string& second) {
    const std::string log = Log();
    const size_t a = log.rfind(first), b = log.rfind(second);
    if (a == std::string::npos && b == std::string::npos) return 0;
    if (b == std::string::npos || (a != std::string::npos && a > b)) return 1;
    return 2;
  }

  // Reads what the program sends and answers its queries at once.
  void Pump() {
    std::string pending;
    while (!stop_) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      {
        std::lock_guard lock(logMutex_);
        log_.append(chunk, static_cast<size_t>(got));
      }
      pending.append(chunk, static_cast<size_t>(got));
      Answer(pending);
    }
  }

  void Answer(std::string& pending) {
    std::string reply;
    size_t at = 0;
    while (at < pending.size()) {
      if (pending.compare(at, 2, "\x1b]") == 0) {
        const size_t end = pending.find('\x07', at);
        if (end == std::string::npos) break;
        const std::string body = pending.substr(at + 2, end - at - 2);
        if (body.size() > 2 && body.back() == '?') {
          const std::string what = body.substr(0, body.size() - 1);  // "4;n;", "10;", "11;"
          const bool background = what == "11;";
          reply +=
              "\x1b]" + what + (background ? "rgb:0000/0000/0000" : "rgb:c0c0/c0c0/c0c0") + "\x07";
        }
        at = end + 1;
      } else if (pending.compare(at, 3, "\x1b[c") == 0) {
        reply += "\x1b[?62;22c";
        at += 3;
      } else {
        ++at;
      }
    }
    pending.erase(0, at);
    if (pending.size() > 4096) pending.clear();
    if (!reply.empty()) Type(reply);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  int code_ = -1;
  std::string sttyBefore_;
  std::string sttyAfter_;
  std::thread pump_;
  std::atomic<bool> stop_{false};
  std::mutex logMutex_;
  std::string log_;
};

}  // namespace Hardening
