// demo on the real clock against the capture on the virtual one: the same
// show, frame for frame. demo writes its frame log (MORBIDARIUM_FRAME_LOG)
// headless, with no sound card, through the frame-counted cycles (the
// accent cycle of part one and the blink scene of part two); at every
// retrace both logs show the same screen and DAC, apart from the frames
// that demo served late (marked in its log; a busy machine held its thread
// up) and the frame after each. How many were left out is reported.
//
// The song is made here so that the real run stays short: tempo 255, the
// positions the cycles run in at 64 rows of speed 2 (1.4 retraces a row,
// so that many passes find no new row), the others as short as the show's
// fades and waits allow.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_home.h"

namespace {

namespace fs = std::filesystem;

const std::string BinaryDir = MORBID_BINARY_DIR;
const std::string DemoProgram = BinaryDir + "/demo/demo";
const std::string CaptureProgram = BinaryDir + "/tools/capture/capture";
const std::string MakeDataProgram = BinaryDir + "/tools/makedata/makedata";

// No Sound, 44100 Hz: the real run paces the song on a timer.
constexpr std::array<uint8_t, 14> NoSoundConfig = {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00};

// Speed and rows of each position (tempo 255 throughout).
struct PositionShape {
  uint8_t speed;
  uint8_t rows;
};
constexpr std::array<PositionShape, 36> Shapes = {{
    {2, 64}, {3, 64}, {3, 64}, {4, 64}, {1, 4},  {1, 4},  {1, 16}, {1, 4},  {1, 16},
    {1, 16}, {1, 16}, {2, 64}, {6, 64}, {3, 16}, {1, 4},  {1, 16}, {1, 16}, {1, 16},
    {1, 4},  {1, 16}, {1, 16}, {1, 16}, {1, 16}, {1, 4},  {1, 64}, {1, 64}, {1, 64},
    {1, 64}, {2, 64}, {4, 64}, {2, 64}, {1, 64}, {6, 64}, {2, 64}, {3, 4},  {1, 4},
}};
constexpr unsigned StopAfter = 33;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// A 4-channel M.K. module: a note every fourth row on channel 0, speed and
// tempo on row 0 of every pattern, a pattern break where a position is
// shorter than 64 rows.
std::vector<uint8_t> TimingSong() {
  constexpr size_t HeaderSize = 1084;
  constexpr size_t PatternSize = 64 * 16;
  constexpr size_t SampleBytes = 64;
  std::vector<uint8_t> bytes(HeaderSize + Shapes.size() * PatternSize + SampleBytes, 0);
  std::memcpy(bytes.data(), "timing song", 11);
  std::memcpy(&bytes[20], "square", 6);
  Put16(bytes, 20 + 22, SampleBytes / 2);
  bytes[20 + 25] = 64;
  Put16(bytes, 20 + 28, SampleBytes / 2);
  for (int i = 1; i < 31; ++i) Put16(bytes, 20 + i * 30 + 28, 1);
  bytes[950] = static_cast<uint8_t>(Shapes.size());
  for (size_t i = 0; i < Shapes.size(); ++i) bytes[952 + i] = static_cast<uint8_t>(i);
  std::memcpy(&bytes[1080], "M.K.", 4);
  for (size_t pattern = 0; pattern < Shapes.size(); ++pattern) {
    for (int row = 0; row < 64; ++row) {
      uint8_t* cell = &bytes[HeaderSize + pattern * PatternSize + row * 16];
      if (row % 4 == 0) {
        cell[1] = 0xAC;  // period 428, sample 1
        cell[2] = 0x10;
      }
      if (row == 0) {
        cell[4 + 2] = 0x0F;
        cell[4 + 3] = Shapes[pattern].speed;
        cell[8 + 2] = 0x0F;
        cell[8 + 3] = 255;
      }
      if (row == Shapes[pattern].rows - 1 && Shapes[pattern].rows < 64) cell[12 + 2] = 0x0D;
    }
  }
  uint8_t* wave = &bytes[HeaderSize + Shapes.size() * PatternSize];
  for (size_t i = 0; i < SampleBytes; ++i) wave[i] = i < SampleBytes / 2 ? 0x50 : 0xB0;
  return bytes;
}

pid_t Start(const fs::path& directory, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& output) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of a frame log.
struct Frame {
  unsigned position = 0;  // 0 before the song starts
  bool songPlaying = false;
  std::string hash;
  bool late = false;
};

// The frame lines by frame number; furthest is the highest position.
std::map<uint64_t, Frame> ReadLog(const std::string& text, unsigned& furthest) {
  std::map<uint64_t, Frame> frames;
  std::istringstream in(text);
  furthest = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string number, position, row, hash, mark;
    if (!(fields >> number >> position >> row >> hash) || hash.size() != 16) continue;
    Frame frame;
    frame.hash = hash;
    frame.late = (fields >> mark) && mark == "late";
    frame.songPlaying = position != "-";
    if (frame.songPlaying) {
      frame.position = static_cast<unsigned>(std::stoul(position));
      furthest = std::max(furthest, frame.position);
    }
    frames[std::stoull(number)] = frame;
  }
  return frames;
}

TEST(DemoOnTheRealClock, ShowsTheFramesOfItsCapture) {
  if (std::getenv("MORBID_SANITIZED") != nullptr) {
    GTEST_SKIP()
        << "the real clock's pace is measured in the plain build, not under the sanitizers";
  }
  const fs::path dir = fs::current_path() / "real-clock";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> env = PrivateHome::Environment(
      {"TERM=dumb", "SDL_AUDIODRIVER=dummy", "MORBIDARIUM_DISPLAY=headless"});
  ASSERT_EQ(Wait(Start(dir, {MakeDataProgram, dir.string()}, env, "makedata.out")), 0)
      << ReadText(dir / "makedata.out");
  std::ofstream(dir / "MIDAS.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(NoSoundConfig.data()), NoSoundConfig.size());
  const std::vector<uint8_t> song = TimingSong();
  std::ofstream(dir / "MUSIC.DAT", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));

  const std::string to = std::to_string(StopAfter);
  ASSERT_EQ(Wait(Start(dir, {CaptureProgram, "--no-video", "--to", to, "--log", "capture.log"}, env,
                       "capture.out")),
            0)
      << ReadText(dir / "capture.out");
  unsigned captureFurthest = 0;
  const std::map<uint64_t, Frame> captured =
      ReadLog(ReadText(dir / "capture.log"), captureFurthest);
  ASSERT_FALSE(captured.empty());

  // The real show, until its log has passed the last position compared.
  std::vector<std::string> demoEnv = env;
  demoEnv.push_back("MORBIDARIUM_FRAME_LOG=demo.log");
  const pid_t demo = Start(dir, {DemoProgram}, demoEnv, "demo.out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  unsigned demoFurthest = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ReadLog(ReadText(dir / "demo.log"), demoFurthest);
    if (demoFurthest > StopAfter) break;
    if (waitpid(demo, nullptr, WNOHANG) == demo) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    kill(demo, SIGTERM);
    Wait(demo);
  }
  const std::string demoLog = ReadText(dir / "demo.log");
  const std::map<uint64_t, Frame> shown = ReadLog(demoLog, demoFurthest);
  ASSERT_GT(demoFurthest, StopAfter) << "demo's log stops at position " << demoFurthest << ":\n"
                                     << ReadText(dir / "demo.out");
  EXPECT_NE(demoLog.find("# end: "), std::string::npos) << "no end line after SIGTERM";

  // Every frame of the capture, up to its last, against demo's frame of
  // the same number: one that demo never served (a late retrace skipped
  // it) counts as late.
  size_t compared = 0;
  size_t late = 0;
  std::vector<std::string> differing;
  bool lastLate = false;
  for (const auto& [number, want] : captured) {
    const auto got = shown.find(number);
    const bool skipped = got == shown.end();
    if (skipped || got->second.late || lastLate) {
      ++late;
      lastLate = skipped || got->second.late;
      continue;
    }
    lastLate = false;
    ++compared;
    if (got->second.hash != want.hash || got->second.position != want.position) {
      differing.push_back(std::to_string(number) + " (position " + std::to_string(want.position) +
                          ")");
    }
  }
  std::printf("frames compared: %zu, left out as late: %zu, differing: %zu\n", compared, late,
              differing.size());
  ASSERT_GE(compared, captured.size() * 9 / 10) << "demo was late at most frames";
  std::string first;
  for (size_t i = 0; i < differing.size() && i < 12; ++i) first += " " + differing[i];
  EXPECT_TRUE(differing.empty()) << differing.size() << " frames differ:" << first;
}

}  // namespace
