// The video file through ffmpeg: the frames kept while the show runs, then
// encoded in parts side by side (one ffmpeg each, as many at a time as the
// machine has cores) and joined, the WAV beside them and the mux at the
// end, all in a directory of the capture's own beside the video (ffmpeg
// opens its files itself: in that directory no other name can be
// planted), the finished video renamed out of it.
#include "tools/capture/video.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "host/posix/child_process.h"
#include "host/posix/png.h"
#include "host/sdl/scaler.h"
#include "pc/keyboard.h"
#include "pc/vga.h"
#include "tools/capture/output_file.h"

extern char** environ;

namespace Video {

namespace {

constexpr int FrameBytes = Vga::ScreenBytes * 3;
constexpr int VideoWidth = 1600;
constexpr int VideoHeight = 1200;
// The retrace rate as ffmpeg's exact fraction: 25175000 / (800 * 449).
constexpr const char* FrameRate = "125875/1796";
constexpr int WavHeaderBytes = 44;
// A frame equal to the one before it is dropped (the one before is held
// instead: a variable frame rate on the retrace grid; thresholds of 0 keep
// every frame that differs in any pixel), then each pixel becomes a 5 x 6
// block. The planar RGB step is a lossless reordering.
constexpr const char* LosslessFilters =
    "format=gbrp,mpdecimate=hi=0:lo=0:frac=0:max=0,scale=1600:1200:flags=neighbor";
// The share video: repeats held as in the lossless one, the same sharp
// 5 x 6 blocks, then scaled down by area to 1440x1080, so that the pixels
// stay even, and 4:2:0 colour as players expect.
constexpr const char* ShareFilters =
    "mpdecimate=hi=0:lo=0:frac=0:max=0,scale=1600:1200:flags=neighbor,scale=1440:1080:flags=area,"
    "format=yuv420p";

// The show's frames are kept while it runs and encoded when it has
// ended, in parts of this many kept frames, each part an encoder of its
// own that starts with a key frame and references nothing outside it, so
// that the parts join without a seam. The parts do not depend on the
// machine: the same frames make the same parts, and each encoder runs on
// one thread, so the video is the same on every run.
constexpr size_t PartFrames = 100;
// Encoders at a time at most (and slots for the signal handler).
constexpr int MaxEncoders = 64;

// A kept frame: the retrace it was first shown at, where its Screen is in
// the spool file and the DAC widened to 8-bit levels. A frame equal to the
// one before it (the same Screen and levels) is not kept: the one before
// is held for it.
struct KeptFrame {
  uint64_t retrace = 0;
  uint64_t screenOffset = 0;
  std::array<uint8_t, Vga::DacBytes> levels{};
};

std::string ffmpegPath;
Kind videoKind = Kind::Lossless;
bool webm = false;
uint64_t firstRetrace = 0;  // the retrace of the video's first frame; 0: none yet
uint64_t lastRetrace = 0;
uint64_t framesEnd = 0;  // the retrace after the show's last frame
std::vector<std::string> codecArguments;
// The closing's text screen, held at the end (already 1600 x 1200).
std::vector<uint32_t> closingScreen;
uint64_t closingFrames = 0;
std::string outputFile;
// The capture's own directory beside the video, and its files.
std::string workDirectory;
std::string framesFile;
std::string soundFile;
std::string muxFile;
std::string spoolFile;
std::string partExtension;
bool started = false;
// For a signal handler: the ffmpegs that run now, and the work directory
// as a fixed text.
std::array<std::atomic<pid_t>, MaxEncoders> encoderPids{};
std::atomic<pid_t> otherChild{-1};
std::atomic<bool> working{false};
constexpr size_t PathBytes = 4096;
char workDirectoryText[PathBytes];
bool active = false;

// The kept frames, their Screens in the spool file (a Screen is written
// only when it differs from the kept frame before: a fade adds levels
// only).
std::vector<KeptFrame> kept;
int spoolFd = -1;
int spoolReadFd = -1;  // the same file, open for reading while the parts are encoded
uint64_t spoolBytes = 0;
std::array<uint8_t, Vga::ScreenBytes> lastScreen{};
bool haveScreen = false;

FILE* wav = nullptr;
int wavRate = 0;
int wavChannels = 0;
uint64_t wavFrames = 0;
bool wavFailed = false;
int wavError = 0;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Runs program with arguments, no shell; its standard input is inputFd and
// its standard output outputFd (this program's own when -1). The child has
// a process group of its own, so that Ctrl-C on the terminal stops the
// show (which then finishes the video with what it has) rather than the
// encoder under it. Returns the child, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, int inputFd, int outputFd = -1) {
  ChildProcess::Options options;
  options.inputFd = inputFd;
  options.outputFd = outputFd;
  options.ownProcessGroup = true;
  return ChildProcess::Spawn(arguments, options);
}

using ChildProcess::Succeeded;

// An ffmpeg run to its end in the work directory: true when it succeeded.
bool RunToEnd(const std::vector<std::string>& arguments) {
  const pid_t child = Spawn(arguments, -1);
  if (child < 0) return false;
  otherChild = child;
  const bool succeeded = Succeeded(child);
  otherChild = -1;
  return succeeded;
}

std::string WorkPath(const std::string& name) { return workDirectory + "/" + name; }

void CopyText(char* to, const std::string& text) {
  const size_t length = std::min(text.size(), PathBytes - 1);
  std::memcpy(to, text.data(), length);
  to[length] = '\0';
}

// The work directory and every file in it gone.
void RemoveWork() {
  working = false;
  started = false;
  active = false;
  if (spoolFd >= 0) close(spoolFd);
  spoolFd = -1;
  if (wav != nullptr) std::fclose(wav);
  wav = nullptr;
  OutputFile::RemoveDirectory(workDirectory);
  workDirectory.clear();
}

// The video not written: the reason, and what stays of the file asked for.
bool Fail(std::string& error, const std::string& reason) {
  RemoveWork();
  error = "the video could not be written (" + reason + "); " +
          (OutputFile::Exists(outputFile) ? "the older " + outputFile + " is kept"
                                          : "no " + outputFile + " was written");
  return false;
}

// The names of this ffmpeg's encoders ("libx264", "aac", ...), read from
// "ffmpeg -encoders" on a pipe; empty when it cannot be run.
std::set<std::string> Encoders(const std::string& ffmpeg) {
  std::set<std::string> names;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return names;
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t child = Spawn({ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-encoders"},
                            devNull, fds[1]);
  close(fds[1]);
  if (devNull >= 0) close(devNull);
  if (child < 0) {
    close(fds[0]);
    return names;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fds[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  close(fds[0]);
  if (!Succeeded(child)) return {};
  // " V....D libx264rgb  libx264 H.264 ...": flags, then the name.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const size_t flags = line.find_first_not_of(' ');
    if (flags == std::string_view::npos) continue;
    const size_t gap = line.find(' ', flags);
    if (gap == std::string_view::npos) continue;
    const size_t name = line.find_first_not_of(' ', gap);
    if (name == std::string_view::npos) continue;
    const size_t nameEnd = line.find(' ', name);
    names.emplace(line.substr(name, nameEnd == std::string_view::npos ? nameEnd : nameEnd - name));
  }
  return names;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

// The 44-byte header of a 16-bit PCM WAV file.
std::array<uint8_t, WavHeaderBytes> WavHeader(int rate, int channels, uint64_t frames) {
  std::array<uint8_t, WavHeaderBytes> header{};
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  const uint64_t dataBytes = frames * blockAlign;
  const uint32_t dataSize =
      dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
  std::copy_n("RIFF", 4, header.begin());
  Put32(&header[4], 36 + dataSize);
  std::copy_n("WAVEfmt ", 8, header.begin() + 8);
  Put32(&header[16], 16);
  Put16(&header[20], 1);
  Put16(&header[22], static_cast<uint32_t>(channels));
  Put32(&header[24], static_cast<uint32_t>(rate));
  Put32(&header[28], static_cast<uint32_t>(rate) * blockAlign);
  Put16(&header[32], blockAlign);
  Put16(&header[34], 16);
  std::copy_n("data", 4, header.begin() + 36);
  Put32(&header[40], dataSize);
  return header;
}

void WriteSilence(uint64_t frames) {
  std::vector<uint8_t> zeros(4096 * static_cast<size_t>(wavChannels) * 2, 0);
  while (frames > 0 && !wavFailed) {
    const uint64_t count = std::min<uint64_t>(frames, 4096);
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(wavChannels) * 2;
    if (std::fwrite(zeros.data(), 1, bytes, wav) != bytes) {
      wavFailed = true;
      wavError = errno;
    }
    wavFrames += count;
    frames -= count;
  }
}

void StopKeeping() {
  if (spoolFd >= 0) close(spoolFd);
  spoolFd = -1;
  active = false;
}

// One frame through the levels, 320x200 RGB.
void ToRgb(const uint8_t* screen, const std::array<uint8_t, Vga::DacBytes>& levels, uint8_t* rgb) {
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    const uint8_t* colour = &levels[screen[i] * 3];
    rgb[i * 3 + 0] = colour[0];
    rgb[i * 3 + 1] = colour[1];
    rgb[i * 3 + 2] = colour[2];
  }
}

bool ReadAllAt(int fd, uint8_t* data, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t count = pread(fd, data, length, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

}  // namespace

// The first ffmpeg among the directories of PATH.
std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (directory.empty()) continue;
    const std::string candidate = std::string(directory) + "/ffmpeg";
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Spawns the frame encoder on a pipe.
Started Start(const std::string& ffmpeg, const std::string& file, Kind kind, std::string& error) {
  ffmpegPath = ffmpeg;
  outputFile = file;
  videoKind = kind;
  webm = EndsWith(file, ".webm");
  if (const std::string problem = OutputFile::CheckTarget(file); !problem.empty()) {
    error = "cannot write " + file + ": " + problem;
    return Started::CannotWrite;
  }
  const std::set<std::string> encoders = Encoders(ffmpeg);
  std::vector<std::string> codec;
  if (kind == Kind::Lossless) {
    if (encoders.count("libx264rgb") != 0) {
      codec = {"-c:v", "libx264rgb", "-qp", "0", "-preset", "superfast"};
    } else {
      codec = {"-c:v", "ffv1", "-level", "3"};
    }
  } else if (webm) {
    if (encoders.count("libvpx-vp9") == 0 || encoders.count("libopus") == 0) {
      error = ffmpeg + " has no VP9 (libvpx-vp9) or Opus (libopus) encoder for " + file;
      return Started::NoEncoder;
    }
    // Constant quality, two threads' worth of tiles, realtime-ish speed.
    codec = {"-c:v",      "libvpx-vp9", "-crf",    "30", "-b:v",          "0", "-deadline", "good",
             "-cpu-used", "4",          "-row-mt", "1",  "-tile-columns", "2", "-g",        "280"};
  } else {
    if (encoders.count("libx264") == 0 || encoders.count("aac") == 0) {
      error = ffmpeg + " has no H.264 (libx264) or AAC encoder for " + file;
      return Started::NoEncoder;
    }
    // High profile level 4.2 plays on phones and in every browser; a key
    // frame every four seconds lets players seek.
    codec = {"-c:v",       "libx264", "-preset", "veryfast", "-crf", "20",
             "-profile:v", "high",    "-level",  "4.2",      "-g",   "280"};
  }
  std::string problem;
  if (!OutputFile::MakeDirectoryBeside(file, workDirectory, problem)) {
    error = "cannot write " + file + ": " + problem;
    return Started::CannotWrite;
  }
  partExtension = webm ? ".webm" : ".mkv";
  framesFile = WorkPath("frames" + partExtension);
  soundFile = WorkPath("sound.wav");
  spoolFile = WorkPath("screens");
  // The muxed file's name ends as the one asked for, which chooses the
  // container.
  muxFile = WorkPath("out-" + OutputFile::BaseName(file));
  CopyText(workDirectoryText, workDirectory);
  working = true;
  for (std::atomic<pid_t>& pid : encoderPids) pid = -1;
  codecArguments = codec;
  spoolFd = OutputFile::CreateNew(spoolFile, problem);
  if (spoolFd < 0) {
    Fail(error, "cannot keep its frames: " + problem);
    return Started::CannotWrite;
  }
  kept.clear();
  spoolBytes = 0;
  haveScreen = false;
  started = true;
  active = true;
  return Started::Yes;
}

bool Active() { return active; }

// Keeps the frame (Screen and the DAC widened, 6-bit levels so that 63
// is 255) unless it repeats the kept one before it.
void AddFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac, bool graphicsMode) {
  if (!active) return;
  if (firstRetrace == 0) firstRetrace = retrace;
  lastRetrace = retrace;
  // Text mode is a black frame: Screen and levels all 0.
  static const std::array<uint8_t, Vga::ScreenBytes> black{};
  const uint8_t* shown = graphicsMode ? screen : black.data();
  KeptFrame frame;
  frame.retrace = retrace;
  if (graphicsMode) {
    for (int i = 0; i < Vga::DacBytes; ++i) frame.levels[i] = Vga::DacLevelTo8Bit(dac[i] & 63);
  }
  const bool sameScreen =
      haveScreen && std::memcmp(shown, lastScreen.data(), lastScreen.size()) == 0;
  if (sameScreen && !kept.empty() && kept.back().levels == frame.levels) return;
  if (!sameScreen) {
    if (!WriteAll(spoolFd, shown, Vga::ScreenBytes)) {
      std::fprintf(stderr, "capture: cannot keep the video's frames (%s); the log goes on\n",
                   std::strerror(errno));
      StopKeeping();
      return;
    }
    std::memcpy(lastScreen.data(), shown, lastScreen.size());
    haveScreen = true;
    spoolBytes += Vga::ScreenBytes;
  }
  frame.screenOffset = spoolBytes - Vga::ScreenBytes;
  kept.push_back(frame);
}

// Appends to the WAV, opening it (with the leading silence) at the first
// sound.
void AddSound(const int16_t* samples, size_t frames, int channels, int rate, double startSeconds) {
  if (!started || wavFailed) return;
  if (wav == nullptr) {
    std::string problem;
    const int fd = OutputFile::CreateNew(soundFile, problem);
    wav = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (wav == nullptr) {
      wavError = errno;
      if (fd >= 0) close(fd);
      wavFailed = true;
      return;
    }
    wavRate = rate;
    wavChannels = channels;
    const std::array<uint8_t, WavHeaderBytes> header = WavHeader(rate, channels, 0);
    if (std::fwrite(header.data(), 1, header.size(), wav) != header.size()) {
      wavFailed = true;
      wavError = errno;
    }
    // The file starts at retrace 1: the sound starts one retrace earlier
    // in the file than on the show clock.
    const double lead = startSeconds - 1.0 / Vga::RetraceHz;
    if (lead > 0.0) WriteSilence(static_cast<uint64_t>(std::llround(lead * rate)));
  }
  if (channels != wavChannels || rate != wavRate) return;
  std::vector<uint8_t> bytes(frames * static_cast<size_t>(channels) * 2);
  for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
    const auto value = static_cast<uint16_t>(samples[i]);
    bytes[i * 2] = static_cast<uint8_t>(value);
    bytes[i * 2 + 1] = static_cast<uint8_t>(value >> 8);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), wav) != bytes.size()) {
    wavFailed = true;
    wavError = errno;
  }
  wavFrames += frames;
}

void HoldClosingScreen(const uint32_t* pixels, int width, int height, double seconds) {
  Scaler::SharpScaler scaler;
  const uint32_t* scaled = scaler.Scale(pixels, width, height, VideoWidth, VideoHeight);
  closingScreen.assign(scaled, scaled + VideoWidth * VideoHeight);
  closingFrames = static_cast<uint64_t>(std::llround(seconds * Vga::RetraceHz));
}

namespace {

std::string PartFile(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "part%05zu", index);
  return WorkPath(name + partExtension);
}

// Every part's frames (the kept ones, each repeated for as many retraces
// as it was held, so that the encoder's own repeat filter sees what the
// show showed) to the encoder on fd.
bool FeedPart(int fd, size_t first, size_t end) {
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  std::vector<uint8_t> rgb(FrameBytes);
  uint64_t screenAt = UINT64_MAX;
  for (size_t i = first; i < end; ++i) {
    const KeptFrame& frame = kept[i];
    if (frame.screenOffset != screenAt) {
      if (!ReadAllAt(spoolReadFd, screen.data(), screen.size(), frame.screenOffset)) {
        return false;
      }
      screenAt = frame.screenOffset;
    }
    ToRgb(screen.data(), frame.levels, rgb.data());
    const uint64_t until = i + 1 < kept.size() ? kept[i + 1].retrace : framesEnd;
    for (uint64_t retrace = frame.retrace; retrace < until; ++retrace) {
      if (!WriteAll(fd, rgb.data(), rgb.size())) return false;
    }
  }
  return true;
}

// The arguments that make one thread of ffmpeg encode its input to file
// (the same frames make the same bytes on every run).
std::vector<std::string> EncodeArguments(std::vector<std::string> arguments,
                                         const std::string& filters, const std::string& file) {
  arguments.insert(arguments.end(),
                   {"-filter_threads", "1", "-vf", filters, "-fps_mode", "vfr", "-threads", "1"});
  arguments.insert(arguments.end(), codecArguments.begin(), codecArguments.end());
  arguments.push_back(file);
  return arguments;
}

// One part of the show's frames encoded: true when ffmpeg took them all
// and succeeded. slot names the signal handler's place for its pid.
bool EncodePart(size_t index, int slot) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::vector<std::string> arguments = EncodeArguments(
      {ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo",
       "-pixel_format", "rgb24", "-video_size", "320x200", "-framerate", FrameRate, "-i", "pipe:0"},
      videoKind == Kind::Lossless ? LosslessFilters : ShareFilters, PartFile(index));
  const pid_t child = Spawn(arguments, fds[0]);
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  encoderPids[slot] = child;
  const size_t first = index * PartFrames;
  const bool fed = FeedPart(fds[1], first, std::min(first + PartFrames, kept.size()));
  close(fds[1]);
  const bool succeeded = Succeeded(child);
  encoderPids[slot] = -1;
  return fed && succeeded;
}

// An ffmpeg run to its end: true when it succeeded. slot names the signal
// handler's place for its pid.
bool RunInSlot(const std::vector<std::string>& arguments, int slot) {
  const pid_t child = Spawn(arguments, -1);
  if (child < 0) return false;
  encoderPids[slot] = child;
  const bool succeeded = Succeeded(child);
  encoderPids[slot] = -1;
  return succeeded;
}

// The closing screen as frames of its own (at the retrace rate, each one
// kept), a part after the show's.
bool EncodeClosingScreen(const std::string& picture, const std::string& part, int slot) {
  return RunInSlot(
      EncodeArguments(
          {ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y", "-loop",
           "1", "-framerate", FrameRate, "-i", picture, "-frames:v", std::to_string(closingFrames)},
          videoKind == Kind::Lossless ? "format=gbrp" : "scale=1440:1080:flags=area,format=yuv420p",
          part),
      slot);
}

// The parts encoded side by side, as many at a time as there are cores,
// with the sound (when sound names its encoding), then joined into the
// frames file without encoding them again.
bool EncodeFrames(const std::vector<std::string>& sound, std::string& error) {
  const size_t parts =
      kept.empty() && closingScreen.empty() ? 1 : (kept.size() + PartFrames - 1) / PartFrames;
  const std::string picture = WorkPath("closing.png");
  const std::string closingPart = WorkPath("closing" + partExtension);
  const bool closing = !closingScreen.empty();
  if (closing) {
    std::string reason;
    if (!Png::Write(picture, closingScreen.data(), VideoWidth, VideoHeight, reason)) {
      error = "cannot write the closing screen: " + reason;
      return false;
    }
  }
  // The longest jobs first: the sound, then the closing screen.
  const size_t soundJobs = sound.empty() ? 0 : 1;
  const size_t closingJob = soundJobs;
  const size_t firstPartJob = closingJob + (closing ? 1 : 0);
  const size_t jobs = firstPartJob + parts;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = static_cast<int>(std::min({jobs, cores, static_cast<size_t>(MaxEncoders)}));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> closingFailed{false};
  std::atomic<bool> soundFailed{false};
  // The workers take no signals: the show's handlers run on the main
  // thread.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::vector<std::thread> threads;
  for (int slot = 0; slot < workers; ++slot) {
    threads.emplace_back([&, slot] {
      for (;;) {
        const size_t job = next++;
        if (job >= jobs || failed) return;
        if (job < soundJobs) {
          if (!RunInSlot(sound, slot)) {
            soundFailed = true;
            failed = true;
          }
        } else if (job < firstPartJob) {
          if (!EncodeClosingScreen(picture, closingPart, slot)) {
            closingFailed = true;
            failed = true;
          }
        } else if (!EncodePart(job - firstPartJob, slot)) {
          failed = true;
        }
      }
    });
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (std::thread& thread : threads) thread.join();
  if (soundFailed) {
    error = "ffmpeg failed to encode the sound";
    return false;
  }
  if (closingFailed) {
    error = "ffmpeg failed to encode the closing screen";
    return false;
  }
  if (failed) {
    error = "ffmpeg failed to encode the frames";
    return false;
  }
  if (parts == 1 && !closing) return std::rename(PartFile(0).c_str(), framesFile.c_str()) == 0;
  // The list names the parts beside it. Each part lasts exactly its
  // retraces, up to the next part's first frame: its last frame may be
  // held for a long while.
  const std::string list = WorkPath("parts.txt");
  std::string problem;
  const int listFd = OutputFile::CreateNew(list, problem);
  FILE* listOut = listFd >= 0 ? fdopen(listFd, "w") : nullptr;
  if (listOut == nullptr && listFd >= 0) close(listFd);
  bool listed = listOut != nullptr;
  for (size_t part = 0; listed && !kept.empty() && part < parts; ++part) {
    const size_t end = (part + 1) * PartFrames;
    const uint64_t until = end < kept.size() ? kept[end].retrace : framesEnd;
    const double seconds =
        static_cast<double>(until - kept[part * PartFrames].retrace) / Vga::RetraceHz;
    listed = std::fprintf(listOut, "file '%s'\nduration %.6f\n",
                          OutputFile::BaseName(PartFile(part)).c_str(), seconds) > 0;
  }
  if (listed && closing) {
    listed = std::fprintf(listOut, "file '%s'\n", OutputFile::BaseName(closingPart).c_str()) > 0;
  }
  if (listOut != nullptr && std::fclose(listOut) != 0) listed = false;
  if (!listed) {
    error = "cannot list the parts of the video";
    return false;
  }
  if (!RunToEnd({ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y",
                 "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", framesFile})) {
    error = closing ? "ffmpeg failed to join the closing screen to the frames"
                    : "ffmpeg failed to join the parts of the video";
    return false;
  }
  for (size_t part = 0; part < parts; ++part) unlink(PartFile(part).c_str());
  for (const std::string& name : {picture, closingPart, list}) unlink(name.c_str());
  return true;
}

}  // namespace

// The frames encoded and joined with the closing screen, WAV cut and
// finished, then the mux into the work directory and the rename to the
// file asked for.
bool Finish(std::string& error) {
  if (!started) return true;
  started = false;
  const bool keptAll = active;
  active = false;
  if (!keptAll) {
    StopKeeping();
    return Fail(error, "cannot keep its frames");
  }
  framesEnd = lastRetrace + 1;
  // The show has ended and so has taken any Ctrl-C before now: the
  // encoding that follows is not cut short by one more (only a second one
  // during it ends the program at once).
  Keyboard::Clear();
  if (!closingScreen.empty()) {
    // The video now runs on for the closing screen's frames.
    if (firstRetrace == 0) firstRetrace = 1;
    lastRetrace = std::max(lastRetrace, firstRetrace - 1) + closingFrames;
  }
  bool haveSound = false;
  // The sound from the first frame to the end of the last, in samples of
  // the file (which starts at retrace 1).
  const uint64_t skip = firstRetrace > 1 ? firstRetrace - 1 : 0;
  const auto Samples = [](uint64_t retraces) {
    return static_cast<uint64_t>(static_cast<double>(retraces) * wavRate / Vga::RetraceHz);
  };
  if (wav != nullptr) {
    const auto Failed = [] {
      if (!wavFailed) wavError = errno;
      wavFailed = true;
    };
    // The closing screen's time is silent.
    if (Samples(lastRetrace) > wavFrames) WriteSilence(Samples(lastRetrace) - wavFrames);
    const uint64_t samples = std::min(Samples(lastRetrace), wavFrames);
    const std::array<uint8_t, WavHeaderBytes> header = WavHeader(wavRate, wavChannels, samples);
    if (std::fflush(wav) != 0) Failed();
    const off_t size = WavHeaderBytes + static_cast<off_t>(samples * wavChannels * 2);
    if (ftruncate(fileno(wav), size) != 0) Failed();
    if (std::fseek(wav, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), wav) != header.size()) {
      Failed();
    }
    if (std::fclose(wav) != 0) Failed();
    wav = nullptr;
    haveSound = !wavFailed && samples > Samples(skip);
  }
  if (wavFailed) {
    return Fail(error, std::string("cannot write its sound: ") +
                           std::strerror(wavError != 0 ? wavError : EIO));
  }
  // The sound's encoding, where the kind names its codec, is one more
  // job beside the parts of the frames; the mux then copies it.
  std::vector<std::string> sound;
  if (haveSound) {
    sound = {ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y"};
    if (skip > 0) {
      // A stretch: the sound from its first frame on.
      char start[32];
      std::snprintf(start, sizeof start, "%.6f", static_cast<double>(skip) / Vga::RetraceHz);
      sound.insert(sound.end(), {"-ss", start});
    }
    sound.insert(sound.end(), {"-i", soundFile, "-map", "0:a:0"});
    if (videoKind == Kind::Share && webm) {
      sound.insert(sound.end(), {"-c:a", "libopus", "-b:a", "160k", WorkPath("sound.webm")});
    } else if (videoKind == Kind::Share) {
      // MP4 keeps the encoder's delay for the mux, as the video's own would.
      sound.insert(sound.end(), {"-c:a", "aac", "-b:a", "192k", WorkPath("sound.m4a")});
    } else if (EndsWith(outputFile, ".mkv")) {
      // Lossless sound in Matroska.
      sound.insert(sound.end(), {"-c:a", "flac", WorkPath("sound.mka")});
    } else {
      // Other containers take ffmpeg's choice, in the mux.
      sound.clear();
    }
  }
  std::string reason;
  // The work directory is the capture's own: the name is the file it made.
  spoolReadFd = open(spoolFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool encoded = spoolReadFd >= 0 ? EncodeFrames(sound, reason) : false;
  if (spoolReadFd < 0) reason = std::string("cannot read its frames: ") + std::strerror(errno);
  if (spoolReadFd >= 0) close(spoolReadFd);
  spoolReadFd = -1;
  StopKeeping();
  unlink(spoolFile.c_str());
  if (!encoded) return Fail(error, reason);
  std::vector<std::string> arguments = {ffmpegPath, "-hide_banner", "-loglevel",
                                        "error",    "-nostats",     "-nostdin",
                                        "-y",       "-i",           framesFile};
  if (haveSound && sound.empty() && skip > 0) {
    char start[32];
    std::snprintf(start, sizeof start, "%.6f", static_cast<double>(skip) / Vga::RetraceHz);
    arguments.insert(arguments.end(), {"-ss", start});
  }
  if (haveSound)
    arguments.insert(arguments.end(), {"-i", sound.empty() ? soundFile : sound.back()});
  arguments.insert(arguments.end(), {"-map", "0:v:0"});
  if (haveSound) arguments.insert(arguments.end(), {"-map", "1:a:0"});
  arguments.insert(arguments.end(), {"-c:v", "copy"});
  if (!sound.empty()) arguments.insert(arguments.end(), {"-c:a", "copy"});
  if (videoKind == Kind::Share && !webm) {
    // The index first, so that a browser plays while it downloads.
    arguments.insert(arguments.end(), {"-movflags", "+faststart"});
  }
  arguments.push_back(muxFile);
  if (!RunToEnd(arguments)) {
    return Fail(error, haveSound ? "ffmpeg failed to mux the sound" : "ffmpeg failed to write it");
  }
  std::string problem;
  if (!OutputFile::Commit(muxFile, outputFile, problem)) {
    return Fail(error, "cannot rename it to " + outputFile + ": " + problem);
  }
  RemoveWork();
  return true;
}

void AbandonFromSignal() {
  if (!working.exchange(false)) return;
  for (const std::atomic<pid_t>& pid : encoderPids) {
    if (const pid_t child = pid.load(); child > 0) kill(child, SIGKILL);
  }
  if (const pid_t child = otherChild.load(); child > 0) kill(child, SIGKILL);
  // The work directory's files by the directory's own listing (system
  // calls only: no allocation in a handler).
  const int directory = open(workDirectoryText, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    alignas(8) char entries[4096];
    // Removing names while listing may skip some: listed again from the
    // start until a pass finds none.
    for (bool removed = true; removed;) {
      removed = false;
      lseek(directory, 0, SEEK_SET);
      const long count = syscall(SYS_getdents64, directory, entries, sizeof entries);
      if (count <= 0) break;
      for (long at = 0; at < count;) {
        struct Entry {
          uint64_t inode;
          int64_t next;
          unsigned short length;
          unsigned char type;
          char name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(entries + at);
        const bool dots =
            entry->name[0] == '.' &&
            (entry->name[1] == '\0' || (entry->name[1] == '.' && entry->name[2] == '\0'));
        if (!dots && unlinkat(directory, entry->name, 0) == 0) removed = true;
        at += entry->length;
      }
    }
    close(directory);
  }
  rmdir(workDirectoryText);
}

}  // namespace Video
