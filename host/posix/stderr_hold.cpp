// Standard error held while the program's screen owns the terminal: file
// descriptor 2 becomes the writing end of a pipe that a thread drains into
// memory; the release puts the terminal back on descriptor 2 and writes
// out what came, without the audio library's probing.
#include "host/posix/stderr_hold.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "pc/internal.h"

namespace StderrHold {
namespace {

// More than any library writes in a run; a flood beyond it is cut.
constexpr size_t HeldLimit = 256 * 1024;

// The lines that the audio libraries write while SDL tries them on a
// machine where they have nothing to play on: alsa-lib's error handler and
// the JACK client library. SDL's own reason says what came of it.
constexpr std::array<std::string_view, 7> AudioProbePrefixes = {
    "ALSA lib ",
    "Cannot connect to server socket",
    "Cannot connect to server request channel",
    "jack server is not running or cannot be started",
    "JackShmReadWritePtr::",
    "connect(2) call to /dev/shm/jack",
    "attempt to connect to server failed",
};

bool holding = false;
int savedFd = -1;  // the terminal's descriptor while holding
int readFd = -1;   // the pipe's reading end
std::array<int, 2> stopFds = {-1, -1};
std::thread drainer;

std::mutex heldMutex;
std::string held;
size_t cutBytes = 0;

void Keep(const char* data, size_t size) {
  std::lock_guard lock(heldMutex);
  const size_t room = HeldLimit - std::min(HeldLimit, held.size());
  const size_t kept = std::min(room, size);
  held.append(data, kept);
  cutBytes += size - kept;
}

// The drain thread: the pipe into memory until the release asks it to
// stop (children may hold the writing end, so no end of file need come).
void Drain() {
  sigset_t signals;
  sigfillset(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::array<char, 4096> buffer;
  std::array<pollfd, 2> fds = {{{readFd, POLLIN, 0}, {stopFds[0], POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      // What the pipe still holds was written before the release.
      fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
      for (size_t reads = 0; reads <= HeldLimit / buffer.size(); ++reads) {
        const ssize_t got = read(readFd, buffer.data(), buffer.size());
        if (got <= 0) break;
        Keep(buffer.data(), static_cast<size_t>(got));
      }
      return;
    }
    if (fds[0].revents != 0) {
      const ssize_t got = read(readFd, buffer.data(), buffer.size());
      if (got > 0) {
        Keep(buffer.data(), static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // No writer left: wait for the release alone.
        fds[0].fd = -1;
      }
    }
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

bool IsAudioProbeLine(std::string_view line) {
  return std::any_of(AudioProbePrefixes.begin(), AudioProbePrefixes.end(),
                     [&](std::string_view prefix) { return line.starts_with(prefix); });
}

}  // namespace

void Begin() {
  if (holding || isatty(STDERR_FILENO) != 1) return;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  if (pipe2(stopFds.data(), O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  savedFd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  readFd = pipeFds[0];
  std::fflush(stderr);
  if (savedFd < 0 || dup2(pipeFds[1], STDERR_FILENO) < 0) {
    close(pipeFds[1]);
    CloseFd(savedFd);
    CloseFd(readFd);
    CloseFd(stopFds[0]);
    CloseFd(stopFds[1]);
    return;
  }
  close(pipeFds[1]);
  {
    std::lock_guard lock(heldMutex);
    held.clear();
    cutBytes = 0;
  }
  try {
    drainer = std::thread(Drain);
  } catch (const std::system_error&) {
    // No thread to drain it: standard error goes straight out again.
    dup2(savedFd, STDERR_FILENO);
    CloseFd(savedFd);
    CloseFd(readFd);
    CloseFd(stopFds[0]);
    CloseFd(stopFds[1]);
    return;
  }
  holding = true;
  Runtime::Internal::WatchForeignExit();
}

bool Holding() { return holding; }

void Release() {
  if (!holding) return;
  holding = false;
  std::fflush(stderr);
  dup2(savedFd, STDERR_FILENO);
  CloseFd(savedFd);
  const char stop = 1;
  WriteAll(stopFds[1], std::string_view(&stop, 1));
  drainer.join();
  CloseFd(readFd);
  CloseFd(stopFds[0]);
  CloseFd(stopFds[1]);
  std::string out;
  {
    std::lock_guard lock(heldMutex);
    out = Filter(held);
    if (cutBytes > 0) {
      out += '(';
      out += std::to_string(cutBytes);
      out += " more bytes of library messages were cut)\n";
    }
    held.clear();
    held.shrink_to_fit();
    cutBytes = 0;
  }
  WriteAll(STDERR_FILENO, out);
}

std::string Filter(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const bool lineEnd = end != std::string_view::npos;
    text.remove_prefix(lineEnd ? end + 1 : text.size());
    if (IsAudioProbeLine(line)) continue;
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      out += (byte < 0x20 && c != '\t') || byte == 0x7F ? '?' : c;
    }
    if (lineEnd) out += '\n';
  }
  return out;
}

}  // namespace StderrHold
