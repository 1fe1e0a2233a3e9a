// setup and datacheck on the terminals people have and with what they do
// to them: output into a file or a pipe, standard input closed or at its
// end, a resize while the screen is shown, keys the screens do not know,
// terminals named by TERM with fewer colours or no UTF-8, no usable
// terminal at all. Each case runs in a tmux pane; the terminal's modes
// (stty -a), its cursor and its screen are compared before and after.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/answering_terminal.h"
#include "tests/support/private_home.h"
#include "tests/support/terminal_session.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace Hardening;

struct TerminalCase {
  const char* name;
  const std::string* program;
  const char* shell;        // after the program on its command line: redirections, a pipe
  const char* environment;  // shell assignments
  const char* waitFor;      // on the screen before acting; null: nothing
  void (*act)(TerminalSession& session);  // may be null
  const char* keys;                       // tmux keys after that (null: none)
  int code;                               // exit code of the command line
  const char* screenAfter;                // on the screen afterwards (null: not looked at)
  const char* output;                     // the whole of out.txt (null: not looked at)
  void (*check)(TerminalSession& session, const fs::path& dir);  // may be null
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

const char* const Dialog = "Use arrows to select";
const char* const NotSaved = "Configuration NOT saved";
const char* const Written = "Configuration written to MIDAS.CFG";

void NoConfig(TerminalSession&, const fs::path& dir) {
  EXPECT_FALSE(fs::exists(dir / "MIDAS.CFG"));
}
void ConfigWritten(TerminalSession&, const fs::path& dir) {
  EXPECT_EQ(fs::file_size(dir / "MIDAS.CFG"), 14u);
}

// Keys and reports of no meaning to the dialog, then Enter: the Enter
// still accepts the first list's choice.
void UnknownSequences(TerminalSession& session) {
  session.SendKeys("M-a");
  session.SendBytes("1b 5b 49");                                // focus in
  session.SendBytes("1b 5b 3c 30 3b 35 3b 35 4d");              // SGR mouse press
  session.SendBytes("1b 5b 32 30 30 7e 78 1b 5b 32 30 31 7e");  // a pasted "x"
}

// Smaller than the screen, a note; large again, the whole screen.
void ResizeAndBack(TerminalSession& session) {
  const std::string before = session.Capture();
  session.Resize(70, 20);
  EXPECT_TRUE(session.WaitForText("needs an 80x25 terminal; this one is 70x20"))
      << session.Capture();
  EXPECT_FALSE(session.Exited());
  session.Resize(80, 25);
  EXPECT_TRUE(WaitUntil([&] { return session.Capture() == before; }, 10))
      << session.Capture() << "\nwas\n"
      << before;
}

// datacheck waits for its key whatever the Alt key sends.
void AltLetterIsNoKey(TerminalSession& session) {
  session.SendKeys("M-a");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.Exited());
}

// What the terminal was sent, and what it was not.
void Has(const std::string& log, const char* text, bool expected, const char* what) {
  EXPECT_EQ(log.find(text) != std::string::npos, expected) << what;
}
void SixteenColoursAsciiNoQueries(TerminalSession& session, const fs::path&) {
  const std::string log = session.TerminalLog();
  Has(log, "\x1b[38;2;", false, "24-bit colour");
  Has(log, "\x1b[38;5;", false, "256 colours");
  Has(log, "\x1b[4", true, "16-colour background");
  Has(log, "\x1b]4;", false, "palette query");
  Has(log, "\xe2\x94", false, "UTF-8 line drawing");
  Has(log, "+------", true, "ASCII frame");
}
void SixteenColoursUtf8NoQueries(TerminalSession& session, const fs::path&) {
  const std::string log = session.TerminalLog();
  Has(log, "\x1b[38;2;", false, "24-bit colour");
  Has(log, "\x1b]4;", false, "palette query");
  Has(log, "\xe2\x94\x80", true, "UTF-8 line drawing");
}
void Colours256(TerminalSession& session, const fs::path&) {
  const std::string log = session.TerminalLog();
  Has(log, "\x1b[38;5;", true, "256 colours");
  Has(log, "\x1b[38;2;", false, "24-bit colour");
}
void TrueColour(TerminalSession& session, const fs::path&) {
  Has(session.TerminalLog(), "\x1b[38;2;", true, "24-bit colour");
}
// The checker's lines, as text, ending with the memory line.
void CheckerLines(TerminalSession&, const fs::path& dir) {
  const std::string text = ReadText(dir / "out.txt");
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find(" Init Screen                  Morbidarium  Wild Demo"), std::string::npos)
      << text;
  EXPECT_NE(text.find("100%"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("KBs\n")) << text;
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 10) << text;
}
void FirstHundredBytes(TerminalSession&, const fs::path& dir) {
  const std::string text = ReadText(dir / "out.txt");
  EXPECT_EQ(text.size(), 100u);
  EXPECT_EQ(text.rfind(" Init Screen", 0), 0u) << text;
}

const TerminalCase Cases[] = {
    // The screen is the terminal; standard output gets the result line.
    {"SetupOutputToAFile", &SetupProgram, "> out.txt", "", Dialog, nullptr, "Escape", 0, NotSaved,
     "Configuration NOT saved\n", NoConfig},
    {"SetupAcceptedOutputToAFile", &SetupProgram, "> out.txt", "", Dialog, nullptr, "Enter", 0,
     Written, "Configuration written to MIDAS.CFG\n", ConfigWritten},
    {"SetupThroughTee", &SetupProgram, "| tee out.txt", "", Dialog, nullptr, "Escape", 0, NotSaved,
     "Configuration NOT saved\n", NoConfig},
    {"SetupIntoHead", &SetupProgram, "| head -c 100 > out.txt", "", Dialog, nullptr, "Escape", 0,
     NotSaved, "Configuration NOT saved\n", NoConfig},
    {"SetupIntoAPipeThatClosed", &SetupProgram, "| true", "", Dialog, nullptr, "Escape", 0,
     NotSaved, nullptr, NoConfig},
    {"DatacheckOutputToAFile", &DatacheckProgram, "> out.txt", "", "KBs", nullptr, "x", 0, "KBs",
     nullptr, CheckerLines},
    {"DatacheckIntoHead", &DatacheckProgram, "| head -c 100 > out.txt", "", "KBs", nullptr, "x", 0,
     "KBs", nullptr, FirstHundredBytes},
    // No key can come: the end, as on Esc.
    {"SetupInputClosed", &SetupProgram, "<&-", "", nullptr, nullptr, nullptr, 0, NotSaved, nullptr,
     NoConfig},
    {"SetupInputAtItsEnd", &SetupProgram, "</dev/null", "", nullptr, nullptr, nullptr, 0, NotSaved,
     nullptr, NoConfig},
    {"DatacheckInputClosed", &DatacheckProgram, "<&-", "", nullptr, nullptr, nullptr, 0, "KBs",
     nullptr, nullptr},
    // Keys: only a lone Esc is Esc.
    {"SetupAltLetterAndReports", &SetupProgram, "", "", Dialog, UnknownSequences, "Enter", 0,
     Written, nullptr, ConfigWritten},
    {"DatacheckAltLetter", &DatacheckProgram, "", "", "KBs", AltLetterIsNoKey, "x", 0, "KBs",
     nullptr, nullptr},
    // Resizes.
    {"SetupResized", &SetupProgram, "", "", Dialog, ResizeAndBack, "Escape", 0, NotSaved, nullptr,
     NoConfig},
    {"DatacheckResized", &DatacheckProgram, "", "", "KBs", ResizeAndBack, "x", 0, "KBs", nullptr,
     nullptr},
    // What the terminal can show.
    {"SetupOnAVt100", &SetupProgram, "", "TERM=vt100 LC_ALL= LC_CTYPE= LANG=C", Dialog, nullptr,
     "Escape", 0, NotSaved, nullptr, SixteenColoursAsciiNoQueries},
    {"SetupOnTheLinuxConsole", &SetupProgram, "", "TERM=linux LC_ALL= LANG=C.UTF-8", Dialog,
     nullptr, "Escape", 0, NotSaved, nullptr, SixteenColoursUtf8NoQueries},
    {"SetupOn256Colours", &SetupProgram, "", "TERM=xterm-256color COLORTERM= LANG=C.UTF-8", Dialog,
     nullptr, "Escape", 0, NotSaved, nullptr, Colours256},
    {"SetupOnTrueColour", &SetupProgram, "", "TERM=xterm-256color COLORTERM=truecolor LANG=C.UTF-8",
     Dialog, nullptr, "Escape", 0, NotSaved, nullptr, TrueColour},
    {"DatacheckOnAVt100", &DatacheckProgram, "", "TERM=vt100 LC_ALL= LC_CTYPE= LANG=C", "KBs",
     nullptr, "x", 0, "|##################################################|100%|", nullptr,
     nullptr},
    {"SetupOnADumbTerminal", &SetupProgram, "", "TERM=dumb", nullptr, nullptr, nullptr, 1,
     "setup: the terminal cannot show the screen (TERM is dumb)", nullptr, NoConfig},
    {"SetupWithoutTerm", &SetupProgram, "", "TERM=", nullptr, nullptr, nullptr, 1,
     "setup: the terminal cannot show the screen (TERM is not set)", nullptr, NoConfig},
    {"DatacheckOnADumbTerminal", &DatacheckProgram, "", "TERM=dumb", nullptr, nullptr, nullptr, 1,
     "datacheck: the terminal cannot show the screen (TERM is dumb)", nullptr, nullptr},
};

class TerminalCaseTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalCaseTest, WorksAndLeavesTheTerminalAsItWas) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(HaveStandInData());
  const TerminalCase& c = GetParam();
  CaseDir dir("terminal");
  if (c.program == &DatacheckProgram) CopyDataSet(dir.Path(), false);
  TerminalSession session(dir.Path(), "'" + *c.program + "' " + c.shell, 80, 25, c.environment);
  if (c.waitFor != nullptr) {
    ASSERT_TRUE(session.WaitForText(c.waitFor)) << session.Capture();
  }
  if (c.act != nullptr) c.act(session);
  if (c.keys != nullptr) session.SendKeys(c.keys);
  EXPECT_EQ(session.WaitForExit(), c.code) << session.Capture();
  if (c.screenAfter != nullptr) {
    EXPECT_TRUE(session.WaitForText(c.screenAfter, 5)) << session.Capture();
  }
  if (c.output != nullptr) {
    EXPECT_EQ(ReadText(dir / "out.txt"), c.output);
  }
  if (c.check != nullptr) c.check(session, dir.Path());
  EXPECT_TRUE(session.TerminalModesKept());
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_FALSE(session.AlternateScreenOn());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalCaseTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                           return std::string(info.param.name);
                         });

// Without a controlling terminal (started from a service, a cron job, a
// pipeline of another session) there is no screen: one line, exit 1.
TEST(NoTerminal, OneLineAndExitCodeOne) {
  ASSERT_TRUE(HaveStandInData());
  const struct {
    const std::string* program;
    const char* line;
  } cases[] = {{&SetupProgram, "setup: no terminal to show the screen on\n"},
               {&DatacheckProgram, "datacheck: no terminal to show the screen on\n"}};
  for (const auto& c : cases) {
    CaseDir dir("noterminal");
    CopyDataSet(dir.Path(), false);
    Launch run;
    run.environment = {"TERM=xterm"};
    run.seconds = 10;
    const Outcome outcome = RunProgram(*c.program, dir.Path(), run);
    EXPECT_TRUE(outcome.exited) << *c.program;
    EXPECT_EQ(outcome.code, 1) << *c.program;
    EXPECT_EQ(outcome.output, c.line);
    EXPECT_FALSE(fs::exists(dir / "MIDAS.CFG"));
  }
}

// A terminal whose name promises 256 colours but that answers the colour
// query shows 24-bit colour.
TEST(AnsweringTerminalColours, AnAnswerGives24BitColour) {
  CaseDir dir("answer");
  AnsweringTerminal terminal(dir.Path(), SetupProgram, {}, 80, 25, {"COLORTERM="});
  ASSERT_TRUE(terminal.WaitForOutput(Dialog)) << terminal.Log().substr(0, 400);
  terminal.Type("\x1b");
  EXPECT_EQ(terminal.WaitForExit(), 0);
  const std::string log = terminal.Log();
  EXPECT_NE(log.find("\x1b[38;2;"), std::string::npos);
  EXPECT_EQ(log.find("\x1b[38;5;"), std::string::npos);
  EXPECT_TRUE(terminal.ModesKept());
}

// --- xterm ------------------------------------------------------------------

// xterm, unlike tmux, answers the colour queries: setup's opening fade
// moves the terminal's own colours, and Esc gives them back.
class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveXTools() ||
        std::system("command -v xterm >/dev/null && command -v import >/dev/null") != 0) {
      GTEST_SKIP() << "needs Xvfb, xdotool, xterm and ImageMagick's import";
    }
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->Ready());
    dir_ = std::make_unique<CaseDir>("xterm");
  }
  void TearDown() override {
    if (xterm_ > 0) {
      kill(xterm_, SIGTERM);
      waitpid(xterm_, nullptr, 0);
    }
  }
  // xterm at the top left running script, in its own colours: palette
  // entry 7 is a light grey, the default background a dark blue.
  void StartXterm(const std::string& script) {
    const fs::path file = dir_->Path() / "run.sh";
    std::ofstream(file) << script;
    const std::vector<std::string> home = PrivateHome::Assignments();
    xterm_ = fork();
    if (xterm_ == 0) {
      PrivateHome::UseHere(home);
      setenv("DISPLAY", display_->Name().c_str(), 1);
      unsetenv("BLASTER");
      unsetenv("ULTRASND");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execlp("xterm", "xterm", "-geometry", "80x25+0+0", "-bg", "#102030", "-fg", "#c0c0c0", "-xrm",
             "XTerm*color7: #e0d0c0", "-e", "sh", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // The colour of one pixel of the screen as 0xRRGGBB; -1 when none can be read.
  long Pixel(int x, int y) {
    const std::string out =
        Shell("DISPLAY=" + display_->Name() + " import -window root -crop 1x1+" +
              std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    const size_t hash = out.find('#', out.find('\n'));
    if (hash == std::string::npos) return -1;
    return std::strtol(out.substr(hash + 1, 6).c_str(), nullptr, 16);
  }
  void Screenshot(const std::string& name) {
    Shell("DISPLAY=" + display_->Name() + " import -window root -crop 660x420+0+0 '" +
          (dir_->Path().parent_path() / name).string() + "' 2>/dev/null");
  }
  pid_t ReadPid() {
    const std::string text = ReadText(dir_->Path() / "pid");
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<CaseDir> dir_;
  pid_t xterm_ = -1;
};

// Each channel of a strictly between the same channel of the two others.
bool StrictlyBetween(long colour, long low, long high) {
  for (int shift : {0, 8, 16}) {
    const long c = (colour >> shift) & 255;
    const long l = (low >> shift) & 255;
    const long h = (high >> shift) & 255;
    if (!(std::min(l, h) < c && c < std::max(l, h))) return false;
  }
  return true;
}

TEST_F(XtermTest, TheOpeningFadeMovesTheTerminalsColoursAndEscGivesThemBack) {
  // Two rows on the background of palette entry 7 stand for what the
  // terminal showed before setup started; setup starts once they are seen.
  StartXterm(
      "printf '\\033[47m%80s\\033[0m\\n' ' ' ' '\n"
      "cd '" +
      dir_->Path().string() +
      "'\n"
      "while [ ! -e go ]; do sleep 0.02; done\n"
      "sh -c 'echo $$ > pid; exec \"$0\"' '" +
      SetupProgram +
      "'\n"
      "echo $? > rc\n"
      "exec sleep 60\n");
  constexpr int X = 100;
  constexpr int Y = 8;
  constexpr long Own = 0xE0D0C0;
  ASSERT_TRUE(WaitUntil([&] { return Pixel(X, Y) == Own; }, 10)) << std::hex << Pixel(X, Y);
  std::ofstream(dir_->Path() / "go").close();
  // The first look that finds the colour moved stops setup there, midway
  // through its fade (the fade takes some 300 ms, a look some 50 ms).
  long seen = Own;
  ASSERT_TRUE(WaitUntil(
      [&] {
        seen = Pixel(X, Y);
        return seen != Own;
      },
      10));
  const pid_t setup = ReadPid();
  ASSERT_GT(setup, 0);
  kill(setup, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long midway = Pixel(X, Y);
  Screenshot("xterm-fading.png");
  kill(setup, SIGCONT);
  EXPECT_TRUE(StrictlyBetween(midway, Own, 0x000000))
      << std::hex << midway << " first seen " << seen;
  // The dialog, then Esc typed on xterm's keyboard.
  ASSERT_TRUE(WaitUntil([&] { return Pixel(X, Y) == 0x0000AA; }, 10)) << std::hex << Pixel(X, Y);
  Shell("DISPLAY=" + display_->Name() + " xdotool mousemove 300 200 key Escape");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_->Path() / "rc"); }, 10));
  EXPECT_EQ(ReadText(dir_->Path() / "rc"), "0\n");
  EXPECT_TRUE(WaitUntil([&] { return Pixel(X, Y) == Own; }, 5)) << std::hex << Pixel(X, Y);
  Screenshot("xterm-after.png");
  EXPECT_FALSE(fs::exists(dir_->Path() / "MIDAS.CFG"));
}

}  // namespace
