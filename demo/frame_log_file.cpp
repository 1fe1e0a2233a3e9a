// The per-frame log's file: the lines gathered in a ring that the file gets
// with plain write(2) calls, and the rescue of its end from a signal
// handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "demo/frame_format.h"
#include "demo/frame_log.h"
#include "musickit/kit.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"

namespace FrameLog {

namespace {

// The name of the signals a program is ended by, "" for others.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGALRM:
      return "SIGALRM";
    default:
      return "";
  }
}

}  // namespace

namespace {

// The lines on their way to the file: a ring of bytes indexed by their
// offset in the file. Bytes before flushed are in the file; those from
// flushed to committed are only here, and stay untouched until they are
// written, so that a signal handler on the main thread can write them
// whatever the code it interrupted was doing.
constexpr size_t RingBytes = size_t{1} << 20;
char ring[RingBytes];
std::atomic<int> logFd{-1};
std::atomic<uint64_t> committed{0};
uint64_t flushed = 0;
bool flushLines = false;
// The last frame line's facts, for the end line a signal handler writes.
std::atomic<uint64_t> framesWritten{0};
std::atomic<bool> songSeen{false};
std::atomic<bool> lastPlaying{false};
std::atomic<uint32_t> lastPosition{0};
std::atomic<uint32_t> lastRow{0};
std::atomic<int> noteRate{-1};
std::atomic<int> noteChannels{0};
std::atomic<bool> endWritten{false};
std::atomic<int> lastError{0};
std::string logName;
// A pipe or a FIFO (a reader that follows the log as it grows, such as the
// sync meter): written in order, its bytes counted here, as it has no size
// to ask.
std::atomic<bool> streamed{false};
std::atomic<uint64_t> streamedBytes{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Bytes [from, to) of the ring at their place in the file; async-signal-safe.
bool WriteRange(int fd, uint64_t from, uint64_t to) {
  while (from < to) {
    const size_t at = static_cast<size_t>(from % RingBytes);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, RingBytes - at));
    const ssize_t written = streamed ? write(fd, ring + at, length)
                                     : pwrite(fd, ring + at, length, static_cast<off_t>(from));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      lastError = written < 0 ? errno : ENOSPC;
      return false;
    }
    from += static_cast<uint64_t>(written);
    if (streamed) streamedBytes = from;
  }
  return true;
}

// What the ring holds goes to the file. After a failed write the rest is
// dropped (the log is lost already; Close says so).
void Flush() {
  const int fd = logFd;
  const uint64_t to = committed;
  if (fd >= 0 && lastError == 0) WriteRange(fd, flushed, to);
  flushed = to;
}

void Put(const char* text, size_t length) {
  if (committed + length - flushed > RingBytes) Flush();
  const uint64_t at = committed;
  for (size_t i = 0; i < length; ++i) ring[(at + i) % RingBytes] = text[i];
  committed = at + length;
}

void PutLine(const std::string& line) {
  Put(line.data(), line.size());
  Put("\n", 1);
  if (flushLines) Flush();
}

}  // namespace

// The named file is written in place, line by line, for a reader that
// follows it (demo's log): so no link is followed to it (a planted one
// makes the open fail and its target stays as it was), nothing but a
// regular file of one name or a FIFO is taken, and a file is emptied only
// once it is known to be one. A FIFO with no reader fails at once instead
// of waiting for one.
bool Open(const std::string& file, bool flushEachLine) {
  const int fd =
      open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0 &&
                  (S_ISFIFO(info.st_mode) ||
                   (S_ISREG(info.st_mode) && info.st_nlink == 1 && ftruncate(fd, 0) == 0)) &&
                  fcntl(fd, F_SETFL, 0) == 0;
  if (!ok) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  logName = file;
  return Open(fd, flushEachLine);
}

bool Open(int fd, bool flushEachLine) {
  if (fd < 0) return false;
  // Where a file has no place to write at (a pipe, a FIFO), the lines go
  // in order.
  streamed = lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
  streamedBytes = 0;
  flushLines = flushEachLine;
  committed = 0;
  flushed = 0;
  framesWritten = 0;
  songSeen = false;
  lastPlaying = false;
  endWritten = false;
  lastError = 0;
  logFd = fd;
  PutLine(std::string(Header));
  Flush();
  return lastError == 0;
}

bool IsOpen() { return logFd >= 0; }

void WriteFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  if (logFd < 0) return;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  const bool playing = Kit::SongPlaying() == 1;
  const bool moved = playing != lastPlaying || (playing && info.position != lastPosition);
  PutLine(FormatFrame(
      {retrace, playing, info.position, info.row, FrameHash(screen, dac), Timing::RetraceLate()}));
  songSeen = songSeen || playing;
  lastPlaying = playing;
  lastPosition = info.position;
  lastRow = info.row;
  ++framesWritten;
  // A frame at another song position: the file holds every frame up to it.
  if (moved) Flush();
}

uint64_t FramesWritten() { return framesWritten; }

bool SongSeen() { return songSeen; }

void NoteSound(int rate, int channels) {
  noteChannels = channels;
  noteRate = rate;
}

bool Close(EndRecord end) {
  const int fd = logFd;
  if (fd < 0) return true;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  end.frames = framesWritten;
  end.songStarted = songSeen;
  end.position = info.position;
  end.row = info.row;
  PutLine(FormatEnd(end));
  endWritten = true;
  Flush();
  if (lastError == 0 && fsync(fd) != 0 && errno != EINVAL) lastError = errno;
  logFd = -1;
  if (close(fd) != 0 && lastError == 0) lastError = errno;
  return lastError == 0;
}

int LastError() { return lastError; }

Rescue EndFromSignal(int signal) {
  const int fd = logFd;
  if (fd < 0) return Rescue::NothingOpen;
  // The file's size is where the writes stopped, whether the interrupted
  // code had noted its last write yet or not (a pipe's count of bytes).
  struct stat file {};
  if (lastError != 0 || fstat(fd, &file) != 0) return Rescue::Failed;
  const uint64_t end = committed;
  uint64_t from = streamed ? streamedBytes.load() : static_cast<uint64_t>(file.st_size);
  if (from > end) from = end;
  if (!WriteRange(fd, from, end)) return Rescue::Failed;
  if (!endWritten.exchange(true)) {
    EndRecord record{};
    record.frames = framesWritten;
    record.songStarted = songSeen;
    record.position = static_cast<uint16_t>(lastPosition.load());
    record.row = static_cast<uint16_t>(lastRow.load());
    record.textMode = Vga::VideoMode() != 0x13;
    record.soundRate = noteRate;
    record.soundChannels = noteChannels;
    char how[64];
    SafeText text{how, how + sizeof how - 1};
    text.Add("ended at once by ");
    if (const char* name = SignalName(signal); *name != '\0') {
      text.Add(name);
    } else {
      text.Add("signal ");
      text.Add(static_cast<uint64_t>(signal));
    }
    *text.at = '\0';
    char line[EndLineBytes + 1];
    size_t length = EndText(line, EndLineBytes, record, how);
    line[length++] = '\n';
    for (size_t done = 0; done < length;) {
      const ssize_t written =
          streamed ? write(fd, line + done, length - done)
                   : pwrite(fd, line + done, length - done, static_cast<off_t>(end + done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return Rescue::Failed;
      done += static_cast<size_t>(written);
    }
  }
  if (fsync(fd) != 0 && errno != EINVAL) return Rescue::Failed;
  return Rescue::Written;
}

const std::string& FileName() { return logName; }

}  // namespace FrameLog
