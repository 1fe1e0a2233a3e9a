// Data files of the data directory, looked up without regard to case,
// read whole or record by record; every failure is a run-time error. The
// user's small files read whole within a limit.
#include "pc/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "pc/datadir.h"
#include "pc/runtime.h"

namespace Files {
namespace {

// None stands for any failure of stat, so a symbolic link to nothing counts as None too.
enum class EntryKind { None, Regular, Other };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::None;
};

bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A slash would lead out of the directory, and a null character would cut the path short once it
  // is passed on as a C string.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Only A to Z change, whatever the locale; other bytes have to match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

EntryKind KindOf(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return EntryKind::None;
  return S_ISREG(info.st_mode) ? EntryKind::Regular : EntryKind::Other;
}

// The entry that name stands for: the exact name when it exists, else the
// first (in byte order) regular entry that matches without regard to case,
// else the first other entry that matches (a directory of that name).
Entry FindIn(const std::string& directory, std::string_view name) {
  // An empty directory is refused here because Join looks at its last character.
  if (!SafeName(name) || directory.empty()) return {};
  std::string exact = Join(directory, name);
  EntryKind kind = KindOf(exact);
  if (kind == EntryKind::Regular) return {exact, kind};
  std::vector<std::string> matches;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (SameIgnoringCase(entry->d_name, name)) matches.push_back(Join(directory, entry->d_name));
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting makes the choice repeatable. The paths share their
  // directory, so the entry names decide: DATA19.DAT comes before Data19.dat, as capitals are
  // lower in byte order.
  std::sort(matches.begin(), matches.end());
  // An exact name that is not a regular file is only the fallback: with a directory "foo" and a
  // file "FOO", asking for "foo" gives the file.
  Entry other{exact, kind};
  for (const std::string& match : matches) {
    EntryKind matchKind = KindOf(match);
    if (matchKind == EntryKind::Regular) return {match, matchKind};
    if (matchKind == EntryKind::Other && other.kind == EntryKind::None) other = {match, matchKind};
  }
  return other;
}

// A data file in the data directory; the configuration file where setup
// wrote it (DataDir::ConfigReadPath).
Entry Find(std::string_view name) {
  // The configuration file has its own search and skips the match without regard to case; with no
  // path to read from, it counts as not there.
  if (DataDir::IsConfigFile(name)) {
    const std::optional<std::string> path = DataDir::ConfigReadPath();
    if (!path) return {std::string(name), EntryKind::None};
    return {*path, KindOf(*path)};
  }
  return FindIn(DataDir::Current(), name);
}

std::string Location(std::string_view operation, std::string_view name) {
  std::string location(operation);
  location += '(';
  location += name;
  location += ')';
  return location;
}

// Opens the file for reading, or stops: 2 when nothing of that name is
// there, 5 when it is there but cannot be read (no permission, a
// directory, a device, a FIFO).
std::FILE* OpenOrStop(std::string_view name, std::string_view operation) {
  Entry entry = Find(name);
  // No branch here handles a return from RuntimeError: the code below counts on the program having
  // stopped.
  if (entry.kind == EntryKind::None)
    Runtime::RuntimeError(Runtime::FileNotFound, Location(operation, name));
  if (entry.kind != EntryKind::Regular)
    Runtime::RuntimeError(Runtime::AccessDenied, Location(operation, name));
  std::FILE* file = OpenRegularFile(entry.name);
  if (file == nullptr) {
    // The entry was there when Find looked, but it may have gone since; ENOENT from the open
    // therefore still reports a missing file.
    int number = (errno == ENOENT) ? Runtime::FileNotFound : Runtime::AccessDenied;
    Runtime::RuntimeError(number, Location(operation, name));
  }
  return file;
}

uint64_t SizeOf(std::FILE* file) {
  struct stat info {};
  // A failed fstat gives 0, which the callers treat as an empty file.
  if (fstat(fileno(file), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer; the kind is
  // checked on what was opened, so an entry swapped since it was looked
  // up is refused too.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(descriptor);
    // Set after close, which may change errno itself; OpenOrStop reads it to choose its error
    // number.
    errno = EACCES;
    return nullptr;
  }
  // O_NONBLOCK was wanted for the open alone; it is cleared so that the stream reads in the
  // ordinary blocking way.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "rb");
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes it; after a failure it
  // is still ours to close.
  if (file == nullptr) close(descriptor);
  return file;
}

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile result;
  // Every refusal goes through here, so text is empty unless the status is Read, even when part of
  // the file was already in it.
  auto fail = [&](SmallFileStatus status, const std::string& why) {
    result.status = status;
    result.text.clear();
    result.reason = path + ": " + why;
    return result;
  };
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    // Kept before lstat, which may overwrite errno. open gives ENOENT both for a missing file and
    // for a link to nothing; lstat does not follow the link and so tells them apart.
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && lstat(path.c_str(), &link) == 0) {
      return fail(SmallFileStatus::Dangling, "a symbolic link to nothing");
    }
    if (error == ENOENT || error == ENOTDIR) return fail(SmallFileStatus::Missing, "not found");
    if (error == ENXIO) return fail(SmallFileStatus::NotRegular, "it is not a regular file");
    return fail(SmallFileStatus::Unreadable, std::strerror(error));
  }
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(descriptor);
    return fail(SmallFileStatus::NotRegular,
                S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
  }
  // Spares reading a file already known to be too large; the count after the loop catches one that
  // grows later.
  if (static_cast<uint64_t>(info.st_size) > limit) {
    close(descriptor);
    return fail(SmallFileStatus::TooLarge, "larger than " + std::to_string(limit) + " bytes");
  }
  // The extra byte shows growth: with a limit of 100, 101 bytes are asked for, and getting all of
  // them means the file is too large, while 100 or fewer is the whole file.
  result.text.resize(limit + 1);
  size_t got = 0;
  // read may return less than was asked, so it is repeated until the buffer is full or it returns
  // 0 at the end; a read interrupted by a signal is tried again.
  while (got < result.text.size()) {
    const ssize_t part = read(descriptor, result.text.data() + got, result.text.size() - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      const int error = errno;
      close(descriptor);
      return fail(SmallFileStatus::Unreadable, std::strerror(error));
    }
    if (part == 0) break;
    got += static_cast<size_t>(part);
  }
  close(descriptor);
  if (got > limit) {
    return fail(SmallFileStatus::TooLarge, "larger than " + std::to_string(limit) + " bytes");
  }
  result.text.resize(got);
  result.status = SmallFileStatus::Read;
  return result;
}

std::optional<std::string> Resolve(std::string_view name) {
  Entry entry = Find(name);
  if (entry.kind != EntryKind::Regular) return std::nullopt;
  return entry.name;
}

std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  if (!SafeName(name)) return std::nullopt;
  const std::string exact = Join(directory, name);
  struct stat info {};
  // lstat makes a link count as itself, so one that leads nowhere is found too; FindIn, which uses
  // stat, would not take it.
  if (lstat(exact.c_str(), &info) == 0) return exact;
  std::vector<std::string> matches;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (SameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  if (matches.empty()) return std::nullopt;
  // The kind of entry does not matter here, so the smallest name is enough and no sorting is
  // needed.
  return Join(directory, *std::min_element(matches.begin(), matches.end()));
}

std::optional<std::string> ResolveIn(const std::string& directory, std::string_view name) {
  Entry entry = FindIn(directory, name);
  if (entry.kind != EntryKind::Regular) return std::nullopt;
  return entry.name;
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  std::string path = directory;
  // A directory that already ends in a slash gets no second one: "/" and "A" give "/A".
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::vector<uint8_t> ReadWholeFile(std::string_view name, std::string_view operation,
                                   size_t minimumSize, size_t maximumSize) {
  std::FILE* file = OpenOrStop(name, operation);
  uint64_t size = SizeOf(file);
  if (size > maximumSize) {
    // Closed before the error, because no destructor does it for a plain FILE pointer.
    std::fclose(file);
    Runtime::RuntimeError(Runtime::HeapOverflow, Location(operation, name));
  }
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    Runtime::RuntimeError(Runtime::HeapOverflow, Location(operation, name));
  }
  size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) Runtime::RuntimeError(Runtime::AccessDenied, Location(operation, name));
  // A file that shrank after its size was taken gives fewer bytes; the minimum is then checked
  // against what was really read.
  data.resize(got);
  if (data.size() < minimumSize)
    Runtime::RuntimeError(Runtime::ReadPastEnd, Location(operation, name));
  return data;
}

Reader::Reader(std::string_view name, std::string_view operation)
    : name_(name), operation_(operation) {
  file_ = OpenOrStop(name, operation);
  // Taken once: AtEnd, Seek and Read all measure against this size, so bytes added to the file
  // later are not seen.
  size_ = SizeOf(file_);
}

Reader::~Reader() {
  if (file_ != nullptr) std::fclose(file_);
}

uint64_t Reader::Size() const { return size_; }

uint64_t Reader::Position() const {
  long position = std::ftell(file_);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool Reader::AtEnd() const { return Position() >= size_; }

void Reader::Seek(uint64_t position) {
  // The position just after the last byte is allowed and makes AtEnd true. fseek itself would
  // accept positions beyond it, hence the comparison.
  if (position > size_ || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
    Runtime::RuntimeError(Runtime::ReadPastEnd, Location(operation_, name_));
  }
}

void Reader::Read(void* buffer, size_t count) {
  if (count == 0) return;
  // min keeps the unsigned subtraction from wrapping when the position is past the size. With size
  // 10 and position 8, a count of 3 stops before the buffer is touched.
  if (count > size_ - std::min(size_, Position())) {
    Runtime::RuntimeError(Runtime::ReadPastEnd, Location(operation_, name_));
  }
  size_t got = std::fread(buffer, 1, count, file_);
  if (got != count) {
    // The size promised enough bytes, so a short read means either a read error (5) or a file that
    // has shrunk since it was opened (100).
    int number = std::ferror(file_) != 0 ? Runtime::AccessDenied : Runtime::ReadPastEnd;
    Runtime::RuntimeError(number, Location(operation_, name_));
  }
}

uint8_t Reader::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

}  // namespace Files
