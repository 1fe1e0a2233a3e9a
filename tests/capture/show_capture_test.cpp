// The whole show captured on the stand-in data set: its per-frame log
// against the golden log, two captures against each other, the positions
// and the end it reaches, its length against the song's, the video's
// frames from two captures, and the picture of the last screen. The
// captures are made once for all tests.
//
// MORBID_UPDATE_GOLDEN=1 writes the golden log from this run instead of
// comparing (scripts/update-golden does that).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/frame_log.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/private_home.h"
#include "tools/capture/picture.h"

namespace {

namespace fs = std::filesystem;

const std::string GoldenLog = std::string(MORBID_SOURCE_DIR) + "/tests/golden/show.log.gz";
const std::string CaptureProgram = std::string(MORBID_BINARY_DIR) + "/tools/capture/capture";
const std::string MakeDataProgram = std::string(MORBID_BINARY_DIR) + "/tools/makedata/makedata";

// Sound Blaster 16, 220h, IRQ 5, DMA 1, 44100 Hz, 16-bit stereo.
constexpr std::array<uint8_t, 14> SoundBlaster16Config = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                          0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};
constexpr const char* Credits =
    "You have just seen a very wild demo by Mr.Vesper/Grey Tide\n"
    "\n"
    "Made In Greece\n"
    "    Rest In Peace\n";
constexpr int LastPosition = 65;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadGzip(const std::string& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr) return {};
  std::string text;
  std::array<char, 1 << 16> buffer;
  int count = 0;
  while ((count = gzread(in, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), count);
  gzclose(in);
  return text;
}

bool WriteGzip(const std::string& file, const std::string& text) {
  gzFile out = gzopen(file.c_str(), "wb9");
  if (out == nullptr) return false;
  const bool written = gzwrite(out, text.data(), static_cast<unsigned>(text.size())) ==
                       static_cast<int>(text.size());
  return gzclose(out) == Z_OK && written;
}

struct CaptureRun {
  int exitCode = -1;
  std::string log;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Starts a program in directory with its output in files beside it.
pid_t Start(const fs::path& directory, const std::vector<std::string>& arguments,
            const std::string& name) {
  const std::vector<std::string> environment = PrivateHome::Inherited();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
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

CaptureRun Collect(const fs::path& directory, const std::string& name, int exitCode) {
  CaptureRun run;
  run.exitCode = exitCode;
  run.log = ReadText(directory / (name + ".log"));
  run.out = ReadText(directory / (name + ".out"));
  run.err = ReadText(directory / (name + ".err"));
  return run;
}

// One frame line of the log.
struct Frame {
  uint64_t frame = 0;
  bool playing = false;
  unsigned position = 0;
  unsigned row = 0;
  std::string hash;
};

bool ParseFrame(const std::string& line, Frame& frame) {
  std::istringstream in(line);
  std::string position, row;
  if (!(in >> frame.frame >> position >> row >> frame.hash) || frame.hash.size() != 16)
    return false;
  frame.playing = position != "-";
  if (frame.playing) {
    frame.position = static_cast<unsigned>(std::stoul(position));
    frame.row = static_cast<unsigned>(std::stoul(row));
  }
  return true;
}

// The stand-in data set with a Sound Blaster 16 MIDAS.CFG, made once.
class ShowData : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = fs::current_path() / "show";
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    ASSERT_EQ(Wait(Start(directory_, {MakeDataProgram, directory_.string()}, "makedata")), 0)
        << ReadText(directory_ / "makedata.err");
    std::ofstream config(directory_ / "MIDAS.CFG", std::ios::binary);
    config.write(reinterpret_cast<const char*>(SoundBlaster16Config.data()),
                 SoundBlaster16Config.size());
  }

  static fs::path directory_;
};

fs::path ShowData::directory_;

// The data set and two whole captures of it, made side by side.
class ShowCapture : public ShowData {
 protected:
  static void SetUpTestSuite() {
    ShowData::SetUpTestSuite();
    const pid_t first =
        Start(directory_, {CaptureProgram, "--no-video", "--log", "first.log"}, "first");
    const pid_t second =
        Start(directory_, {CaptureProgram, "--no-video", "--log", "second.log"}, "second");
    const int firstCode = Wait(first);
    const int secondCode = Wait(second);
    first_ = new CaptureRun(Collect(directory_, "first", firstCode));
    second_ = new CaptureRun(Collect(directory_, "second", secondCode));
  }

  static void TearDownTestSuite() {
    delete first_;
    delete second_;
    first_ = second_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(first_, nullptr);
    ASSERT_FALSE(first_->log.empty()) << "no log written; standard error:\n" << first_->err;
  }

  static CaptureRun* first_;
  static CaptureRun* second_;
};

CaptureRun* ShowCapture::first_ = nullptr;
CaptureRun* ShowCapture::second_ = nullptr;

TEST_F(ShowCapture, LogMatchesTheGoldenLog) {
  if (const char* update = std::getenv("MORBID_UPDATE_GOLDEN");
      update != nullptr && *update == '1') {
    ASSERT_TRUE(WriteGzip(GoldenLog, first_->log)) << "cannot write " << GoldenLog;
    std::printf("golden log written: %s\n", GoldenLog.c_str());
    return;
  }
  const std::string golden = ReadGzip(GoldenLog);
  ASSERT_FALSE(golden.empty()) << "no golden log at " << GoldenLog
                               << "; make it with scripts/update-golden";
  const std::vector<std::string> want = SplitLines(golden);
  const std::vector<std::string> got = SplitLines(first_->log);
  std::ostringstream report;
  constexpr int Shown = 8;
  int differences = 0;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string& expected = i < want.size() ? want[i] : "(none)";
    const std::string& actual = i < got.size() ? got[i] : "(none)";
    if (expected == actual) continue;
    if (differences == 0) report << "first differing lines (frame position row hash):\n";
    if (differences < Shown)
      report << "  golden:  " << expected << "\n  capture: " << actual << "\n";
    ++differences;
  }
  EXPECT_EQ(differences, 0) << report.str() << differences << " lines differ; golden "
                            << want.size() << " lines, capture " << got.size()
                            << " lines; after a deliberate change of the show or "
                            << "its data run scripts/update-golden";
}

TEST_F(ShowCapture, TwoCapturesGiveTheSameLog) {
  EXPECT_EQ(first_->exitCode, second_->exitCode);
  EXPECT_TRUE(first_->log == second_->log) << "the two logs differ";
}

TEST_F(ShowCapture, EndsWithTheCreditsAndExitCodeZero) {
  EXPECT_EQ(first_->exitCode, 0) << first_->err;
  EXPECT_EQ(first_->out, Credits);
  const std::vector<std::string> lines = SplitLines(first_->log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), FrameLog::Header);
  EXPECT_EQ(
      lines.back().rfind("# end: " + std::to_string(lines.size() - 2) +
                             " frames, song at 65 0, exit code 0, text mode, sound 44100 Hz stereo",
                         0),
      0u)
      << lines.back();
}

// Every frame is numbered in turn; the song starts at position 0 and the
// show follows it through every position in order up to the last.
TEST_F(ShowCapture, FollowsEveryPositionInOrder) {
  const std::vector<std::string> lines = SplitLines(first_->log);
  std::vector<unsigned> positions;
  uint64_t expectedFrame = 1;
  bool started = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    Frame frame;
    ASSERT_TRUE(ParseFrame(lines[i], frame)) << "line " << i + 1 << ": " << lines[i];
    ASSERT_EQ(frame.frame, expectedFrame++) << lines[i];
    if (!frame.playing) {
      ASSERT_FALSE(started) << "the song stopped before the end: " << lines[i];
      continue;
    }
    started = true;
    ASSERT_LE(frame.row, 63u) << lines[i];
    if (positions.empty() || positions.back() != frame.position)
      positions.push_back(frame.position);
  }
  std::vector<unsigned> inOrder;
  for (unsigned p = 0; p < LastPosition; ++p) inOrder.push_back(p);
  EXPECT_EQ(positions, inOrder);
  EXPECT_NE(lines.back().find("song at 65 "), std::string::npos) << lines.back();
}

// The capture lasts the opening (four 64-step fades and the 5-second
// hold) and then as long as the song takes to reach its last position,
// measured here by playing the song alone on the virtual clock.
TEST_F(ShowCapture, LastsTheOpeningAndTheSongUpToItsLastPosition) {
  const fs::path previous = fs::current_path();
  fs::current_path(directory_);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Sound::ResetSoundConfig();
  Sound::LoadSoundConfig("MIDAS.CFG");
  ASSERT_EQ(Kit::InitSound(), Kit::errOK);
  std::vector<uint8_t> header(Kit::ModuleHeaderSize, 0);
  std::ifstream("MUSIC.DAT", std::ios::binary)
      .read(reinterpret_cast<char*>(header.data()), Kit::ModuleHeaderSize);
  Kit::ModulePlayer* player = nullptr;
  for (int i = 0; i < Kit::PlayerCount && player == nullptr; ++i) {
    int recognised = 0;
    Kit::PlayerTable()[i]->IdentifyModule(header.data(), &recognised);
    if (recognised == 1) player = Kit::PlayerTable()[i];
  }
  ASSERT_NE(player, nullptr) << "the stand-in song's format is not recognised";
  Kit::Song* song = nullptr;
  ASSERT_EQ(Kit::ReadModule("music.dat", player, &song), Kit::errOK);
  const double start = Timing::Now();
  ASSERT_EQ(Kit::PlaySong(song, 0), Kit::errOK);
  Kit::PlayInfo info{};
  do {
    Timing::Idle();
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), Kit::errOK);
  } while (info.position != LastPosition && Timing::Now() - start < 3600.0);
  const double songSeconds = Timing::Now() - start;
  Kit::ReleaseModule(song);
  Kit::CloseSound();
  fs::current_path(previous);
  ASSERT_EQ(info.position, LastPosition);

  const std::vector<std::string> lines = SplitLines(first_->log);
  const double frames = static_cast<double>(lines.size() - 2);
  const double expected = 4 * 64 + (5.0 + songSeconds) * Vga::RetraceHz;
  EXPECT_NEAR(frames, expected, 4.0) << "song to position 65: " << songSeconds << " s";
}

// Two short captures with video give the same decoded frames, 1600x1200
// (compared at 320x200: every fifth column and sixth row), with the sound
// beside them.
TEST_F(ShowData, TwoVideoCapturesGiveTheSameFrames) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  // From the song's start (after frame 600) to frame 700.
  constexpr const char* Frames = "700";
  const pid_t first = Start(
      directory_,
      {CaptureProgram, "--from", "0", "--frames", Frames, "--log", "va.log", "--video", "va.mkv"},
      "va");
  const pid_t second = Start(
      directory_,
      {CaptureProgram, "--from", "0", "--frames", Frames, "--log", "vb.log", "--video", "vb.mkv"},
      "vb");
  ASSERT_EQ(Wait(first), 0) << ReadText(directory_ / "va.err");
  ASSERT_EQ(Wait(second), 0) << ReadText(directory_ / "vb.err");
  const auto decode = [&](const std::string& video, const std::string& name) {
    const std::string command =
        "cd '" + directory_.string() + "' && ffmpeg -hide_banner -loglevel error -i " + video +
        " -map 0:v -vf scale=320:200:flags=neighbor -pix_fmt rgb24 -f framemd5 " + name +
        " && ffprobe -v error " +
        "-show_entries stream=codec_type,width,height:format=duration -of csv=p=0 " + video +
        " > " + name + ".streams";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::vector<std::string> frames;
    for (const std::string& line : SplitLines(ReadText(directory_ / name))) {
      if (!line.empty() && line[0] != '#') frames.push_back(line);
    }
    return std::make_pair(frames, ReadText(directory_ / (name + ".streams")));
  };
  const auto [framesA, streamsA] = decode("va.mkv", "va.md5");
  const auto [framesB, streamsB] = decode("vb.mkv", "vb.md5");
  ASSERT_FALSE(framesA.empty());
  EXPECT_EQ(framesA, framesB);
  const std::vector<std::string> streams = SplitLines(streamsA);
  ASSERT_EQ(streams.size(), 3u) << streamsA;
  EXPECT_EQ(streams[0], "video,1600,1200");
  EXPECT_EQ(streams[1], "audio");
  const double logged = static_cast<double>(SplitLines(ReadText(directory_ / "va.log")).size() - 2);
  EXPECT_GT(logged, 60.0);
  EXPECT_NEAR(std::stod(streams[2]), logged / Vga::RetraceHz, 0.02);
  // A frame that repeats the one before is held, not stored again: no
  // more stored frames than distinct logged ones.
  std::set<std::string> hashes;
  for (const std::string& line : SplitLines(ReadText(directory_ / "va.log"))) {
    Frame frame;
    if (ParseFrame(line, frame)) hashes.insert(frame.hash);
  }
  EXPECT_LE(framesA.size(), hashes.size() + 1);
  EXPECT_GT(framesA.size(), 1u);
}

// A stretch long enough to be encoded in several parts (the song's first
// 900 retraces: over 200 frames that differ) joins without a seam: every
// stored frame sits within a millisecond of the retrace the log shows it
// changing at, none is stored twice, and none is lost at a join (each
// logged change that the video holds is there).
TEST_F(ShowData, AVideoInPartsHoldsEveryFrameAtItsRetrace) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  ASSERT_EQ(Wait(Start(directory_,
                       {CaptureProgram, "--from", "0", "--frames", "1500", "--log", "parts.log",
                        "--video", "parts.mkv"},
                       "parts")),
            0)
      << ReadText(directory_ / "parts.err");
  const std::string command = "cd '" + directory_.string() +
                              "' && ffmpeg -hide_banner -loglevel error -i parts.mkv -map 0:v "
                              "-f framemd5 parts.md5";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  // framemd5: stream, dts, pts, duration, size, hash; times in the
  // "#tb 0: N/D" line's units.
  std::vector<std::pair<double, std::string>> stored;
  double unit = 0.0;
  for (const std::string& line : SplitLines(ReadText(directory_ / "parts.md5"))) {
    if (line.rfind("#tb 0: ", 0) == 0) {
      unit = std::stod(line.substr(7)) / std::stod(line.substr(line.find('/') + 1));
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 6u) << line;
    ASSERT_GT(unit, 0.0) << "no time base before " << line;
    stored.emplace_back(std::stod(fields[2]) * unit, fields[5]);
  }
  std::vector<double> changes;
  uint64_t first = 0;
  std::string previous;
  for (const std::string& line : SplitLines(ReadText(directory_ / "parts.log"))) {
    Frame frame;
    if (!ParseFrame(line, frame)) continue;
    if (first == 0) first = frame.frame;
    if (frame.hash != previous) changes.push_back((frame.frame - first) / Vga::RetraceHz);
    previous = frame.hash;
  }
  ASSERT_GT(stored.size(), 200u);
  size_t change = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (i > 0) {
      EXPECT_NE(stored[i].second, stored[i - 1].second) << "frame " << i << " twice";
    }
    while (change < changes.size() && changes[change] < stored[i].first - 0.001) ++change;
    ASSERT_LT(change, changes.size()) << "frame " << i << " at " << stored[i].first;
    EXPECT_NEAR(stored[i].first, changes[change], 0.001) << "frame " << i;
  }
}

// The sound in the video is the show's, cut at the frames' samples: a
// capture from the start and one of a stretch (from the song's start),
// side by side, hold exactly the samples of their frames, and the
// stretch's are the first one's from the stretch's first frame on (to the
// song's dither, which differs by a step or two between runs). A share
// video of the same frames holds the same sound in AAC (encoded in parts
// of 2^20 samples and joined: one join here), from its first sample on and
// as close to it at the join as elsewhere.
TEST_F(ShowData, AVideosSoundIsCutAtItsFramesSamples) {
  if (system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr const char* Frames = "2000";
  const pid_t whole =
      Start(directory_,
            {CaptureProgram, "--frames", Frames, "--log", "cw.log", "--video", "cw.mkv"}, "cw");
  const pid_t stretch = Start(
      directory_,
      {CaptureProgram, "--from", "0", "--frames", Frames, "--log", "cs.log", "--video", "cs.mkv"},
      "cs");
  const pid_t share =
      Start(directory_,
            {CaptureProgram, "--share", "--frames", Frames, "--log", "cm.log", "--video", "cm.mp4"},
            "cm");
  ASSERT_EQ(Wait(whole), 0) << ReadText(directory_ / "cw.err");
  ASSERT_EQ(Wait(stretch), 0) << ReadText(directory_ / "cs.err");
  ASSERT_EQ(Wait(share), 0) << ReadText(directory_ / "cm.err");
  const auto sound = [&](const std::string& video) {
    const std::string raw = video + ".raw";
    const std::string command = "cd '" + directory_.string() +
                                "' && ffmpeg -hide_banner -loglevel error -y -i " + video +
                                " -map 0:a -f s16le -acodec pcm_s16le " + raw;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    const std::string bytes = ReadText(directory_ / raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  };
  const std::vector<int16_t> first = sound("cw.mkv");
  const std::vector<int16_t> second = sound("cs.mkv");
  const std::vector<int16_t> shared = sound("cm.mp4");
  // Stereo sample frames of the sound file up to the end of retrace r.
  const auto Samples = [](uint64_t r) {
    return static_cast<size_t>(static_cast<double>(r) * 44100 / Vga::RetraceHz);
  };
  uint64_t stretchFirst = 0;
  for (const std::string& line : SplitLines(ReadText(directory_ / "cs.log"))) {
    Frame frame;
    if (ParseFrame(line, frame)) {
      stretchFirst = frame.frame;
      break;
    }
  }
  ASSERT_GT(stretchFirst, 1u);
  const size_t skip = Samples(stretchFirst - 1);
  ASSERT_EQ(first.size(), 2 * Samples(2000));
  ASSERT_EQ(second.size(), 2 * (Samples(2000) - skip));
  int worst = 0;
  double energy = 0.0;
  for (size_t i = 0; i < second.size(); ++i) {
    worst = std::max(worst, std::abs(second[i] - first[2 * skip + i]));
    energy += static_cast<double>(second[i]) * second[i];
  }
  EXPECT_LE(worst, 2) << "the stretch's sound is not the whole capture's from its first frame on";
  EXPECT_GT(energy / static_cast<double>(second.size()), 1e4) << "a silent stretch proves nothing";
  // The AAC sound ends within its last frame of 1024 samples; in every
  // stretch of 2048 samples with sound in it (the join's two among them)
  // the coding's error stays more than 10 dB under the sound, which a
  // join a frame off would not give.
  ASSERT_GE(shared.size(), first.size());
  ASSERT_LT(shared.size(), first.size() + 2 * 1024);
  constexpr size_t Window = 2 * 2048;
  size_t measured = 0;
  for (size_t at = 0; at + Window <= first.size(); at += Window) {
    double sum = 0.0;
    double error = 0.0;
    for (size_t i = at; i < at + Window; ++i) {
      sum += static_cast<double>(first[i]) * first[i];
      error += static_cast<double>(first[i] - shared[i]) * (first[i] - shared[i]);
    }
    if (sum < Window * 300.0 * 300.0) continue;
    ++measured;
    EXPECT_GT(sum, 10.0 * error) << "at sample " << at / 2;
  }
  EXPECT_GT(measured, first.size() / Window / 2);
}

// A stretch by song position: the log holds exactly the full log's lines
// of positions 1 and 2, frame numbers included.
TEST_F(ShowCapture, AStretchLogsTheFullLogsLinesOfItsPositions) {
  ASSERT_EQ(
      Wait(Start(directory_,
                 {CaptureProgram, "--no-video", "--from", "1", "--to", "2", "--log", "stretch.log"},
                 "stretch")),
      0)
      << ReadText(directory_ / "stretch.err");
  std::vector<std::string> want;
  for (const std::string& line : SplitLines(first_->log)) {
    Frame frame;
    if (ParseFrame(line, frame) && frame.playing && (frame.position == 1 || frame.position == 2)) {
      want.push_back(line);
    }
  }
  std::vector<std::string> got = SplitLines(ReadText(directory_ / "stretch.log"));
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front(), FrameLog::Header);
  EXPECT_NE(got.back().find("stopped after position 2"), std::string::npos) << got.back();
  got = std::vector<std::string>(got.begin() + 1, got.end() - 1);
  EXPECT_GT(want.size(), 900u);
  EXPECT_TRUE(got == want) << "stretch " << got.size() << " lines, full log " << want.size();
}

// Two SIGTERMs in a row, as timeout sends them (to the program, then to
// its process group), still leave the whole log with its end line.
TEST_F(ShowData, TwoTerminationSignalsLeaveAWholeLog) {
  if (system("command -v timeout >/dev/null 2>&1") != 0) GTEST_SKIP() << "no timeout program";
  const std::string timeout = "/usr/bin/timeout";
  for (const char* seconds : {"0.3", "0.45", "0.6", "0.75"}) {
    SCOPED_TRACE(std::string("after ") + seconds + " s");
    const pid_t pid = Start(
        directory_, {timeout, seconds, CaptureProgram, "--no-video", "--log", "term.log"}, "term");
    EXPECT_EQ(Wait(pid), 124) << "timeout ends with 124 when it had to stop the program";
    const std::vector<std::string> lines = SplitLines(ReadText(directory_ / "term.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), FrameLog::Header);
    EXPECT_EQ(lines.back().rfind("# end: " + std::to_string(lines.size() - 2) + " frames, ", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find("ended by a signal"), std::string::npos) << lines.back();
  }
}

// A song whose order list ends before a position the show waits for: the
// capture stops with exit code 3 and names the position; it does not run
// for ever.
TEST_F(ShowData, StopsWhenTheSongNeverPlaysTheWaitedPosition) {
  struct Case {
    uint8_t orders;
    std::string named;  // in the end line and on standard error
  };
  const Case cases[] = {
      {2, "waiting for song position 2, which the song never plays"},
      {8, "waiting for song position 8 or later, which the song never plays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orders) + " orders");
    const fs::path dir = directory_.parent_path() / ("short-song-" + std::to_string(c.orders));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      if (name == "MIDAS.CFG" || (name.rfind("DATA", 0) == 0 || name == "MUSIC.DAT")) {
        fs::copy_file(entry.path(), dir / name);
      }
    }
    // The order count of the stand-in S3M song, at byte 32.
    std::fstream song(dir / "MUSIC.DAT", std::ios::in | std::ios::out | std::ios::binary);
    song.seekp(32);
    const char count[2] = {static_cast<char>(c.orders), 0};
    song.write(count, 2);
    song.close();
    const pid_t pid = Start(dir, {CaptureProgram, "--no-video", "--log", "short.log"}, "short");
    EXPECT_EQ(Wait(pid), 3);
    const std::vector<std::string> lines = SplitLines(ReadText(dir / "short.log"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("stopped " + c.named), std::string::npos) << lines.back();
    EXPECT_NE(ReadText(dir / "short.err").find("capture: the show waits for song position"),
              std::string::npos)
        << ReadText(dir / "short.err");
  }
}

// The share video: two captures of the same stretch give the same decoded
// frames, 1440x1080 H.264 yuv420p with AAC sound, as long as the stretch.
TEST_F(ShowData, TwoShareVideosGiveTheSameFrames) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  // From the song's start (frame 609) to frame 800, side by side.
  std::vector<pid_t> runs;
  for (const std::string name : {"sa", "sb"}) {
    runs.push_back(Start(directory_,
                         {CaptureProgram, "--share", "--from", "0", "--frames", "800", "--log",
                          name + ".log", "--video", name + ".mp4"},
                         name));
  }
  for (pid_t run : runs) ASSERT_EQ(Wait(run), 0) << ReadText(directory_ / "sa.err");
  const auto probe = [&](const std::string& video) {
    const std::string command =
        "cd '" + directory_.string() + "' && ffmpeg -hide_banner -loglevel error -i " + video +
        " -map 0:v -f framemd5 " + video +
        ".md5 && ffprobe -v error -show_entries "
        "stream=codec_name,width,height,pix_fmt:format=duration -of csv=p=0 " +
        video + " > " + video + ".streams";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return std::make_pair(ReadText(directory_ / (video + ".md5")),
                          SplitLines(ReadText(directory_ / (video + ".streams"))));
  };
  const auto [framesA, streamsA] = probe("sa.mp4");
  const auto [framesB, streamsB] = probe("sb.mp4");
  EXPECT_FALSE(framesA.empty());
  EXPECT_TRUE(framesA == framesB) << "the two share videos decode to different frames";
  ASSERT_EQ(streamsA.size(), 3u);
  EXPECT_EQ(streamsA[0], "h264,1440,1080,yuv420p");
  EXPECT_EQ(streamsA[1], "aac");
  const double frames = static_cast<double>(SplitLines(ReadText(directory_ / "sa.log")).size() - 2);
  EXPECT_NEAR(std::stod(streamsA[2]), frames / Vga::RetraceHz, 0.05);
}

// Every way out writes the log's end line and keeps demo's message and
// exit code; bad options and an unwritable log or picture stop before
// the show; a picture that cannot be written at the end gives exit code 1
// and the log still.
TEST(CaptureProgram, EndsAsDemoDoesOnEveryWayOut) {
  struct Case {
    const char* name;
    bool config;  // MIDAS.CFG in the directory (no data files)
    std::vector<std::string> options;
    int exitCode;
    std::string outputStart;  // standard output begins with it
    std::string endLine;      // the log's last line; empty: no log
    std::string errorPart;    // standard error holds it; empty: anything
  };
  const Case cases[] = {
      {"no configuration",
       false,
       {},
       0,
       "\nConfiguration file not found - please run SETUP.EXE\n",
       "# end: 0 frames, song not started, exit code 0, text mode, no sound",
       ""},
      {"missing picture",
       true,
       {},
       2,
       "Runtime error 2 at ",
       "exit code 2, graphics mode, no sound",
       ""},
      {"frame limit",
       true,
       {"--frames", "100"},
       0,
       "",
       "# end: 100 frames, song not started, stopped at the frame limit, text mode, no sound",
       ""},
      {"unknown option", true, {"--bogus"}, 2, "", "", ""},
      {"limit of 0", true, {"--frames", "0"}, 2, "", "", ""},
      {"unwritable log", true, {"--log", "missing/dir/case.log"}, 1, "", "", ""},
      {"picture as the log", true, {"--picture", "case.log"}, 2, "", "", "a file of its own"},
      {"empty picture name", true, {"--picture", ""}, 2, "", "", "may not be empty"},
      {"picture at a directory", true, {"--picture", "."}, 1, "", "", "cannot write .: "},
      {"unwritable picture",
       true,
       {"--frames", "100", "--picture", "missing/dir/p.png"},
       1,
       "",
       "# end: 100 frames, song not started, stopped at the frame limit, text mode, no sound",
       "could not write the picture missing/dir/p.png (No such file or directory); no "
       "missing/dir/p.png was written"},
  };
  const fs::path base = fs::current_path() / "ways-out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = base / c.name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    if (c.config) {
      std::ofstream(directory / "MIDAS.CFG", std::ios::binary)
          .write(reinterpret_cast<const char*>(SoundBlaster16Config.data()), 14);
    }
    std::vector<std::string> arguments = {CaptureProgram, "--no-video", "--log", "case.log"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Wait(Start(directory, arguments, "case")), c.exitCode)
        << ReadText(directory / "case.err");
    EXPECT_EQ(ReadText(directory / "case.out").rfind(c.outputStart, 0), 0u)
        << ReadText(directory / "case.out");
    EXPECT_NE(ReadText(directory / "case.err").find(c.errorPart), std::string::npos)
        << ReadText(directory / "case.err");
    const std::vector<std::string> lines = SplitLines(ReadText(directory / "case.log"));
    if (c.endLine.empty()) {
      EXPECT_TRUE(lines.empty());
      EXPECT_FALSE(ReadText(directory / "case.err").empty()) << "a reason on standard error";
      continue;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), FrameLog::Header);
    EXPECT_NE(lines.back().find(c.endLine), std::string::npos) << lines.back();
  }
}

// Any change of one 64-bit word of Screen or the DAC changes the hash,
// and the order of the words counts.
TEST(FrameHash, ChangesWithEveryWordOfScreenAndDac) {
  std::vector<uint8_t> screen(Vga::ScreenBytes, 0);
  std::vector<uint8_t> dac(Vga::DacBytes, 0);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7);
  const uint64_t base = FrameLog::FrameHash(screen.data(), dac.data());
  struct Case {
    bool inDac;
    size_t offset;
    uint8_t flip;
  };
  const Case cases[] = {{false, 0, 0x01},     {false, 7, 0x80}, {false, 31999, 0x10},
                        {false, 63999, 0x80}, {true, 0, 0x01},  {true, 383, 0x20},
                        {true, 767, 0x01}};
  std::set<uint64_t> seen = {base};
  for (const Case& c : cases) {
    std::vector<uint8_t>& bytes = c.inDac ? dac : screen;
    bytes[c.offset] ^= c.flip;
    const uint64_t changed = FrameLog::FrameHash(screen.data(), dac.data());
    EXPECT_TRUE(seen.insert(changed).second) << (c.inDac ? "DAC " : "Screen ") << c.offset;
    bytes[c.offset] ^= c.flip;
  }
  EXPECT_EQ(FrameLog::FrameHash(screen.data(), dac.data()), base);
  std::swap_ranges(screen.begin(), screen.begin() + 8, screen.begin() + 8);
  EXPECT_NE(FrameLog::FrameHash(screen.data(), dac.data()), base);
}

}  // namespace

namespace {

// Decodes the frame at seconds of a video as 1600x1200 RGB.
std::vector<uint8_t> DecodeFrameAt(const fs::path& directory, const std::string& video,
                                   double seconds) {
  const std::string raw = video + ".rgb";
  const std::string command =
      "cd '" + directory.string() + "' && ffmpeg -hide_banner -loglevel error -y -ss " +
      std::to_string(seconds) + " -i " + video + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw;
  EXPECT_EQ(system(command.c_str()), 0) << command;
  const std::string bytes = ReadText(directory / raw);
  return {bytes.begin(), bytes.end()};
}

double VideoSeconds(const fs::path& directory, const std::string& video) {
  const std::string command = "cd '" + directory.string() +
                              "' && ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                              video + " > " + video + ".duration";
  EXPECT_EQ(system(command.c_str()), 0);
  return std::atof(ReadText(directory / (video + ".duration")).c_str());
}

// Lit pixels (any channel above half) in rows [top, bottom) of a frame.
int LitPixels(const std::vector<uint8_t>& frame, int top, int bottom) {
  int lit = 0;
  for (int y = top; y < bottom && (y + 1) * 1600 * 3 <= static_cast<int>(frame.size()); ++y) {
    for (int x = 0; x < 1600; ++x) {
      const uint8_t* p = &frame[(y * 1600 + x) * 3];
      if (p[0] > 128 || p[1] > 128 || p[2] > 128) ++lit;
    }
  }
  return lit;
}

uint32_t BigEndian32(const std::string& data, size_t at) {
  return (uint32_t{static_cast<uint8_t>(data[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(data[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(data[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(data[at + 3])};
}

// The pixels (0xFFRRGGBB) of an 8-bit RGB PNG whose rows all have filter
// 0, as the capture writes its picture; empty when it is not one.
std::vector<uint32_t> ReadRgbPng(const std::string& file, int& width, int& height) {
  width = height = 0;
  if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
  std::string packed;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian32(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      width = static_cast<int>(BigEndian32(file, at + 8));
      height = static_cast<int>(BigEndian32(file, at + 12));
      if (file[at + 16] != 8 || file[at + 17] != 2) return {};
    } else if (type == "IDAT") {
      packed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t rowBytes = size_t(width) * 3 + 1;
  std::vector<uint8_t> rows(rowBytes * height);
  uLongf size = static_cast<uLongf>(rows.size());
  if (width <= 0 || height <= 0 ||
      uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      size != rows.size()) {
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &rows[rowBytes * y];
    if (row[0] != 0) return {};
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + 1 + x * 3;
      pixels.push_back(0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return pixels;
}

const char* freshName = nullptr;
int freshCalls = 0;
std::string freshSeen;
void NoteFresh(const char* temporary) {
  ++freshCalls;
  freshName = temporary;
  if (temporary != nullptr) freshSeen = temporary;
}

// 0xFFRRGGBB pixels of RGB bytes (a decoded video frame).
std::vector<uint32_t> RgbPixels(const std::vector<uint8_t>& rgb) {
  std::vector<uint32_t> pixels;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    pixels.push_back(0xFF000000u | uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
  }
  return pixels;
}

}  // namespace

// A show that ends on its text screen ends its video on it, drawn as the
// window draws text mode and held for three seconds, and its picture is
// that screen; one that ends in graphics mode ends on its last frame.
TEST(CaptureVideo, EndsOnTheClosingTextScreenForThreeSeconds) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const fs::path directory = fs::current_path() / "closing-screen";
  fs::remove_all(directory);
  fs::create_directories(directory);
  // Without MIDAS.CFG the show writes its line on the text screen and ends.
  ASSERT_EQ(Wait(Start(directory,
                       {CaptureProgram, "--log", "text.log", "--video", "text.mkv", "--picture",
                        "text.png"},
                       "text")),
            0)
      << ReadText(directory / "text.err");
  EXPECT_NEAR(VideoSeconds(directory, "text.mkv"), 3.0, 0.05);
  const std::vector<uint8_t> frame = DecodeFrameAt(directory, "text.mkv", 1.5);
  ASSERT_EQ(frame.size(), 1600u * 1200 * 3);
  // Text row 2 (rows 48..95 at 1600x1200) holds the line; row 1 is the
  // empty line before it, and the lower half of the screen is empty.
  EXPECT_GT(LitPixels(frame, 48, 96), 1000);
  EXPECT_EQ(LitPixels(frame, 0, 48), 0);
  EXPECT_EQ(LitPixels(frame, 600, 1200), 0);
  int width = 0, height = 0;
  EXPECT_TRUE(ReadRgbPng(ReadText(directory / "text.png"), width, height) == RgbPixels(frame))
      << "the picture is not the closing screen";
  for (const char* leftover : {"text.mkv.closing.png", "text.mkv.closing.mkv", "text.mkv.parts.txt",
                               "text.mkv.frames.mkv"}) {
    EXPECT_FALSE(fs::exists(directory / leftover)) << leftover;
  }

  // With the configuration but no data files the show stops in graphics
  // mode (the opening picture is missing) after its two text fades and
  // the mode set, 1.8 s of black frames: no closing screen after that.
  std::ofstream(directory / "MIDAS.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(SoundBlaster16Config.data()), 14);
  ASSERT_EQ(
      Wait(Start(directory, {CaptureProgram, "--log", "cut.log", "--video", "cut.mkv"}, "cut")), 2)
      << ReadText(directory / "cut.err");
  EXPECT_LT(VideoSeconds(directory, "cut.mkv"), 2 * 64 / Vga::RetraceHz + 0.1);
}

// The picture's pixels: every screen pixel a 5 x 6 block in its DAC
// colour, the 6-bit levels widened (63 to 255) and their two high bits
// ignored; the PNG reads back to them, replaces a link at its name
// without touching the link's target, and a picture that cannot be
// written leaves no fresh file.
TEST(CapturePicture, DrawsEachScreenPixelAsABlockThroughTheDac) {
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  for (int i = 0; i < Vga::ScreenBytes; ++i) screen[i] = static_cast<uint8_t>((i * 37) ^ (i >> 9));
  std::vector<uint8_t> dac(Vga::DacBytes);
  for (int i = 0; i < Vga::DacBytes; ++i) dac[i] = static_cast<uint8_t>(i * 11);
  const std::vector<uint32_t> pixels = Picture::OfGraphics(screen.data(), dac.data());
  ASSERT_EQ(pixels.size(), size_t{Picture::Width} * Picture::Height);
  const auto expected = [&](int x, int y) {
    const uint8_t* level = &dac[screen[y * Vga::ScreenWidth + x] * 3];
    const auto widen = [](uint8_t v) { return uint32_t((v & 63) * 255 + 31) / 63; };
    return 0xFF000000u | widen(level[0]) << 16 | widen(level[1]) << 8 | widen(level[2]);
  };
  int mismatches = 0;
  for (int y = 0; y < Picture::Height; ++y) {
    for (int x = 0; x < Picture::Width; ++x) {
      if (pixels[size_t(y) * Picture::Width + x] != expected(x / 5, y / 6)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The widening at its ends and in the middle, the high bits ignored.
  const std::vector<uint8_t> one(Vga::ScreenBytes, 1);
  std::vector<uint8_t> levels(Vga::DacBytes, 0);
  levels[3] = 63;
  levels[4] = 32 | 64;
  levels[5] = 0 | 128;
  EXPECT_EQ(Picture::OfGraphics(one.data(), levels.data())[0], 0xFFFF8200u);

  const fs::path directory = fs::current_path() / "picture";
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::ofstream(directory / "target") << "kept";
  fs::create_symlink(directory / "target", directory / "p.png");
  std::string error;
  freshCalls = 0;
  ASSERT_TRUE(Picture::Write((directory / "p.png").string(), pixels, NoteFresh, error)) << error;
  EXPECT_EQ(freshCalls, 2);
  EXPECT_EQ(freshName, nullptr);
  EXPECT_EQ(fs::path(freshSeen).parent_path(), directory);
  EXPECT_EQ(ReadText(directory / "target"), "kept");
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(directory / "p.png")));
  int width = 0, height = 0;
  EXPECT_EQ(ReadRgbPng(ReadText(directory / "p.png"), width, height), pixels);
  EXPECT_EQ(width, Picture::Width);
  EXPECT_EQ(height, Picture::Height);

  EXPECT_FALSE(
      Picture::Write((directory / "missing" / "p.png").string(), pixels, NoteFresh, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"p.png", "target"}));
}

// The picture is the frame the video ends on, pixel for pixel (the text
// screen's case is the closing screen's test above).
TEST_F(ShowData, APictureIsTheFrameTheVideoEndsOn) {
  if (system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  ASSERT_EQ(Wait(Start(directory_,
                       {CaptureProgram, "--frames", "560", "--log", "p.log", "--video", "p.mkv",
                        "--picture", "p.png"},
                       "p")),
            0)
      << ReadText(directory_ / "p.err");
  EXPECT_NE(ReadText(directory_ / "p.err").find("; log p.log, picture p.png, video p.mkv\n"),
            std::string::npos)
      << ReadText(directory_ / "p.err");
  int width = 0, height = 0;
  const std::vector<uint32_t> picture = ReadRgbPng(ReadText(directory_ / "p.png"), width, height);
  ASSERT_EQ(picture.size(), 1600u * 1200);
  // Frame 560 differs from frame 559 (the title's hold has begun to
  // change), so it is stored, at 559 retraces; the decoder gives the
  // first frame stored at or after the time asked for.
  const std::vector<uint32_t> shown =
      RgbPixels(DecodeFrameAt(directory_, "p.mkv", 558.9 / Vga::RetraceHz));
  ASSERT_EQ(shown.size(), 1600u * 1200);
  EXPECT_GT(std::set<uint32_t>(shown.begin(), shown.end()).size(), 16u) << "not the title";
  EXPECT_TRUE(picture == shown) << "the picture differs from the video's last frame";
}
