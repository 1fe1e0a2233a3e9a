// The show started at a later song position (--from): its first live frame
// is the capture's frame at the first retrace of that position, frame
// number and all; its sound from there is the capture's sound; a position
// the song does not have, or no position at all, is one line and exit
// code 2. The real clock, headless, No Sound unless said otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/programs.h"

namespace Hardening {
namespace {

const std::string CaptureProgram = BinaryDir + "/tools/capture/capture";

struct LogFrame {
  unsigned position = 0;
  std::string hash;
};

// The frame lines of a log by frame number ("-" positions left out).
std::map<uint64_t, LogFrame> FrameLines(const std::string& text) {
  std::map<uint64_t, LogFrame> frames;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, position, row, hash;
    if (line.empty() || line[0] == '#' || !(fields >> number >> position >> row >> hash)) continue;
    if (position == "-") continue;
    frames[std::stoull(number)] = {static_cast<unsigned>(std::stoul(position)), hash};
  }
  return frames;
}

// The whole show's capture log, made once for the cases.
class Seek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new CaseDir("seek-data");
    CopyDataSet(data_->Path());
    const Outcome made = RunProgram(CaptureProgram, data_->Path(),
                                    {{"--no-video", "--log", "capture.log"}, {}, "", 120});
    ASSERT_EQ(made.code, 0) << made.output;
    captured_ =
        new std::map<uint64_t, LogFrame>(FrameLines(ReadText(data_->Path() / "capture.log")));
  }
  static void TearDownTestSuite() {
    delete captured_;
    delete data_;
  }

  // The capture's first frame at the position.
  static std::pair<uint64_t, LogFrame> FirstFrameOf(unsigned position) {
    for (const auto& [number, frame] : *captured_) {
      if (frame.position >= position) return {number, frame};
    }
    return {0, {}};
  }

  // demo in dir with the arguments and the base environment and extra,
  // until done() (asked every 20 ms, at most a minute) or its end; then
  // ended with SIGTERM.
  static void RunDemoUntil(const fs::path& dir, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra,
                           const std::function<bool()>& done) {
    // Later assignments of a name win, as in RunProgram.
    std::vector<std::string> environment = BaseEnvironment();
    for (const std::string& assignment : extra) {
      const std::string name = assignment.substr(0, assignment.find('=') + 1);
      std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      environment.push_back(assignment);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int none = open("/dev/null", O_RDWR);
      dup2(none, STDIN_FILENO);
      dup2(none, STDOUT_FILENO);
      dup2(none, STDERR_FILENO);
      std::vector<char*> argv = {const_cast<char*>(DemoProgram.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> env;
      for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
      env.push_back(nullptr);
      execve(DemoProgram.c_str(), argv.data(), env.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done() || waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  // demo with its frame log until the log has that many frame lines.
  static std::map<uint64_t, LogFrame> FirstLiveFrames(const std::vector<std::string>& arguments,
                                                      const std::vector<std::string>& extra,
                                                      size_t frames) {
    const fs::path log = data_->Path() / "demo.log";
    fs::remove(log);
    std::vector<std::string> environment = extra;
    environment.push_back("MORBIDARIUM_FRAME_LOG=" + log.string());
    RunDemoUntil(data_->Path(), arguments, environment,
                 [&] { return FrameLines(ReadText(log)).size() >= frames; });
    return FrameLines(ReadText(log));
  }

  static CaseDir* data_;
  static std::map<uint64_t, LogFrame>* captured_;
};

CaseDir* Seek::data_ = nullptr;
std::map<uint64_t, LogFrame>* Seek::captured_ = nullptr;

bool Sanitized() { return std::getenv("MORBID_SANITIZED") != nullptr; }

TEST_F(Seek, TheFirstLiveFrameIsTheCapturesFrameAtThatPosition) {
  // Under the sanitizers, whose runs are slow, two of them.
  const std::vector<unsigned> positions =
      Sanitized() ? std::vector<unsigned>{1, 45} : std::vector<unsigned>{1, 12, 28, 45, 61, 64};
  for (const unsigned position : positions) {
    SCOPED_TRACE("--from " + std::to_string(position));
    const auto [number, want] = FirstFrameOf(position);
    ASSERT_NE(number, 0u);
    const std::map<uint64_t, LogFrame> shown =
        FirstLiveFrames({"--from", std::to_string(position)}, {}, 1);
    ASSERT_FALSE(shown.empty()) << "no live frame";
    EXPECT_EQ(shown.begin()->first, number) << "the frames count as in the whole show";
    EXPECT_EQ(shown.begin()->second.position, position);
    EXPECT_EQ(shown.begin()->second.hash, want.hash);
  }
  // The variable does what the option does.
  const auto [number, want] = FirstFrameOf(12);
  const std::map<uint64_t, LogFrame> shown = FirstLiveFrames({}, {"MORBIDARIUM_FROM=12"}, 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.begin()->first, number);
  EXPECT_EQ(shown.begin()->second.hash, want.hash);
}

TEST_F(Seek, APositionTheSongDoesNotHaveIsOneLineAndExitCodeTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string says;
  };
  const Case cases[] = {
      {{"--from", "66"}, {}, "morbidarium: --from 66: the song's positions are 0 to 65\n"},
      {{"--from", "65"},
       {},
       "morbidarium: --from 65: the show ends as position 65 begins; it plays positions 0 to 64\n"},
      {{"--from", "twelve"}, {}, "Try 'morbidarium --help'"},
      {{"--from", "-1"}, {}, "Try 'morbidarium --help'"},
      {{}, {"MORBIDARIUM_FROM=70000"}, "Try 'morbidarium --help'"},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        RunProgram(DemoProgram, data_->Path(), {c.arguments, c.environment, "", 20});
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.code, 2) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    // A position out of the song's range is one line; a value that is no
    // position the usage error's three.
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'),
              c.says.back() == '\n' ? 1 : 3)
        << outcome.output;
  }
}

// The Sound Blaster 16 at 44100 Hz, 16-bit stereo, through SDL's disk
// driver (a file at the pace of the sound): from its first sample the
// sound is the capture's sound of the same stretch, within the random
// rounding of the sound library's dither.
TEST_F(Seek, TheSoundGoesOnFromTheSampleOfThatRetrace) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  CaseDir dir("seek-sound");
  CopyDataSet(dir.Path(), false);
  WriteBytes(dir / "MIDAS.CFG",
             {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00});
  const Outcome capture =
      RunProgram(CaptureProgram, dir.Path(),
                 {{"--from", "12", "--to", "12", "--video", "stretch.mkv"}, {}, "", 120});
  ASSERT_EQ(capture.code, 0) << capture.output;
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + (dir / "stretch.mkv").string() +
                         "' -f s16le -ac 2 -ar 44100 '" + (dir / "captured.raw").string() + "'")
                            .c_str()),
            0);
  const fs::path live = dir / "live.raw";
  constexpr size_t Values = 2 * 44100 * 2;  // two seconds of stereo
  RunDemoUntil(
      dir.Path(), {"--from", "12"},
      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + live.string(), "BLASTER=A220 I5 D1 T6"},
      [&] { return fs::exists(live) && fs::file_size(live) >= Values * 2 + 65536; });
  const std::string captured = ReadText(dir / "captured.raw");
  const std::string heard = ReadText(live);
  ASSERT_GE(heard.size(), Values * 2 + 65536) << "the disk driver wrote too little";
  ASSERT_GE(captured.size(), Values * 2);
  auto sample = [](const std::string& bytes, size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  };
  // SDL's disk driver writes silence for every buffer the device asks for
  // before it is started (none on a quiet machine, a buffer or two on a
  // busy one): the show's sound begins after them, whole buffers of
  // silence. The stretch's sound starts with the frame; the live sound
  // within a sample of it.
  size_t lead = 0;
  while (lead + Values < heard.size() / 2 && sample(heard, lead) == 0 &&
         sample(heard, lead + 1) == 0) {
    lead += 2;
  }
  lead -= lead % (2 * 1024);
  size_t bestShift = 0;
  int bestWorst = 1 << 16;
  for (size_t shift = 0; shift <= 2; ++shift) {
    int worst = 0;
    for (size_t i = 0; i < Values; ++i) {
      worst = std::max(worst, std::abs(sample(heard, lead + i) - sample(captured, i + 2 * shift)));
    }
    if (worst < bestWorst) {
      bestWorst = worst;
      bestShift = shift;
    }
  }
  EXPECT_LE(lead, 4u * 2 * 1024) << "more than four buffers of silence first";
  EXPECT_LE(bestWorst, 2) << "at a shift of " << bestShift << " samples, after " << lead / 2
                          << " frames of silence";
}

}  // namespace
}  // namespace Hardening
