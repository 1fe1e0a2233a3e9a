// setup and datacheck on a terminal that hangs up: the pseudo terminal's
// master end is closed while the program waits for a key, with SIGHUP
// ignored (as nohup leaves it) and with its default action. The program
// ends within a second, as Esc ends it, and MIDAS.CFG keeps its bytes.
// Each case is held to the same program ended by an Esc typed there.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"

namespace {

using namespace Hardening;
using Clock = std::chrono::steady_clock;

enum class End { Esc, HangUp };

struct Ended {
  bool drew = false;    // its screen came to the terminal
  bool exited = false;  // by itself, within the time allowed
  int code = -1;        // exit code, or 128 + signal
  double seconds = 0;   // from the Esc or the hang-up to the end
  std::string errors;   // its standard error
};

// Reads what the program writes to its terminal until it has been quiet
// for a moment (its screen drawn, waiting for a key), or the limit. False
// when it wrote nothing.
bool WaitForQuiet(int master) {
  const auto limit = Clock::now() + std::chrono::seconds(15);
  auto lastOutput = Clock::now();
  bool sawOutput = false;
  char sink[4096];
  while (Clock::now() < limit) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(master, sink, sizeof sink) > 0) {
      sawOutput = true;
      lastOutput = Clock::now();
    } else if (sawOutput && Clock::now() - lastOutput > std::chrono::milliseconds(400)) {
      return true;
    }
  }
  return sawOutput;
}

// Starts program in dir on a new pseudo terminal (its controlling
// terminal, standard input and output), ends it as end says, and waits
// at most limit seconds for it to go.
Ended RunOnTerminal(const std::string& program, const fs::path& dir, End end, bool ignoreHangUp,
                    double limit) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
  std::vector<std::string> environment = BaseEnvironment();
  std::erase_if(environment, [](const std::string& e) {
    return e.rfind("TERM=", 0) == 0 || e.rfind("LANG=", 0) == 0;
  });
  environment.push_back("TERM=xterm-256color");
  environment.push_back("LANG=C.UTF-8");
  const std::string errors = (dir.parent_path() / (dir.filename().string() + ".err")).string();
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    signal(SIGHUP, ignoreHangUp ? SIG_IGN : SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(program.c_str(), argv.data(), env.data());
    _exit(127);
  }
  close(slave);
  Ended result;
  result.drew = WaitForQuiet(master);
  // Keep reading what it writes after the Esc, so that it never blocks.
  std::thread drain;
  if (end == End::Esc) {
    const char esc = '\x1b';
    (void)!write(master, &esc, 1);
    drain = std::thread([master] {
      char sink[4096];
      while (read(master, sink, sizeof sink) > 0) {
      }
    });
  } else {
    close(master);
  }
  const auto ended = Clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - ended > std::chrono::duration<double>(limit)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.seconds = limit;
      result.errors = ReadText(errors);
      if (drain.joinable()) {
        close(master);
        drain.join();
      }
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - ended).count();
  result.exited = true;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (drain.joinable()) {
    close(master);
    drain.join();
  }
  result.errors = ReadText(errors);
  fs::remove(errors);
  return result;
}

struct Case {
  const char* name;
  const std::string* program;
  bool ignoreHangUp;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class HangUpTest : public ::testing::TestWithParam<Case> {};

TEST_P(HangUpTest, EndsWithinASecondAsEscDoesAndKeepsTheConfiguration) {
  const Case& c = GetParam();
  ASSERT_TRUE(HaveStandInData());
  CaseDir escDir("hangup-esc");
  CopyDataSet(escDir.Path());
  const Ended byEsc = RunOnTerminal(*c.program, escDir.Path(), End::Esc, c.ignoreHangUp, 10);
  ASSERT_TRUE(byEsc.drew) << "no screen on the terminal: " << byEsc.errors;
  ASSERT_TRUE(byEsc.exited) << "Esc did not end it";

  CaseDir dir("hangup");
  CopyDataSet(dir.Path());
  const std::string config = ReadText(dir / "MIDAS.CFG");
  const Ended byHangUp = RunOnTerminal(*c.program, dir.Path(), End::HangUp, c.ignoreHangUp, 1.0);
  ASSERT_TRUE(byHangUp.drew) << "no screen on the terminal: " << byHangUp.errors;
  EXPECT_TRUE(byHangUp.exited) << "still running 1 s after the hang-up: " << byHangUp.errors;
  if (c.ignoreHangUp) {
    EXPECT_EQ(byHangUp.code, byEsc.code) << "a hang-up ends it as Esc does";
  } else {
    EXPECT_TRUE(byHangUp.code == byEsc.code || byHangUp.code == 128 + SIGHUP) << byHangUp.code;
  }
  EXPECT_EQ(ReadText(dir / "MIDAS.CFG"), config);
}

const Case Cases[] = {
    {"SetupWithHangUpIgnored", &SetupProgram, true},
    {"SetupWithHangUpDefault", &SetupProgram, false},
    {"DatacheckWithHangUpIgnored", &DatacheckProgram, true},
    {"DatacheckWithHangUpDefault", &DatacheckProgram, false},
};

INSTANTIATE_TEST_SUITE_P(Terminals, HangUpTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
