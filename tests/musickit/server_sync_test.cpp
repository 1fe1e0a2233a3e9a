// The kit on a sound server: a PulseAudio server of the test's own (a
// private runtime directory, a null sink), its sink's monitor recorded with
// parec. The recording's clock is fitted on the first read of each block
// the sink hands its monitor, which it takes from the stream when the
// block's first sample plays; the song's sound starts at its first sample
// that is not silent, and its rows follow on the song's own timing. The row
// the kit reports is then shown at the retrace nearest to its first sample
// heard: within half a retrace, and on average on time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/audio.h"
#include "pc/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/song_builder.h"
#include "tools/syncmeter/child.h"
#include "tools/syncmeter/onsets.h"

namespace {

namespace fs = std::filesystem;

constexpr int Rate = 44100;
constexpr double RetraceSeconds = 800.0 * 449.0 / 25175000.0;

bool OnPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

using SyncMeter::Spawn;
using SyncMeter::Stop;

class SoundServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("pulseaudio") || !OnPath("parec")) {
      GTEST_SKIP() << "needs pulseaudio and parec (pulseaudio-utils)";
    }
    // A short path of its own: the server's socket name has room for 107
    // bytes.
    std::string pattern = (fs::temp_directory_path() / "kit-server-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::create_directories(dir / "runtime");
    socket = dir / "runtime" / "native";
    std::ofstream(dir / "server.pa")
        << "load-module module-null-sink sink_name=meter rate=44100 channels=2\n"
        << "load-module module-native-protocol-unix socket=" << socket.string()
        << " auth-anonymous=1\nset-default-sink meter\n";
    // The server and every client of this process: nothing of a user's own.
    // (Given back as they were after the test, for the tests after it.)
    Set("HOME", dir.string());
    Set("XDG_RUNTIME_DIR", (dir / "runtime").string());
    Set("PULSE_RUNTIME_PATH", (dir / "runtime").string());
    Set("PULSE_STATE_PATH", (dir / "state").string());
    Set("XDG_CONFIG_HOME", (dir / "config").string());
    Set("PULSE_SERVER", "unix:" + socket.string());
    Set("SDL_AUDIODRIVER", "pulseaudio");
    server =
        Spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--log-target=stderr", "-F", (dir / "server.pa").string()},
              {}, -1, dir / "server.log");
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (server <= 0 || !fs::exists(socket)) GTEST_SKIP() << "the PulseAudio server did not start";
  }
  void TearDown() override {
    if (song != nullptr) Kit::ReleaseModule(song);
    Kit::CloseSound();
    Stop(recorder);
    if (reader.joinable()) reader.join();
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    Stop(server);
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Sets a variable of this process, keeping what it was.
  void Set(const std::string& name, const std::string& value) {
    const char* before = std::getenv(name.c_str());
    saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Records the sink's monitor (mono, 16-bit) as it arrives.
  void Record() {
    ASSERT_EQ(pipe(pipeFds), 0);
    recorder = Spawn({"parec", "--device=meter.monitor", "--raw", "--format=s16le", "--rate=44100",
                      "--channels=1", "--latency-msec=2"},
                     {}, pipeFds[1], dir / "parec.log");
    close(pipeFds[1]);
    ASSERT_GT(recorder, 0);
    reader = std::thread([this] {
      std::vector<int16_t> buffer(4096);
      size_t carried = 0;  // a byte of an odd read
      for (;;) {
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        const ssize_t got = read(pipeFds[0], bytes + carried, buffer.size() * 2 - carried);
        if (got <= 0) return;
        const double arrived = Kit::Playback::MonotonicSeconds();
        const size_t total = carried + static_cast<size_t>(got);
        reads.push_back({arrived, static_cast<double>(samples.size())});
        recording = true;
        for (size_t i = 0; i < total / 2; ++i) samples.push_back(buffer[i]);
        carried = total % 2;
        if (carried) bytes[0] = bytes[total - 1];
      }
    });
  }

  // Where the program links a device of the server's own, it is the one
  // that plays.
  static void ExpectTheServersDevice() {
    if (const Audio::Device* server = Audio::LinkedServerDevice()) {
      EXPECT_STREQ(Kit::Playback::CurrentOutput().deviceName, server->name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  fs::path dir;
  fs::path socket;
  pid_t server = -1;
  pid_t recorder = -1;
  int pipeFds[2] = {-1, -1};
  std::thread reader;
  // The recorder of the monitor running (which also keeps the null sink on
  // short blocks: alone, an idle null sink takes a new stream's first
  // sound two seconds late), the Sound Blaster 16 on the server's device,
  // the test song loaded.
  void StartOnTheServer() {
    Record();
    // The monitor's first sound comes a moment after the recorder connects.
    for (int i = 0; i < 500 && !recording; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(recording) << "parec recorded nothing";
    Sound::ResetSoundConfig();
    Sound::ResetDeviceList();
    Sound::SoundConfig() = {3, 0x220, 5, 1, -1, Rate, 10};  // Sound Blaster 16, stereo
    ASSERT_EQ(Kit::InitSound(), 0);
    ASSERT_TRUE(Kit::Playback::CurrentOutput().audioDevice);
    ExpectTheServersDevice();
    TestSong::WriteFile("song.mod", TestSong::BuildMod(TestSong::SongShape{}));
    ASSERT_EQ(Kit::ReadModule("song.mod", Kit::PlayerTable()[1], &song), 0);
  }

  std::vector<int16_t> samples;
  std::vector<SyncMeter::Arrival> reads;
  std::atomic<bool> recording{false};
  Kit::Song* song = nullptr;
  TestSong::ScratchDirectory scratch;
};

TEST_F(SoundServer, TheRowReportedIsShownAtTheRetraceNearestItsSound) {
  Timing::UseClock(Timing::ClockKind::Real);
  ASSERT_NO_FATAL_FAILURE(StartOnTheServer());
  const TestSong::SongShape shape{};
  // Silence first, while the server's latency is asked a few times.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Kit::Playback::OutputFormat format = Kit::Playback::CurrentOutput();
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);

  struct Poll {
    double at;
    int rowIndex;
  };
  std::vector<Poll> polls;
  const double showToMonotonic = Kit::Playback::MonotonicSeconds() - Timing::Now();
  const double end = Kit::Playback::MonotonicSeconds() + 2.0;
  Kit::PlayInfo info{};
  while (Kit::Playback::MonotonicSeconds() < end) {
    const double at = Kit::Playback::MonotonicSeconds();
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
    polls.push_back({at, info.position * 64 + info.row});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Kit::StopSong(song);
  Kit::ReleaseModule(song);
  song = nullptr;
  Kit::CloseSound();
  Stop(recorder);
  recorder = -1;
  reader.join();

  const SyncMeter::ClockFit sink =
      SyncMeter::FitClock(SyncMeter::BurstStarts(reads, 0.0005), Rate, 0.25);
  ASSERT_GE(sink.points, 10);
  size_t first = 0;
  while (first < samples.size() && std::abs(samples[first]) < 64) ++first;
  ASSERT_LT(first, samples.size()) << "nothing was heard";
  const double songHeard = sink.start + first / sink.rate;
  const double rowSeconds = TestSong::RowFrames(shape, Rate) / sink.rate;

  // Each row from the first poll that reported it: shown at the coming
  // retrace, against its first sample heard.
  std::vector<double> lags;
  int last = 0;
  for (const Poll& poll : polls) {
    if (poll.rowIndex == last) continue;
    ASSERT_GT(poll.rowIndex, last);
    last = poll.rowIndex;
    const double show = poll.at - showToMonotonic;
    const double shown =
        (std::floor(show / RetraceSeconds) + 1.0) * RetraceSeconds + showToMonotonic;
    lags.push_back(shown - (songHeard + poll.rowIndex * rowSeconds));
  }
  ASSERT_GE(lags.size(), 25u);  // two seconds of 60 ms rows
  // Half a retrace, and the 2 ms of the recorder's fragments; a poll that
  // the machine served late (a busy machine, an instrumented build) may
  // take one row a little further, never a retrace.
  // An instrumented build runs the same threads to find their faults, too
  // slowly to be held to the clock.
  const bool timed = std::getenv("MORBID_SANITIZED") == nullptr;
  double sum = 0.0;
  size_t beyondHalf = 0;
  for (double lag : lags) {
    sum += lag;
    if (std::fabs(lag) >= RetraceSeconds / 2 + 0.003) ++beyondHalf;
    if (timed) {
      EXPECT_LT(std::fabs(lag), RetraceSeconds + 0.003) << "lag " << lag * 1000 << " ms";
    }
  }
  const double mean = sum / static_cast<double>(lags.size());
  if (timed) {
    EXPECT_LE(beyondHalf, lags.size() / 16);
    EXPECT_LT(std::fabs(mean), 0.003) << "mean lag " << mean * 1000 << " ms";
  }
  std::printf(
      "rows %zu, mean lag %.2f ms, sink clock within %.2f ms; latency %.1f ms, buffer %.1f ms\n",
      lags.size(), mean * 1000, sink.spread * 1000, format.latencyFrames * 1000.0 / Rate,
      format.bufferFrames * 1000.0 / Rate);
}

// The server killed while the song plays: the song goes on in silence on
// the time it kept, the rows reported after the loss where the rows before
// it lead (within a row and a half: the sound the server held is not
// played), none skipped back, none stuck.
TEST_F(SoundServer, TheSongGoesOnInStepWhenTheServerGoesAway) {
  Timing::UseClock(Timing::ClockKind::Real);
  ASSERT_NO_FATAL_FAILURE(StartOnTheServer());
  const TestSong::SongShape shape{};
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  const double rowSeconds = TestSong::RowFrames(shape, Rate) / Rate;

  // Each row's first report, on the monotonic clock.
  struct Change {
    double at;
    int rowIndex;
  };
  std::vector<Change> changes;
  int last = -1;
  const auto follow = [&](double seconds) {
    const double end = Kit::Playback::MonotonicSeconds() + seconds;
    Kit::PlayInfo info{};
    while (Kit::Playback::MonotonicSeconds() < end) {
      const double at = Kit::Playback::MonotonicSeconds();
      ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
      const int rowIndex = info.position * 64 + info.row;
      ASSERT_GE(rowIndex, last) << "back from row " << last;
      if (rowIndex != last) changes.push_back({at, rowIndex});
      last = rowIndex;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  follow(0.8);
  ASSERT_GE(changes.size(), 8u);
  // The song's clock from the rows reported so far (the first one's
  // report may lag its start): the time of row 0.
  double origin = 0.0;
  for (size_t i = 1; i < changes.size(); ++i) {
    origin += changes[i].at - changes[i].rowIndex * rowSeconds;
  }
  origin /= static_cast<double>(changes.size() - 1);

  ASSERT_EQ(kill(server, SIGKILL), 0);
  Stop(server);
  server = -1;
  const size_t before = changes.size();
  const double lost = Kit::Playback::MonotonicSeconds();
  follow(1.2);
  ASSERT_GT(changes.size(), before);
  const bool timed = std::getenv("MORBID_SANITIZED") == nullptr;
  for (size_t i = before; i < changes.size(); ++i) {
    const double expected = (changes[i].at - origin) / rowSeconds;
    if (timed) {
      EXPECT_NEAR(changes[i].rowIndex, expected, 1.5)
          << "row " << changes[i].rowIndex << " " << (changes[i].at - lost) * 1000
          << " ms after the server went away";
    }
  }
  // Still going at the end, a row at a time.
  if (timed) {
    EXPECT_NEAR(last, (Kit::Playback::MonotonicSeconds() - origin) / rowSeconds, 1.5);
  }
  Kit::StopSong(song);
  Kit::ReleaseModule(song);
  song = nullptr;
  Kit::CloseSound();
}

}  // namespace
