// Data files of the data directory (see datadir.h; the current directory
// unless a program chose another), found without regard to case
// ("data19.dat" finds DATA19.DAT). Names with a path separator, "." or
// ".." are never looked up: nothing outside the directory is opened, but
// for MIDAS.CFG, which is also looked for in the configuration directory.
// Only regular files are read; an entry that is a symbolic link to one is
// read wherever the link leads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Files {

// The path of the regular entry of the data directory that matches name
// without regard to case (an exact match first), or nothing. The path is
// the entry's bare name when the data directory is the current one.
std::optional<std::string> Resolve(std::string_view name);

// The path of the entry of directory, of any kind (a symbolic link is not
// followed), that name stands for: the exact name when it exists, else the
// first in byte order that matches without regard to case; nothing when
// there is none. The path is the bare name for ".".
std::optional<std::string> FindEntry(const std::string& directory, std::string_view name);
// The same lookup in another directory.
std::optional<std::string> ResolveIn(const std::string& directory, std::string_view name);

// directory/name; the bare name for ".".
std::string Join(const std::string& directory, std::string_view name);

// Opens path for reading when it is a regular file (a symbolic link is
// followed wherever it leads); null, without blocking, for a FIFO, a
// device, a directory or a socket, and when it cannot be opened (errno
// then says why; EACCES for what is not a regular file).
std::FILE* OpenRegularFile(const std::string& path);

// A small file of the user's (a settings file, a list of folders) read
// whole, or why not. The file is opened without waiting (a FIFO or a
// device is refused, never read), must be a regular file once opened and
// hold at most limit bytes; no more than limit + 1 bytes are read, so a
// file that grows meanwhile is refused too. A symbolic link is followed
// (settings files are often links into a folder of the user's own); one
// that leads nowhere is told from a missing file.
enum class SmallFileStatus {
  Read,        // text holds the file
  Missing,     // nothing at path
  Dangling,    // a symbolic link to nothing
  NotRegular,  // a FIFO, a device, a directory or a socket
  TooLarge,    // more than limit bytes
  Unreadable,  // no permission, or a read error
};
struct SmallFile {
  SmallFileStatus status = SmallFileStatus::Missing;
  std::string text;
  std::string reason;  // for a message: "PATH: it is not a regular file"; empty when Read
};
SmallFile ReadSmallFile(const std::string& path, size_t limit);

// Whole-file read for the loaders: stops with run-time error 2 when the
// file is missing, 5 when it cannot be read, 100 when it is shorter than
// minimumSize, and 203 (no heap block that large) when it is longer than
// maximumSize, before anything is read. operation names the caller in
// the report.
std::vector<uint8_t> ReadWholeFile(std::string_view name, std::string_view operation,
                                   size_t minimumSize = 0, size_t maximumSize = SIZE_MAX);

// A file opened for reading, byte by byte, for record-wise loaders.
// Every failure is a run-time error naming the operation and the file.
class Reader {
 public:
  Reader(std::string_view name, std::string_view operation);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  uint64_t Size() const;
  uint64_t Position() const;
  bool AtEnd() const;
  void Seek(uint64_t position);
  // Reads exactly count bytes, or stops with run-time error 100.
  void Read(void* buffer, size_t count);
  uint8_t ReadByte();

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  std::string operation_;
  uint64_t size_ = 0;
};

}  // namespace Files
