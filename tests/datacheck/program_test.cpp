// The datacheck program in an 80 x 25 terminal: the key wait, exit codes,
// the terminal as it was, and data it may read but not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "datacheck/checker.h"
#include "tests/support/private_home.h"
#include "tests/support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

const std::string DatacheckProgram = std::string(MORBID_BINARY_DIR) + "/datacheck/datacheck";

class DatacheckProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::current_path() / "runXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
      std::ofstream(dir_ / std::string(file.name)).close();
      fs::resize_file(dir_ / std::string(file.name), file.size);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(DatacheckProgramTest, WaitsForAKeyThenEnds) {
  if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxTest::Session session(dir_, TmuxTest::Word(DatacheckProgram), 80, 25);
  ASSERT_TRUE(session.WaitForText("KBs")) << session.Capture();
  std::string screen = session.Capture();
  EXPECT_NE(screen.find(" Init Screen                  Morbidarium  Wild Demo"), std::string::npos);
  EXPECT_NE(screen.find("│██████████████████████████████████████████████████│100%│"),
            std::string::npos);
  EXPECT_FALSE(session.Exited());
  session.SendKeys("x");
  EXPECT_EQ(session.WaitForExit(), 0);
  // The screen stays; the shell goes on below it.
  screen = session.Capture();
  EXPECT_NE(screen.find("100%"), std::string::npos);
  EXPECT_NE(screen.find(" ■ Memory Available: "), std::string::npos);
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(DatacheckProgramTest, MissingFileEndsWithoutAKey) {
  if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
  fs::remove(dir_ / "MUSIC.DAT");
  TmuxTest::Session session(dir_, TmuxTest::Word(DatacheckProgram), 80, 25);
  EXPECT_EQ(session.WaitForExit(), 0);
  std::string screen = session.Capture();
  EXPECT_NE(screen.find("│0%  │"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nFile missing: MUSIC.DAT\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Memory"), std::string::npos);
  EXPECT_TRUE(session.TerminalModesKept());
}

TEST_F(DatacheckProgramTest, SmallTerminalGetsOneLine) {
  if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxTest::Session session(dir_, TmuxTest::Word(DatacheckProgram), 70, 20);
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_NE(session.Capture().find("datacheck needs an 80x25 terminal; this one is 70x20"),
            std::string::npos);
}

// The checker reads only: data on a read-only medium (here the directory
// bound read-only in a mount namespace of the program's own, which holds
// for root too) passes the check.
TEST_F(DatacheckProgramTest, ReadOnlyDataPassesTheCheck) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m failed)";
  }
  // The screen needs a terminal: script(1) gives the run one, while its
  // standard output goes to a file.
  const std::string d = dir_.string();
  const fs::path output = dir_.parent_path() / (dir_.filename().string() + ".out");
  const std::string inner = "unshare -m sh -c \\\"mount --bind '" + d + "' '" + d +
                            "' && mount -o remount,bind,ro '" + d + "' && cd '" + d +
                            "' && exec '" + DatacheckProgram + "' </dev/null >'" + output.string() +
                            "' 2>&1\\\"; echo rc=\\$? >>'" + output.string() + "'";
  TmuxTest::RunCommand("env " + PrivateHome::EnvWords() + " TERM=vt100 script -qec \"" + inner +
                       "\" /dev/null >/dev/null");
  std::string out = TmuxTest::ReadText(output);
  fs::remove(output);
  EXPECT_EQ(out.find("Runtime error"), std::string::npos) << out;
  EXPECT_NE(out.find("Memory Available: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nrc=0\n"), std::string::npos) << out;
}
