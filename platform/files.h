// Data files of the current directory, found without regard to case
// ("data19.dat" finds DATA19.DAT). Names with a path separator, "." or
// ".." are never looked up. Only regular files are read; an entry that
// is a symbolic link to one is read wherever the link leads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Files {

// The name of the regular entry of the current directory that matches
// name without regard to case (an exact match first), or nothing.
std::optional<std::string> Resolve(std::string_view name);

// Opens path for reading when it is a regular file (a symbolic link is
// followed wherever it leads); null, without blocking, for a FIFO, a
// device, a directory or a socket, and when it cannot be opened (errno
// then says why; EACCES for what is not a regular file).
std::FILE* OpenRegularFile(const std::string& path);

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
