// SoundConfig and its file MIDAS.CFG: reset, load and save through the
// kit's fatal report. The file holds seven little-endian 16-bit words with
// the card type second; nothing else. A save never leaves a record that
// is half old and half new, nor a short file it made itself.
#include "soundconfig/soundconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "kitcore/errors.h"
#include "pc/files.h"
#include "soundconfig/devices.h"

namespace Sound {

namespace {

constexpr int WordCount = ConfigFileSize / 2;
static_assert(sizeof(SoundConfigRecord) == ConfigFileSize, "seven 16-bit words");

SoundConfigRecord config = {-1, -1, -1, -1, -1, 44100, 0};
KitOptionsReset kitOptionsReset = nullptr;

// The words of a record in file order (the card type second).
void ToFileWords(const SoundConfigRecord& record, uint16_t words[WordCount]) {
  words[0] = static_cast<uint16_t>(record.deviceNumber);
  words[1] = static_cast<uint16_t>(record.cardType);
  words[2] = static_cast<uint16_t>(record.port);
  words[3] = static_cast<uint16_t>(record.irq);
  words[4] = static_cast<uint16_t>(record.dma);
  words[5] = record.mixingRate;
  words[6] = static_cast<uint16_t>(record.outputMode);
}

SoundConfigRecord FromFileWords(const uint16_t words[WordCount]) {
  SoundConfigRecord record;
  record.deviceNumber = static_cast<int16_t>(words[0]);
  record.cardType = static_cast<int16_t>(words[1]);
  record.port = static_cast<int16_t>(words[2]);
  record.irq = static_cast<int16_t>(words[3]);
  record.dma = static_cast<int16_t>(words[4]);
  record.mixingRate = words[5];
  record.outputMode = static_cast<int16_t>(words[6]);
  return record;
}

// read() that retries on interruption; returns the bytes delivered or -1.
ssize_t ReadSome(int fd, uint8_t* buffer, size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The kit's message for a write that failed with the error (0: a short
// write, which only a full disk gives).
[[noreturn]] void WriteFailed(int error) {
  if (error == 0 || error == ENOSPC || error == EDQUOT || error == EFBIG) {
    Kit::FatalKitError(Kit::errDiskFull);
  }
  Kit::FatalKitError(Kit::errInvalidFileHandle);
}

// The record in one write at offset 0, then to the disk. 0 when all of
// it is there, else the error (0 for a short write is reported as -1).
int WriteRecord(int fd, const uint8_t bytes[ConfigFileSize]) {
  ssize_t put;
  do {
    put = ::pwrite(fd, bytes, ConfigFileSize, 0);
  } while (put < 0 && errno == EINTR);
  if (put < 0) return errno;
  if (put != ConfigFileSize) return -1;
  if (::fsync(fd) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Makes the rename of the directory's entry last.
void SyncDirectory(const std::string& directory) {
  int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Writes the record to a new file beside name and renames it over name
// (which stays as it was until then). existing is the file it replaces,
// whose mode and owner the new one takes; null when there is none, and
// then a directory that takes no new file is the kit's write error.
// False when the new file cannot be made (for an existing file: write it
// in place instead). A failed write removes the new file and ends the
// program with the kit's report.
bool SaveBeside(const std::string& directory, const std::string& path,
                const uint8_t bytes[ConfigFileSize], const struct stat* existing) {
  const size_t slash = path.rfind('/');
  std::string temporary = slash == std::string::npos ? "." + path + ".XXXXXX"
                                                     : path.substr(0, slash + 1) + "." +
                                                           path.substr(slash + 1) + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    if (existing == nullptr) Kit::FatalKitError(Kit::errFileWrite);
    return false;
  }
  if (existing != nullptr) {
    (void)!::fchown(fd, existing->st_uid, existing->st_gid);
    ::fchmod(fd, existing->st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  int error = WriteRecord(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    Kit::FatalKitError(Kit::errFileWrite);
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    WriteFailed(error < 0 ? 0 : error);
  }
  SyncDirectory(directory);
  return true;
}

// Writes the record over the first 14 bytes of the open file; a failed
// write puts the old bytes back where they could be read.
void SaveInPlace(int fd, const uint8_t bytes[ConfigFileSize], bool readable) {
  uint8_t old[ConfigFileSize];
  const bool haveOld = readable && ::pread(fd, old, ConfigFileSize, 0) == ConfigFileSize;
  int error = WriteRecord(fd, bytes);
  if (error != 0) {
    if (haveOld) (void)!::pwrite(fd, old, ConfigFileSize, 0);
    ::close(fd);
    WriteFailed(error < 0 ? 0 : error);
  }
  if (::close(fd) != 0) {
    Kit::FatalKitError(Kit::errInvalidFileHandle);
  }
}

int OpenToLoad(const char* fileName);
}  // namespace

SoundConfigRecord& SoundConfig() { return config; }

void SetKitOptionsReset(KitOptionsReset reset) { kitOptionsReset = reset; }

void ResetSoundConfig() {
  config = {-1, -1, -1, -1, -1, 44100, 0};
  CurrentDevice() = nullptr;
  if (kitOptionsReset != nullptr) {
    kitOptionsReset();
  }
}

void EncodeConfig(const SoundConfigRecord& record, uint8_t bytes[ConfigFileSize]) {
  uint16_t words[WordCount];
  ToFileWords(record, words);
  for (int i = 0; i < WordCount; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
}

SoundConfigRecord DecodeConfig(const uint8_t bytes[ConfigFileSize]) {
  uint16_t words[WordCount];
  for (int i = 0; i < WordCount; ++i) {
    words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return FromFileWords(words);
}

void LoadSoundConfig(const char* fileName) {
  int fd = OpenToLoad(fileName);
  if (fd < 0) {
    Kit::FatalKitError(Kit::errFileNotFound);
  }
  uint16_t words[WordCount];
  for (int i = 0; i < WordCount; ++i) {
    uint8_t pair[2];
    ssize_t got = ReadSome(fd, pair, 2);
    if (got == 1) {
      // One byte is there; a second read tells the end from a slow source.
      ssize_t more = ReadSome(fd, pair + 1, 1);
      if (more < 0) {
        ::close(fd);
        Kit::FatalKitError(Kit::errInvalidFileHandle);
      }
      got += more;
    }
    if (got < 0) {
      ::close(fd);
      Kit::FatalKitError(Kit::errInvalidFileHandle);
    }
    if (got < 2) {
      ::close(fd);
      Kit::FatalKitError(Kit::errEndOfFile);
    }
    words[i] = static_cast<uint16_t>(pair[0] | (pair[1] << 8));
  }
  if (::close(fd) != 0) {
    Kit::FatalKitError(Kit::errInvalidFileHandle);
  }
  config = FromFileWords(words);
}

void SaveSoundConfig(const char* fileName) {
  uint8_t bytes[ConfigFileSize];
  EncodeConfig(config, bytes);
  // A path names the directory to write in; a bare name, the current one.
  const std::string_view path(fileName);
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? "." : std::string(path.substr(0, slash == 0 ? 1 : slash));
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // An existing file keeps its own name (found in any case). Only a
  // regular file of the directory is written: a symbolic link, a FIFO, a
  // device or a directory of the name cannot be, and nothing it points to
  // is opened.
  std::optional<std::string> found = Files::FindEntry(directory, name);
  if (!found) {
    SaveBeside(directory, Files::Join(directory, name), bytes, nullptr);
    return;
  }
  struct stat entry {};
  if (::lstat(found->c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
    Kit::FatalKitError(Kit::errFileWrite);
  }
  // Opened for writing as the kit does (a read-only file is refused);
  // also for reading where allowed, so that a failed write can put the
  // old record back. O_NONBLOCK: whatever took the name meanwhile, the
  // open does not wait.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(found->c_str(), O_RDWR | flags);
  const bool readable = fd >= 0;
  if (fd < 0) fd = ::open(found->c_str(), O_WRONLY | flags);
  if (fd < 0) {
    Kit::FatalKitError(Kit::errFileWrite);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    Kit::FatalKitError(Kit::errFileWrite);
  }
  // Kept from the original kit: a longer file is written over in place, never
  // truncated, so it keeps its bytes from offset 14 on. A file of 14 bytes
  // or fewer is replaced whole by a new one written beside it, so that a
  // save cut short leaves the old record; where the directory takes no
  // new file, it too is written in place.
  if (opened.st_size <= ConfigFileSize && SaveBeside(directory, *found, bytes, &opened)) {
    ::close(fd);
    return;
  }
  SaveInPlace(fd, bytes, readable);
}

namespace {

// The file to load, open for reading; -1 where there is none. Only a
// regular file is read, wherever a link to one leads: only its first 14
// bytes are, so its size needs no limit. O_NONBLOCK: whatever took the
// name since it was looked up (a FIFO), the open does not wait, and what
// was opened is checked again. One this user may not read is the kit's
// Access denied.
int OpenToLoad(const char* fileName) {
  std::optional<std::string> found = Files::Resolve(fileName);
  int fd = found ? ::open(found->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0 && found && errno == EACCES) Kit::FatalKitError(Kit::errAccessDenied);
  struct stat opened {};
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

}  // namespace Sound
