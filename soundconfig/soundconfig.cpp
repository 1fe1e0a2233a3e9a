// SoundConfig and its file MIDAS.CFG: reset, load and save through the
// kit's fatal report. The file holds seven little-endian 16-bit words with
// the card type second; nothing else.
#include "soundconfig/soundconfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "kitcore/errors.h"
#include "platform/files.h"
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

ssize_t WriteSome(int fd, const uint8_t* buffer, size_t count) {
  ssize_t put;
  do {
    put = ::write(fd, buffer, count);
  } while (put < 0 && errno == EINTR);
  return put;
}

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
  std::optional<std::string> found = Files::Resolve(fileName);
  int fd = found ? ::open(found->c_str(), O_RDONLY | O_CLOEXEC) : -1;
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
  // Kept from the kit: an existing file is written over in place, never
  // truncated, so a longer file keeps its bytes from offset 14 on. A file
  // the kit wrote itself is 14 bytes and is rewritten whole either way.
  std::optional<std::string> found = Files::Resolve(fileName);
  int fd = found ? ::open(found->c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    fd = ::open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    Kit::FatalKitError(Kit::errFileWrite);
  }
  uint8_t bytes[ConfigFileSize];
  EncodeConfig(config, bytes);
  for (int i = 0; i < WordCount; ++i) {
    ssize_t put = WriteSome(fd, bytes + 2 * i, 2);
    if (put == 1) {
      ssize_t more = WriteSome(fd, bytes + 2 * i + 1, 1);
      put = more < 0 ? more : put + more;
    }
    if (put < 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) {
      ::close(fd);
      Kit::FatalKitError(Kit::errInvalidFileHandle);
    }
    // The kit of the time did not compare the count written with the count
    // asked and left a short file without a word; a full disk is reported.
    if (put < 2) {
      ::close(fd);
      Kit::FatalKitError(Kit::errDiskFull);
    }
  }
  if (::close(fd) != 0) {
    Kit::FatalKitError(Kit::errInvalidFileHandle);
  }
}

}  // namespace Sound
