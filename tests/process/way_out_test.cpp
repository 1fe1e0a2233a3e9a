// Every way out of the three programs, in a real terminal (a tmux pane):
// the normal end, Esc, Ctrl-C, SIGTERM, SIGHUP, a run-time error or the
// kit's fatal report, and a crash signal. Each must leave the terminal's
// modes as they were (stty -a), the cursor visible and the alternate
// screen left, as tmux sees them, and no colour changed (tmux answers no
// colour query, so the programs leave its palette alone; palette_test
// covers a terminal that does). In a window, Esc with "/e" and closing the
// window end the show.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "tests/support/terminal_session.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace Hardening;

enum class Action { Keys, Signal };

struct WayOut {
  const char* name;
  const std::string* program;
  const char* arguments;
  bool needsData;
  void (*prepare)(const fs::path& dir);  // may be null
  const char* environment;
  bool asNobody;
  const char* waitFor;  // text on the screen before acting; null: a moment after start
  Action action;
  const char* keys;  // for Keys (null: none, the program ends by itself)
  int signal;        // for Signal
  int code;
  const char* lastWords;  // text on the screen afterwards, or null
};

void PrintTo(const WayOut& w, std::ostream* out) { *out << w.name; }

void NoConfig(const fs::path& dir) { fs::remove(dir / "MIDAS.CFG"); }
void NoOpeningPicture(const fs::path& dir) { fs::remove(dir / "DATA20.DAT"); }
void ReadOnlyPalette(const fs::path& dir) {
  fs::permissions(dir / "DATA42.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
void ConfigIsADirectory(const fs::path& dir) { fs::create_directory(dir / "MIDAS.CFG"); }

const char* const DatacheckScreen = "KBs";
const char* const DialogScreen = "Select Sound Card";

const WayOut WaysOut[] = {
    {"DatacheckNormalEnd", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen,
     Action::Keys, "x", 0, 0, "Memory Available"},
    {"DatacheckEsc", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen, Action::Keys,
     "Escape", 0, 0, "Memory Available"},
    {"DatacheckCtrlC", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen,
     Action::Keys, "C-c", 0, 255, nullptr},
    {"DatacheckSigterm", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen,
     Action::Signal, nullptr, SIGTERM, 128 + SIGTERM, nullptr},
    {"DatacheckSighup", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen,
     Action::Signal, nullptr, SIGHUP, 128 + SIGHUP, nullptr},
    // Read-only data is checked as any other (the checker writes nothing).
    {"DatacheckReadOnlyFile", &DatacheckProgram, "", true, ReadOnlyPalette, "", true,
     DatacheckScreen, Action::Keys, "x", 0, 0, "Memory Available"},
    {"DatacheckCrashSignal", &DatacheckProgram, "", true, nullptr, "", false, DatacheckScreen,
     Action::Signal, nullptr, SIGSEGV, 128 + SIGSEGV, nullptr},

    {"SetupNormalEnd", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Keys,
     "Enter", 0, 0, "Configuration written to MIDAS.CFG"},
    {"SetupEsc", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Keys, "Escape",
     0, 0, "Configuration NOT saved"},
    {"SetupCtrlC", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Keys, "C-c",
     0, 255, nullptr},
    {"SetupSigterm", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Signal,
     nullptr, SIGTERM, 128 + SIGTERM, nullptr},
    {"SetupSighup", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Signal,
     nullptr, SIGHUP, 128 + SIGHUP, nullptr},
    {"SetupKitFatalReport", &SetupProgram, "", false, ConfigIsADirectory, "", false, DialogScreen,
     Action::Keys, "Enter", 0, 0, "MIDAS Error: Unable to write file"},
    {"SetupCrashSignal", &SetupProgram, "", false, nullptr, "", false, DialogScreen, Action::Signal,
     nullptr, SIGSEGV, 128 + SIGSEGV, nullptr},

    // The cases that end by themselves run on the virtual clock; the keys
    // and signals in the opening need its real time.
    {"DemoNormalEndWithoutConfig", &DemoProgram, "", true, NoConfig, "MORBIDARIUM_CLOCK=virtual",
     false, nullptr, Action::Keys, nullptr, 0, 0,
     "Configuration file not found - please run SETUP.EXE"},
    // Ctrl-C in the opening: the break waits for the first key test,
    // which comes when the song plays.
    {"DemoCtrlC", &DemoProgram, "", true, nullptr, "", false, nullptr, Action::Keys, "C-c", 0, 255,
     nullptr},
    {"DemoSigterm", &DemoProgram, "", true, nullptr, "", false, nullptr, Action::Signal, nullptr,
     SIGTERM, 128 + SIGTERM, nullptr},
    {"DemoSighup", &DemoProgram, "", true, nullptr, "", false, nullptr, Action::Signal, nullptr,
     SIGHUP, 128 + SIGHUP, nullptr},
    {"DemoRuntimeError", &DemoProgram, "", true, NoOpeningPicture, "MORBIDARIUM_CLOCK=virtual",
     false, nullptr, Action::Keys, nullptr, 0, 2, "Runtime error 2 at LoadPicture(data20.dat)"},
    {"DemoCrashSignal", &DemoProgram, "", true, nullptr, "", false, nullptr, Action::Signal,
     nullptr, SIGSEGV, 128 + SIGSEGV, nullptr},
};

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, LeavesTheTerminalAsItWas) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const WayOut& w = GetParam();
  CaseDir dir("wayout");
  if (w.needsData) {
    ASSERT_TRUE(HaveStandInData());
    CopyDataSet(dir.Path());
  }
  if (w.prepare != nullptr) w.prepare(dir.Path());
  TerminalSession session(dir.Path(), "'" + *w.program + "' " + w.arguments, 80, 25, w.environment,
                          w.asNobody);
  ASSERT_TRUE(session.Started()) << session.Capture();
  if (w.waitFor != nullptr) {
    ASSERT_TRUE(session.WaitForText(w.waitFor)) << session.Capture();
  } else {
    // In the opening of demo: the text screen is fading.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  if (w.action == Action::Keys && w.keys != nullptr) session.SendKeys(w.keys);
  if (w.action == Action::Signal) session.Signal(w.signal);

  EXPECT_EQ(session.WaitForExit(25), w.code) << session.Capture();
  if (w.lastWords != nullptr) {
    EXPECT_NE(session.Capture().find(w.lastWords), std::string::npos) << session.Capture();
  }
  EXPECT_TRUE(session.TerminalModesKept());
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_FALSE(session.AlternateScreenOn());
  EXPECT_TRUE(PaletteLeftAsFound(session.TerminalLog()));
}

INSTANTIATE_TEST_SUITE_P(Programs, WayOutTest, ::testing::ValuesIn(WaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) {
                           return std::string(info.param.name);
                         });

// The palette check itself, on logs with and without the resets.
TEST(PaletteLeftAsFound, NeedsAResetAfterTheLastChange) {
  EXPECT_TRUE(PaletteLeftAsFound(""));
  EXPECT_TRUE(PaletteLeftAsFound("\x1b]4;1;?\x07\x1b]11;?\x1b\\"));
  EXPECT_FALSE(PaletteLeftAsFound("\x1b]4;1;rgb:ff/00/00\x07"));
  EXPECT_TRUE(PaletteLeftAsFound("\x1b]4;1;rgb:ff/00/00\x07\x1b]104\x07"));
  EXPECT_FALSE(PaletteLeftAsFound("\x1b]104\x07\x1b]4;1;rgb:ff/00/00\x07"));
  EXPECT_FALSE(PaletteLeftAsFound("\x1b]4;1;rgb:ff/00/00\x07\x1b]104\x07\x1b]11;rgb:0/0/0\x07"));
  EXPECT_TRUE(
      PaletteLeftAsFound("\x1b]10;rgb:1/1/1\x07\x1b]110\x07\x1b]11;rgb:0/0/0\x1b\\\x1b]111\x07"));
}

// The terminal checks on a program that breaks the terminal and is
// killed before it can restore anything.
TEST(TerminalChecks, SeeABrokenTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  CaseDir dir("broken");
  TerminalSession session(dir.Path(),
                          "sh -c 'printf \"\\033[?25l\\033[?1049h\\033]4;1;rgb:ff/00/00\\007\"; "
                          "stty raw -echo; kill -9 $$'",
                          80, 25);
  EXPECT_EQ(session.WaitForExit(10), 128 + SIGKILL);
  EXPECT_FALSE(session.TerminalModesKept());
  EXPECT_FALSE(session.CursorVisible());
  EXPECT_TRUE(session.AlternateScreenOn());
  EXPECT_FALSE(PaletteLeftAsFound(session.TerminalLog()));
}

// --- the show's window ----------------------------------------------------

const std::string CloseWindowProgram = BinaryDir + "/tests/process/close_window";

class ShowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable() || !HaveXTools() || !fs::exists(CloseWindowProgram)) {
      GTEST_SKIP() << "needs tmux, Xvfb, xdotool and the close_window helper";
    }
    ASSERT_TRUE(HaveStandInData());
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->Ready());
    dir_ = std::make_unique<CaseDir>("window");
    CopyDataSet(dir_->Path());
    // A Sound Blaster 16 at 220h, IRQ 5, DMA 1: the song plays through the
    // audio output, here SDL's disk driver.
    WriteBytes(dir_->Path() / "MIDAS.CFG", {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05, 0x00, 0x01,
                                            0x00, 0x44, 0xAC, 0x0A, 0x00});
  }
  std::string WindowEnvironment() {
    // The window's remembered size stays in the case's directory.
    return "DISPLAY=" + display_->Name() + " MORBIDARIUM_DISPLAY=sdl SDL_VIDEODRIVER=x11 " +
           "XDG_CONFIG_HOME='" + (dir_->Path() / "config").string() + "' " +
           "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + (dir_->Path() / "sound.raw").string() + "'";
  }
  // Whether the window is there: close_window finds it by name.
  bool WindowOpen() {
    const std::string command = "DISPLAY=" + display_->Name() +
                                " xdotool search --name 'Morbidarium Wild Demo' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  uintmax_t SoundBytes() {
    std::error_code ignored;
    const uintmax_t size = fs::file_size(dir_->Path() / "sound.raw", ignored);
    return ignored ? 0 : size;
  }
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<CaseDir> dir_;
};

// Losing the display mid-show (the X server ends, the connection
// drops) ends demo through Xlib's own exit, with the terminal as it was:
// the window's teardown is not run on the dead connection.
TEST_F(ShowWindowTest, LosingTheDisplayEndsTheShow) {
  TerminalSession session(dir_->Path(), "'" + DemoProgram + "'", 80, 25, WindowEnvironment());
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(); }, 10)) << session.Capture();
  ASSERT_TRUE(WaitUntil([&] { return SoundBytes() > 100000; }, 20)) << session.Capture();
  display_.reset();
  const int code = session.WaitForExit(5);
  EXPECT_NE(code, -1) << "still running after the display went away";
  EXPECT_NE(code, 0);
  EXPECT_LT(code, 128) << "ended by a signal";
  EXPECT_TRUE(session.TerminalModesKept());
  EXPECT_TRUE(session.CursorVisible());
}

// Closing the window mid-show ends demo like Ctrl-Break: exit code 255,
// the sound stopped with it, the terminal as it was.
TEST_F(ShowWindowTest, ClosingTheWindowEndsTheShow) {
  TerminalSession session(dir_->Path(), "'" + DemoProgram + "'", 80, 25, WindowEnvironment());
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(); }, 10)) << session.Capture();
  // The song plays once the opening is over.
  ASSERT_TRUE(WaitUntil([&] { return SoundBytes() > 100000; }, 20)) << session.Capture();
  const std::string close =
      "DISPLAY=" + display_->Name() + " '" + CloseWindowProgram + "' 'Morbidarium Wild Demo'";
  ASSERT_EQ(std::system(close.c_str()), 0);
  EXPECT_EQ(session.WaitForExit(5), 255) << session.Capture();
  const uintmax_t atEnd = SoundBytes();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(SoundBytes(), atEnd) << "sound goes on after the end";
  EXPECT_FALSE(WindowOpen());
  EXPECT_TRUE(session.TerminalModesKept());
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_FALSE(session.AlternateScreenOn());
  EXPECT_TRUE(PaletteLeftAsFound(session.TerminalLog()));
}

// With "/e", Esc in the window fades the show out and ends it with its
// line and exit code 0; pressed during the opening, it waits for the
// first poll.
TEST_F(ShowWindowTest, EscWithSwitchEndsTheShow) {
  TerminalSession session(dir_->Path(), "'" + DemoProgram + "' /e", 80, 25, WindowEnvironment());
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(); }, 10)) << session.Capture();
  const std::string esc = "DISPLAY=" + display_->Name() +
                          " xdotool search --name 'Morbidarium Wild Demo' windowfocus --sync "
                          "key Escape >/dev/null 2>&1";
  ASSERT_EQ(std::system(esc.c_str()), 0);
  EXPECT_EQ(session.WaitForExit(25), 0) << session.Capture();
  EXPECT_NE(session.Capture().find("You pressed \"Esc\" , you Suck!"), std::string::npos)
      << session.Capture();
  EXPECT_FALSE(WindowOpen());
  EXPECT_TRUE(session.TerminalModesKept());
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_FALSE(session.AlternateScreenOn());
  EXPECT_TRUE(PaletteLeftAsFound(session.TerminalLog()));
}

// --- small terminals --------------------------------------------------------

// A 40 x 10 terminal: setup and datacheck need 80 x 25 and say so in one
// line; demo writes its text mode lines there as they come.
TEST(SmallTerminal, EachProgramEndsCleanly) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(HaveStandInData());
  struct Case {
    const std::string* program;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {&SetupProgram, 1, "setup needs an 80x25 terminal; this one is 40x10"},
      {&DatacheckProgram, 1, "datacheck needs an 80x25 terminal; this one is 40x10"},
      {&DemoProgram, 0, "Configuration file not found - please run SETUP.EXE"},
  };
  for (const Case& c : cases) {
    CaseDir dir("small");
    CopyDataSet(dir.Path(), false);
    TerminalSession session(dir.Path(), "'" + *c.program + "'", 40, 10);
    EXPECT_EQ(session.WaitForExit(10), c.code) << *c.program;
    // Lines longer than 40 columns wrap in the pane: compared without
    // blanks and line ends.
    auto squeezed = [](std::string text) {
      std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
      return text;
    };
    EXPECT_NE(squeezed(session.Capture()).find(squeezed(c.text)), std::string::npos)
        << session.Capture();
    EXPECT_TRUE(session.TerminalModesKept()) << *c.program;
    EXPECT_TRUE(session.CursorVisible()) << *c.program;
  }
}

// setup with 64 KiB "BLASTER" and "ULTRASND" values: detection reads them
// and the dialog opens as usual.
TEST(HugeEnvironment, SetupDetectsAndShowsTheDialog) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (const char* variable : {"BLASTER", "ULTRASND"}) {
    CaseDir dir("huge");
    const std::string start = std::string(variable) == "BLASTER" ? "A220I5D1T6" : "240,1,1,5,5";
    std::string value = start;
    while (value.size() < 65536) value += "Z9";
    value.resize(65536);
    TerminalSession session(dir.Path(), "'" + SetupProgram + "'", 80, 25,
                            std::string(variable) + "='" + value + "'");
    ASSERT_TRUE(session.WaitForText(DialogScreen)) << variable << "\n" << session.Capture();
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(10), 0) << variable;
    EXPECT_NE(session.Capture().find("Configuration NOT saved"), std::string::npos) << variable;
    EXPECT_TRUE(session.TerminalModesKept()) << variable;
  }
}

}  // namespace
