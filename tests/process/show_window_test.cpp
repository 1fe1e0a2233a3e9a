// The show's window as a user meets it, under an X server of the test's
// own: without a terminal (standard output to a file) the messages and
// the credits are drawn in the window, which waits for a key; Pause holds
// the show and Ctrl+Pause is Ctrl-Break; F12 writes screenshots; full
// screen fills the screen with the whole picture and gives the window its
// size back, with no window manager and under one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/programs.h"
#include "tests/support/show_in_window.h"
#include "tests/support/terminal_session.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace Hardening;

class ShowWindow : public ShowInWindow {
 protected:
  void SetUp() override {
    if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("convert")) {
      GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (import, convert)";
    }
    ASSERT_TRUE(HaveStandInData());
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->Ready());
    dir_ = std::make_unique<CaseDir>("show_window");
    CopyDataSet(dir_->Path());
    fs::create_directories(dir_->Path() / "pictures");
  }
  // Starts demo with standard output and error to a file (no terminal).
  void Start(std::vector<std::string> arguments = {}, fs::path dir = {},
             std::vector<std::string> environment = {}) {
    StartShow(dir.empty() ? dir_->Path() : dir, dir_->Path(), std::move(arguments), environment);
  }
  // Starts demo and waits for its window. A run that ended without one is
  // started once more: under a heavy load the X server may refuse a
  // connection for a moment, and the show then runs without a window (or
  // writes its text to standard output). Twice is the show's fault.
  ::testing::AssertionResult StartWithWindow(std::vector<std::string> arguments = {},
                                             fs::path dir = {},
                                             std::vector<std::string> environment = {}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Start(arguments, dir, environment);
      const bool open = WaitUntil([&] { return WindowOpen() || !Running(); }, 20) && WindowOpen();
      if (open) return ::testing::AssertionSuccess();
      Key("ctrl+c");
      const Outcome outcome = Finish();
      if (attempt == 1) {
        return ::testing::AssertionFailure()
               << "no window; exit " << outcome.code << ": " << outcome.output;
      }
    }
    return ::testing::AssertionFailure();
  }
  // A screenshot of the whole screen, kept in the case's directory.
  fs::path Screenshot(const std::string& name) {
    const fs::path file = dir_->Path() / (name + ".png");
    X("import -window root '" + file.string() + "'");
    return file;
  }
  // The brightest level, or the mean (0..1), in a part of a screenshot.
  static double Level(const fs::path& png, const char* measure, int x, int y, int width,
                      int height) {
    const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                             std::to_string(x) + "+" + std::to_string(y);
    return std::atof(Shell("convert '" + png.string() + "' -crop " + crop +
                           " -format '%[fx:" + measure + "]' info:")
                         .c_str());
  }
  static double Brightest(const fs::path& png, int x, int y, int width, int height) {
    return Level(png, "maxima", x, y, width, height);
  }
  // A text screen: bright text, and black almost everywhere (a picture is
  // far brighter on the whole).
  static bool ShowsText(const fs::path& png) {
    return Level(png, "maxima", 0, 0, 1024, 768) > 0.5 &&
           Level(png, "mean", 0, 0, 1024, 768) < 0.02;
  }
  std::unique_ptr<CaseDir> dir_;
};

void NoConfig(const fs::path& dir) { fs::remove(dir / "MIDAS.CFG"); }
void NoOpeningPicture(const fs::path& dir) { fs::remove(dir / "DATA20.DAT"); }
void StoppedSong(const fs::path& dir) {
  WriteBytes(dir / "MUSIC.DAT", std::vector<uint8_t>(2000, 0x55));
}

// The message of every way the show ends by itself shows in the window
// (text on the black text screen), which stays until a key; then the exit
// code is the one the message goes with, and the file has the line.
// Without a configuration the setup dialog comes first, and Esc there
// leads to the message.
TEST_F(ShowWindow, WithoutATerminalTheLastTextWaitsInTheWindow) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path&);
    std::vector<std::string> arguments;
    int code;
    const char* line;
    bool dialogFirst;
  };
  const Case cases[] = {
      {"no configuration",
       NoConfig,
       {},
       0,
       "Configuration file not found - please run SETUP.EXE",
       true},
      {"run-time error",
       NoOpeningPicture,
       {},
       2,
       "Runtime error 2 at LoadPicture(data20.dat)",
       false},
      {"unknown song", StoppedSong, {}, 0, "Error: Unknown module format", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir caseDir("text_window");
    CopyDataSet(caseDir.Path());
    c.prepare(caseDir.Path());
    const fs::path dump = caseDir.Path() / "cells.txt";
    ASSERT_TRUE(
        StartWithWindow(c.arguments, caseDir.Path(), {"MORBIDARIUM_TEXT_DUMP=" + dump.string()}));
    if (c.dialogFirst) {
      ASSERT_TRUE(WaitUntil(
          [&] { return ReadText(dump).find("Select Sound Card") != std::string::npos; }, 20));
      Key("Escape");
    }
    // Text appears: the text screen's grey on black.
    ASSERT_TRUE(
        WaitUntil([&] { return ShowsText(Screenshot(std::string("text ") + c.name)); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(Running()) << "the window did not wait for a key";
    Key("x");
    const Outcome outcome = Finish();
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, c.code) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string(c.line) + "\n"), std::string::npos) << outcome.output;
    EXPECT_FALSE(WindowOpen());
    if (c.dialogFirst) {
      EXPECT_FALSE(fs::exists(caseDir.Path() / "MIDAS.CFG"));
    }
  }
}

// Pause holds the picture (a fade stops where it is) until the next key;
// the show then goes on; Ctrl+Pause ends it as Ctrl-Break.
TEST_F(ShowWindow, PauseHoldsTheShowAndCtrlPauseBreaks) {
  ASSERT_TRUE(StartWithWindow());
  // The opening picture is fading in now.
  Key("Pause");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const fs::path first = Screenshot("paused 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const fs::path second = Screenshot("paused 2");
  EXPECT_TRUE(Running());
  EXPECT_EQ(ReadText(first), ReadText(second)) << "the picture moved while paused";
  Key("space");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NE(ReadText(Screenshot("going on")), ReadText(second)) << "the fade did not go on";
  EXPECT_TRUE(Running());
  Key("ctrl+Pause");
  const Outcome outcome = Finish();
  EXPECT_EQ(outcome.code, 255) << outcome.output;
}

struct LoggedFrame {
  uint64_t frame;
  int position;  // -1 before the song
  int row;
};

std::vector<LoggedFrame> ReadFrameLog(const fs::path& file) {
  std::vector<LoggedFrame> frames;
  std::istringstream lines(ReadText(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    LoggedFrame f{};
    std::string position, row;
    words >> f.frame >> position >> row;
    f.position = position == "-" ? -1 : std::atoi(position.c_str());
    f.row = row == "-" ? -1 : std::atoi(row.c_str());
    frames.push_back(f);
  }
  return frames;
}

// With the song playing, Pause holds it with the picture and the clock:
// the frame log (one line per retrace) stops where it is, and after the
// key it goes on with the next retrace and the song's next row, none
// skipped.
TEST_F(ShowWindow, PauseHoldsTheSongInStepWithTheFrames) {
  if (std::getenv("MORBID_SANITIZED") != nullptr) {
    GTEST_SKIP()
        << "the real clock's pace is measured in the plain build, not under the sanitizers";
  }
  const fs::path log = dir_->Path() / "frames.log";
  ASSERT_TRUE(StartWithWindow({}, {}, {"MORBIDARIUM_FRAME_LOG=" + log.string()}));
  // The song starts after the opening, about 9 s in.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto frames = ReadFrameLog(log);
        return !frames.empty() && frames.back().position >= 0 && frames.back().row >= 16;
      },
      20));
  Key("Pause");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t atHold = ReadFrameLog(log).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_LE(ReadFrameLog(log).size(), atHold + 1) << "frames went on while paused";
  Key("space");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  CloseWindow();
  EXPECT_EQ(Finish().code, 255);
  const std::vector<LoggedFrame> frames = ReadFrameLog(log);
  ASSERT_GT(frames.size(), atHold + 50) << "the show did not go on";
  // No retraces skipped from just before the hold to the end (a clock
  // that ran on through the hold would skip some seventy; a busy machine
  // may make the show miss one or two of its own), and across the hold
  // the song at the same row or the next (the log has the row as the show
  // last polled it, so elsewhere it may jump where the show does not poll).
  constexpr int MissedUnderLoad = 4;
  for (size_t i = atHold > 20 ? atHold - 20 : 1; i < frames.size(); ++i) {
    EXPECT_LE(frames[i].frame, frames[i - 1].frame + 1 + MissedUnderLoad)
        << "after frame " << frames[i - 1].frame;
  }
  const LoggedFrame& before = frames[atHold - 1];
  for (const LoggedFrame& after : {frames[atHold], frames[atHold + 1]}) {
    const bool same = after.position == before.position && after.row == before.row;
    const bool next = (after.position == before.position && after.row == before.row + 1) ||
                      (after.position == before.position + 1 && after.row == 0);
    EXPECT_TRUE(same || next) << "from " << before.position << "/" << before.row << " to "
                              << after.position << "/" << after.row << " at frame " << after.frame;
  }
}

uint32_t PngSide(const std::string& bytes, size_t at) {
  if (bytes.size() < at + 4) return 0;
  return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// The chapter keys: Page Down from the opening visits the start of part
// one, two, three, the final part and the closing in turn, each at the
// first frame the whole show has there (its frame number, from the golden
// log); Page Up after two seconds into a part goes back to its start,
// within them to the part before. The keys never reach the show, and
// Ctrl-C ends it after them as ever.
TEST_F(ShowWindow, ChapterKeysGoFromPartToPartAndBack) {
  std::map<unsigned, uint64_t> firstFrame;
  {
    std::istringstream golden(
        Shell("gzip -dc '" + std::string(MORBID_SOURCE_DIR) + "/tests/golden/show.log.gz'"));
    for (std::string line; std::getline(golden, line);) {
      std::istringstream fields(line);
      std::string number, position;
      if (line[0] == '#' || !(fields >> number >> position) || position == "-") continue;
      firstFrame.emplace(static_cast<unsigned>(std::stoul(position)), std::stoull(number));
    }
  }
  ASSERT_GT(firstFrame.size(), 60u);
  const fs::path log = dir_->Path() / "chapters.log";
  ASSERT_TRUE(StartWithWindow({}, {}, {"MORBIDARIUM_FRAME_LOG=" + log.string()}));
  // The frame the show lands at after the key: the first frame line that
  // jumps from the one before it, within 20 s.
  const auto landsAt = [&](const std::string& key, unsigned chapter) -> uint64_t {
    const std::string text = ReadText(log);
    const size_t lastLine = text.rfind('\n', text.size() - 2);
    uint64_t last = 0;
    if (lastLine != std::string::npos)
      last = std::strtoull(text.c_str() + lastLine + 1, nullptr, 10);
    const size_t before = text.size();
    Key(key);
    uint64_t landed = 0;
    WaitUntil(
        [&] {
          std::istringstream lines(ReadText(log).substr(before));
          uint64_t previous = last;
          for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string number, position;
            if (!(fields >> number >> position)) continue;
            const uint64_t frame = std::stoull(number);
            // A jump back, or on by more than a second (a busy machine
            // skips a late retrace or two).
            const bool jumped = frame <= previous || frame > previous + 70;
            if (jumped && position != "-" && std::stoul(position) >= chapter) {
              landed = frame;
              return true;
            }
            previous = frame;
          }
          return false;
        },
        20);
    return landed;
  };
  for (const unsigned chapter : {0u, 28u, 40u, 56u}) {
    SCOPED_TRACE("Page Down to " + std::to_string(chapter));
    EXPECT_EQ(landsAt("Next", chapter), firstFrame.at(chapter));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(landsAt("Prior", 56), firstFrame.at(56)) << "back to the start of the part";
  EXPECT_EQ(landsAt("Prior", 40), firstFrame.at(40)) << "back to the part before";
  EXPECT_EQ(landsAt("Next", 56), firstFrame.at(56));
  EXPECT_EQ(landsAt("Next", 62), firstFrame.at(62)) << "the closing";
  Key("ctrl+c");
  const Outcome outcome = Finish();
  EXPECT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.code, 255) << outcome.output;
  EXPECT_NE(ReadText(log).find("# end: "), std::string::npos);
}

// Where a chapter key went, in the window's corner for a second (the
// picture of part one is still black there as it fades in); --quiet shows
// no note.
TEST_F(ShowWindow, AChapterKeySaysWhereItWentUnlessQuiet) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "notes on");
    std::vector<std::string> arguments = {"--scale", "2"};
    if (quiet) arguments.push_back("--quiet");
    ASSERT_TRUE(StartWithWindow(arguments));
    Key("Next");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const fs::path shot = Screenshot(quiet ? "quiet" : "note");
    const Geometry g = WindowGeometry();
    const double corner = Brightest(shot, g.x + 4, g.y + 4, 76, 32);
    if (quiet) {
      EXPECT_LT(corner, 0.6);
    } else {
      EXPECT_GT(corner, 0.9);
    }
    Key("ctrl+c");
    Finish();
  }
}

// F12: the frame at 320x200 and at 1280x960 in the pictures folder, named
// by the date and the song's place; one line on standard error names them.
TEST_F(ShowWindow, F12WritesTheFrameTwice) {
  ASSERT_TRUE(StartWithWindow());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Key("F12");
  ASSERT_TRUE(WaitUntil(
      [&] { return std::distance(fs::directory_iterator(dir_->Path() / "pictures"), {}) == 2; },
      5));
  CloseWindow();
  const Outcome outcome = Finish();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_->Path() / "pictures"))
    names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0].find("/morbidarium_"), std::string::npos) << names[0];
  EXPECT_NE(names[0].find("_opening.png"), std::string::npos) << names[0];
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + "_1280x960.png");
  const std::string small = ReadText(names[0]);
  const std::string large = ReadText(names[1]);
  EXPECT_EQ(PngSide(small, 16), 320u);
  EXPECT_EQ(PngSide(small, 20), 200u);
  EXPECT_EQ(PngSide(large, 16), 1280u);
  EXPECT_EQ(PngSide(large, 20), 960u);
  EXPECT_NE(outcome.output.find("Screenshot written to " + names[0] + " and " + names[1] + "\n"),
            std::string::npos)
      << outcome.output;
}

// Window settings that are no plain file: a FIFO or a link to /dev/zero
// starts the show as with none (nothing read that waits or grows without
// end), and a link planted there is replaced by the settings written at
// the end, its target untouched.
TEST_F(ShowWindow, SettingsThatAreNoPlainFileDoNoHarm) {
  const fs::path settings = dir_->Path() / "config/morbidarium/window";
  const fs::path target = dir_->Path() / "target";
  for (const char* kind : {"fifo", "zero", "link"}) {
    SCOPED_TRACE(kind);
    fs::create_directories(settings.parent_path());
    fs::remove(settings);
    const std::string name = kind;
    if (name == "fifo") {
      ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    }
    if (name == "zero") fs::create_symlink("/dev/zero", settings);
    if (name == "link") {
      WriteBytes(target, {'k', 'e', 'p', 't'});
      fs::create_symlink(target, settings);
    }
    ASSERT_TRUE(StartWithWindow());
    const std::string pid = X("xdotool search --name '" + std::string(WindowTitle) +
                              "' getwindowpid 2>/dev/null | head -n 1");
    const std::string status = ReadText("/proc/" + pid.substr(0, pid.find('\n')) + "/status");
    const size_t peak = status.find("VmHWM:");
    ASSERT_NE(peak, std::string::npos) << pid;
    EXPECT_LT(std::stol(status.substr(peak + 6)), 200L * 1024) << "kB at its peak";
    CloseWindow();
    EXPECT_EQ(Finish().code, 255);
    // The settings written at the end are a file of their own.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settings)));
    if (name == "link") {
      EXPECT_EQ(ReadText(target), "kept");
    }
  }
}

// F11 and Alt+Enter: full screen covers the screen (1024x768 here) with
// the picture reaching its edge, and going back gives the window its size
// and place again, with nothing of the picture left outside it.
class FullScreen : public ShowWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullScreen, FollowsTheRealSizeBothWays) {
  const std::string manager = GetParam();
  if (!manager.empty()) {
    if (!Have(manager.c_str())) GTEST_SKIP() << manager << " is not installed";
    display_->StartWindowManager(manager.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(StartWithWindow());
  ASSERT_TRUE(WaitUntil([&] { return WindowGeometry().width == 640; }, 5));
  // The opening picture is held from about 3 s on.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const Geometry windowed = WindowGeometry();
  const Geometry screen{0, 0, 1024, 768};
  const fs::path before = Screenshot(manager + " before");
  // Right of the window the screen is the black of the root window.
  EXPECT_LT(Brightest(before, windowed.x + windowed.width + 20, 0, 60, 768), 0.01);
  for (const char* key : {"F11", "alt+Return"}) {
    SCOPED_TRACE(key);
    Key(key);
    ASSERT_TRUE(WaitUntil([&] { return WindowGeometry() == screen; }, 5))
        << ::testing::PrintToString(WindowGeometry());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path full = Screenshot(manager + " full " + key);
    // The picture's top right corner (its sky, with stars) is drawn at
    // the screen's right edge, and its bottom edge at the screen's.
    EXPECT_GT(Brightest(full, 1024 - 160, 0, 160, 200), 0.1);
    EXPECT_GT(Brightest(full, 0, 768 - 300, 1024, 300), 0.05);
    Key(key);
    ASSERT_TRUE(WaitUntil([&] { return WindowGeometry() == windowed; }, 5))
        << ::testing::PrintToString(WindowGeometry());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path back = Screenshot(manager + " back " + key);
    EXPECT_LT(Brightest(back, windowed.x + windowed.width + 20, 0, 60, 768), 0.01);
    EXPECT_GT(Brightest(back, windowed.x, windowed.y, windowed.width, windowed.height), 0.1);
  }
  CloseWindow();
  EXPECT_EQ(Finish().code, 255);
}

// The window's size and full screen from the options, then the
// environment, then what the last run left; a scale out of range is a bad
// option.
TEST_F(ShowWindow, SizeFromTheOptionsOrAsItWasLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    Geometry expected;
  };
  const Case cases[] = {
      {"scale 1", {"--scale", "1"}, {}, {352, 264, 320, 240}},
      {"remembered", {}, {}, {352, 264, 320, 240}},
      {"full screen", {"--fullscreen"}, {}, {0, 0, 1024, 768}},
      {"remembered full screen", {}, {}, {0, 0, 1024, 768}},
      {"window option", {"--window"}, {}, {352, 264, 320, 240}},
      {"environment", {}, {"MORBIDARIUM_SCALE=3"}, {32, 24, 960, 720}},
      {"option over environment",
       {"--scale=2"},
       {"MORBIDARIUM_WINDOW=fullscreen"},
       {192, 144, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartWithWindow(c.arguments, {}, c.environment));
    EXPECT_TRUE(WaitUntil([&] { return WindowGeometry() == c.expected; }, 5))
        << ::testing::PrintToString(WindowGeometry());
    CloseWindow();
    EXPECT_EQ(Finish().code, 255);
  }
  for (const char* bad : {"0", "17", "2x", ""}) {
    Launch launch;
    launch.arguments = {std::string("--scale=") + bad};
    const Outcome outcome = RunProgram(DemoProgram, dir_->Path(), launch);
    EXPECT_EQ(outcome.code, 2) << bad;
    EXPECT_NE(outcome.output.find("--scale takes a whole number from 1 to 16"), std::string::npos)
        << outcome.output;
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FullScreen, ::testing::Values("", "openbox"),
                         [](const auto& info) {
                           return std::string(*info.param ? info.param : "none");
                         });

}  // namespace
