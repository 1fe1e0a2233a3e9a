// capture: plays the whole show on the virtual clock, with no window and
// no sound device, and writes what it shows: a per-frame log always, and
// a video with the song through ffmpeg where ffmpeg is installed. The show
// reads MIDAS.CFG and its data files as demo does (the same data directory
// search) and ends with demo's credits and exit codes.
//
//   capture [--data DIR] [--log FILE] [--video FILE] [--no-video] [--share]
//           [--picture FILE] [--from POS] [--to POS] [--frames N]
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/frame_log.h"
#include "demo/sequences.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/keyboard.h"
#include "pc/options.h"
#include "pc/runtime.h"
#include "pc/text_screen.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tools/capture/output_file.h"
#include "tools/capture/picture.h"
#include "tools/capture/video.h"

namespace {

// The log or the video could not be written or finished.
constexpr int OutputExitCode = 1;
// The show waits for a song position that the song never plays.
constexpr int NeverComesExitCode = 3;
// The show ends when the song reaches this position.
constexpr int LastPosition = 65;
// The opening before the song: four 64-step fades and the 5-second hold.
constexpr double OpeningSeconds = 4 * 64 / Vga::RetraceHz + 5.0;
// Progress on a terminal a few times a second, elsewhere every few seconds.
constexpr double TerminalProgressSeconds = 0.25;
constexpr double FileProgressSeconds = 5.0;
// The closing's text screen at the end of the video.
constexpr double ClosingHoldSeconds = 3.0;
// A song that stands still this long while the show waits for a position
// has stopped for good.
constexpr double StandStillSeconds = 60.0;
// Termination signals this close after the first are the same request
// (timeout sends one to the program and one to its process group).
constexpr int64_t SameRequestNs = 2'000'000'000;

struct CaptureOptions {
  std::string logFile = "capture.log";
  std::string videoFile;  // empty: capture.mkv, or capture.mp4 for --share
  bool video = true;
  Video::Kind kind = Video::Kind::Lossless;
  int from = -1;            // -1: from the start of the show
  int to = -1;              // -1: to its end
  uint64_t frameLimit = 0;  // 0: the whole show
  std::string pictureFile;  // empty: no picture
  std::optional<std::string> dataDirectory;
};

CaptureOptions options;
uint64_t framesDone = 0;
uint64_t framesEstimate = 0;
std::string stoppedBecause;
bool progressOnTerminal = false;
bool progressShown = false;
int soundRate = 0;
int soundChannels = 0;
int orderCount = 0;  // of the song, 0 when unknown
bool inStretch = false;
bool toReached = false;
// The log is written under a fresh name beside its own and renamed to it
// when whole, by the last restore step or by a signal handler that ends
// the program at once (hence the fixed texts).
std::string logTemporary;
constexpr size_t PathBytes = 4096;
char logTemporaryText[PathBytes];
char logFileText[PathBytes];
std::atomic<bool> logPending{false};
// The picture's fresh file while it is written, for the same handler.
char pictureTemporaryText[PathBytes];
std::atomic<bool> picturePending{false};
// The last frame shown, for the picture (kept only when one is asked for).
std::vector<uint8_t> lastScreen;
std::vector<uint8_t> lastDac;
std::chrono::steady_clock::time_point wallStart;
std::chrono::steady_clock::time_point lastProgress;

// The song as the frames saw it: the furthest position, the times it came
// round to an earlier one, the show time of its last move.
struct SongWatch {
  bool seen = false;
  uint16_t position = 0;
  uint16_t row = 0;
  uint16_t furthest = 0;
  int wraps = 0;
  double movedAt = 0;
};
SongWatch watch;

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "play the data files of DIR"},
    {"log", "FILE", "the per-frame log (default capture.log)"},
    {"video", "FILE",
     "the video with sound through ffmpeg (default capture.mkv, lossless;"
     " capture.mp4 with --share)"},
    {"no-video", "", "the log only"},
    {"picture", "FILE", "the screen at the end as a 1600x1200 PNG"},
    {"share", "",
     "a video to share: 1440x1080 H.264 with AAC (MP4), or VP9 with Opus"
     " when FILE ends in .webm"},
    {"from", "POS", "start the log and the video when the song plays position POS"},
    {"to", "POS", "stop when the song has played position POS (exit code 0)"},
    {"frames", "N", "stop after N frames (exit code 0)"},
};

constexpr Options::Program Program{
    "morbidarium-capture",
    "",
    "Plays the show on a virtual clock, with no window and no sound device, and\n"
    "writes a per-frame log and (with ffmpeg) a video with the song.",
    ProgramOptions,
    "Exit status: as the show's (0 for its own ends, the run-time error number\n"
    "for a missing data file, 255 for Ctrl-C); 1 when the log, the picture or the\n"
    "video cannot be written or finished (the show's own code stays when it is not\n"
    "0) or for a bad --data, 2 for a bad option, 3 when the show waits for a song\n"
    "position that the song never plays.\n",
    true,
    Environment::ReadByCapture};

// A whole number from 0 to limit, or a usage error.
unsigned long long WholeNumber(const std::string& text, unsigned long long limit,
                               const char* problem) {
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || number > limit) {
    Options::UsageError(Program, problem);
  }
  return number;
}

CaptureOptions ParseOptions(int argc, char** argv) {
  CaptureOptions parsed;
  const Options::Parsed given = Options::Parse(Program, argc, argv);
  for (const Options::Given& option : given.options) {
    if (option.name == "no-video") {
      parsed.video = false;
    } else if (option.name == "share") {
      parsed.kind = Video::Kind::Share;
    } else if (option.name == "log") {
      parsed.logFile = option.value;
    } else if (option.name == "video") {
      parsed.videoFile = option.value;
      parsed.video = true;
      if (parsed.videoFile.empty()) Options::UsageError(Program, "file names may not be empty");
    } else if (option.name == "from") {
      parsed.from = static_cast<int>(
          WholeNumber(option.value, 255, "--from takes a song position, 0 to 255"));
    } else if (option.name == "to") {
      parsed.to =
          static_cast<int>(WholeNumber(option.value, 255, "--to takes a song position, 0 to 255"));
    } else if (option.name == "frames") {
      parsed.frameLimit =
          WholeNumber(option.value, UINT64_MAX, "--frames takes a whole number above 0");
      if (parsed.frameLimit == 0) {
        Options::UsageError(Program, "--frames takes a whole number above 0");
      }
    } else if (option.name == "picture") {
      parsed.pictureFile = option.value;
      if (parsed.pictureFile.empty()) Options::UsageError(Program, "file names may not be empty");
    } else if (option.name == "data") {
      parsed.dataDirectory = option.value;
    }
  }
  if (!given.arguments.empty()) {
    Options::UsageError(Program, "unexpected argument '" + given.arguments[0] + "'");
  }
  if (parsed.logFile.empty()) Options::UsageError(Program, "file names may not be empty");
  if (parsed.from >= 0 && parsed.to >= 0 && parsed.to < parsed.from) {
    Options::UsageError(Program, "--to must not come before --from");
  }
  if (parsed.videoFile.empty()) {
    parsed.videoFile = parsed.kind == Video::Kind::Share ? "capture.mp4" : "capture.mkv";
  }
  if (parsed.video && parsed.videoFile == parsed.logFile) {
    Options::UsageError(Program, "the log and the video must be different files");
  }
  if (parsed.pictureFile == parsed.logFile ||
      (parsed.video && parsed.pictureFile == parsed.videoFile)) {
    Options::UsageError(Program, "the picture must be a file of its own");
  }
  return parsed;
}

// The frames of the opening and of the song up to the last position
// captured, from the song's length; 0 when the song cannot be read (the
// show will say why). Notes the song's order count.
uint64_t EstimateFrames() {
  Kit::ModuleFacts facts{};
  if (Kit::ProbeModule("music.dat", false, &facts) != Kit::errOK || facts.orderCount <= 0) return 0;
  orderCount = facts.orderCount;
  const int last = options.to >= 0 && options.to + 1 < LastPosition ? options.to + 1 : LastPosition;
  const double share = facts.orderCount > last ? static_cast<double>(last) / facts.orderCount : 1.0;
  return static_cast<uint64_t>((OpeningSeconds + facts.durationSeconds * share) * Vga::RetraceHz);
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
}

double Speed() {
  const double wall = WallSeconds();
  return wall > 0.0 ? (static_cast<double>(framesDone) / Vga::RetraceHz) / wall : 0.0;
}

std::string ProgressText() {
  char text[128];
  if (framesEstimate > 0) {
    const double share =
        100.0 * static_cast<double>(framesDone) / static_cast<double>(framesEstimate);
    std::snprintf(text, sizeof text, "frame %" PRIu64 " of ~%" PRIu64 " (%.0f%%), %.0fx real time",
                  framesDone, framesEstimate, share < 100.0 ? share : 100.0, Speed());
  } else {
    std::snprintf(text, sizeof text, "frame %" PRIu64 ", %.0fx real time", framesDone, Speed());
  }
  return text;
}

// On a terminal one line, rewritten in place; the cursor is left at its
// start so that whatever the show writes next (the credits) covers it.
void ShowProgress() {
  const auto now = std::chrono::steady_clock::now();
  const double since = std::chrono::duration<double>(now - lastProgress).count();
  if (since < (progressOnTerminal ? TerminalProgressSeconds : FileProgressSeconds)) return;
  lastProgress = now;
  const std::string text = ProgressText();
  if (progressOnTerminal) {
    std::fprintf(stderr, "\r\x1b[K%s\r", text.c_str());
    progressShown = true;
  } else {
    std::fprintf(stderr, "capture: %s\n", text.c_str());
  }
  std::fflush(stderr);
}

// The run ends here, as the frame limit ends it: reason for the log's end
// line, code for the program.
[[noreturn]] void Stop(const std::string& reason, int code) {
  stoppedBecause = reason;
  Runtime::Exit(code);
}

// A wait for a position the song never plays would hold the show on one
// frame for ever (demo waits so; the capture stops): the show waits for a
// position past the song's order list, or the song came round to its start
// twice (on this clock the show never falls behind it, so a song that
// comes round has run out of the positions the show goes through), or it
// stood still for a minute. The position named is the one the show waits
// for, or else the first one the song never reached.
void CheckSongComesRound(const Kit::PlayInfo& info, bool playing) {
  const double now = Timing::Now();
  if (!playing) {
    watch.movedAt = now;
    return;
  }
  if (!watch.seen || info.position != watch.position || info.row != watch.row) {
    if (watch.seen && info.position < watch.position) ++watch.wraps;
    watch.seen = true;
    watch.position = info.position;
    watch.row = info.row;
    if (info.position > watch.furthest) watch.furthest = info.position;
    watch.movedAt = now;
  }
  const int waited = SongClock::WaitedPosition();
  const bool pastTheEnd = orderCount > 0 && waited >= orderCount;
  if (!pastTheEnd && watch.wraps < 2 && now - watch.movedAt < StandStillSeconds) return;
  const int named = waited >= 0 ? waited : watch.furthest + 1;
  const std::string position = std::to_string(named) + (waited >= 0 ? "" : " or later");
  if (progressShown) std::fputs("\r\x1b[K", stderr);
  progressShown = false;
  std::fprintf(stderr,
               "capture: the show waits for song position %s, which the song never plays "
               "(it goes no further than position %u); stopped\n",
               position.c_str(), unsigned{watch.furthest});
  Stop("waiting for song position " + position + ", which the song never plays",
       NeverComesExitCode);
}

// Every retrace is one frame: the log line, the video frame, progress;
// outside the stretch asked for, none of them.
void OnFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  framesDone = retrace;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  const bool playing = Kit::SongPlaying() == 1;
  CheckSongComesRound(info, playing);
  if (options.to >= 0 && playing) {
    if (info.position == options.to) {
      toReached = true;
    } else if (toReached || info.position > options.to) {
      Stop("after position " + std::to_string(options.to), 0);
    }
  }
  if (!inStretch) inStretch = options.from < 0 || (playing && info.position >= options.from);
  if (inStretch) {
    FrameLog::WriteFrame(retrace, screen, dac);
    Video::AddFrame(retrace, screen, dac, Vga::VideoMode() == 0x13);
  }
  if (!options.pictureFile.empty()) {
    lastScreen.assign(screen, screen + Vga::ScreenBytes);
    lastDac.assign(dac, dac + Vga::DacBytes);
  }
  ShowProgress();
  if (options.frameLimit != 0 && retrace >= options.frameLimit) Stop("at the frame limit", 0);
}

void OnSound(const int16_t* samples, size_t frames, int channels, int rate) {
  if (soundRate == 0) {
    soundRate = rate;
    soundChannels = channels;
    FrameLog::NoteSound(rate, channels);
  }
  Video::AddSound(samples, frames, channels, rate, Timing::Now());
}

void CopyText(char* to, const std::string& text) {
  const size_t length = std::min(text.size(), PathBytes - 1);
  std::memcpy(to, text.data(), length);
  to[length] = '\0';
}

// What stays of an output that could not be written.
std::string WhatStays(const std::string& file) {
  return OutputFile::Exists(file) ? "the older " + file + " is kept"
                                  : "no " + file + " was written";
}

// The log closed and renamed to its name; false, saying why, when it
// could not be written whole (the fresh file is removed then).
bool FinishLog(const FrameLog::EndRecord& end) {
  std::string problem;
  const bool written = FrameLog::Close(end);
  if (!written) problem = std::strerror(FrameLog::LastError());
  logPending = false;
  if (written && OutputFile::Commit(logTemporary, options.logFile, problem)) return true;
  unlink(logTemporary.c_str());
  std::fprintf(stderr, "capture: could not write the log %s (%s); %s\n", options.logFile.c_str(),
               problem.c_str(), WhatStays(options.logFile).c_str());
  return false;
}

void NotePictureTemporary(const char* temporary) {
  if (temporary == nullptr) {
    picturePending = false;
    return;
  }
  CopyText(pictureTemporaryText, temporary);
  picturePending = true;
}

// The picture of the screen as the run left it: the text screen when the
// show ended in text mode, else the last frame shown (black before the
// first). False, saying why, when it could not be written.
bool FinishPicture() {
  std::vector<uint32_t> pixels;
  if (Vga::VideoMode() != 0x13) {
    std::vector<uint32_t> text(TextScreen::Pixels);
    Display::RenderTextScreen(text.data());
    pixels = Picture::OfPixels(text.data(), TextScreen::Width, TextScreen::Height);
  } else {
    if (lastScreen.empty()) {
      lastScreen.assign(Vga::ScreenBytes, 0);
      lastDac.assign(Vga::DacBytes, 0);
    }
    pixels = Picture::OfGraphics(lastScreen.data(), lastDac.data());
  }
  std::string problem;
  if (Picture::Write(options.pictureFile, pixels, NotePictureTemporary, problem)) return true;
  std::fprintf(stderr, "capture: could not write the picture %s (%s); %s\n",
               options.pictureFile.c_str(), problem.c_str(),
               WhatStays(options.pictureFile).c_str());
  return false;
}

// The last restore step on every way out: the log's end line, the
// picture, the video finished and muxed, a closing line on standard error
// naming the files written. When one could not be, a run the show ended
// with 0 ends with OutputExitCode.
void FinishCapture() {
  Display::SetFrameSink(nullptr);
  Kit::Playback::SetAudioSink(nullptr);
  if (progressShown) std::fputs("\r\x1b[K", stderr);
  FrameLog::EndRecord end{};
  end.exitCode = Runtime::EndingCode();
  end.textMode = Vga::VideoMode() != 0x13;
  end.stopped = stoppedBecause;
  end.soundRate = soundRate;
  end.soundChannels = soundChannels;
  const bool logDone = FinishLog(end);
  const bool pictureDone = options.pictureFile.empty() || FinishPicture();
  const double wall = WallSeconds();
  // The show ends on its text screen (the credits, or the message it
  // stopped with): the video holds it for a while, drawn as the window
  // draws text mode.
  if (Vga::VideoMode() != 0x13 && stoppedBecause.empty()) {
    std::vector<uint32_t> text(TextScreen::Pixels);
    Display::RenderTextScreen(text.data());
    Video::HoldClosingScreen(text.data(), TextScreen::Width, TextScreen::Height,
                             ClosingHoldSeconds);
  }
  std::string error;
  const bool videoDone = Video::Finish(error);
  if (!videoDone) std::fprintf(stderr, "capture: %s\n", error.c_str());
  std::fprintf(stderr, "capture: %" PRIu64 " frames (%.1f s of show) in %.1f s, %.0fx real time",
               framesDone, static_cast<double>(framesDone) / Vga::RetraceHz, wall, Speed());
  const char* separator = "; ";
  if (logDone) {
    std::fprintf(stderr, "%slog %s", separator, options.logFile.c_str());
    separator = ", ";
  }
  if (!options.pictureFile.empty() && pictureDone) {
    std::fprintf(stderr, "%spicture %s", separator, options.pictureFile.c_str());
    separator = ", ";
  }
  if (options.video && videoDone) {
    std::fprintf(stderr, "%svideo %s", separator, options.videoFile.c_str());
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if ((!logDone || !pictureDone || !videoDone) && Runtime::EndingCode() == 0) {
    Runtime::Exit(OutputExitCode);
  }
}

// The signals seen here: those the platform ends the program with (at the
// next frame, or at once on a second one), the crashes, and those whose
// default action ends it. Before the program ends at once, the log gets
// what it holds and an end line and is renamed to its name, and the
// unfinished video is removed.
constexpr int TerminationSignals[3] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int CrashSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int DefaultEndSignals[7] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                      SIGPROF, SIGPOLL, SIGPWR};
constexpr int HighestSignal = 64;
struct sigaction platformAction[HighestSignal + 1];
std::atomic<int64_t> firstTerminationNs{0};
std::atomic<bool> rescued{false};
pid_t mainThread = 0;
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Async-signal-safe: the log whole up to its last line, with an end line
// naming the signal, under its own name; the picture's fresh file and the
// video's parts gone.
void RescueOutputs(int signal) {
  if (rescued.exchange(true)) return;
  if (logPending.exchange(false)) {
    if (FrameLog::EndFromSignal(signal) == FrameLog::Rescue::Written &&
        rename(logTemporaryText, logFileText) == 0) {
      OutputFile::SyncDirectoryOf(logFileText);
    } else {
      unlink(logTemporaryText);
    }
  }
  if (picturePending.exchange(false)) unlink(pictureTemporaryText);
  Video::AbandonFromSignal();
}

void CallPlatform(int signal) {
  const auto handler = platformAction[signal].sa_handler;
  if (handler != SIG_DFL && handler != SIG_IGN) handler(signal);
}

// The log's writer and the show run on the main thread: a signal that
// came to another thread is sent on there, where the handler sees the
// writer stopped between two of its steps.
bool SentToMainThread(int signal) {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == mainThread) return false;
  syscall(SYS_tgkill, getpid(), mainThread, signal);
  return true;
}

// Ctrl-C: the platform takes the first as Ctrl-Break, which ends the show
// with every restore step; one more before the show has seen it ends the
// program at once.
void OnInterrupt(int signal) {
  if (SentToMainThread(signal)) return;
  if (Keyboard::BreakPending()) RescueOutputs(signal);
  CallPlatform(signal);
}

// A second termination signal right after the first is the same request,
// not a program stuck outside its loops: it is let pass, so that the log
// is still finished whole. One that comes later ends the program at once
// (the platform acts on the first at the next frame, and a later one
// while that one is pending ends the program).
void OnTermination(int signal) {
  if (SentToMainThread(signal)) return;
  const int64_t now = MonotonicNs();
  int64_t first = 0;
  if (!firstTerminationNs.compare_exchange_strong(first, now)) {
    if (now - first < SameRequestNs) return;
    RescueOutputs(signal);
  }
  CallPlatform(signal);
}

// A crash, or a signal whose default action ends the program: the
// outputs rescued on whichever thread it came to, then the platform's
// handler or the default action.
void OnEndingSignal(int signal) {
  RescueOutputs(signal);
  if (platformAction[signal].sa_handler != SIG_DFL &&
      platformAction[signal].sa_handler != SIG_IGN) {
    CallPlatform(signal);
    return;
  }
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void Wrap(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, &platformAction[signal]);
}

// Over the platform's handlers (installed first).
void InstallSignalFilters() {
  mainThread = static_cast<pid_t>(syscall(SYS_gettid));
  Wrap(SIGINT, OnInterrupt);
  for (int signal : TerminationSignals) Wrap(signal, OnTermination);
  for (int signal : CrashSignals) Wrap(signal, OnEndingSignal);
  for (int signal : DefaultEndSignals) {
    struct sigaction current {};
    // One that was ignored when the program started stays ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    Wrap(signal, OnEndingSignal);
  }
}

// The log under a fresh name beside its own, or the end with
// OutputExitCode.
void OpenLog() {
  std::string problem = OutputFile::CheckTarget(options.logFile);
  const int fd =
      problem.empty() ? OutputFile::CreateBeside(options.logFile, logTemporary, problem) : -1;
  if (fd < 0 || !FrameLog::Open(fd, false)) {
    if (fd >= 0) {
      problem = std::strerror(FrameLog::LastError());
      unlink(logTemporary.c_str());
    }
    std::fprintf(stderr, "capture: cannot write %s: %s\n", options.logFile.c_str(),
                 problem.c_str());
    Runtime::Exit(OutputExitCode);
  }
  CopyText(logTemporaryText, logTemporary);
  CopyText(logFileText, options.logFile);
  logPending = true;
  // Rate 0 until the first sound: "no sound".
  FrameLog::NoteSound(0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the show's time is the virtual clock, its
  // frames go to the sink, no window and no sound device are opened.
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Capture);
  Runtime::InstallSignalHandlers();
  InstallSignalFilters();
  // A broken pipe to ffmpeg is a write error, not the end of the run; so
  // is a file grown past the size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  options = ParseOptions(argc, argv);
  DataDir::Choose(options.dataDirectory, Program.name);

  OpenLog();
  if (!options.pictureFile.empty()) {
    const std::string problem = OutputFile::CheckTarget(options.pictureFile);
    if (!problem.empty()) {
      std::fprintf(stderr, "capture: cannot write %s: %s\n", options.pictureFile.c_str(),
                   problem.c_str());
      logPending = false;
      unlink(logTemporary.c_str());
      Runtime::Exit(OutputExitCode);
    }
  }

  if (options.video) {
    const std::string ffmpeg = Video::FindFfmpeg();
    std::string error;
    if (ffmpeg.empty()) {
      std::fputs("capture: ffmpeg is not installed; writing the log only\n", stderr);
      options.video = false;
    } else {
      const Video::Started started = Video::Start(ffmpeg, options.videoFile, options.kind, error);
      if (started == Video::Started::NoEncoder) {
        std::fprintf(stderr, "capture: %s; writing the log only\n", error.c_str());
        options.video = false;
      } else if (started == Video::Started::CannotWrite) {
        std::fprintf(stderr, "capture: %s\n", error.c_str());
        logPending = false;
        unlink(logTemporary.c_str());
        Runtime::Exit(OutputExitCode);
      }
    }
  }

  progressOnTerminal = isatty(STDERR_FILENO) == 1;
  framesEstimate = EstimateFrames();
  wallStart = std::chrono::steady_clock::now();
  lastProgress = wallStart;
  Runtime::AddRestoreStep(FinishCapture);
  Display::SetFrameSink(OnFrame);
  Kit::Playback::SetAudioSink(OnSound);
  Show::RunShow();
}
