// The data directory's rule, the lookup of data files and MIDAS.CFG in
// the directory it chose, and where MIDAS.CFG is written and read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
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
//   cwd/  home/  datahome/morbidarium/  sys1/morbidarium/standin/
//   sys2/morbidarium/standin/  config/morbidarium/  named/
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
    if (name == "datahome") return (root_ / name / "morbidarium").string();
    if (name == "sys1" || name == "sys2") return (root_ / name / "morbidarium/standin").string();
    return (root_ / name).string();
  }
  fs::path root_;
  fs::path previous_;
};

struct SearchCase {
  const char* name;
  std::initializer_list<const char*> withFiles;  // places that hold a data file
  const char* file;                              // which one (any case)
  const char* dataOption;                        // --data, or nullptr
  const char* environment;                       // MORBIDARIUM_DATA, or nullptr
  const char* chosen;
};

TEST_F(DataDirTest, SearchTakesTheFirstPlaceThatHoldsAnyDataFile) {
  const SearchCase cases[] = {
      {"nothing anywhere: the current directory", {}, "MUSIC.DAT", nullptr, nullptr, "cwd"},
      {"the current directory first",
       {"cwd", "datahome", "sys1"},
       "MUSIC.DAT",
       nullptr,
       nullptr,
       "cwd"},
      {"a current directory without the song is still the data directory",
       {"cwd", "datahome", "sys1"},
       "data07.dat",
       nullptr,
       nullptr,
       "cwd"},
      {"MIDAS.CFG alone makes it one", {"cwd", "sys1"}, "midas.cfg", nullptr, nullptr, "cwd"},
      {"then the user's own files",
       {"datahome", "sys1"},
       "DATA08.DAT",
       nullptr,
       nullptr,
       "datahome"},
      {"then the installed sets in order", {"sys1", "sys2"}, "MUSIC.DAT", nullptr, nullptr, "sys1"},
      {"the second installed set", {"sys2"}, "MUSIC.DAT", nullptr, nullptr, "sys2"},
      {"the variable before the search", {"cwd", "named"}, "MUSIC.DAT", nullptr, "named", "named"},
      {"--data before the variable",
       {"cwd", "named", "sys1"},
       "MUSIC.DAT",
       "named",
       "sys1",
       "named"},
      {"--data names any directory", {"cwd"}, "MUSIC.DAT", "empty", nullptr, "empty"},
  };
  fs::create_directories(root_ / "empty");
  for (const SearchCase& c : cases) {
    for (const char* place : {"cwd", "datahome", "sys1", "sys2", "named"}) {
      if (fs::exists(Place(place))) {
        for (const auto& entry : fs::directory_iterator(Place(place)))
          if (entry.is_regular_file()) fs::remove(entry.path());
      }
    }
    for (const char* place : c.withFiles) MakeFile(fs::path(Place(place)) / c.file);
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

TEST_F(DataDirTest, DataFileNamesAreTheSongTheFortyTwoAndTheConfiguration) {
  for (const char* name : {"MUSIC.DAT", "music.dat", "DATA01.DAT", "data42.dat", "Midas.Cfg"})
    EXPECT_TRUE(DataDir::IsDataFileName(name)) << name;
  for (const char* name : {"DATA00.DAT", "DATA43.DAT", "DATA1.DAT", "DATA01.DA", "README",
                           "MUSIC.DAT.bak", "DATAx1.DAT", ""})
    EXPECT_FALSE(DataDir::IsDataFileName(name)) << name;
}

TEST_F(DataDirTest, InstalledSetIsFoundWithoutRegardToCaseAndRelativeDataDirsAreIgnored) {
  MakeFile(root_ / "sys2/morbidarium/standin/music.dat");
  MakeFile(root_ / "cwd/relative/morbidarium/standin/MUSIC.DAT");
  setenv("XDG_DATA_DIRS", ("relative:" + (root_ / "sys2").string()).c_str(), 1);
  DataDir::Choose(std::nullopt, "test");
  EXPECT_EQ(DataDir::Current(), Place("sys2"));
  EXPECT_EQ(DataDir::Reason(), "the installed stand-in set");
}

// A per-user install puts its stand-in set into share/morbidarium/standin:
// the user's own files beside it, in share/morbidarium, still come first.
TEST_F(DataDirTest, UsersOwnFilesComeBeforeAStandInSetInstalledBesideThem) {
  MakeFile(root_ / "datahome/morbidarium/data08.dat", "own");
  MakeFile(root_ / "datahome/morbidarium/standin/DATA08.DAT", "stand-in");
  setenv("XDG_DATA_DIRS", (root_ / "datahome").c_str(), 1);
  DataDir::Choose(std::nullopt, "test");
  EXPECT_EQ(DataDir::Current(), Place("datahome"));
  const std::vector<uint8_t> bytes = Files::ReadWholeFile("DATA08.DAT", "Test");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "own");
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

// An installed package's folder is never written, and a MIDAS.CFG in it is
// never read: the user's choice lives in the configuration directory.
TEST_F(DataDirTest, AnInstalledSetsConfigIsTheUsersOwn) {
  MakeFile(root_ / "sys1/morbidarium/standin/MUSIC.DAT");
  MakeFile(root_ / "sys1/morbidarium/standin/MIDAS.CFG", "packaged");
  for (const bool named : {false, true}) {
    DataDir::Choose(named ? std::optional<std::string>(Place("sys1")) : std::nullopt, "test");
    EXPECT_TRUE(DataDir::IsInstalledFolder(DataDir::Current()));
    EXPECT_FALSE(DataDir::ConfigReadPath().has_value()) << named;
    EXPECT_EQ(DataDir::ConfigWritePath(), (root_ / "config/morbidarium/MIDAS.CFG").string());
    MakeFile(root_ / "config/morbidarium/MIDAS.CFG", "user");
    EXPECT_EQ(DataDir::ConfigReadPath(), (root_ / "config/morbidarium/MIDAS.CFG").string());
    fs::remove(root_ / "config/morbidarium/MIDAS.CFG");
  }
  // With no configuration directory there is nowhere to write.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  DataDir::Choose(std::nullopt, "test");
  EXPECT_EQ(DataDir::ConfigWritePath(), "");
  EXPECT_FALSE(DataDir::IsInstalledFolder(root_ / "cwd"));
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

// Runs check as the unprivileged user nobody in a child of its own (root
// writes everywhere, so a permission case run as root proves nothing);
// as a normal user it runs as that user. The child's exit code is what
// check returned.
template <typename Check>
void AsUnprivilegedUser(const fs::path& root, Check check) {
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
          std::_Exit(90);
        std::_Exit(check() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

struct WriteCase {
  const char* name;
  bool dataWritable;
  const char* existing;  // a MIDAS.CFG in the data directory, or nullptr
  const char* written;   // where setup writes: "data" or "config"
};

// Where setup writes is where the show then reads: a read-only data
// directory sends it to the configuration directory, unless it holds a
// MIDAS.CFG, which is replaced there or not at all.
TEST_F(DataDirTest, WhatSetupWritesIsWhatTheShowReads) {
  const WriteCase cases[] = {
      {"writable", true, nullptr, "data"},
      {"writable, with a file", true, "midas.cfg", "data"},
      {"read-only", false, nullptr, "config"},
      {"read-only, with a file", false, "MIDAS.CFG", "data"},
  };
  for (const WriteCase& c : cases) {
    fs::remove_all(root_ / "named");
    fs::remove_all(root_ / "config");
    MakeFile(root_ / "named/MUSIC.DAT");
    if (c.existing != nullptr) MakeFile(root_ / "named" / c.existing, "old");
    fs::permissions(root_ / "named", c.dataWritable
                                         ? fs::perms::all
                                         : (fs::perms::all & ~fs::perms::owner_write &
                                            ~fs::perms::group_write & ~fs::perms::others_write));
    fs::create_directories(root_ / "config");
    fs::permissions(root_ / "config", fs::perms::all);
    const std::string expected =
        std::string(c.written) == "config"
            ? (root_ / "config/morbidarium/MIDAS.CFG").string()
            : (root_ / "named" / (c.existing != nullptr ? c.existing : "MIDAS.CFG")).string();
    const fs::path root = root_;
    AsUnprivilegedUser(root_, [&] {
      DataDir::Choose((root / "named").string(), "test");
      const std::string path = DataDir::ConfigWritePath();
      if (path != expected) return false;
      if (std::string(c.written) == "config" && !fs::is_directory(root / "config/morbidarium"))
        return false;
      // The show reads back the file of that place once it is there.
      if (c.existing == nullptr) {
        std::ofstream(path) << "new";
        if (!std::ofstream(path)) return false;
      }
      return DataDir::ConfigReadPath() == path;
    });
    fs::permissions(root_ / "named", fs::perms::all);
    SCOPED_TRACE(c.name);
  }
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
      {"variable, missing", "missing", true, "test: MORBIDARIUM_DATA %: no such directory\n"},
      {"variable, a file", "file", true, "test: MORBIDARIUM_DATA %: not a directory\n"},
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
