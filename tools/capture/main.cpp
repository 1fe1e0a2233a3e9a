// capture: plays the whole show on the virtual clock, with no window and
// no sound device, and writes what it shows: a per-frame log always, and
// a video with the song through ffmpeg where ffmpeg is installed. The show
// reads MIDAS.CFG and its data files as demo does (the same data directory
// search) and ends with demo's credits and exit codes.
//
//   capture [--data DIR] [--log FILE] [--video FILE] [--no-video] [--frames N]
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "songclock/songclock.h"
#include "demo/sequences.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "platform/datadir.h"
#include "platform/display.h"
#include "platform/options.h"
#include "platform/runtime.h"
#include "platform/text_screen.h"
#include "platform/timing.h"
#include "platform/vga.h"
#include "tools/capture/framelog.h"
#include "tools/capture/video.h"

namespace {

constexpr int OutputExitCode = 1;
// The show ends when the song reaches this position.
constexpr int LastPosition = 65;
// The opening before the song: four 64-step fades and the 5-second hold.
constexpr double OpeningSeconds = 4 * 64 / Vga::RetraceHz + 5.0;
// Progress on a terminal a few times a second, elsewhere every few seconds.
constexpr double TerminalProgressSeconds = 0.25;
constexpr double FileProgressSeconds = 5.0;
// The closing's text screen at the end of the video.
constexpr double ClosingHoldSeconds = 3.0;

struct CaptureOptions {
  std::string logFile = "capture.log";
  std::string videoFile = "capture.mkv";
  bool video = true;
  uint64_t frameLimit = 0;  // 0: the whole show
  std::optional<std::string> dataDirectory;
};

CaptureOptions options;
FILE* logOut = nullptr;
uint64_t framesDone = 0;
uint64_t framesEstimate = 0;
bool stoppedEarly = false;
bool progressOnTerminal = false;
bool progressShown = false;
int soundRate = 0;
int soundChannels = 0;
std::chrono::steady_clock::time_point wallStart;
std::chrono::steady_clock::time_point lastProgress;

constexpr Options::Option ProgramOptions[] = {
    {"data", "DIR", "play the data files of DIR"},
    {"log", "FILE", "the per-frame log (default capture.log)"},
    {"video", "FILE", "the video with sound through ffmpeg (default capture.mkv)"},
    {"no-video", "", "the log only"},
    {"frames", "N", "stop after N frames (exit code 0)"},
};

constexpr Options::Program Program{
    "morbidarium-capture",
    "",
    "Plays the show on a virtual clock, with no window and no sound device, and\n"
    "writes a per-frame log and (with ffmpeg) a video with the song.",
    ProgramOptions,
    "Exit status: as the show's (0 for its own ends, the run-time error number\n"
    "for a missing data file, 255 for Ctrl-C); 1 when the log cannot be written\n"
    "or for a bad --data, 2 for a bad option.\n",
    true};

CaptureOptions ParseOptions(int argc, char** argv) {
  CaptureOptions parsed;
  const Options::Parsed given = Options::Parse(Program, argc, argv);
  for (const Options::Given& option : given.options) {
    if (option.name == "no-video") {
      parsed.video = false;
    } else if (option.name == "log") {
      parsed.logFile = option.value;
    } else if (option.name == "video") {
      parsed.videoFile = option.value;
      parsed.video = true;
    } else if (option.name == "frames") {
      char* end = nullptr;
      const unsigned long long count = std::strtoull(option.value.c_str(), &end, 10);
      if (option.value.empty() || option.value[0] == '-' || *end != '\0' || count == 0) {
        Options::UsageError(Program, "--frames takes a whole number above 0");
      }
      parsed.frameLimit = count;
    } else if (option.name == "data") {
      parsed.dataDirectory = option.value;
    }
  }
  if (!given.arguments.empty()) {
    Options::UsageError(Program, "unexpected argument '" + given.arguments[0] + "'");
  }
  if (parsed.logFile.empty() || (parsed.video && parsed.videoFile.empty())) {
    Options::UsageError(Program, "file names may not be empty");
  }
  return parsed;
}

// The frames of the opening and of the song up to LastPosition, from the
// song's length; 0 when the song cannot be read (the show will say why).
uint64_t EstimateFrames() {
  Kit::ModuleFacts facts{};
  if (Kit::ProbeModule("music.dat", false, &facts) != Kit::errOK || facts.orderCount <= 0) return 0;
  const double share = facts.orderCount > LastPosition
                           ? static_cast<double>(LastPosition) / facts.orderCount
                           : 1.0;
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
    const double share = 100.0 * static_cast<double>(framesDone) / static_cast<double>(framesEstimate);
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

// Every retrace is one frame: the log line, the video frame, progress.
void OnFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  framesDone = retrace;
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  const FrameLog::FrameRecord record{retrace, Kit::SongPlaying() == 1, info.position, info.row,
                                     FrameLog::FrameHash(screen, dac)};
  const std::string line = FrameLog::FormatFrame(record);
  std::fputs(line.c_str(), logOut);
  std::fputc('\n', logOut);
  Video::AddFrame(screen, dac, Vga::VideoMode() == 0x13);
  ShowProgress();
  if (options.frameLimit != 0 && retrace >= options.frameLimit) {
    stoppedEarly = true;
    Runtime::Exit(0);
  }
}

void OnSound(const int16_t* samples, size_t frames, int channels, int rate) {
  if (soundRate == 0) {
    soundRate = rate;
    soundChannels = channels;
  }
  Video::AddSound(samples, frames, channels, rate, Timing::Now());
}

// The last restore step on every way out: the log's end line, the video
// finished and muxed, a closing line on standard error.
void FinishCapture() {
  Display::SetFrameSink(nullptr);
  Kit::Playback::SetAudioSink(nullptr);
  if (progressShown) std::fputs("\r\x1b[K", stderr);
  bool written = true;
  if (logOut != nullptr) {
    const Kit::PlayInfo& info = SongClock::PlayInfo();
    FrameLog::EndRecord end{};
    end.frames = framesDone;
    end.exitCode = Runtime::EndingCode();
    end.textMode = Vga::VideoMode() != 0x13;
    end.stoppedEarly = stoppedEarly;
    end.songStarted = soundRate != 0;
    end.position = info.position;
    end.row = info.row;
    end.soundRate = soundRate;
    end.soundChannels = soundChannels;
    const std::string line = FrameLog::FormatEnd(end);
    std::fputs(line.c_str(), logOut);
    std::fputc('\n', logOut);
    written = std::fclose(logOut) == 0;
    logOut = nullptr;
  }
  if (!written) std::fprintf(stderr, "capture: could not write %s\n", options.logFile.c_str());
  const double wall = WallSeconds();
  // The show ends on its text screen (the credits, or the message it
  // stopped with): the video holds it for a while, drawn as the window
  // draws text mode.
  if (Vga::VideoMode() != 0x13 && !stoppedEarly) {
    std::vector<uint32_t> text(TextScreen::Pixels);
    Display::RenderTextScreen(text.data());
    Video::HoldClosingScreen(text.data(), TextScreen::Width, TextScreen::Height, ClosingHoldSeconds);
  }
  std::string error;
  const bool videoDone = Video::Finish(framesDone, error);
  if (!videoDone) std::fprintf(stderr, "capture: %s\n", error.c_str());
  std::fprintf(stderr, "capture: %" PRIu64 " frames (%.1f s of show) in %.1f s, %.0fx real time; log %s",
               framesDone, static_cast<double>(framesDone) / Vga::RetraceHz, wall, Speed(),
               options.logFile.c_str());
  if (options.video && videoDone && error.empty()) {
    std::fprintf(stderr, ", video %s", options.videoFile.c_str());
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the show's time is the virtual clock, its
  // frames go to the sink, no window and no sound device are opened.
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Capture);
  Runtime::InstallSignalHandlers();
  // A broken pipe to ffmpeg is a write error, not the end of the run.
  std::signal(SIGPIPE, SIG_IGN);
  options = ParseOptions(argc, argv);
  DataDir::Choose(options.dataDirectory, Program.name);

  logOut = std::fopen(options.logFile.c_str(), "w");
  if (logOut == nullptr) {
    std::fprintf(stderr, "capture: cannot write %s\n", options.logFile.c_str());
    Runtime::Exit(OutputExitCode);
  }
  static char logBuffer[1 << 20];
  std::setvbuf(logOut, logBuffer, _IOFBF, sizeof logBuffer);
  std::fputs(FrameLog::Header.data(), logOut);
  std::fputc('\n', logOut);

  if (options.video) {
    const std::string ffmpeg = Video::FindFfmpeg();
    std::string error;
    if (ffmpeg.empty()) {
      std::fputs("capture: ffmpeg is not installed; writing the log only\n", stderr);
      options.video = false;
    } else if (!Video::Start(ffmpeg, options.videoFile, error)) {
      std::fprintf(stderr, "capture: %s; writing the log only\n", error.c_str());
      options.video = false;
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
