// The capture's outputs under faults: a disk that fills (a file size
// limit, which every write past it fails with EFBIG), links planted at
// every name it writes, and signals that end it at once. An output that
// could not be written leaves the older file of its name as it was, no
// fresh file stays behind, and the exit code says so; the log of a run
// ended at once holds every frame it had logged, and an end line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "tests/support/programs.h"

namespace Hardening {
namespace {

const std::string CaptureProgram = BinaryDir + "/tools/capture/capture";
const std::string Header =
    "# morbidarium capture log 1: frame position row hash(Screen 64000 + DAC 768)";

// Sound Blaster 16, 44100 Hz 16-bit stereo: the capture renders the song,
// so that the video has its sound file too.
const std::vector<uint8_t> SoundBlaster16Config = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                   0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names in dir.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The capture started in dir with its own home and data places; a file
// size limit above 0 stands for a disk that fills. Its standard output and
// error go to dir/../NAME.output.
pid_t StartCapture(const fs::path& dir, const std::vector<std::string>& arguments,
                   rlim_t fileSizeLimit = 0) {
  std::vector<std::string> environment = BaseEnvironment();
  std::erase_if(environment, [](const std::string& e) {
    return e.rfind("HOME=", 0) == 0 || e.rfind("XDG_", 0) == 0;
  });
  const fs::path home = dir.parent_path() / (dir.filename().string() + ".home");
  fs::create_directories(home);
  for (const std::string& place :
       {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_DATA_DIRS=" + (home / "share").string()}) {
    environment.push_back(place);
  }
  const fs::path output = dir.parent_path() / (dir.filename().string() + ".output");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (fileSizeLimit > 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(CaptureProgram.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(CaptureProgram.c_str(), argv.data(), env.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or 128 + the signal; -1 when it ran past the limit (and
// was killed).
int WaitCapture(pid_t pid, double seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Output(const fs::path& dir) {
  return ReadText(dir.parent_path() / (dir.filename().string() + ".output"));
}

// A case directory whose home and output beside it go with it.
class CaptureDir : public CaseDir {
 public:
  using CaseDir::CaseDir;
  ~CaptureDir() {
    std::error_code ignored;
    fs::remove_all(Path().parent_path() / (Path().filename().string() + ".home"), ignored);
    fs::remove(Path().parent_path() / (Path().filename().string() + ".output"), ignored);
  }
  CaptureDir(const CaptureDir&) = delete;
  CaptureDir& operator=(const CaptureDir&) = delete;
};

class CaptureOutputs : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(HaveStandInData()) << "the data maker failed"; }
};

// A disk that fills while the log or the video is written: exit code 1,
// the older file of that name byte for byte as it was, nothing fresh left
// beside it; what did fit is written. Without the limit the same run
// replaces both.
TEST_F(CaptureOutputs, AFullDiskKeepsTheOlderFiles) {
  struct Case {
    const char* name;
    rlim_t limit;  // bytes a file may reach; 0: none
    bool video;
    bool logFails;
    bool videoFails;
  };
  const Case cases[] = {
      {"the video does not fit", 1 << 20, true, false, true},
      {"the log does not fit", 4096, false, true, false},
      {"neither fits", 4096, true, true, true},
      {"no limit", 0, true, false, false},
  };
  const std::string olderLog = "an older log\n";
  const std::string olderVideo = "an older video, whatever its bytes\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.video && !HaveFfmpeg()) {
      std::printf("ffmpeg is not installed: no video case\n");
      continue;
    }
    CaptureDir dir("full-disk");
    CopyDataSet(dir.Path());
    WriteBytes(dir / "MIDAS.CFG", SoundBlaster16Config);
    WriteBytes(dir / "c.log", {olderLog.begin(), olderLog.end()});
    WriteBytes(dir / "v.mkv", {olderVideo.begin(), olderVideo.end()});
    const std::set<std::string> before = Entries(dir.Path());
    // 700 frames: the opening and the song's first rows, a log of about
    // 20 kB and a video of megabytes.
    std::vector<std::string> arguments = {"--frames", "700", "--log", "c.log"};
    if (c.video) {
      arguments.insert(arguments.end(), {"--video", "v.mkv"});
    } else {
      arguments.push_back("--no-video");
    }
    const int code = WaitCapture(StartCapture(dir.Path(), arguments, c.limit));
    const std::string output = Output(dir.Path());
    EXPECT_EQ(code, c.logFails || c.videoFails ? 1 : 0) << output;
    EXPECT_EQ(Entries(dir.Path()), before) << "a fresh file left behind, or one removed";
    const std::string log = ReadText(dir / "c.log");
    if (c.logFails) {
      EXPECT_EQ(log, olderLog);
      EXPECT_NE(output.find("could not write the log c.log"), std::string::npos) << output;
      EXPECT_NE(output.find("the older c.log is kept"), std::string::npos) << output;
    } else {
      const std::vector<std::string> lines = Lines(log);
      ASSERT_EQ(lines.size(), 702u);
      EXPECT_EQ(lines.front(), Header);
      EXPECT_EQ(lines.back().rfind("# end: 700 frames, ", 0), 0u) << lines.back();
    }
    if (!c.video) continue;
    const std::string video = ReadText(dir / "v.mkv");
    if (c.videoFails) {
      EXPECT_EQ(video, olderVideo);
      EXPECT_NE(output.find("the older v.mkv is kept"), std::string::npos) << output;
      EXPECT_EQ(output.find("video v.mkv"), std::string::npos) << "named as written:\n" << output;
    } else {
      EXPECT_GT(video.size(), 100000u);
      EXPECT_NE(output.find("video v.mkv"), std::string::npos) << output;
    }
  }
}

// Links planted at the log, the video and the names beside the video that
// a capture could write (its sound, frames and closing parts) leave what
// they point to as it was, a missing target stays missing, and the log
// and the video take the links' places as files of their own. Two runs:
// a stretch that ends in graphics mode, and a show that ends on its text
// screen (no MIDAS.CFG), whose video gets the closing screen.
TEST_F(CaptureOutputs, PlantedLinksLeaveTheirTargetsAlone) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    bool config;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"a stretch", true, {"--from", "0", "--frames", "650"}},
      {"the closing screen", false, {}},
  };
  const std::vector<std::string> planted = {"l.log",
                                            "l.mkv",
                                            "l.mkv.sound.wav",
                                            "l.mkv.frames.mkv",
                                            "l.mkv.closing.png",
                                            "l.mkv.closing.mkv",
                                            "l.mkv.parts.txt",
                                            "l.mkv.joined.mkv"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureDir dir("planted-links");
    CaseDir targets("link-targets");
    CopyDataSet(dir.Path());
    if (c.config) {
      WriteBytes(dir / "MIDAS.CFG", SoundBlaster16Config);
    } else {
      fs::remove(dir / "MIDAS.CFG");
    }
    for (size_t i = 0; i < planted.size(); ++i) {
      // Every other link points to a file that is not there.
      const fs::path target = targets / ("target-" + std::to_string(i));
      if (i % 2 == 0) WriteBytes(target, {'k', 'e', 'e', 'p', static_cast<uint8_t>('0' + i)});
      fs::create_symlink(target, dir / planted[i]);
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--log", "l.log", "--video", "l.mkv"});
    const int code = WaitCapture(StartCapture(dir.Path(), arguments));
    EXPECT_EQ(code, 0) << Output(dir.Path());
    for (size_t i = 0; i < planted.size(); ++i) {
      SCOPED_TRACE(planted[i]);
      const fs::path target = targets / ("target-" + std::to_string(i));
      if (i % 2 == 0) {
        EXPECT_EQ(ReadText(target), "keep" + std::string(1, static_cast<char>('0' + i)));
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a file made through the link";
      }
    }
    for (const char* output : {"l.log", "l.mkv"}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / output))) << output;
    }
    EXPECT_EQ(Lines(ReadText(dir / "l.log")).front(), Header);
    for (const std::string& name : Entries(dir.Path())) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}

// A log, a video or a picture named where a device or a pipe is (a pipe
// here stands in for /dev/null, which a run as root would otherwise
// replace by its finished file): refused in one line, exit code 1, the
// pipe left a pipe.
TEST_F(CaptureOutputs, ADeviceOrAPipeIsNeverReplaced) {
  for (const char* option : {"--log", "--video", "--picture"}) {
    SCOPED_TRACE(option);
    CaptureDir dir("pipe-target");
    CopyDataSet(dir.Path());
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
    std::vector<std::string> arguments = {"--frames", "10", option, "out"};
    if (std::string(option) != "--video") arguments.push_back("--no-video");
    const int code = WaitCapture(StartCapture(dir.Path(), arguments));
    EXPECT_EQ(code, 1) << Output(dir.Path());
    EXPECT_NE(Output(dir.Path()).find("it is a device or a pipe"), std::string::npos)
        << Output(dir.Path());
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "out")));
  }
}

// Signals that end a capture, some at once: two Ctrl-C 10 ms apart (the
// second ends it at once unless the show has taken the first already),
// two at the same moment, a crash signal and one whose default action
// ends the program. In every case the log is there under its name with
// every frame line it had written, exactly the lines of an undisturbed
// run, and an end line that counts them and says how the run ended; an
// older video stays as it was when the run ended at once, and no fresh
// file is left.
TEST_F(CaptureOutputs, ALogSurvivesEverySignal) {
  struct Case {
    const char* name;
    int signal;
    double gapSeconds;  // before the same signal again; < 0: once
    bool atOnce;        // it surely ends the run at once
  };
  const Case cases[] = {
      {"two Ctrl-C 10 ms apart", SIGINT, 0.010, false},
      {"two Ctrl-C at once", SIGINT, 0.0, false},
      {"a crash signal", SIGSEGV, -1, true},
      {"a signal whose default action ends the program", SIGUSR1, -1, true},
  };
  const bool video = HaveFfmpeg();
  const std::string olderVideo = "an older video\n";
  std::vector<std::string> reference;  // the undisturbed run's frame lines
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureDir dir("signals");
    CopyDataSet(dir.Path());
    WriteBytes(dir / "MIDAS.CFG", SoundBlaster16Config);
    WriteBytes(dir / "v.mkv", {olderVideo.begin(), olderVideo.end()});
    std::vector<std::string> arguments = {"--log", "s.log"};
    if (video) {
      arguments.insert(arguments.end(), {"--video", "v.mkv"});
    } else {
      arguments.push_back("--no-video");
    }
    const pid_t pid = StartCapture(dir.Path(), arguments);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, c.signal);
    if (c.gapSeconds >= 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(c.gapSeconds));
      kill(pid, c.signal);
    }
    const int code = WaitCapture(pid);
    const std::string output = Output(dir.Path());
    const std::vector<std::string> lines = Lines(ReadText(dir / "s.log"));
    ASSERT_GE(lines.size(), 3u) << output;
    EXPECT_EQ(lines.front(), Header);
    const size_t frames = lines.size() - 2;
    const std::string& end = lines.back();
    EXPECT_EQ(end.rfind("# end: " + std::to_string(frames) + " frames, ", 0), 0u) << end;
    const bool atOnce = end.find("ended at once by ") != std::string::npos;
    if (c.atOnce) {
      EXPECT_TRUE(atOnce) << end;
      EXPECT_EQ(code, 128 + c.signal);
    }
    if (atOnce) {
      EXPECT_EQ(code, 128 + c.signal) << end;
      EXPECT_EQ(ReadText(dir / "v.mkv"), olderVideo);
    } else {
      EXPECT_EQ(code, 255) << output;
      EXPECT_NE(end.find("exit code 255"), std::string::npos) << end;
    }
    for (const std::string& name : Entries(dir.Path())) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
    // The frame lines against an undisturbed run of at least as many
    // frames, made once.
    if (reference.size() < frames) {
      CaptureDir whole("signals-reference");
      CopyDataSet(whole.Path());
      WriteBytes(whole / "MIDAS.CFG", SoundBlaster16Config);
      ASSERT_EQ(WaitCapture(StartCapture(whole.Path(), {"--no-video", "--log", "r.log", "--frames",
                                                        std::to_string(frames + 2000)})),
                0);
      reference = Lines(ReadText(whole / "r.log"));
      ASSERT_GE(reference.size(), frames + 2);
      reference = std::vector<std::string>(reference.begin() + 1, reference.end() - 1);
    }
    for (size_t i = 0; i < frames; ++i) {
      ASSERT_EQ(lines[i + 1], reference[i]) << "frame line " << i + 1;
    }
  }
}

}  // namespace
}  // namespace Hardening
