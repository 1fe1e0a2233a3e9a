// The user's folders (XDG rules) and the safe replacement of a file.
#include "host/posix/user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "pc/files.h"

namespace UserDirs {
namespace {

// The largest user-dirs.dirs read: its eight lines take some 300 bytes.
constexpr size_t UserDirsLimit = 64 * 1024;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_directory(path, ignored);
}

}  // namespace

std::string ConfigHome() {
  std::string config = Environment("XDG_CONFIG_HOME");
  // The rules ignore a relative value.
  if (!config.empty() && config[0] == '/') return config;
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/.config";
}

// Lines look like XDG_PICTURES_DIR="$HOME/Pictures": a quoted value that
// starts with $HOME/ or /, as xdg-user-dirs writes them.
std::string PicturesFromUserDirs(std::string_view fileText, std::string_view home) {
  std::string found;
  std::istringstream lines{std::string(fileText)};
  std::string line;
  constexpr std::string_view Key = "XDG_PICTURES_DIR=\"";
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, Key.size(), Key) != 0) continue;
    start += Key.size();
    const size_t end = line.find('"', start);
    if (end == std::string::npos) continue;
    std::string value = line.substr(start, end - start);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = std::string(home) + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    found = value;  // the last line wins, as in a shell
  }
  return found;
}

std::string PicturesDir() {
  const std::string fromEnvironment = Environment("XDG_PICTURES_DIR");
  if (IsFolder(fromEnvironment)) return fromEnvironment;
  const std::string config = ConfigHome();
  if (!config.empty()) {
    const Files::SmallFile file = Files::ReadSmallFile(config + "/user-dirs.dirs", UserDirsLimit);
    if (file.status == Files::SmallFileStatus::Read) {
      const std::string fromFile = PicturesFromUserDirs(file.text, Environment("HOME"));
      if (IsFolder(fromFile)) return fromFile;
    } else if (file.status != Files::SmallFileStatus::Missing) {
      std::fprintf(stderr, "Pictures folder: %s; the current directory is used\n",
                   file.reason.c_str());
    }
  }
  return ".";
}

bool WriteFileSafely(const std::string& path, std::string_view text, std::string& reason) {
  std::error_code error;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    reason = target.parent_path().string() + ": " + error.message();
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    reason = path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a settings file or a picture gets
  // the modes of any other new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const char* data = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0 && ok) {
    const ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) {
      data += written;
      left -= static_cast<size_t>(written);
    }
  }
  if (!ok || fsync(fd) != 0) ok = false;
  const int savedErrno = errno;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    reason = path + ": " + std::strerror(savedErrno != 0 ? savedErrno : errno);
    unlink(temporary.c_str());
    return false;
  }
  // The new name itself on the disk: the directory's entry synced too.
  const std::string directory =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd >= 0) {
    fsync(directoryFd);
    close(directoryFd);
  }
  return true;
}

}  // namespace UserDirs
