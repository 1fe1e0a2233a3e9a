// syncmeter: the lag between a drum row heard and the same row shown, on a
// real sound server. It starts a PulseAudio server of its own (a child
// process with a private runtime directory and a null sink; no user's
// server is touched), records the sink's monitor with parec, plays the
// show through the server (demo, headless, Sound Blaster 16, its frame log
// into a FIFO read as it is written), finds the onsets of the recording
// and matches each drum row of the stand-in song, at the present time of
// its first frame, with the onset nearest to it.
//
// Both clocks are fitted, not taken from a single arrival: the recording's
// samples and the log's lines reach the meter at or after their time, so
// the lower edge of their arrivals is their clock (for the recording, the
// first read of each block the sink hands its monitor: the rest of a block
// comes with it, before its time). The recording's clock is
// the sink's, which may run apart from the machine's monotonic clock (the
// null sink counts its time in whole microseconds per block): its rate is
// fitted with its start. A frame is presented at its retrace, on the show's
// grid of retraces, unless its line came late (a retrace served late).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/options.h"
#include "soundconfig/soundconfig.h"
#include "tools/songmaker/score.h"
#include "tools/syncmeter/child.h"
#include "tools/syncmeter/onsets.h"

namespace {

namespace fs = std::filesystem;

using SyncMeter::Spawn;
using SyncMeter::Stop;

constexpr int Rate = 44100;
constexpr double RetraceHz = 25175000.0 / (800.0 * 449.0);

constexpr Options::Option ProgramOptions[] = {
    {"demo", "FILE", "the show to measure (default: the one of this build)"},
    {"data", "DIR", "its data files (default: the stand-in set of this build)"},
    {"seconds", "N", "how long the show plays (default 60)"},
    {"audio-offset", "MS", "passed to the show's --audio-offset"},
    {"keep", "", "keep the scratch directory (recording, frame log, server log)"},
};

constexpr Options::Program Program{
    "syncmeter",
    "",
    "Measures the lag between a drum row heard and the same row shown, on a PulseAudio "
    "server of its own with a null sink.",
    ProgramOptions,
    "Needs pulseaudio and parec (pulseaudio-utils). Exit status: 0 when measured, 1 when "
    "the server, the recorder or the show cannot run or nothing was matched.\n",
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The recording as it arrives: its samples, and when each read came with
// the index of its first sample.
struct Recording {
  std::vector<float> samples;
  std::vector<SyncMeter::Arrival> reads;
};

void ReadRecording(int fd, Recording* recording) {
  std::vector<int16_t> buffer(4096);
  size_t pending = 0;  // bytes of an odd sample carried over
  uint8_t carry = 0;
  for (;;) {
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    if (pending) bytes[0] = carry;
    const ssize_t got = read(fd, bytes + pending, buffer.size() * 2 - pending);
    if (got <= 0) return;
    const double arrived = Now();
    const size_t total = pending + static_cast<size_t>(got);
    const size_t count = total / 2;
    pending = total % 2;
    if (pending) carry = bytes[total - 1];
    if (count > 0)
      recording->reads.push_back({arrived, static_cast<double>(recording->samples.size())});
    for (size_t i = 0; i < count; ++i) recording->samples.push_back(buffer[i] / 32768.0f);
  }
}

// A line of the frame log and when it came in.
struct LogLine {
  double arrived;
  SyncMeter::FrameLine frame;
};

// The frame log's lines as they arrive.
void ReadFrameLog(const fs::path& fifo, std::vector<LogLine>* lines, std::mutex* lock) {
  const int fd = open(fifo.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    const double arrived = Now();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      SyncMeter::FrameLine parsed{};
      if (SyncMeter::ParseFrameLine(line, &parsed)) {
        std::lock_guard guard(*lock);
        lines->push_back({arrived, parsed});
      }
      line.clear();
    }
  }
  close(fd);
}

bool WaitForFile(const fs::path& file, double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void WriteWav(const fs::path& file, const std::vector<float>& samples) {
  std::ofstream out(file, std::ios::binary);
  const auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  put32(static_cast<uint32_t>(36 + samples.size() * 2));
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(Rate);
  put32(Rate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(static_cast<uint32_t>(samples.size() * 2));
  for (float s : samples)
    put16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767)));
}

}  // namespace

int main(int argc, char** argv) {
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  const auto value = [&](const char* name, std::string fallback) {
    const Options::Given* given = parsed.Find(name);
    return given != nullptr ? given->value : fallback;
  };
  const std::string demo = value("demo", MORBID_DEMO_PROGRAM);
  const fs::path data = value("data", MORBID_STANDIN_DIR);
  const double seconds = std::atof(value("seconds", "60").c_str());
  const std::string offset = value("audio-offset", "");
  if (seconds <= 0.0) Options::UsageError(Program, "--seconds needs a positive number");
  const bool keep = parsed.Find("keep") != nullptr;

  char scratchName[] = "/tmp/syncmeter.XXXXXX";
  if (mkdtemp(scratchName) == nullptr) {
    std::perror("syncmeter: scratch directory");
    return 1;
  }
  const fs::path scratch = scratchName;
  const fs::path show = scratch / "show";
  fs::create_directories(show);
  fs::create_directories(scratch / "runtime");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(data, error)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), show / entry.path().filename(), error);
  }
  if (!fs::exists(show / "MUSIC.DAT")) {
    std::fprintf(stderr, "syncmeter: no MUSIC.DAT in %s\n", data.c_str());
    return 1;
  }
  // Sound Blaster 16 at 220h, IRQ 5, DMA 1, 44100 Hz stereo 16-bit.
  uint8_t config[Sound::ConfigFileSize];
  Sound::EncodeConfig({3, 0x220, 5, 1, 5, 44100, 10}, config);
  std::ofstream(show / "MIDAS.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(config), sizeof config);

  const fs::path socket = scratch / "runtime" / "native";
  {
    std::ofstream script(scratch / "server.pa");
    script << "load-module module-null-sink sink_name=meter rate=44100 channels=2\n"
           << "load-module module-native-protocol-unix socket=" << socket.string()
           << " auth-anonymous=1\n"
           << "set-default-sink meter\n";
  }
  const std::vector<std::string> serverEnv = {
      "HOME=" + scratch.string(),
      "XDG_RUNTIME_DIR=" + (scratch / "runtime").string(),
      "PULSE_RUNTIME_PATH=" + (scratch / "runtime").string(),
      "PULSE_STATE_PATH=" + (scratch / "state").string(),
      "XDG_CONFIG_HOME=" + (scratch / "config").string(),
      "PULSE_SERVER=unix:" + socket.string(),
      "PULSE_COOKIE=" + (scratch / "cookie").string()};
  const pid_t server =
      Spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr", "-F", (scratch / "server.pa").string()},
            serverEnv, -1, scratch / "server.log");
  if (server <= 0 || !WaitForFile(socket, 10.0)) {
    std::fprintf(stderr, "syncmeter: the PulseAudio server did not start (see %s)\n",
                 (scratch / "server.log").c_str());
    Stop(server);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t recorder =
      Spawn({"parec", "--server=unix:" + socket.string(), "--device=meter.monitor", "--raw",
             "--format=s16le", "--rate=44100", "--channels=1", "--latency-msec=2"},
            serverEnv, pipeFds[1], scratch / "parec.log");
  close(pipeFds[1]);
  Recording recording;
  std::thread recordThread(ReadRecording, pipeFds[0], &recording);

  const fs::path fifo = scratch / "frames.fifo";
  mkfifo(fifo.c_str(), 0600);
  std::vector<LogLine> lines;
  std::mutex linesLock;
  std::thread logThread(ReadFrameLog, fifo, &lines, &linesLock);

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::string> demoArgs = {demo, "--data", show.string()};
  if (!offset.empty()) demoArgs.push_back("--audio-offset=" + offset);
  std::vector<std::string> demoEnv = serverEnv;
  demoEnv.insert(demoEnv.end(), {"SDL_AUDIODRIVER=pulseaudio", "MORBIDARIUM_DISPLAY=headless",
                                 "MORBIDARIUM_FRAME_LOG=" + fifo.string(), "TERM=dumb"});
  const pid_t shownProgram = Spawn(demoArgs, demoEnv, -1, scratch / "demo.log");
  bool ran = shownProgram > 0;
  const double end = Now() + seconds;
  while (ran && Now() < end) {
    if (waitpid(shownProgram, nullptr, WNOHANG) == shownProgram) {
      ran = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ran) Stop(shownProgram);
  if (!ran) {
    // The FIFO may never have been opened for writing.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
  }
  logThread.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Stop(recorder);
  recordThread.join();
  close(pipeFds[0]);
  Stop(server);

  // The sink's clock: sample n sounds at start + n / rate.
  const SyncMeter::ClockFit sink =
      SyncMeter::FitClock(SyncMeter::BurstStarts(recording.reads, 0.0005), Rate, 0.5);
  // The show's retraces: frame n is presented at start + n / rate (the
  // rate fitted too, as a check: the show's grid is the machine's clock).
  std::vector<SyncMeter::Arrival> frameArrivals;
  for (const LogLine& line : lines)
    frameArrivals.push_back({line.arrived, static_cast<double>(line.frame.frame)});
  const SyncMeter::ClockFit retraces = SyncMeter::FitClock(frameArrivals, RetraceHz, 0.5);
  // A line that came more than 1 ms after its retrace was served late:
  // its frame was presented then (less the usual delay of a line).
  std::vector<double> delays;
  for (const LogLine& line : lines)
    delays.push_back(line.arrived - (retraces.start + line.frame.frame / retraces.rate));
  std::vector<double> sortedDelays = delays;
  std::sort(sortedDelays.begin(), sortedDelays.end());
  const double usualDelay = sortedDelays.empty() ? 0.0 : sortedDelays[sortedDelays.size() / 2];
  std::vector<SyncMeter::Shown> shown;
  std::vector<bool> shownLate;  // beside shown: its frame's line came late
  int late = 0;
  SyncMeter::Row last{-1, -1};
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool lateLine = delays[i] > 0.001;
    late += lateLine ? 1 : 0;
    if (lines[i].frame.row == last) continue;
    last = lines[i].frame.row;
    const double presented = lateLine ? lines[i].arrived - usualDelay
                                      : retraces.start + lines[i].frame.frame / retraces.rate;
    shown.push_back({last, presented});
    shownLate.push_back(lateLine);
  }

  SyncMeter::OnsetSettings settings;
  settings.rise = 2.5;
  const std::vector<SyncMeter::Onset> onsets =
      SyncMeter::FindOnsets(recording.samples, Rate, settings);
  std::vector<SyncMeter::Heard> heard;
  for (const SyncMeter::Onset& onset : onsets) {
    heard.push_back({sink.start + static_cast<double>(onset.sample) / sink.rate, onset.strength});
  }
  // Only rows met by a show that polled the song all along are measured.
  const std::vector<SyncMeter::Numbered> numbered =
      SyncMeter::NumberRows(shown, SongMaker::Score::Speed * 2.5 / SongMaker::Score::Tempo);
  std::vector<SyncMeter::Shown> followed;
  for (const SyncMeter::Numbered& r : numbered)
    if (r.followed) followed.push_back({r.row, r.seconds});
  const SyncMeter::LagReport report =
      SyncMeter::MatchLags(followed, SyncMeter::DrumRows(), heard, 0.1);
  // Every row's own lag: the rows shown against the row clock of the
  // drums heard.
  const SyncMeter::RowClock rowClock =
      SyncMeter::FitRowClock(numbered, SyncMeter::DrumRows(), heard, report.agreed, 0.045);
  std::vector<double> rowLags;
  std::vector<double> onTimeLags;  // of the rows whose frame came on time
  if (rowClock.used >= 10) {
    for (size_t i = 0; i < numbered.size(); ++i) {
      const SyncMeter::Numbered& r = numbered[i];
      if (!r.followed) continue;
      const double lag = r.seconds - (rowClock.start + rowClock.rowSeconds * r.index);
      rowLags.push_back(lag);
      if (!shownLate[i]) onTimeLags.push_back(lag);
    }
  }
  std::printf(
      "recorded %.1f s, %zu onsets; %zu frames (%d late), %zu rows shown (%zu followed), %d "
      "drum rows, %d matched\n",
      static_cast<double>(recording.samples.size()) / Rate, onsets.size(), lines.size(), late,
      shown.size(), followed.size(), report.rows, report.matched);
  std::printf(
      "sink clock %.2f Hz (%+.0f ppm), fitted within %.2f ms; retraces %.4f Hz, within "
      "%.2f ms\n",
      sink.rate, (sink.rate / Rate - 1) * 1e6, sink.spread * 1000, retraces.rate,
      retraces.spread * 1000);
  const auto describe = [](const char* what, std::vector<double> lags) {
    if (lags.empty()) return;
    double sum = 0.0;
    double worst = 0.0;
    for (double lag : lags) {
      sum += lag;
      if (std::fabs(lag) > std::fabs(worst)) worst = lag;
    }
    std::sort(lags.begin(), lags.end());
    std::printf("%s, %zu rows (shown - heard): mean %.1f ms, median %.1f ms, worst %.1f ms\n", what,
                lags.size(), sum / static_cast<double>(lags.size()) * 1000,
                lags[lags.size() / 2] * 1000, worst * 1000);
    const auto at = [&](double p) {
      return lags[std::min(lags.size() - 1, static_cast<size_t>(p * (lags.size() - 1) + 0.5))];
    };
    std::printf("  percentiles: min %.1f, 5%% %.1f, 25%% %.1f, 75%% %.1f, 95%% %.1f, max %.1f ms\n",
                lags.front() * 1000, at(0.05) * 1000, at(0.25) * 1000, at(0.75) * 1000,
                at(0.95) * 1000, lags.back() * 1000);
    std::printf("  in 2 ms steps:");
    const int lowest = static_cast<int>(std::floor(lags.front() * 500));
    const int highest = static_cast<int>(std::floor(lags.back() * 500));
    for (int bin = lowest; bin <= highest; ++bin) {
      const auto count = std::count_if(lags.begin(), lags.end(), [&](double lag) {
        return static_cast<int>(std::floor(lag * 500)) == bin;
      });
      std::printf(" [%d,%d) %ld", bin * 2, bin * 2 + 2, static_cast<long>(count));
    }
    std::printf("\n");
  };
  describe("drum rows, each at its onset", report.lags);
  if (!rowLags.empty()) {
    std::printf("row clock: %.4f ms a row from %d drum rows, within %.2f ms (rms %.2f ms)\n",
                rowClock.rowSeconds * 1000, rowClock.used, rowClock.spread * 1000,
                rowClock.rms * 1000);
    // The meter's own error on a row's lag: the sink's clock between the
    // earliest arrivals (half their spread about the line), the row clock's
    // line (twice its standard error at the ends), the retraces' fit.
    const double line = 2.0 * rowClock.rms / std::sqrt(static_cast<double>(rowClock.used)) * 2.0;
    std::printf(
        "the meter's own error on a row's lag: within +-%.1f ms (sink clock %.1f, row "
        "clock %.1f, retraces %.1f)\n",
        (sink.spread / 2 + line + retraces.spread) * 1000, sink.spread / 2 * 1000, line * 1000,
        retraces.spread * 1000);
  }
  describe("every row followed, on the row clock", rowLags);
  // A frame served late (the machine busy, or the meter slow to read its
  // line) shows its row late by as much, whatever the clock.
  describe("of those, the rows whose frame came on time", onTimeLags);
  if (keep) {
    WriteWav(scratch / "monitor.wav", recording.samples);
    // The raw arrivals, for a look at the clocks.
    std::ofstream reads(scratch / "reads.txt");
    for (const SyncMeter::Arrival& read : recording.reads)
      reads << std::fixed << read.seconds << ' ' << read.first << '\n';
    std::ofstream rowsFile(scratch / "rows.txt");
    if (rowClock.used >= 10) {
      for (const SyncMeter::Numbered& r : numbered)
        rowsFile << std::fixed << r.index << ' ' << r.row.position << ' ' << r.row.row << ' '
                 << r.seconds << ' ' << (r.followed ? 1 : 0) << ' '
                 << r.seconds - (rowClock.start + rowClock.rowSeconds * r.index) << '\n';
    }
    std::ofstream onsetsFile(scratch / "onsets.txt");
    for (size_t i = 0; i < onsets.size(); ++i)
      onsetsFile << std::fixed << onsets[i].sample << ' ' << heard[i].seconds << ' '
                 << onsets[i].strength << '\n';
    std::ofstream frames(scratch / "frames.txt");
    for (const LogLine& line : lines)
      frames << std::fixed << line.arrived << ' ' << line.frame.frame << ' '
             << line.frame.row.position << ' ' << line.frame.row.row << '\n';
    std::printf("kept %s\n", scratch.c_str());
  } else {
    fs::remove_all(scratch, error);
  }
  return report.matched > 0 ? 0 : 1;
}
