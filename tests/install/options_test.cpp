// The shared option reader: what it hands back, and the ways it ends the
// program (help, version, bad options) with their codes and lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/environment.h"
#include "pc/options.h"

namespace {

constexpr Options::Option TestOptions[] = {
    {"data", "DIR", "the data"},
    {"no-video", "", "no video"},
    {"video", "FILE", "the video"},
    // 19 characters with its indent: the text still gets two spaces.
    {"audio-offset", "MS", "the offset"},
};

constexpr Options::Program TestProgram{"morbidarium-test", "[/e]",     "Tests the reader.",
                                       TestOptions,        "Details.", false};

// Parse over a command line of strings (the program's name first).
Options::Parsed ParseLine(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return Options::Parse(TestProgram, static_cast<int>(words.size()), argv.data());
}

struct Accepted {
  std::vector<std::string> line;
  std::string options;    // name=value, name=value
  std::string arguments;  // a|b|c
};

std::string Written(const Options::Parsed& parsed) {
  std::string text;
  for (const Options::Given& given : parsed.options) {
    if (!text.empty()) text += ", ";
    text += given.name + "=" + given.value;
  }
  return text;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : "|") + word;
  return text;
}

TEST(OptionReader, HandsBackOptionsAndEverythingElse) {
  const Accepted cases[] = {
      {{"p"}, "", ""},
      {{"p", "/e"}, "", "/e"},
      {{"p", "/E", "more"}, "", "/E|more"},
      // Only "--" makes an option: DOS switches and single dashes stay.
      {{"p", "-e", "-", "/data"}, "", "-e|-|/data"},
      {{"p", "--data", "dir", "/e"}, "data=dir", "/e"},
      {{"p", "/e", "--data=dir"}, "data=dir", "/e"},
      {{"p", "--data="}, "data=", ""},
      {{"p", "--data", "--video"}, "data=--video", ""},
      // Unique prefixes, the exact name before a longer one.
      {{"p", "--da", "x", "--no", "--video", "v"}, "data=x, no-video=, video=v", ""},
      {{"p", "--", "--data", "x"}, "", "--data|x"},
  };
  for (const Accepted& c : cases) {
    const Options::Parsed parsed = ParseLine(c.line);
    EXPECT_EQ(Written(parsed), c.options) << Joined(c.line);
    EXPECT_EQ(Joined(parsed.arguments), c.arguments) << Joined(c.line);
  }
}

TEST(OptionReader, FindGivesTheLastValue) {
  const Options::Parsed parsed = ParseLine({"p", "--data", "a", "--data", "b"});
  ASSERT_NE(parsed.Find("data"), nullptr);
  EXPECT_EQ(parsed.Find("data")->value, "b");
  EXPECT_EQ(parsed.Find("video"), nullptr);
}

struct Refused {
  std::vector<std::string> line;
  std::string message;  // the first line on standard error
};

TEST(OptionReaderDeathTest, BadOptionsEndWithTheUsageAndCode2) {
  const Refused cases[] = {
      {{"p", "--bogus"}, "morbidarium-test: unrecognized option '--bogus'"},
      {{"p", "/e", "--help-me"}, "morbidarium-test: unrecognized option '--help-me'"},
      {{"p", "--v"}, "morbidarium-test: option '--v' is ambiguous"},
      {{"p", "--data"}, "morbidarium-test: option '--data' requires an argument"},
      {{"p", "--no-video=1"}, "morbidarium-test: option '--no-video' doesn't allow an argument"},
      {{"p", "--version=2"}, "morbidarium-test: option '--version' doesn't allow an argument"},
  };
  for (const Refused& c : cases) {
    EXPECT_EXIT(
        ParseLine(c.line), testing::ExitedWithCode(Options::UsageExitCode),
        testing::HasSubstr(c.message + "\nUsage: morbidarium-test [OPTION]... [/e]\n"
                                       "Try 'morbidarium-test --help' for more information.\n"))
        << Joined(c.line);
  }
}

TEST(OptionReaderDeathTest, HelpAndVersionEndWithCode0) {
  // The answers go to standard output; the death test sees standard error
  // only, so the text itself is checked through HelpText and VersionLine.
  EXPECT_EXIT(ParseLine({"p", "--help"}), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ParseLine({"p", "/e", "--vers"}), testing::ExitedWithCode(0), "");
}

TEST(OptionReader, HelpListsEveryOptionAndTheDetails) {
  const std::string help = Options::HelpText(TestProgram);
  EXPECT_EQ(help.rfind("Usage: morbidarium-test [OPTION]... [/e]\nTests the reader.\n", 0), 0u)
      << help;
  for (const char* line :
       {"  --data DIR        the data\n", "  --no-video        no video\n",
        "  --audio-offset MS  the offset\n", "  --help            show this help and exit\n",
        "  --version         show the version and exit\n", "\nDetails.\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(help.find("Data directory"), std::string::npos);
  EXPECT_EQ(help.find("Environment:"), std::string::npos);
  Options::Program searching = TestProgram;
  searching.searchesData = true;
  EXPECT_NE(Options::HelpText(searching).find("$XDG_CONFIG_HOME/morbidarium"), std::string::npos);
  // The environment the program reads, after the details and before the
  // search.
  searching.environment = Environment::ReadBySetup;
  const std::string withEnvironment = Options::HelpText(searching);
  const size_t environment = withEnvironment.find(
      "\nDetails.\n\n" + Environment::HelpSection(Environment::ReadBySetup) + "\nData directory");
  EXPECT_NE(environment, std::string::npos) << withEnvironment;
}

TEST(OptionReader, VersionLineNamesTheProgramAndTheVersion) {
  EXPECT_EQ(
      Options::VersionLine(TestProgram),
      std::string("morbidarium-test (Morbidarium Wild Demo) ") + MORBID_PROJECT_VERSION + "\n");
}

// GNU's form: the version line, then the copyright and the licence.
TEST(OptionReader, VersionTextHasTheCopyrightAndTheLicence) {
  const std::string text = Options::VersionText(TestProgram);
  EXPECT_EQ(text.rfind(Options::VersionLine(TestProgram) + "Copyright (C) ", 0), 0u) << text;
  EXPECT_NE(text.find("\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nThere is NO WARRANTY, to the extent permitted by law.\n"),
            std::string::npos)
      << text;
}

// The help ends with the bug tracker, whatever sections come before.
TEST(OptionReader, HelpEndsWithWhereBugsGo) {
  EXPECT_EQ(Options::BugUrl().rfind("https://", 0), 0u);
  Options::Program searching = TestProgram;
  searching.searchesData = true;
  searching.environment = Environment::ReadBySetup;
  for (const Options::Program& program : {TestProgram, searching}) {
    const std::string help = Options::HelpText(program);
    const std::string end = "\n\nReport bugs to: " + std::string(Options::BugUrl()) + "\n";
    ASSERT_GE(help.size(), end.size());
    EXPECT_EQ(help.substr(help.size() - end.size()), end) << help;
  }
}

}  // namespace
