// The video file through ffmpeg: the frames kept while the show runs and
// encoded in parts side by side as soon as each part's frames are there
// (one ffmpeg each, as many at a time as the machine has cores), the
// sound written to a WAV and encoded as it comes (AAC in parts beside the
// frames' parts, the other codecs by an ffmpeg of their own), then the
// parts joined and the sound muxed in by one last ffmpeg, all in
// a directory of the capture's own beside the video (ffmpeg opens its
// files itself: in that directory no other name can be planted), the
// finished video renamed out of it.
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
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// The frames come each at its retrace (a variable frame rate on the
// retrace grid); one that looks the same as the one before it (the DAC
// changed only in colours not shown) is dropped, the one before held
// instead (thresholds of 0 keep every frame that differs in any pixel);
// then each pixel becomes a 5 x 6 block. The planar RGB step is a
// lossless reordering.
constexpr const char* LosslessFilters =
    "format=gbrp,mpdecimate=hi=0:lo=0:frac=0:max=0,scale=1600:1200:flags=neighbor";
// The share video: repeats held as in the lossless one, the same sharp
// 5 x 6 blocks, then scaled down by area to 1440x1080, so that the pixels
// stay even, and 4:2:0 colour as players expect. The colours become
// luma and chroma before the blocks, on a thirtieth of the pixels, which
// halves the scaling's work (the luma comes out the same to a step, the
// chroma at a few colour edges a few steps apart).
constexpr const char* ShareFilters =
    "mpdecimate=hi=0:lo=0:frac=0:max=0,format=yuv444p,scale=1600:1200:flags=neighbor,"
    "scale=1440:1080:flags=area,format=yuv420p";

// The show's frames are kept while it runs and encoded in parts of this
// many kept frames, each part an encoder of its own that starts with a
// key frame and references nothing outside it, so that the parts join
// without a seam. A part is encoded as soon as its frames are kept, the
// last one when the show has ended. The parts do not depend on the machine: the same frames make
// the same parts, and each encoder runs on one thread, so the video is
// the same on every run.
constexpr size_t PartFrames = 100;
// Encoders at a time at most (and slots for the signal handler).
constexpr int MaxEncoders = 64;
// The sound goes to its encoder as it is written, this many sample
// frames at a time at least.
constexpr uint64_t SoundFlushFrames = 32768;
// AAC is encoded in parts of this many sample frames side by side, each
// part's encoder started this much earlier and run on this much later,
// so that the frames kept from it (1024 samples each, the first one the
// encoder's delay) are those a whole encoding would give around them;
// the parts follow the sound alone, so they are the same on every run.
constexpr uint64_t SoundPartFrames = 1 << 20;
constexpr uint64_t SoundLeadIn = 1 << 16;
constexpr uint64_t SoundRunOn = 1 << 12;
constexpr uint64_t AacFrame = 1024;
// The rates AAC codes as they are (another is resampled by ffmpeg, and
// then encoded whole).
constexpr int AacRates[] = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                            32000, 44100, 48000, 64000, 88200, 96000};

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
int wavReadFd = -1;  // the same file, open for reading while its sound is encoded
int wavRate = 0;
int wavChannels = 0;
uint64_t wavFrames = 0;
bool wavFailed = false;
int wavError = 0;

// The encoding beside the show: the workers take the parts as their
// frames come (kept grows under the lock), the sound's feeder takes the
// sound as it is written. Made once and never destroyed: Finish joins the
// threads on every way out that ends the program normally, and one that
// ends it at once must not meet a thread object still joinable.
struct Work {
  std::mutex lock;
  std::condition_variable changed;
  // The show has ended: no more frames, the number of parts and the
  // closing screen are known.
  bool ended = false;
  size_t parts = 0;
  size_t nextPart = 0;
  bool closingTaken = false;
  bool partFailed = false;
  bool closingFailed = false;
  // The WAV's sample frames that its encoder may take (written to the
  // disk, and not past the video's end as far as it is known), and
  // whether that is all of them.
  uint64_t soundLimit = 0;
  bool soundEnded = false;
  bool soundFailed = false;
  // AAC in parts: the next part to take.
  bool soundInParts = false;
  size_t nextSoundPart = 0;
  // A step failed or the video was given up: no more jobs.
  std::atomic<bool> stop{false};
};
Work& work = *new Work;
std::vector<std::thread>& threads = *new std::vector<std::thread>;
int workerSlots = 0;
// The sound's own encoder: its arguments after the input (empty when
// the mux takes the WAV), the sample frame of the WAV it starts at.
std::vector<std::string> soundOutput;
bool soundStarted = false;
uint64_t soundFrom = 0;
std::atomic<pid_t> soundPid{-1};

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
  if (spoolReadFd >= 0) close(spoolReadFd);
  spoolReadFd = -1;
  if (wav != nullptr) std::fclose(wav);
  wav = nullptr;
  if (wavReadFd >= 0) close(wavReadFd);
  wavReadFd = -1;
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

std::string PartFile(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "part%05zu", index);
  return WorkPath(name + partExtension);
}

// The sample frames of the WAV (which starts at retrace 1) up to the end
// of the given number of retraces.
uint64_t Samples(uint64_t retraces) {
  return static_cast<uint64_t>(static_cast<double>(retraces) * wavRate / Vga::RetraceHz);
}

// A part's kept frames, each once, to the encoder on fd.
bool FeedPart(int fd, const std::vector<KeptFrame>& frames) {
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  std::vector<uint8_t> rgb(FrameBytes);
  uint64_t screenAt = UINT64_MAX;
  for (const KeptFrame& frame : frames) {
    if (work.stop) return false;
    if (frame.screenOffset != screenAt) {
      if (!ReadAllAt(spoolReadFd, screen.data(), screen.size(), frame.screenOffset)) {
        return false;
      }
      screenAt = frame.screenOffset;
    }
    ToRgb(screen.data(), frame.levels, rgb.data());
    if (!WriteAll(fd, rgb.data(), rgb.size())) return false;
  }
  return true;
}

// The filter that gives a part's frames (each fed once) their retraces,
// from the part's first: "setpts='eq(N,1)*5+eq(N,2)*12+...'" in the
// input's units, which are retraces.
std::string RetraceTimes(const std::vector<KeptFrame>& frames) {
  std::string sum;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (!sum.empty()) sum += '+';
    sum += "eq(N," + std::to_string(i) + ")*" +
           std::to_string(frames[i].retrace - frames.front().retrace);
  }
  return "setpts='" + (sum.empty() ? std::string("0") : sum) + "'";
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
bool EncodePart(size_t index, const std::vector<KeptFrame>& frames, int slot) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::vector<std::string> arguments = EncodeArguments(
      {ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo",
       "-pixel_format", "rgb24", "-video_size", "320x200", "-framerate", FrameRate, "-i", "pipe:0"},
      RetraceTimes(frames) + "," + (videoKind == Kind::Lossless ? LosslessFilters : ShareFilters),
      PartFile(index));
  const pid_t child = Spawn(arguments, fds[0]);
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  encoderPids[slot] = child;
  const bool fed = FeedPart(fds[1], frames);
  close(fds[1]);
  const bool succeeded = Succeeded(child);
  encoderPids[slot] = -1;
  return fed && succeeded;
}

std::string ClosingPicture() { return WorkPath("closing.png"); }
std::string ClosingPart() { return WorkPath("closing" + partExtension); }

// The closing screen as a part of its own after the show's: the picture
// at its first retrace and again at its last (each frame lasts one
// retrace, so the part lasts them all), the same picture held between.
bool EncodeClosingScreen(int slot) {
  const bool twice = closingFrames > 1;
  const std::string filters =
      "setpts=N*" + std::to_string(twice ? closingFrames - 1 : 1) + "," +
      (videoKind == Kind::Lossless ? "format=gbrp" : "scale=1440:1080:flags=area,format=yuv420p");
  const std::vector<std::string> arguments = EncodeArguments(
      {ffmpegPath, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y", "-loop", "1",
       "-framerate", FrameRate, "-i", ClosingPicture(), "-frames:v", twice ? "2" : "1"},
      filters, ClosingPart());
  const pid_t child = Spawn(arguments, -1);
  if (child < 0) return false;
  encoderPids[slot] = child;
  const bool succeeded = Succeeded(child);
  encoderPids[slot] = -1;
  return succeeded;
}

// A file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::string& file) {
  std::string bytes;
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return bytes;
}

std::string SoundPartFile(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "sound%05zu.aac", index);
  return WorkPath(name);
}

// The WAV's sample frames [from, to) to the encoder on fd.
bool FeedSound(int fd, uint64_t from, uint64_t to) {
  const size_t block = static_cast<size_t>(wavChannels) * 2;
  std::vector<uint8_t> buffer(SoundFlushFrames * block);
  for (uint64_t at = from; at < to;) {
    if (work.stop) return false;
    const uint64_t count = std::min(to - at, SoundFlushFrames);
    const size_t bytes = static_cast<size_t>(count) * block;
    if (!ReadAllAt(wavReadFd, buffer.data(), bytes, WavHeaderBytes + at * block) ||
        !WriteAll(fd, buffer.data(), bytes)) {
      return false;
    }
    at += count;
  }
  return true;
}

// One part of the sound in AAC frames (ADTS), with its lead-in and run-on
// (as far as the sound goes: end).
bool EncodeSoundPart(size_t index, uint64_t end, int slot) {
  const uint64_t start = index * SoundPartFrames;
  const uint64_t from = soundFrom + (start > SoundLeadIn ? start - SoundLeadIn : 0);
  const uint64_t to = std::min(end, soundFrom + start + SoundPartFrames + SoundRunOn);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = Spawn({ffmpegPath,
                             "-hide_banner",
                             "-loglevel",
                             "error",
                             "-nostats",
                             "-y",
                             "-f",
                             "s16le",
                             "-ar",
                             std::to_string(wavRate),
                             "-ac",
                             std::to_string(wavChannels),
                             "-i",
                             "pipe:0",
                             "-c:a",
                             "aac",
                             "-b:a",
                             "192k",
                             "-f",
                             "adts",
                             SoundPartFile(index)},
                            fds[0]);
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  encoderPids[slot] = child;
  const bool fed = FeedSound(fds[1], from, to);
  close(fds[1]);
  const bool succeeded = Succeeded(child);
  encoderPids[slot] = -1;
  return fed && succeeded;
}

// The sound's parts joined into one stream of AAC frames, as one
// encoding of the whole would give it: frame n (from 0) ends at sample
// n * 1024 of the sound, frame 0 being the encoder's delay. Each part
// gives the frames that end within it (the first part also frame 0, the
// last one all up to the end).
bool JoinSoundParts(uint64_t end, const std::string& file, std::string& reason) {
  const uint64_t total = end - soundFrom;
  const size_t parts = static_cast<size_t>((total + SoundPartFrames - 1) / SoundPartFrames);
  std::string problem;
  const int out = OutputFile::CreateNew(file, problem);
  if (out < 0) {
    reason = "cannot join the parts of the sound: " + problem;
    return false;
  }
  bool joined = true;
  for (size_t part = 0; joined && part < parts; ++part) {
    const std::string bytes = ReadWhole(SoundPartFile(part));
    const uint64_t start = part * SoundPartFrames;
    // The encoder's first frame is frame (from / 1024) of the whole.
    const uint64_t firstFrame = (start > SoundLeadIn ? start - SoundLeadIn : 0) / AacFrame;
    const uint64_t keepFrom = part == 0 ? 0 : start / AacFrame + 1;
    const uint64_t keepTo = part + 1 == parts ? UINT64_MAX : (start + SoundPartFrames) / AacFrame;
    size_t at = 0;
    uint64_t frame = firstFrame;
    uint64_t taken = 0;
    while (joined && at < bytes.size()) {
      // An ADTS header: the sync word, then the frame's length in bytes
      // (the header's own included).
      const auto* header = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      const size_t length =
          bytes.size() - at >= 7 && header[0] == 0xFF && (header[1] & 0xF6) == 0xF0
              ? (static_cast<size_t>(header[3] & 3) << 11) | (static_cast<size_t>(header[4]) << 3) |
                    (header[5] >> 5)
              : 0;
      if (length < 7 || length > bytes.size() - at) {
        joined = false;
        break;
      }
      if (frame >= keepFrom && frame <= keepTo) {
        joined = WriteAll(out, header, length);
        ++taken;
      }
      at += length;
      ++frame;
    }
    if (taken == 0) joined = false;
  }
  if (close(out) != 0) joined = false;
  if (!joined) reason = "cannot join the parts of the sound";
  return joined;
}

// A worker: the next part as soon as its frames are kept, the last part
// and the closing screen when the show has ended; until there are no
// more jobs or one failed.
void Worker(int slot) {
  for (;;) {
    std::vector<KeptFrame> frames;
    size_t part = 0;
    bool closing = false;
    int64_t soundPart = -1;
    uint64_t soundEnd = 0;
    {
      std::unique_lock<std::mutex> hold(work.lock);
      for (;;) {
        if (work.stop) return;
        if (work.soundInParts) {
          // The sound's next part once its samples (and those after it
          // that its encoder runs on for) are on the disk.
          const uint64_t start = soundFrom + work.nextSoundPart * SoundPartFrames;
          if (work.soundEnded ? start < work.soundLimit
                              : start + SoundPartFrames + SoundRunOn <= work.soundLimit) {
            soundPart = static_cast<int64_t>(work.nextSoundPart++);
            soundEnd = work.soundLimit;
            break;
          }
        }
        const size_t first = work.nextPart * PartFrames;
        if (kept.size() >= first + PartFrames || (work.ended && work.nextPart < work.parts)) break;
        if (work.ended && !closingScreen.empty() && !work.closingTaken) {
          closing = work.closingTaken = true;
          break;
        }
        if (work.ended) return;
        work.changed.wait(hold);
      }
      if (!closing && soundPart < 0) {
        part = work.nextPart++;
        const size_t first = part * PartFrames;
        const size_t end = std::min(first + PartFrames, kept.size());
        frames.assign(kept.begin() + static_cast<std::ptrdiff_t>(first),
                      kept.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
    const bool done = soundPart >= 0
                          ? EncodeSoundPart(static_cast<size_t>(soundPart), soundEnd, slot)
                      : closing ? EncodeClosingScreen(slot)
                                : EncodePart(part, frames, slot);
    if (done) continue;
    // The first failure is the one to say: the jobs it stops fail too.
    const std::lock_guard<std::mutex> hold(work.lock);
    if (work.stop) return;
    (soundPart >= 0 ? work.soundFailed : closing ? work.closingFailed : work.partFailed) = true;
    work.stop = true;
    work.changed.notify_all();
  }
}

// The sound's encoder fed from the WAV as the show writes it, from the
// sample frame from on, up to where the video ends.
void StreamSound(const std::vector<std::string>& arguments, uint64_t from) {
  const size_t block = static_cast<size_t>(wavChannels) * 2;
  int fds[2] = {-1, -1};
  bool fed = pipe2(fds, O_CLOEXEC) == 0;
  const pid_t child = fed ? Spawn(arguments, fds[0]) : -1;
  if (fds[0] >= 0) close(fds[0]);
  if (child >= 0) soundPid = child;
  fed = fed && child >= 0;
  std::vector<uint8_t> buffer(SoundFlushFrames * block);
  uint64_t at = from;
  while (fed) {
    uint64_t limit = 0;
    bool ended = false;
    {
      std::unique_lock<std::mutex> hold(work.lock);
      work.changed.wait(hold, [&] { return work.stop || work.soundEnded || work.soundLimit > at; });
      if (work.stop) break;
      limit = work.soundLimit;
      ended = work.soundEnded;
    }
    while (fed && at < limit) {
      const uint64_t count = std::min(limit - at, SoundFlushFrames);
      const size_t bytes = static_cast<size_t>(count) * block;
      fed = ReadAllAt(wavReadFd, buffer.data(), bytes, WavHeaderBytes + at * block) &&
            WriteAll(fds[1], buffer.data(), bytes);
      at += count;
    }
    if (ended && at >= limit) break;
  }
  if (fds[1] >= 0) close(fds[1]);
  const bool succeeded = child >= 0 && Succeeded(child);
  soundPid = -1;
  const std::lock_guard<std::mutex> hold(work.lock);
  if (!work.stop && (!fed || !succeeded)) work.soundFailed = true;
}

// A thread that takes no signals: the show's handlers run on the main
// thread.
template <typename Body>
void StartThread(Body body) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  threads.emplace_back(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Workers up to count in all.
void StartWorkers(int count) {
  while (workerSlots < std::min(count, MaxEncoders)) {
    const int slot = workerSlots++;
    StartThread([slot] { Worker(slot); });
  }
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The sound's encoder started, once the first frame and the sound's
// format are known; the mux copies what it writes.
void StartSound() {
  if (soundStarted || soundOutput.empty() || wav == nullptr || wavFailed || firstRetrace == 0) {
    return;
  }
  soundStarted = true;
  soundFrom = Samples(firstRetrace - 1);
  if (videoKind == Kind::Share && !webm &&
      std::find(std::begin(AacRates), std::end(AacRates), wavRate) != std::end(AacRates)) {
    const std::lock_guard<std::mutex> hold(work.lock);
    work.soundInParts = true;
    return;
  }
  std::vector<std::string> arguments = {ffmpegPath,  "-hide_banner",
                                        "-loglevel", "error",
                                        "-nostats",  "-y",
                                        "-f",        "s16le",
                                        "-ar",       std::to_string(wavRate),
                                        "-ac",       std::to_string(wavChannels),
                                        "-i",        "pipe:0"};
  arguments.insert(arguments.end(), soundOutput.begin(), soundOutput.end());
  StartThread([arguments, from = soundFrom] { StreamSound(arguments, from); });
}

// The WAV on the disk up to now, for its encoder: as far as it is written
// and no further than the last frame so far (the video ends no earlier).
void PublishSound() {
  if (std::fflush(wav) != 0) {
    wavFailed = true;
    wavError = errno;
    return;
  }
  const uint64_t limit = std::min(wavFrames, Samples(lastRetrace));
  const std::lock_guard<std::mutex> hold(work.lock);
  if (limit > work.soundLimit) {
    work.soundLimit = limit;
    work.changed.notify_all();
  }
}

// Every thread ended: with stop, the jobs left are not taken and the
// sound's encoder gets no more.
void JoinWork(bool stop) {
  {
    const std::lock_guard<std::mutex> hold(work.lock);
    if (stop) work.stop = true;
    work.ended = true;
    work.soundEnded = true;
    work.changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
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
      // Lossless at the speed of the fastest preset, with its arithmetic
      // coding and 4x4 intra blocks back (a third of the size).
      codec = {"-c:v",    "libx264rgb", "-qp",          "0",
               "-preset", "ultrafast",  "-x264-params", "cabac=1:partitions=i4x4"};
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
  // The work directory is the capture's own: the name is the file it made.
  if (spoolFd >= 0) spoolReadFd = open(spoolFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (spoolFd < 0 || spoolReadFd < 0) {
    Fail(error, "cannot keep its frames: " + (spoolFd < 0 ? problem : std::strerror(errno)));
    return Started::CannotWrite;
  }
  // The sound's encoding, where the kind names its codec; the mux then
  // copies it.
  if (kind == Kind::Share && webm) {
    soundOutput = {"-c:a", "libopus", "-b:a", "160k", WorkPath("sound.webm")};
  } else if (kind == Kind::Share) {
    // MP4 keeps the encoder's delay for the mux, as the video's own would.
    soundOutput = {"-c:a", "aac", "-b:a", "192k", WorkPath("sound.m4a")};
  } else if (EndsWith(file, ".mkv")) {
    // Lossless sound in Matroska.
    soundOutput = {"-c:a", "flac", WorkPath("sound.mka")};
  } else {
    // Other containers take ffmpeg's choice, in the mux.
    soundOutput.clear();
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
  if (firstRetrace == 0) {
    firstRetrace = retrace;
    // The parts are encoded while the show goes on, on the cores it
    // leaves free.
    StartWorkers(std::max(1, Cores() - 1));
    StartSound();
  }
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
  const std::lock_guard<std::mutex> hold(work.lock);
  kept.push_back(frame);
  // A part's last frame: that part can be encoded.
  if (kept.size() % PartFrames == 0) work.changed.notify_all();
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
    // Written in large pieces; its encoder reads them from the same file.
    std::setvbuf(wav, nullptr, _IOFBF, 1 << 20);
    wavReadFd = open(soundFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (wavReadFd < 0) {
      wavError = errno;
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
    StartSound();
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
  static uint64_t published = 0;
  if (soundStarted && !wavFailed && wavFrames >= published + SoundFlushFrames) {
    published = wavFrames;
    PublishSound();
  }
}

void HoldClosingScreen(const uint32_t* pixels, int width, int height, double seconds) {
  Scaler::SharpScaler scaler;
  const uint32_t* scaled = scaler.Scale(pixels, width, height, VideoWidth, VideoHeight);
  closingScreen.assign(scaled, scaled + VideoWidth * VideoHeight);
  closingFrames = static_cast<uint64_t>(std::llround(seconds * Vga::RetraceHz));
}

// The show has ended: the last parts and the closing screen encoded, the
// sound's encoder given the rest of the WAV, cut and finished; then one
// ffmpeg joins the parts (without encoding them again) and muxes the
// sound in, into the work directory, and the result is renamed to the
// file asked for.
bool Finish(std::string& error) {
  if (!started) return true;
  started = false;
  const bool keptAll = active;
  active = false;
  if (!keptAll) {
    StopKeeping();
    JoinWork(true);
    return Fail(error, "cannot keep its frames");
  }
  framesEnd = lastRetrace + 1;
  // The show has ended and so has taken any Ctrl-C before now: the
  // encoding that follows is not cut short by one more (only a second one
  // during it ends the program at once).
  Keyboard::Clear();
  const bool closing = !closingScreen.empty();
  if (closing) {
    // The video now runs on for the closing screen's frames.
    if (firstRetrace == 0) firstRetrace = 1;
    lastRetrace = std::max(lastRetrace, firstRetrace - 1) + closingFrames;
  }
  bool haveSound = false;
  // The sound from the first frame to the end of the last, in samples of
  // the file (which starts at retrace 1).
  const uint64_t skip = firstRetrace > 1 ? firstRetrace - 1 : 0;
  uint64_t samples = 0;
  if (wav != nullptr) {
    const auto Failed = [] {
      if (!wavFailed) wavError = errno;
      wavFailed = true;
    };
    // The closing screen's time is silent.
    if (Samples(lastRetrace) > wavFrames) WriteSilence(Samples(lastRetrace) - wavFrames);
    StartSound();
    samples = std::min(Samples(lastRetrace), wavFrames);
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
    JoinWork(true);
    return Fail(error, std::string("cannot write its sound: ") +
                           std::strerror(wavError != 0 ? wavError : EIO));
  }
  std::string reason;
  if (closing &&
      !Png::Write(ClosingPicture(), closingScreen.data(), VideoWidth, VideoHeight, reason)) {
    JoinWork(true);
    return Fail(error, "cannot write the closing screen: " + reason);
  }
  // The rest of the jobs, on every core now that the show is done.
  const size_t parts = kept.empty() && !closing ? 1 : (kept.size() + PartFrames - 1) / PartFrames;
  {
    const std::lock_guard<std::mutex> hold(work.lock);
    work.parts = parts;
    work.ended = true;
    work.soundLimit = samples;
    work.soundEnded = true;
    work.changed.notify_all();
  }
  StartWorkers(Cores());
  JoinWork(false);
  StopKeeping();
  unlink(spoolFile.c_str());
  const bool soundEncoded = haveSound && !soundOutput.empty();
  if (work.closingFailed) return Fail(error, "ffmpeg failed to encode the closing screen");
  if (work.partFailed) return Fail(error, "ffmpeg failed to encode the frames");
  if (soundEncoded && work.soundFailed) return Fail(error, "ffmpeg failed to encode the sound");
  // AAC in parts: joined into one stream, whose first frame (the
  // encoder's delay) the mux starts before the video.
  std::string soundInput = soundEncoded ? soundOutput.back() : soundFile;
  char soundDelay[32] = "";
  if (soundEncoded && work.soundInParts) {
    soundInput = WorkPath("sound.aac");
    if (!JoinSoundParts(samples, soundInput, reason)) return Fail(error, reason);
    std::snprintf(soundDelay, sizeof soundDelay, "-%.9f",
                  static_cast<double>(AacFrame) / static_cast<double>(wavRate));
  }
  std::vector<std::string> arguments = {ffmpegPath, "-hide_banner", "-loglevel", "error",
                                        "-nostats", "-nostdin",     "-y"};
  if (parts == 1 && !closing) {
    arguments.insert(arguments.end(), {"-i", PartFile(0)});
  } else {
    // The list names the parts beside it. Each part lasts exactly its
    // retraces, up to the next part's first frame: its last frame may be
    // held for a long while. Each part is read as it is, its header
    // trusted, not probed by decoding its first frames.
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
      listed = std::fprintf(listOut, "file '%s'\noption probesize 32\nduration %.6f\n",
                            OutputFile::BaseName(PartFile(part)).c_str(), seconds) > 0;
    }
    if (listed && closing) {
      listed = std::fprintf(listOut, "file '%s'\noption probesize 32\n",
                            OutputFile::BaseName(ClosingPart()).c_str()) > 0;
    }
    if (listOut != nullptr && std::fclose(listOut) != 0) listed = false;
    if (!listed) return Fail(error, "cannot list the parts of the video");
    arguments.insert(arguments.end(), {"-f", "concat", "-safe", "0", "-i", list});
  }
  if (haveSound && !soundEncoded && skip > 0) {
    char start[32];
    std::snprintf(start, sizeof start, "%.6f", static_cast<double>(skip) / Vga::RetraceHz);
    arguments.insert(arguments.end(), {"-ss", start});
  }
  if (soundDelay[0] != '\0') arguments.insert(arguments.end(), {"-itsoffset", soundDelay});
  if (haveSound) arguments.insert(arguments.end(), {"-i", soundInput});
  arguments.insert(arguments.end(), {"-map", "0:v:0"});
  if (haveSound) arguments.insert(arguments.end(), {"-map", "1:a:0"});
  arguments.insert(arguments.end(), {"-c:v", "copy"});
  if (soundEncoded) arguments.insert(arguments.end(), {"-c:a", "copy"});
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
  if (const pid_t child = soundPid.load(); child > 0) kill(child, SIGKILL);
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
