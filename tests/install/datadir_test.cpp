// The data directory search, the lookup of data files and MIDAS.CFG in
// the directories it chose, and where MIDAS.CFG is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pc/datadir.h"
#include "pc/files.h"

namespace fs = std::filesystem;

namespace {

void MakeFile(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Each test in a fresh directory that holds the places of the search:
//   cwd/  home/  datahome/morbidarium/  sys1/morbidarium/  sys2/morbidarium/
//   config/morbidarium/  named/
// with the XDG variables pointing there.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::current_path() / "datadirXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "datahome").c_str(), 1);
    setenv("XDG_DATA_DIRS",
           (root_ / "sys1").string().append(":").append((root_ / "sys2").string()).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    unsetenv("MORBIDARIUM_DATA");
    DataDir::Use(".");
  }
  void TearDown() override {
    DataDir::Use(".");
    unsetenv("MORBIDARIUM_DATA");
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  std::string Place(const std::string& name) const {
    if (name == "cwd") return ".";
    if (name == "datahome" || name == "sys1" || name == "sys2")
      return (root_ / name / "morbidarium").string();
    return (root_ / name).string();
  }
  fs::path root_;
  fs::path previous_;
};

struct SearchCase {
  const char* name;
  std::initializer_list<const char*> withSong;  // places that hold MUSIC.DAT
  const char* dataOption;                       // --data, or nullptr
  const char* environment;                      // MORBIDARIUM_DATA, or nullptr
  const char* chosen;
};

TEST_F(DataDirTest, SearchTakesTheFirstPlaceThatHoldsTheSong) {
  const SearchCase cases[] = {
      {"nothing anywhere: the current directory", {}, nullptr, nullptr, "cwd"},
      {"the current directory first", {"cwd", "datahome", "sys1"}, nullptr, nullptr, "cwd"},
      {"then the user's data home", {"datahome", "sys1"}, nullptr, nullptr, "datahome"},
      {"then the data dirs in order", {"sys1", "sys2"}, nullptr, nullptr, "sys1"},
      {"the second data dir", {"sys2"}, nullptr, nullptr, "sys2"},
      {"the variable before the search", {"cwd", "named"}, nullptr, "named", "named"},
      {"--data before the variable", {"cwd", "named", "sys1"}, "named", "sys1", "named"},
  };
  for (const SearchCase& c : cases) {
    for (const char* place : {"cwd", "datahome", "sys1", "sys2", "named"}) {
      fs::remove(fs::path(Place(place)) / "MUSIC.DAT");
    }
    for (const char* place : c.withSong) MakeFile(fs::path(Place(place)) / "MUSIC.DAT");
    if (c.environment != nullptr)
      setenv("MORBIDARIUM_DATA", Place(c.environment).c_str(), 1);
    else
      unsetenv("MORBIDARIUM_DATA");
    const std::optional<std::string> option =
        c.dataOption ? std::optional<std::string>(Place(c.dataOption)) : std::nullopt;
    DataDir::Choose(option, "test");
    EXPECT_EQ(DataDir::Current(), Place(c.chosen)) << c.name;
  }
}

TEST_F(DataDirTest, SongIsFoundWithoutRegardToCaseAndRelativeDataDirsAreIgnored) {
  MakeFile(root_ / "sys2/morbidarium/music.dat");
  MakeFile(root_ / "cwd/relative/morbidarium/MUSIC.DAT");
  setenv("XDG_DATA_DIRS", ("relative:" + (root_ / "sys2").string()).c_str(), 1);
  DataDir::Choose(std::nullopt, "test");
  EXPECT_EQ(DataDir::Current(), Place("sys2"));
}

TEST_F(DataDirTest, DataFilesAreReadFromTheChosenDirectoryOnly) {
  MakeFile(root_ / "named/MUSIC.DAT");
  MakeFile(root_ / "named/DATA19.DAT", "picture");
  MakeFile(root_ / "cwd/DATA20.DAT", "beside");
  MakeFile(root_ / "x", "outside");
  DataDir::Choose(Place("named"), "test");
  EXPECT_EQ(Files::Resolve("data19.dat"), (root_ / "named/DATA19.DAT").string());
  const std::vector<uint8_t> bytes = Files::ReadWholeFile("Data19.Dat", "Test");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "picture");
  EXPECT_FALSE(Files::Resolve("DATA20.DAT").has_value());
  EXPECT_FALSE(Files::Resolve("../x").has_value());
}

TEST_F(DataDirTest, ConfigFileIsReadFromTheDataDirectoryThenTheConfigDirectory) {
  MakeFile(root_ / "named/MUSIC.DAT");
  DataDir::Choose(Place("named"), "test");
  EXPECT_FALSE(Files::Resolve("MIDAS.CFG").has_value());
  MakeFile(root_ / "config/morbidarium/midas.cfg", "user");
  EXPECT_EQ(Files::Resolve("MIDAS.CFG"), (root_ / "config/morbidarium/midas.cfg").string());
  MakeFile(root_ / "named/MIDAS.CFG", "data");
  EXPECT_EQ(Files::Resolve("MIDAS.CFG"), (root_ / "named/MIDAS.CFG").string());
  // Only the configuration file has the second place.
  MakeFile(root_ / "config/morbidarium/DATA01.DAT");
  EXPECT_FALSE(Files::Resolve("DATA01.DAT").has_value());
}

TEST_F(DataDirTest, ConfigDirectoryFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(DataDir::ConfigDirectory(), (root_ / "config/morbidarium").string());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DataDir::ConfigDirectory(), (root_ / "home/.config/morbidarium").string());
  setenv("XDG_CONFIG_HOME", "not/absolute", 1);
  EXPECT_EQ(DataDir::ConfigDirectory(), (root_ / "home/.config/morbidarium").string());
  unsetenv("HOME");
  EXPECT_EQ(DataDir::ConfigDirectory(), "");
}

TEST_F(DataDirTest, ConfigIsWrittenIntoAWritableDataDirectory) {
  EXPECT_EQ(DataDir::ConfigWritePath(), "MIDAS.CFG");
  MakeFile(root_ / "cwd/midas.cfg");
  EXPECT_EQ(DataDir::ConfigWritePath(), "midas.cfg");
  MakeFile(root_ / "named/MUSIC.DAT");
  DataDir::Choose(Place("named"), "test");
  EXPECT_EQ(DataDir::ConfigWritePath(), (root_ / "named/MIDAS.CFG").string());
  EXPECT_FALSE(fs::exists(root_ / "config/morbidarium"));
}

TEST_F(DataDirTest, ConfigGoesToTheConfigDirectoryWhenTheDataDirectoryIsReadOnly) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes everywhere (the process test runs this as nobody)";
  MakeFile(root_ / "named/MUSIC.DAT");
  fs::permissions(root_ / "named", fs::perms::owner_read | fs::perms::owner_exec);
  DataDir::Choose(Place("named"), "test");
  EXPECT_EQ(DataDir::ConfigWritePath(), (root_ / "config/morbidarium/MIDAS.CFG").string());
  EXPECT_TRUE(fs::is_directory(root_ / "config/morbidarium"));
  fs::permissions(root_ / "named", fs::perms::owner_all);
}

struct BadDirectory {
  const char* name;
  const char* make;  // "missing", "file", "empty"
  bool throughVariable;
  const char* message;
};

TEST_F(DataDirTest, BadNamedDirectoryEndsWithOneLineAndCode1) {
  MakeFile(root_ / "file");
  fs::create_directories(root_ / "empty");
  const BadDirectory cases[] = {
      {"missing", "missing", false, "test: --data %: no such directory\n"},
      {"a file", "file", false, "test: --data %: not a directory\n"},
      {"no song", "empty", false, "test: --data %: not a data directory (it has no MUSIC.DAT)\n"},
      {"variable, no song", "empty", true,
       "test: MORBIDARIUM_DATA %: not a data directory (it has no MUSIC.DAT)\n"},
  };
  for (const BadDirectory& c : cases) {
    const std::string path = (root_ / c.make).string();
    std::string message = c.message;
    message.replace(message.find('%'), 1, path);
    if (c.throughVariable) {
      setenv("MORBIDARIUM_DATA", path.c_str(), 1);
      EXPECT_EXIT(DataDir::Choose(std::nullopt, "test"), testing::ExitedWithCode(1),
                  testing::StrEq(message))
          << c.name;
    } else {
      EXPECT_EXIT(DataDir::Choose(path, "test"), testing::ExitedWithCode(1),
                  testing::StrEq(message))
          << c.name;
    }
  }
}

}  // namespace
