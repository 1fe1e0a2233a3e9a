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
#include <cerrno>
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
    {"analyse", "DIR",
     "measure again what a run with --keep left in DIR, nothing played (with --keep, the "
     "analysis is written there again)"},
};

constexpr Options::Program Program{
    "syncmeter",
    "",
    "Measures the lag between a drum row heard and the same row shown, on a PulseAudio "
    "server of its own with a null sink.",
    ProgramOptions,
    "Needs pulseaudio and parec (pulseaudio-utils). The scratch directory is made in "
    "TMPDIR (default /tmp). Exit status: 0 when measured, 1 when the server, the recorder "
    "or the show cannot run or a kept directory cannot be read, 2 for a bad option, 3 when "
    "fewer than 90 % of the drum rows shown were matched with an onset heard (no lag is "
    "measured then).\n",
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

// The 16-bit mono WAV file that WriteWav writes; false when it is not one.
bool ReadWav(const fs::path& file, std::vector<float>* samples) {
  std::ifstream in(file, std::ios::binary);
  char header[44];
  if (!in.read(header, sizeof header)) return false;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(header + 36, "data", 4) != 0)
    return false;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;
  std::memcpy(&channels, header + 22, 2);
  std::memcpy(&rate, header + 24, 4);
  std::memcpy(&bits, header + 34, 2);
  if (channels != 1 || bits != 16 || rate != Rate) return false;
  int16_t value = 0;
  while (in.read(reinterpret_cast<char*>(&value), 2)) samples->push_back(value / 32768.0f);
  return true;
}

// What a run with --keep left: the recording, its reads and the frame log's
// lines with their arrivals.
bool ReadKept(const fs::path& dir, Recording* recording, std::vector<LogLine>* lines) {
  if (!ReadWav(dir / "monitor.wav", &recording->samples)) {
    std::fprintf(stderr, "syncmeter: %s is not a recording the meter kept\n",
                 (dir / "monitor.wav").c_str());
    return false;
  }
  std::ifstream reads(dir / "reads.txt");
  SyncMeter::Arrival read{};
  while (reads >> read.seconds >> read.first) recording->reads.push_back(read);
  std::ifstream frames(dir / "frames.txt");
  LogLine line{};
  while (frames >> line.arrived >> line.frame.frame >> line.frame.row.position >>
         line.frame.row.row)
    lines->push_back(line);
  if (recording->reads.empty() || lines->empty()) {
    std::fprintf(stderr, "syncmeter: no reads.txt or frames.txt of a kept run in %s\n",
                 dir.c_str());
    return false;
  }
  return true;
}

// Prints the lags' statistics.
void Describe(const char* what, std::vector<double> lags) {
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
  const auto at = [&](double p) { return SyncMeter::Percentile(lags, p) * 1000; };
  std::printf("  percentiles: min %.1f, 5%% %.1f, 25%% %.1f, 75%% %.1f, 95%% %.1f, max %.1f ms\n",
              lags.front() * 1000, at(0.05), at(0.25), at(0.75), at(0.95), lags.back() * 1000);
  std::printf("  in 2 ms steps:");
  const int lowest = static_cast<int>(std::floor(lags.front() * 500));
  const int highest = static_cast<int>(std::floor(lags.back() * 500));
  for (int bin = lowest; bin <= highest; ++bin) {
    const auto count = std::count_if(lags.begin(), lags.end(), [&](double lag) {
      return static_cast<int>(std::floor(lag * 500)) == bin;
    });
    if (count > 0) std::printf(" [%d,%d) %ld", bin * 2, bin * 2 + 2, static_cast<long>(count));
  }
  std::printf("\n");
}

// The exit status of a run whose drum rows could not be matched.
constexpr int NotMatched = 3;
// How far a drum's onset may lie from the row clock's time for its row.
constexpr double OnClock = 0.002;

// Measures a recording against the frame log; keep, when not empty, is
// where the analysis is written (and the recording with its arrivals, when
// keepRecording). Returns the exit status.
int Analyse(const Recording& recording, const std::vector<LogLine>& lines, const fs::path& keep,
            bool keepRecording) {
  if (recording.samples.empty() || recording.reads.empty()) {
    std::fprintf(stderr, "syncmeter: nothing was recorded\n");
    return 1;
  }
  if (lines.empty()) {
    std::fprintf(stderr, "syncmeter: the show logged no frame\n");
    return 1;
  }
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
  const double usualDelay = sortedDelays[sortedDelays.size() / 2];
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

  const std::vector<SyncMeter::Onset> onsets =
      SyncMeter::FindOnsets(recording.samples, Rate, SyncMeter::DrumAttacks(Rate));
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
  const SyncMeter::MatchSettings match;
  const std::vector<SyncMeter::Row> drumRows = SyncMeter::DrumRows();
  const SyncMeter::LagReport report = SyncMeter::MatchLags(followed, drumRows, heard, match);
  std::printf(
      "recorded %.1f s, %zu onsets; %zu frames (%d late), %zu rows shown (%zu followed), %d "
      "drum rows, %d matched (%.1f %%)\n",
      static_cast<double>(recording.samples.size()) / Rate, onsets.size(), lines.size(), late,
      shown.size(), followed.size(), report.rows, report.matched, report.MatchRate() * 100);
  std::printf(
      "sink clock %.2f Hz (%+.0f ppm), fitted within %.2f ms; retraces %.4f Hz, within "
      "%.2f ms\n",
      sink.rate, (sink.rate / Rate - 1) * 1e6, sink.spread * 1000, retraces.rate,
      retraces.spread * 1000);
  Describe("drum rows, each at its onset", report.lags);
  // Every row's own lag: the rows shown against the row clock of the
  // drums heard.
  const SyncMeter::RowClock rowClock =
      SyncMeter::FitRowClock(numbered, drumRows, heard, report.estimate, match.reach);
  // Each drum row at the onset where the row clock puts its drum.
  const SyncMeter::LagReport confirmed =
      SyncMeter::OnRowClock(numbered, drumRows, heard, rowClock, OnClock, match.enough);
  std::vector<double> rowLags;
  std::vector<double> onTimeLags;  // of the rows whose frame came on time
  if (confirmed.enough && rowClock.used >= 10) {
    for (size_t i = 0; i < numbered.size(); ++i) {
      const SyncMeter::Numbered& r = numbered[i];
      if (!r.followed) continue;
      const double lag = r.seconds - (rowClock.start + rowClock.rowSeconds * r.index);
      rowLags.push_back(lag);
      if (!shownLate[i]) onTimeLags.push_back(lag);
    }
  }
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
  Describe("drum rows, each at its onset on the row clock", confirmed.lags);
  Describe("every row followed, on the row clock", rowLags);
  // A frame served late (the machine busy, or the meter slow to read its
  // line) shows its row late by as much, whatever the clock.
  Describe("of those, the rows whose frame came on time", onTimeLags);
  if (!keep.empty() && keepRecording) {
    WriteWav(keep / "monitor.wav", recording.samples);
    // The raw arrivals, for a look at the clocks and for --analyse.
    std::ofstream reads(keep / "reads.txt");
    reads.precision(9);
    for (const SyncMeter::Arrival& read : recording.reads)
      reads << std::fixed << read.seconds << ' ' << read.first << '\n';
    std::ofstream frames(keep / "frames.txt");
    frames.precision(9);
    for (const LogLine& line : lines)
      frames << std::fixed << line.arrived << ' ' << line.frame.frame << ' '
             << line.frame.row.position << ' ' << line.frame.row.row << '\n';
  }
  if (!keep.empty()) {
    // Each drum row matched: position, row, shown, lag.
    std::ofstream drums(keep / "drums.txt");
    for (size_t i = 0; i < confirmed.lags.size(); ++i)
      drums << std::fixed << confirmed.lagRows[i].row.position << ' '
            << confirmed.lagRows[i].row.row << ' ' << confirmed.lagRows[i].seconds << ' '
            << confirmed.lags[i] << '\n';
    for (const SyncMeter::Row& row : confirmed.unmatched)
      drums << row.position << ' ' << row.row << " unmatched\n";
    std::ofstream rowsFile(keep / "rows.txt");
    if (!rowLags.empty()) {
      for (const SyncMeter::Numbered& r : numbered)
        rowsFile << std::fixed << r.index << ' ' << r.row.position << ' ' << r.row.row << ' '
                 << r.seconds << ' ' << (r.followed ? 1 : 0) << ' '
                 << r.seconds - (rowClock.start + rowClock.rowSeconds * r.index) << '\n';
    }
    std::ofstream onsetsFile(keep / "onsets.txt");
    for (size_t i = 0; i < onsets.size(); ++i)
      onsetsFile << std::fixed << onsets[i].sample << ' ' << heard[i].seconds << ' '
                 << onsets[i].strength << '\n';
    std::printf("kept %s\n", keep.c_str());
  }
  if (!confirmed.enough) {
    std::fprintf(stderr,
                 "syncmeter: only %d of %d drum rows (%.1f %%) were matched with their drum's "
                 "onset (within %.0f ms of where the row clock puts it; the clock rests on %d "
                 "rows, %d paired within %.0f ms of the lag %.1f ms); below %.0f %% the lag is "
                 "not measured\n",
                 confirmed.matched, confirmed.rows, confirmed.MatchRate() * 100, OnClock * 1000,
                 rowClock.used, report.matched, match.reach * 1000, report.estimate * 1000,
                 match.enough * 100);
    return NotMatched;
  }
  std::printf(
      "lag (shown - heard): mean %.1f ms, 5-95 %% %.1f to %.1f ms, worst %.1f ms; %d of %d "
      "drum rows matched (%.1f %%)\n",
      confirmed.mean * 1000, confirmed.low * 1000, confirmed.high * 1000, confirmed.worst * 1000,
      confirmed.matched, confirmed.rows, confirmed.MatchRate() * 100);
  return 0;
}

// The scratch directory, in TMPDIR (or /tmp).
fs::path MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : "/tmp");
  pattern += "/syncmeter.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "syncmeter: cannot make a scratch directory %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    return {};
  }
  return pattern;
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
  const std::string secondsText = value("seconds", "60");
  char* secondsEnd = nullptr;
  const double seconds = std::strtod(secondsText.c_str(), &secondsEnd);
  const std::string offset = value("audio-offset", "");
  if (secondsEnd == secondsText.c_str() || *secondsEnd != '\0' || !(seconds > 0.0) ||
      seconds > 3600.0)
    Options::UsageError(Program, "--seconds needs a number of seconds from 0 to 3600");
  const bool keep = parsed.Find("keep") != nullptr;
  if (!parsed.arguments.empty())
    Options::UsageError(Program, "unexpected argument " + parsed.arguments.front());
  if (const Options::Given* kept = parsed.Find("analyse")) {
    Recording recording;
    std::vector<LogLine> lines;
    if (!ReadKept(kept->value, &recording, &lines)) return 1;
    return Analyse(recording, lines, keep ? fs::path(kept->value) : fs::path(), false);
  }

  const fs::path scratch = MakeScratch();
  if (scratch.empty()) return 1;
  const fs::path show = scratch / "show";
  fs::create_directories(show);
  fs::create_directories(scratch / "runtime");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(data, error)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), show / entry.path().filename(), error);
  }
  if (!fs::exists(show / "MUSIC.DAT")) {
    std::fprintf(stderr, "syncmeter: no MUSIC.DAT in %s\n", data.c_str());
    fs::remove_all(scratch, error);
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

  const int status = Analyse(recording, lines, keep ? scratch : fs::path(), true);
  if (status == 1 && !keep) {
    // What the server, the recorder and the show said is in their logs.
    std::fprintf(stderr, "syncmeter: their logs are kept in %s\n", scratch.c_str());
  } else if (!keep) {
    fs::remove_all(scratch, error);
  }
  return status;
}
