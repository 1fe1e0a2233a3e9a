// The video file through ffmpeg: the frame pipe, the WAV beside it and
// the mux at the end, all in a directory of the capture's own beside the
// video (ffmpeg opens its files itself: in that directory no other name
// can be planted), the finished video renamed out of it.
#include "tools/capture/video.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include <vector>

#include "host/posix/child_process.h"
#include "host/posix/png.h"
#include "host/sdl/scaler.h"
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

std::string ffmpegPath;
Kind videoKind = Kind::Lossless;
bool webm = false;
uint64_t firstRetrace = 0;  // the retrace of the video's first frame; 0: none yet
uint64_t lastRetrace = 0;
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
std::string partExtension;
pid_t encoder = -1;
// For a signal handler: the ffmpeg that runs now besides the encoder, and
// the work directory's files as fixed texts.
std::atomic<pid_t> encoderPid{-1};
std::atomic<pid_t> otherChild{-1};
std::atomic<bool> working{false};
constexpr int WorkFileCount = 7;
constexpr size_t PathBytes = 4096;
char workDirectoryText[PathBytes];
char workFileTexts[WorkFileCount][PathBytes];
int pipeFd = -1;
bool active = false;
std::array<uint8_t, FrameBytes> rgb{};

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

void StopEncoder() {
  if (pipeFd >= 0) close(pipeFd);
  pipeFd = -1;
  active = false;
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
  // The muxed file's name ends as the one asked for, which chooses the
  // container.
  muxFile = WorkPath("out-" + OutputFile::BaseName(file));
  const std::string workFiles[WorkFileCount] = {framesFile,
                                                soundFile,
                                                muxFile,
                                                WorkPath("closing.png"),
                                                WorkPath("closing" + partExtension),
                                                WorkPath("parts.txt"),
                                                WorkPath("joined" + partExtension)};
  CopyText(workDirectoryText, workDirectory);
  for (int i = 0; i < WorkFileCount; ++i) CopyText(workFileTexts[i], workFiles[i]);
  working = true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Fail(error, "cannot make a pipe to ffmpeg");
    return Started::CannotWrite;
  }
  std::vector<std::string> arguments = {
      ffmpeg,       "-hide_banner", "-loglevel",
      "error",      "-nostats",     "-y",
      "-f",         "rawvideo",     "-pixel_format",
      "rgb24",      "-video_size",  "320x200",
      "-framerate", FrameRate,      "-i",
      "pipe:0",     "-vf",          kind == Kind::Lossless ? LosslessFilters : ShareFilters,
      "-fps_mode",  "vfr",          "-threads",
      "4"};
  arguments.insert(arguments.end(), codec.begin(), codec.end());
  codecArguments = codec;
  arguments.push_back(framesFile);
  encoder = Spawn(arguments, fds[0]);
  encoderPid = encoder;
  close(fds[0]);
  if (encoder < 0) {
    close(fds[1]);
    Fail(error, "cannot start " + ffmpeg);
    return Started::CannotWrite;
  }
  pipeFd = fds[1];
  active = true;
  return Started::Yes;
}

bool Active() { return active; }

// Converts the frame through the DAC, 6-bit levels widened so that 63 is
// 255, and hands it to the encoder.
void AddFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac, bool graphicsMode) {
  if (!active) return;
  if (firstRetrace == 0) firstRetrace = retrace;
  lastRetrace = retrace;
  if (graphicsMode) {
    std::array<uint8_t, Vga::DacBytes> levels;
    for (int i = 0; i < Vga::DacBytes; ++i) levels[i] = Vga::DacLevelTo8Bit(dac[i] & 63);
    for (int i = 0; i < Vga::ScreenBytes; ++i) {
      const uint8_t* colour = &levels[screen[i] * 3];
      rgb[i * 3 + 0] = colour[0];
      rgb[i * 3 + 1] = colour[1];
      rgb[i * 3 + 2] = colour[2];
    }
  } else {
    rgb.fill(0);
  }
  if (!WriteAll(pipeFd, rgb.data(), rgb.size())) {
    std::fputs("capture: ffmpeg stopped taking frames; the log goes on\n", stderr);
    StopEncoder();
  }
}

// Appends to the WAV, opening it (with the leading silence) at the first
// sound.
void AddSound(const int16_t* samples, size_t frames, int channels, int rate, double startSeconds) {
  if (encoder < 0 || wavFailed) return;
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

// The closing screen as frames of its own (at the retrace rate, each one
// kept), joined after the show's frames without encoding them again.
bool AppendClosingScreen(std::string& error) {
  const std::string picture = WorkPath("closing.png");
  const std::string part = WorkPath("closing" + partExtension);
  const std::string list = WorkPath("parts.txt");
  const std::string joined = WorkPath("joined" + partExtension);
  std::string reason;
  if (!Png::Write(picture, closingScreen.data(), VideoWidth, VideoHeight, reason)) {
    error = "cannot write the closing screen: " + reason;
    return false;
  }
  std::vector<std::string> arguments = {
      ffmpegPath,
      "-hide_banner",
      "-loglevel",
      "error",
      "-nostats",
      "-nostdin",
      "-y",
      "-loop",
      "1",
      "-framerate",
      FrameRate,
      "-i",
      picture,
      "-frames:v",
      std::to_string(closingFrames),
      "-vf",
      videoKind == Kind::Lossless ? "format=gbrp" : "scale=1440:1080:flags=area,format=yuv420p"};
  arguments.insert(arguments.end(), codecArguments.begin(), codecArguments.end());
  arguments.push_back(part);
  if (!RunToEnd(arguments)) {
    error = "ffmpeg failed to encode the closing screen";
    return false;
  }
  // The list names the parts beside it. The show's part lasts exactly
  // its frames: its last stored frame may be held for a long while.
  std::string problem;
  const int listFd = OutputFile::CreateNew(list, problem);
  FILE* listOut = listFd >= 0 ? fdopen(listFd, "w") : nullptr;
  if (listOut == nullptr && listFd >= 0) close(listFd);
  bool listed = listOut != nullptr;
  if (listed && firstRetrace != 0) {
    const double seconds = static_cast<double>(lastRetrace - firstRetrace + 1) / Vga::RetraceHz;
    listed = std::fprintf(listOut, "file '%s'\nduration %.6f\n",
                          OutputFile::BaseName(framesFile).c_str(), seconds) > 0;
  }
  if (listed) {
    listed = std::fprintf(listOut, "file '%s'\n", OutputFile::BaseName(part).c_str()) > 0;
  }
  if (listOut != nullptr && std::fclose(listOut) != 0) listed = false;
  if (!listed) {
    error = "cannot list the parts of the video";
    return false;
  }
  if (!RunToEnd({ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y",
                 "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", joined}) ||
      std::rename(joined.c_str(), framesFile.c_str()) != 0) {
    error = "ffmpeg failed to join the closing screen to the frames";
    return false;
  }
  for (const std::string& name : {picture, part, list}) unlink(name.c_str());
  return true;
}

}  // namespace

// Encoder closed, the closing screen joined, WAV cut and finished, then
// the mux into the work directory and the rename to the file asked for.
bool Finish(std::string& error) {
  if (encoder < 0) return true;
  StopEncoder();
  const bool encoded = Succeeded(encoder);
  encoder = -1;
  encoderPid = -1;
  if (!encoded) return Fail(error, "ffmpeg failed to encode the frames");
  if (!closingScreen.empty()) {
    std::string reason;
    if (!AppendClosingScreen(reason)) return Fail(error, reason);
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
    const uint64_t kept = std::min(Samples(lastRetrace), wavFrames);
    const std::array<uint8_t, WavHeaderBytes> header = WavHeader(wavRate, wavChannels, kept);
    if (std::fflush(wav) != 0) Failed();
    const off_t size = WavHeaderBytes + static_cast<off_t>(kept * wavChannels * 2);
    if (ftruncate(fileno(wav), size) != 0) Failed();
    if (std::fseek(wav, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), wav) != header.size()) {
      Failed();
    }
    if (std::fclose(wav) != 0) Failed();
    wav = nullptr;
    haveSound = !wavFailed && kept > Samples(skip);
  }
  if (wavFailed) {
    return Fail(error, std::string("cannot write its sound: ") +
                           std::strerror(wavError != 0 ? wavError : EIO));
  }
  std::vector<std::string> arguments = {ffmpegPath, "-hide_banner", "-loglevel",
                                        "error",    "-nostats",     "-nostdin",
                                        "-y",       "-i",           framesFile};
  if (haveSound && skip > 0) {
    // A stretch: the sound from its first frame on.
    char start[32];
    std::snprintf(start, sizeof start, "%.6f", static_cast<double>(skip) / Vga::RetraceHz);
    arguments.insert(arguments.end(), {"-ss", start});
  }
  if (haveSound) arguments.insert(arguments.end(), {"-i", soundFile});
  arguments.insert(arguments.end(), {"-map", "0:v:0"});
  if (haveSound) arguments.insert(arguments.end(), {"-map", "1:a:0"});
  arguments.insert(arguments.end(), {"-c:v", "copy"});
  if (haveSound && videoKind == Kind::Share && webm) {
    arguments.insert(arguments.end(), {"-c:a", "libopus", "-b:a", "160k"});
  } else if (haveSound && videoKind == Kind::Share) {
    arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "192k"});
  } else if (haveSound && EndsWith(outputFile, ".mkv")) {
    // Lossless sound in Matroska; other containers take ffmpeg's choice.
    arguments.insert(arguments.end(), {"-c:a", "flac"});
  }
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
  for (const pid_t child : {encoderPid.load(), otherChild.load()}) {
    if (child > 0) kill(child, SIGKILL);
  }
  for (const char* name : workFileTexts) unlink(name);
  rmdir(workDirectoryText);
}

}  // namespace Video
