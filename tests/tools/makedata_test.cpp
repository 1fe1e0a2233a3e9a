// The makedata program: its command line, and the previews it writes for
// people to look at the set without running the show.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/private_home.h"

namespace {

namespace fs = std::filesystem;

const std::string Program = std::string(MORBID_BINARY_DIR) + "/tools/makedata/makedata";

int RunMakedata(const std::string& arguments) {
  const int status = std::system(
      ("env " + PrivateHome::EnvWords() + " " + Program + " " + arguments + " >/dev/null 2>&1")
          .c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakedataProgram, RefusesAMissingOrUnknownArgument) {
  EXPECT_EQ(RunMakedata(""), 2);
  EXPECT_EQ(RunMakedata("--colour out"), 2);
  EXPECT_EQ(RunMakedata("one two"), 2);
}

TEST(MakedataProgram, WritesTheSetAndPreviewsThatImageViewersRead) {
  const fs::path directory = fs::current_path() / ("makedata-run-" + std::to_string(getpid()));
  fs::remove_all(directory);
  ASSERT_EQ(RunMakedata("--preview '" + directory.string() + "'"), 0);
  int dataFiles = 0;
  for (const auto& entry : fs::directory_iterator(directory)) dataFiles += entry.is_regular_file();
  EXPECT_EQ(dataFiles, 43);
  // A preview per picture (the 24 of the show and the 3 spare files) and a
  // sheet per font.
  int pictures = 0;
  int sheets = 0;
  for (const auto& entry : fs::directory_iterator(directory / "preview")) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 10 && name.rfind("DATA", 0) == 0 && name.ends_with(".png")) ++pictures;
    if (name.ends_with("-font.png")) ++sheets;
  }
  EXPECT_EQ(pictures, 27);
  EXPECT_EQ(sheets, 14);
  if (std::system("identify -version >/dev/null 2>&1") == 0) {
    const std::string command =
        "identify -format '%m %wx%h' '" + (directory / "preview" / "DATA20.png").string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    EXPECT_STREQ(line, "PNG 640x400");
  }
  fs::remove_all(directory);
}

}  // namespace
