// The three programs as a user starts them: a run with a chosen
// environment, standard input and time limit (a run that outlives it
// hangs, and is killed), the stand-in data set made once per test program
// and copied for each case, and the ways a data file gets damaged.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>  // also the window size of the pseudo terminal
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_home.h"

namespace Hardening {

namespace fs = std::filesystem;

inline const std::string BinaryDir = MORBID_BINARY_DIR;
inline const std::string DemoProgram = BinaryDir + "/demo/demo";
inline const std::string SetupProgram = BinaryDir + "/setup/setup";
inline const std::string DatacheckProgram = BinaryDir + "/datacheck/datacheck";
inline const std::string MakedataProgram = BinaryDir + "/tools/makedata/makedata";

// The user nobody runs a case where a file must be unreadable: root reads
// every file whatever its mode.
inline constexpr uid_t Nobody = 65534;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Launch {
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // NAME=value, added to the base
  std::string input;                     // standard input, then end of file
  double seconds = 20;                   // a run that lasts longer hangs
  bool asNobody = false;
  // A pseudo terminal of 80 x 25 as the controlling terminal (setup and
  // datacheck draw their screens there, whatever standard output is);
  // what reaches it is read and dropped.
  bool terminal = false;
};

struct Outcome {
  bool exited = false;  // ended by itself (not by a signal, not killed)
  int code = -1;        // exit code, or 128 + signal
  bool hung = false;    // killed at the time limit
  double seconds = 0;
  std::string output;  // standard output and standard error
};

// The environment every case starts from: no display, no sound card
// named, dummy audio, a plain terminal, the test's own home and XDG
// places (PrivateHome); the sanitizers' settings and the path are kept.
inline std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "MORBIDARIUM_DISPLAY=headless",
                                  "TERM=dumb"};
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return PrivateHome::Environment(std::move(env));
}

// Runs program in dir. Later assignments of a name win; "NAME=" with
// nothing after the sign removes the variable.
inline Outcome RunProgram(const std::string& program, const fs::path& dir, const Launch& run) {
  std::vector<std::string> merged = BaseEnvironment();
  for (const std::string& assignment : run.environment) {
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(merged, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (assignment.size() > name.size()) merged.push_back(assignment);
  }
  const fs::path outputFile = dir.parent_path() / (dir.filename().string() + ".output");
  const fs::path inputFile = dir.parent_path() / (dir.filename().string() + ".input");
  {
    std::ofstream in(inputFile, std::ios::binary);
    in << run.input;
  }
  int master = -1;
  std::string slaveName;
  if (run.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slaveName = ptsname(master);
    const int slave = slaveName.empty() ? -1 : open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    winsize size{25, 80, 0, 0};
    if (slave >= 0) ioctl(slave, TIOCSWINSZ, &size);
    if (slave >= 0) close(slave);
  }
  std::atomic<bool> draining{master >= 0};
  std::thread drain([&] {
    char sink[4096];
    while (draining) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && read(master, sink, sizeof sink) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!slaveName.empty()) {
      setsid();
      const int terminal = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      if (terminal < 0) _exit(126);
      close(terminal);
    }
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(inputFile.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (slaveName.empty()) setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (run.asNobody && getuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
          setresuid(Nobody, Nobody, Nobody) != 0) {
        _exit(126);
      }
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : merged) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(program.c_str(), argv.data(), env.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  const auto deadline = start + std::chrono::duration<double>(run.seconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  draining = false;
  drain.join();
  if (master >= 0) close(master);
  outcome.exited = !outcome.hung && WIFEXITED(status);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.output = ReadText(outputFile);
  fs::remove(outputFile);
  fs::remove(inputFile);
  return outcome;
}

// A directory of the test's work directory, removed afterwards; open to
// every user, so that a case run as nobody may work in it.
class CaseDir {
 public:
  explicit CaseDir(const std::string& stem) {
    std::string pattern = (fs::current_path() / (stem + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    fs::permissions(path_, fs::perms::all);
  }
  ~CaseDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::all, ignored);
    fs::remove_all(path_, ignored);
  }
  CaseDir(const CaseDir&) = delete;
  CaseDir& operator=(const CaseDir&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The stand-in data set, made once per test program by the data maker.
inline const fs::path& StandInData() {
  static const fs::path dir = [] {
    const fs::path made = fs::current_path() / ("standin-" + std::to_string(getpid()));
    fs::create_directories(made);
    const std::string command = "env " + PrivateHome::EnvWords() + " '" + MakedataProgram + "' '" +
                                made.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) fs::remove_all(made);
    std::atexit(
        [] { fs::remove_all(fs::current_path() / ("standin-" + std::to_string(getpid()))); });
    return made;
  }();
  return dir;
}

inline bool HaveStandInData() { return fs::exists(StandInData() / "MUSIC.DAT"); }

// Copies the data set (and, unless told otherwise, a No Sound MIDAS.CFG)
// into dir; every file readable and writable by every user.
inline void CopyDataSet(const fs::path& dir, bool withConfig = true) {
  for (const fs::directory_entry& entry : fs::directory_iterator(StandInData())) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
    fs::permissions(dir / entry.path().filename(), fs::perms::all & ~fs::perms::owner_exec &
                                                       ~fs::perms::group_exec &
                                                       ~fs::perms::others_exec);
  }
  if (withConfig) {
    WriteBytes(dir / "MIDAS.CFG", {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44,
                                   0xAC, 0x00, 0x00});
    fs::permissions(dir / "MIDAS.CFG", fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
  }
}

// The ways a data file is damaged.
enum class Damage { Missing, Empty, OneByteShort, OneByteLong, Garbage, Directory, Unreadable };

inline const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::Missing:
      return "missing";
    case Damage::Empty:
      return "empty";
    case Damage::OneByteShort:
      return "one byte short";
    case Damage::OneByteLong:
      return "one byte long";
    case Damage::Garbage:
      return "garbage of the right size";
    case Damage::Directory:
      return "a directory";
    case Damage::Unreadable:
      return "unreadable";
  }
  return "?";
}

// Bytes that are no picture, font or song: a fixed pseudo-random stream
// (no module signature at offsets 0, 44 or 1080).
inline std::vector<uint8_t> Garbage(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// Damages the file name of dir (which holds it undamaged).
inline void DamageFile(const fs::path& dir, const std::string& name, Damage damage) {
  const fs::path path = dir / name;
  const uintmax_t size = fs::file_size(path);
  switch (damage) {
    case Damage::Missing:
      fs::remove(path);
      break;
    case Damage::Empty:
      fs::resize_file(path, 0);
      break;
    case Damage::OneByteShort:
      fs::resize_file(path, size - 1);
      break;
    case Damage::OneByteLong:
      fs::resize_file(path, size + 1);
      break;
    case Damage::Garbage:
      WriteBytes(path, Garbage(size));
      break;
    case Damage::Directory:
      fs::remove(path);
      fs::create_directory(path);
      break;
    case Damage::Unreadable:
      fs::permissions(path, fs::perms::none);
      break;
  }
}

}  // namespace Hardening
