// The five programs as a user starts them from the build tree: --help,
// --version and bad options; a --data that is no data directory; the data
// directory search and the configuration directory, for demo and setup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/environment.h"
#include "tests/support/programs.h"
#include "tests/support/tmux_session.h"

namespace fs = std::filesystem;
using Hardening::CaseDir;
using Hardening::Launch;
using Hardening::Outcome;
using Hardening::RunProgram;

namespace {

struct ProgramName {
  std::string path;       // in the build tree
  std::string installed;  // the name it answers with
  unsigned environment;   // the Environment::Readers flag its --help lists
};

const std::vector<ProgramName> Programs = {
    {Hardening::DemoProgram, "morbidarium", Environment::ReadByShow},
    {Hardening::SetupProgram, "morbidarium-setup", Environment::ReadBySetup},
    {Hardening::DatacheckProgram, "morbidarium-datacheck", Environment::ReadByDataCheck},
    {Hardening::BinaryDir + "/tools/capture/capture", "morbidarium-capture",
     Environment::ReadByCapture},
    {Hardening::MakedataProgram, "morbidarium-makedata", 0},
};

const std::vector<uint8_t> NoSoundBytes = {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00};

Launch With(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.environment = std::move(environment);
  return launch;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ProgramOptions, EveryProgramAnswersHelpVersionAndBadOptions) {
  CaseDir dir("options");
  for (const ProgramName& program : Programs) {
    const Outcome version = RunProgram(program.path, dir.Path(), With({"--version"}));
    EXPECT_EQ(version.code, 0) << program.installed;
    // The version line, then the copyright and the licence (GNU's form).
    EXPECT_EQ(FirstLine(version.output),
              program.installed + " (Morbidarium Wild Demo) " MORBID_PROJECT_VERSION);
    EXPECT_NE(version.output.find("\nCopyright (C) "), std::string::npos) << version.output;
    EXPECT_NE(version.output.find("\nLicense MIT: "), std::string::npos) << version.output;

    const Outcome help = RunProgram(program.path, dir.Path(), With({"--help"}));
    EXPECT_EQ(help.code, 0) << program.installed;
    EXPECT_EQ(help.output.rfind("Usage: " + program.installed + " [OPTION]...", 0), 0u)
        << help.output;
    EXPECT_NE(help.output.find("  --version"), std::string::npos) << program.installed;

    const Outcome bad = RunProgram(program.path, dir.Path(), With({"--no-such-option"}));
    EXPECT_TRUE(bad.exited) << program.installed;
    EXPECT_EQ(bad.code, 2) << program.installed;
    EXPECT_EQ(FirstLine(bad.output),
              program.installed + ": unrecognized option '--no-such-option'");
    EXPECT_NE(bad.output.find("\nUsage: " + program.installed + " [OPTION]..."), std::string::npos)
        << bad.output;
    EXPECT_NE(bad.output.find("\nTry '" + program.installed + " --help' for more information.\n"),
              std::string::npos)
        << bad.output;
  }
}

// Each program's --help lists the environment variables it reads, as the
// table of pc/environment.h has them; makedata reads none.
TEST(ProgramOptions, HelpListsTheEnvironmentOfTheTable) {
  CaseDir dir("helpenvironment");
  for (const ProgramName& program : Programs) {
    const Outcome help = RunProgram(program.path, dir.Path(), With({"--help"}));
    EXPECT_EQ(help.code, 0) << program.installed;
    if (program.environment == 0) {
      EXPECT_EQ(help.output.find("Environment:"), std::string::npos) << program.installed;
      continue;
    }
    const std::string section = Environment::HelpSection(program.environment);
    EXPECT_NE(help.output.find("\n\n" + section), std::string::npos) << program.installed << ":\n"
                                                                     << help.output;
  }
}

TEST(ProgramOptions, HelpOfTheShowProgramsListsTheSearchOrder) {
  CaseDir dir("help");
  for (size_t i = 0; i < 4; ++i) {
    const Outcome help = RunProgram(Programs[i].path, dir.Path(), With({"--help"}));
    for (const char* text : {"1. --data DIR, else $MORBIDARIUM_DATA", "$XDG_DATA_HOME/morbidarium",
                             "$XDG_DATA_DIRS", "$XDG_CONFIG_HOME/morbidarium"}) {
      EXPECT_NE(help.output.find(text), std::string::npos) << Programs[i].installed << ": " << text;
    }
  }
}

struct BadData {
  const char* name;
  const char* path;  // inside the case directory
  const char* problem;
};

TEST(ProgramOptions, DataThatIsNoDirectoryEndsWithOneLineAndCode1) {
  CaseDir dir("baddata");
  Hardening::WriteBytes(dir / "file", {1, 2, 3});
  const BadData cases[] = {
      {"missing", "missing", "no such directory"},
      {"a file", "file", "not a directory"},
  };
  for (size_t i = 0; i < 4; ++i) {
    for (const BadData& c : cases) {
      const std::string path = (dir / c.path).string();
      const Outcome run = RunProgram(Programs[i].path, dir.Path(), With({"--data", path}));
      EXPECT_TRUE(run.exited) << Programs[i].installed << " " << c.name;
      EXPECT_EQ(run.code, 1) << Programs[i].installed << " " << c.name;
      EXPECT_EQ(run.output, Programs[i].installed + ": --data " + path + ": " + c.problem + "\n");
    }
  }
}

// A data set in the user's data home and MIDAS.CFG in the configuration
// directory: the show runs from an empty directory.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Hardening::HaveStandInData()) GTEST_SKIP() << "no stand-in data set";
    fs::create_directories(home_ / "data/morbidarium");
    Hardening::CopyDataSet(home_ / "data/morbidarium", false);
    fs::create_directories(home_ / "empty");
    environment_ = {"XDG_DATA_HOME=" + (home_ / "data").string(),
                    "XDG_DATA_DIRS=" + (home_ / "none").string(),
                    "XDG_CONFIG_HOME=" + (home_ / "config").string()};
  }
  CaseDir home_{"search"};
  std::vector<std::string> environment_;
};

TEST_F(SearchTest, WithoutAConfigurationAnywhereTheShowSaysSo) {
  const Outcome run = RunProgram(Hardening::DemoProgram, home_ / "empty", With({}, environment_));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "\nConfiguration file not found - please run SETUP.EXE\n");
}

TEST_F(SearchTest, CaptureFindsTheDataAndTheUsersConfiguration) {
  fs::create_directories(home_ / "config/morbidarium");
  Hardening::WriteBytes(home_ / "config/morbidarium/MIDAS.CFG", NoSoundBytes);
  // The song starts after the opening (about 610 frames).
  Launch run =
      With({"--no-video", "--frames", "700", "--log", (home_ / "show.log").string()}, environment_);
  run.seconds = 60;
  const Outcome capture = RunProgram(Programs[3].path, home_ / "empty", run);
  EXPECT_EQ(capture.code, 0) << capture.output;
  const std::string log = Hardening::ReadText(home_ / "show.log");
  EXPECT_NE(log.find("\n000700 0 "), std::string::npos)
      << log.substr(log.size() > 300 ? log.size() - 300 : 0);
  EXPECT_TRUE(fs::is_empty(home_ / "empty"));
}

TEST_F(SearchTest, SetupWritesIntoTheConfigurationDirectoryWhenTheDataIsReadOnly) {
  if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path data = home_ / "data/morbidarium";
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(home_ / "empty", fs::perms::all);
  fs::create_directories(home_ / "config");
  fs::permissions(home_ / "config", fs::perms::all);
  std::string environment;
  for (const std::string& assignment : environment_) {
    environment += assignment.substr(0, assignment.find('=') + 1) +
                   TmuxTest::Word(assignment.substr(assignment.find('=') + 1)) + " ";
  }
  TmuxTest::Session session(home_ / "empty", TmuxTest::Word(Hardening::SetupProgram), 80, 25,
                            environment, true);
  ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
  session.SendKeys("Enter");
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string written = (home_ / "config/morbidarium/MIDAS.CFG").string();
  // The line is longer than the pane is wide: joined again.
  std::string screen = session.Capture();
  std::erase(screen, '\n');
  EXPECT_EQ(screen, "Configuration written to " + written);
  const std::string bytes = Hardening::ReadText(written);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), NoSoundBytes);
  EXPECT_FALSE(fs::exists(data / "MIDAS.CFG"));
}

}  // namespace
