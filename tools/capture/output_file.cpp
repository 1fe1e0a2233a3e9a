// Fresh names beside the outputs, and their rename once they are whole.
#include "tools/capture/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace OutputFile {

namespace {

// Long names are cut so that the fresh one stays within NAME_MAX.
constexpr size_t KeptNameBytes = 200;
constexpr int Attempts = 100;

std::string Reason(int error) { return std::strerror(error); }

// "DIR/.NAME." for the fresh names beside path.
std::string FreshStem(const std::string& path) {
  std::string base = BaseName(path);
  if (base.size() > KeptNameBytes) base.resize(KeptNameBytes);
  return DirectoryOf(path) + "/." + base + ".";
}

std::string RandomSuffix() {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand());
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += Letters[byte % (sizeof Letters - 1)];
  return suffix;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string CheckTarget(const std::string& path) {
  if (path.empty() || path.back() == '/') return "it names a directory";
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  // A finished file would be renamed over it: a device (/dev/null) or a
  // pipe is never replaced by a file, whoever runs the capture.
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return "it is a device or a pipe, no file";
  return {};
}

int CreateNew(const std::string& path, std::string& error) {
  // O_EXCL refuses any name that is there, a link included (O_NOFOLLOW
  // says the same for the last part).
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int failure = errno;
    error = Reason(failure);
    errno = failure;
  }
  return fd;
}

int CreateBeside(const std::string& path, std::string& temporary, std::string& error) {
  const std::string stem = FreshStem(path);
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    temporary = stem + RandomSuffix();
    const int fd = CreateNew(temporary, error);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  error = "no fresh name beside it";
  return -1;
}

bool MakeDirectoryBeside(const std::string& path, std::string& directory, std::string& error) {
  std::string pattern = FreshStem(path) + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = Reason(errno);
    return false;
  }
  directory = pattern;
  return true;
}

void SyncDirectoryOf(const char* path) {
  // Async-signal-safe: a signal handler renames the log too.
  char directory[4096];
  const char* slash = std::strrchr(path, '/');
  size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (slash == path) length = 1;
  if (length >= sizeof directory) return;
  if (length == 0) {
    directory[0] = '.';
    length = 1;
  } else {
    std::memcpy(directory, path, length);
  }
  directory[length] = '\0';
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool Commit(const std::string& temporary, const std::string& path, std::string& error) {
  const int fd = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool synced = regular && (fsync(fd) == 0 || errno == EINVAL);
  const int syncError = errno;
  close(fd);
  if (!regular) {
    error = "it is not a file";
    return false;
  }
  if (!synced) {
    error = Reason(syncError);
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = Reason(errno);
    return false;
  }
  SyncDirectoryOf(path.c_str());
  return true;
}

void RemoveDirectory(const std::string& directory) {
  if (directory.empty()) return;
  if (DIR* listing = opendir(directory.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    // unlink takes links and files themselves, never what a link names.
    for (const std::string& name : names) unlink((directory + "/" + name).c_str());
  }
  rmdir(directory.c_str());
}

}  // namespace OutputFile
