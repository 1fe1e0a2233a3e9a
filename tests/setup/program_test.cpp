// The setup program in an 80 x 25 terminal: its result line on the normal
// screen, MIDAS.CFG written or left alone, exit codes, and the terminal as
// it was on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

const std::string SetupProgram = std::string(MORBID_BINARY_DIR) + "/setup/setup";
const std::vector<uint8_t> NoSoundBytes = {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00};

class SetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
    std::string pattern = (fs::current_path() / "setupXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::vector<uint8_t> ConfigBytes() {
    std::string text = TmuxTest::ReadText(dir_ / "MIDAS.CFG");
    return {text.begin(), text.end()};
  }
  fs::path dir_;
};

// The lines of the pane without trailing blank lines.
std::string Screen(TmuxTest::Session& session) {
  std::string text = session.Capture();
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

}  // namespace

TEST_F(SetupProgramTest, EscLeavesAnExistingFileAlone) {
  const std::string old = "twenty bytes of junk";
  std::ofstream(dir_ / "MIDAS.CFG") << old;
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25);
  ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
  EXPECT_TRUE(session.WaitForText("No Sound"));
  session.SendKeys("Escape");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(Screen(session), "Configuration NOT saved");
  EXPECT_EQ(TmuxTest::ReadText(dir_ / "MIDAS.CFG"), old);
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(SetupProgramTest, AcceptingNoSoundWritesTheFile) {
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25);
  ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
  session.SendKeys("Enter");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(Screen(session), "Configuration written to MIDAS.CFG");
  EXPECT_EQ(ConfigBytes(), NoSoundBytes);
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(SetupProgramTest, SoundBlasterThroughEveryQuestion) {
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25);
  ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
  session.SendKeys("Up Enter");
  ASSERT_TRUE(session.WaitForText("Select Sound Card I/O Port Address"));
  session.SendKeys("Down Down Down Down Down Enter");
  ASSERT_TRUE(session.WaitForText("Enter Sound Card I/O Port Address (in HEXADECIMAL)"));
  session.SendKeys("2 4 0 Enter");
  ASSERT_TRUE(session.WaitForText("Select Sound Card IRQ Number"));
  session.SendKeys("Down Enter");
  ASSERT_TRUE(session.WaitForText("Select Sound Card DMA Channel Number"));
  session.SendKeys("Enter");
  ASSERT_TRUE(session.WaitForText("Select mixing rate"));
  session.SendKeys("Enter");
  ASSERT_TRUE(session.WaitForText("Select output mode"));
  session.SendKeys("Down Enter");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(Screen(session), "Configuration written to MIDAS.CFG");
  const std::vector<uint8_t> expected = {0x03, 0x00, 0x05, 0x00, 0x40, 0x02, 0x07,
                                         0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};
  EXPECT_EQ(ConfigBytes(), expected);
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(SetupProgramTest, DirectoryOfTheNameEndsWithTheKitReport) {
  fs::create_directory(dir_ / "MIDAS.CFG");
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25);
  ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
  session.SendKeys("Enter");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(Screen(session), "MIDAS Error: Unable to write file");
  EXPECT_TRUE(fs::is_directory(dir_ / "MIDAS.CFG"));
  EXPECT_TRUE(session.TerminalModesKept());
}

// Detection opens no audio output: on a machine whose audio library fails
// (ALSA with a card that is not there), the Sound Blaster of BLASTER is
// found and taken through every question, and no line of the library
// lands on the dialog or after it.
TEST_F(SetupProgramTest, BlasterWithoutAudioOutputIsChosen) {
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25,
                            "SDL_AUDIODRIVER=alsa ALSA_CARD=no-such-card "
                            "BLASTER='A220 I5 D1 T6'");
  for (const char* question :
       {"Select Sound Card", "Select Sound Card I/O Port Address", "Select Sound Card IRQ Number",
        "Select Sound Card DMA Channel Number", "Select mixing rate", "Select output mode"}) {
    ASSERT_TRUE(session.WaitForText(question)) << session.Capture();
    EXPECT_EQ(session.Capture().find("ALSA"), std::string::npos) << session.Capture();
    session.SendKeys("Enter");
  }
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(Screen(session), "Configuration written to MIDAS.CFG");
  const std::vector<uint8_t> config = ConfigBytes();
  ASSERT_EQ(config.size(), 14u);
  EXPECT_EQ(config[0], 3);  // the Sound Blaster
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(SetupProgramTest, SmallTerminalGetsOneLine) {
  TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 60, 20);
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(Screen(session), "setup needs an 80x25 terminal; this one is 60x20");
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(SetupProgramTest, InterruptsRestoreTheTerminal) {
  struct Case {
    const char* name;
    int signal;  // 0: Ctrl-C typed
    int exitCode;
  };
  const Case cases[] = {{"Ctrl-C", 0, 255}, {"SIGTERM", SIGTERM, 128 + SIGTERM}};
  for (const Case& c : cases) {
    TmuxTest::Session session(dir_, TmuxTest::Word(SetupProgram), 80, 25);
    ASSERT_TRUE(session.WaitForText("Select Sound Card")) << c.name;
    if (c.signal == 0) {
      session.SendKeys("C-c");
    } else {
      session.Signal(c.signal);
    }
    EXPECT_EQ(session.WaitForExit(), c.exitCode) << c.name;
    EXPECT_EQ(session.Capture().find("Select Sound Card"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "MIDAS.CFG")) << c.name;
    EXPECT_TRUE(session.TerminalModesKept()) << c.name;
  }
}
