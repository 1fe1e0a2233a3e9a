// The checker draws on the terminal's normal screen through the Crt-style
// layer, so its screen stays when it ends. It only opens, measures and
// closes the files; it reads and writes nothing in them.
#include "datacheck/checker.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "pc/console.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/files.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace DataCheck {

namespace {

constexpr uint8_t Black = 0, Blue = 1, Green = 2, Red = 4, DarkGrey = 8, Yellow = 14;
constexpr char SmallSquare = '\xFE';

uint8_t fileCounter = 0;
uint8_t progressPercent = 0;

// The DOS error number that an errno stands for in the run-time report.
int DosErrorNumber(int error) {
  switch (error) {
    case ENOENT:
      return Runtime::FileNotFound;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EBADF:
      return 6;  // invalid handle
    default:
      return Runtime::AccessDenied;
  }
}

// The run-time report goes on row 10, where the checker's own messages
// stand, instead of over the progress box.
[[noreturn]] void IoError(int error, std::string_view name) {
  Console::GotoXY(1, 10);
  Console::Refresh();
  Runtime::RuntimeError(DosErrorNumber(error), "CheckFile(" + std::string(name) + ")");
}

void ReportBadFile(const std::string& message) {
  Console::GotoXY(1, 10);
  Console::TextColor(Red);
  Console::WriteLn(message);
  Console::Refresh();
}

// A "key: value kB" line of a /proc file, in KB.
std::optional<uint64_t> ProcValueKb(const char* path, std::string_view key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      try {
        return std::stoull(line.substr(key.size()));
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// What is left under a resource limit, in KB, given the use so far.
std::optional<uint64_t> LeftUnderLimit(int resource, const char* usageKey) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  uint64_t usedKb = ProcValueKb("/proc/self/status", usageKey).value_or(0);
  uint64_t limitKb = limit.rlim_cur / 1024;
  return limitKb > usedKb ? limitKb - usedKb : 0;
}

}  // namespace

uint8_t FileCounter() { return fileCounter; }

uint8_t ProgressPercent() { return progressPercent; }

void DrawTitleBar() {
  Vga::SetVideoMode(3);
  fileCounter = 0;
  progressPercent = 0;
  Console::TextBackground(Black);
  Console::ClrScr();
  Console::TextBackground(Red);
  Console::TextColor(Blue);
  Console::Write(" Init Screen");
  Console::TextColor(Yellow);
  Console::Write("                  Morbidarium  Wild Demo            ");
  Console::TextColor(Green);
  Console::Write("      Party Ver ");
  Console::TextBackground(Black);
  Console::TextColor(DarkGrey);
  Console::Write(std::string(80, '\xDF'));
  Console::WriteLn();
  Console::Refresh();
}

// Where the files are looked for, on the line below, when that is not the
// current directory (a --data, the user's own folder, the installed set);
// a path too long for the line keeps its end.
void ShowDataDirectory() {
  const std::string& directory = DataDir::Current();
  char* here = realpath(".", nullptr);
  char* there = realpath(directory.c_str(), nullptr);
  const bool elsewhere = here == nullptr || there == nullptr || std::strcmp(here, there) != 0;
  std::string shown = there != nullptr ? there : directory;
  std::free(here);
  std::free(there);
  if (!elsewhere) return;
  constexpr size_t Room = 80 - 6;
  shown = Console::Utf8ToCp437(shown);
  if (shown.size() > Room) shown = "..." + shown.substr(shown.size() - (Room - 3));
  Console::TextColor(DarkGrey);
  Console::WriteLn("   in " + shown);
}

bool CheckAllFiles() {
  Console::TextColor(Blue);
  Console::Write(std::string{' ', SmallSquare, ' '});
  Console::TextColor(Yellow);
  Console::WriteLn("Checking Data Files");
  ShowDataDirectory();

  Console::GotoXY(1, 6);
  Console::TextColor(Red);
  Console::WriteLn(" \xDA" + std::string(50, '\xC4') + "\xC2\xC4\xC4\xC4\xC4\xBF");
  Console::Write(" \xB3");
  Console::GotoXY(53, 7);
  Console::WriteLn("\xB3    \xB3");
  Console::WriteLn(" \xC0" + std::string(50, '\xC4') + "\xC1\xC4\xC4\xC4\xC4\xD9");

  Console::GotoXY(54, 7);
  Console::TextColor(Yellow);
  Console::WriteLn("0%");
  Console::Refresh();

  for (const DataFile& file : DataFileTable) {
    if (!CheckFile(file.name, file.size)) {
      return false;
    }
  }
  return true;
}

FileState ExamineFile(std::string_view name, uint32_t size) {
  // Presence: the name opens for reading (found in any case; a directory
  // of that name is no data file).
  std::optional<std::string> found = Files::Resolve(name);
  int fd = found ? ::open(found->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    return FileState::Missing;
  }
  ::close(fd);

  // For the size the file is opened again, for reading only: the checker
  // writes nothing, and data on today's systems (an installed set, files
  // copied from a CD) is read-only by design. A file that cannot be read
  // at all is still the run-time error.
  fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    IoError(errno, name);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    IoError(error, name);
  }
  // All the bits of the size count: a file that differs only above the
  // low 16 bits, or one beyond 4 GiB, is damaged.
  const bool damaged = static_cast<uint64_t>(status.st_size) != size;
  if (::close(fd) != 0) {
    IoError(errno, name);
  }
  return damaged ? FileState::Damaged : FileState::Good;
}

std::string BadFileMessage(FileState state, std::string_view name) {
  switch (state) {
    case FileState::Missing:
      return "File missing: " + std::string(name);
    case FileState::Damaged:
      return "File damaged: " + std::string(name);
    case FileState::Good:
      break;
  }
  return {};
}

bool CheckFile(std::string_view name, uint32_t size) {
  ++fileCounter;
  const FileState state = ExamineFile(name, size);
  if (state != FileState::Good) {
    ReportBadFile(BadFileMessage(state, name));
    return false;
  }

  Console::GotoXY(3, 7);
  Console::TextColor(Blue);
  progressPercent = fileCounter == DataFileCount ? 100 : static_cast<uint8_t>(2 * fileCounter);
  Console::Write(std::string(progressPercent / 2, '\xDB'));
  Console::GotoXY(54, 7);
  Console::TextColor(Yellow);
  Console::WriteLn(std::to_string(progressPercent) + "%");
  Console::Refresh();
  return true;
}

uint64_t FreeMemoryKb() {
  uint64_t free = ProcValueKb("/proc/meminfo", "MemAvailable:").value_or(0);
  if (free == 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
      free = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 1024;
    }
  }
  if (std::optional<uint64_t> left = LeftUnderLimit(RLIMIT_AS, "VmSize:")) {
    free = std::min(free, *left);
  }
  if (std::optional<uint64_t> left = LeftUnderLimit(RLIMIT_DATA, "VmData:")) {
    free = std::min(free, *left);
  }
  return free;
}

void ShowFreeMemory() {
  Console::GotoXY(1, 10);
  Console::TextColor(Blue);
  Console::Write(std::string{' ', SmallSquare, ' '});
  Console::TextColor(Yellow);
  Console::WriteLn("Memory Available: " + std::to_string(FreeMemoryKb()) + "KBs");
  Console::Refresh();
}

void TitleScreen() {
  DrawTitleBar();
  if (CheckAllFiles()) {
    ShowFreeMemory();
    Console::ReadKey();
    // That key was the one the screen waited for: a window closes at once.
    Display::SetEndHold(Display::EndHold::None);
  }
  // A run with its output redirected keeps the checker's lines there.
  Console::CopyScreenToOutput();
  Runtime::Exit(0);
}

}  // namespace DataCheck
