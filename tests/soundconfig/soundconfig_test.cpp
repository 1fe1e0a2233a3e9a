// MIDAS.CFG: the 14-byte layout, save and load, and every failure of the
// file through the kit's fatal report.
#include "soundconfig/soundconfig.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "soundconfig/devices.h"

namespace fs = std::filesystem;
using Sound::SoundConfigRecord;

namespace {

// Each test in a directory of its own: tests run side by side.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (previous_ / "cfgXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    // The data directory is this one alone: no configuration directory
    // of a user stands behind it.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    previousConfig_ = config != nullptr ? config : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    Sound::ResetSoundConfig();
  }
  void TearDown() override {
    setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path previous_;
  fs::path dir_;
  std::string previousConfig_;
};

// The fatal report writes to standard output; death tests read stderr.
void ReportOnStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

bool SameRecord(const SoundConfigRecord& a, const SoundConfigRecord& b) {
  return a.deviceNumber == b.deviceNumber && a.port == b.port && a.irq == b.irq && a.dma == b.dma &&
         a.cardType == b.cardType && a.mixingRate == b.mixingRate && a.outputMode == b.outputMode;
}

const std::vector<uint8_t> NoSoundBytes = {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00};
const std::vector<uint8_t> Blaster16Bytes = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                             0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

}  // namespace

TEST(SoundConfigReset, GivesTheInitialValuesAndNoDevice) {
  Sound::SoundConfig() = {3, 0x220, 5, 1, 5, 8000, 10};
  Sound::CurrentDevice() = &Sound::SoundDeviceList()[3];
  Sound::ResetSoundConfig();
  EXPECT_TRUE(SameRecord(Sound::SoundConfig(), {-1, -1, -1, -1, -1, 44100, 0}));
  EXPECT_EQ(Sound::CurrentDevice(), nullptr);
}

TEST(SoundConfigCoding, TheTwoFilesTheDialogWrites) {
  struct Case {
    SoundConfigRecord record;
    const std::vector<uint8_t>* bytes;
  };
  const Case cases[] = {
      {{4, -1, -1, -1, 1, 44100, 0}, &NoSoundBytes},
      {{3, 0x220, 5, 1, 5, 44100, Sound::Mode16Bit | Sound::ModeStereo}, &Blaster16Bytes},
  };
  for (const Case& c : cases) {
    uint8_t bytes[Sound::ConfigFileSize];
    Sound::EncodeConfig(c.record, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + Sound::ConfigFileSize), *c.bytes);
    EXPECT_TRUE(SameRecord(Sound::DecodeConfig(c.bytes->data()), c.record));
  }
}

TEST_F(ConfigFileTest, SaveThenLoadGivesTheSameValues) {
  const SoundConfigRecord records[] = {
      {4, -1, -1, -1, 1, 44100, 0},
      {3, 0x220, 5, 1, 5, 44100, 10},
      {0, 0x240, 0, 0, 1, 65535, 9},
      {-1, 0x7FFF, -32768, 255, 2, 0, 6},
  };
  for (const SoundConfigRecord& record : records) {
    fs::remove("MIDAS.CFG");
    Sound::SoundConfig() = record;
    Sound::SaveSoundConfig("MIDAS.CFG");
    EXPECT_EQ(fs::file_size("MIDAS.CFG"), 14u);
    Sound::ResetSoundConfig();
    Sound::LoadSoundConfig("MIDAS.CFG");
    EXPECT_TRUE(SameRecord(Sound::SoundConfig(), record)) << record.deviceNumber;
  }
  EXPECT_EQ(Sound::SoundConfig().mixingRate, 0u);
}

TEST_F(ConfigFileTest, MixingRate44100IsUnsignedOnDisk) {
  Sound::SoundConfig() = {3, 0x220, 5, 1, 5, 44100, 10};
  Sound::SaveSoundConfig("MIDAS.CFG");
  EXPECT_EQ(ReadBytes("MIDAS.CFG"), Blaster16Bytes);
  Sound::ResetSoundConfig();
  Sound::SoundConfig().mixingRate = 1;
  Sound::LoadSoundConfig("MIDAS.CFG");
  EXPECT_EQ(Sound::SoundConfig().mixingRate, 44100u);
}

TEST_F(ConfigFileTest, LongerFileLoadsFromItsFirst14Bytes) {
  std::vector<uint8_t> bytes = NoSoundBytes;
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
  WriteBytes("MIDAS.CFG", bytes);
  Sound::LoadSoundConfig("MIDAS.CFG");
  EXPECT_TRUE(SameRecord(Sound::SoundConfig(), {4, -1, -1, -1, 1, 44100, 0}));
}

TEST_F(ConfigFileTest, NameIsFoundInAnyCase) {
  WriteBytes("midas.cfg", Blaster16Bytes);
  Sound::LoadSoundConfig("MIDAS.CFG");
  EXPECT_EQ(Sound::SoundConfig().port, 0x220);
  Sound::SoundConfig() = {4, -1, -1, -1, 1, 44100, 0};
  Sound::SaveSoundConfig("MIDAS.CFG");
  // Written over in place: still one file, under its own name.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadBytes("midas.cfg"), NoSoundBytes);
}

TEST_F(ConfigFileTest, SavingOverALongerFileKeepsItsTail) {
  std::vector<uint8_t> old(20);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(0xA0 + i);
  WriteBytes("MIDAS.CFG", old);
  Sound::SoundConfig() = {4, -1, -1, -1, 1, 44100, 0};
  Sound::SaveSoundConfig("MIDAS.CFG");
  std::vector<uint8_t> expected = NoSoundBytes;
  expected.insert(expected.end(), old.begin() + 14, old.end());
  EXPECT_EQ(ReadBytes("MIDAS.CFG"), expected);
}

TEST_F(ConfigFileTest, ShortFilesEndWithUnexpectedEndOfFile) {
  for (size_t length = 0; length < 14; ++length) {
    WriteBytes("MIDAS.CFG",
               std::vector<uint8_t>(NoSoundBytes.begin(), NoSoundBytes.begin() + length));
    EXPECT_EXIT(
        {
          ReportOnStderr();
          Sound::LoadSoundConfig("MIDAS.CFG");
        },
        ::testing::ExitedWithCode(0), "MIDAS Error: Unexpected end of file")
        << length << " bytes";
  }
}

TEST_F(ConfigFileTest, MissingFileEndsWithFileDoesNotExist) {
  fs::create_directory("MIDAS.CFG");  // a directory is no configuration file
  EXPECT_EXIT(
      {
        ReportOnStderr();
        Sound::LoadSoundConfig("MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: File does not exist");
  fs::remove("MIDAS.CFG");
  EXPECT_EXIT(
      {
        ReportOnStderr();
        Sound::LoadSoundConfig("MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: File does not exist");
}

TEST_F(ConfigFileTest, DirectoryOfTheNameCannotBeWritten) {
  fs::create_directory("MIDAS.CFG");
  EXPECT_EXIT(
      {
        ReportOnStderr();
        Sound::SaveSoundConfig("MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: Unable to write file");
  EXPECT_TRUE(fs::is_directory("MIDAS.CFG"));
}

// Saves under a file size limit of 7 bytes: the one write of the record
// gets 7 bytes. The kit's shutdown lifts the limit again so that the
// report itself can be written.
void SaveWithSevenByteLimit() {
  ReportOnStderr();
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {7, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &limit);
  Kit::SetShutdownHook([]() {
    rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    return 0;
  });
  Sound::SoundConfig() = {3, 0x220, 5, 1, 5, 44100, 10};
  Sound::SaveSoundConfig("MIDAS.CFG");
}

// A short write never leaves a file that demo would misread: a file the
// save made is removed again, one that was there keeps its record (and
// its tail), and no other file is left behind.
TEST_F(ConfigFileTest, ShortWriteIsReportedAsDiskFullAndLeavesTheOldRecord) {
  std::vector<uint8_t> longer = NoSoundBytes;
  for (uint8_t i = 0; i < 6; ++i) longer.push_back(static_cast<uint8_t>(0xA0 + i));
  const struct {
    const char* name;
    std::vector<uint8_t> before;  // empty: no file
    const char* fileName;
  } cases[] = {
      {"no file", {}, "MIDAS.CFG"},
      {"a 14-byte file", NoSoundBytes, "MIDAS.CFG"},
      {"a 14-byte file in lower case", NoSoundBytes, "midas.cfg"},
      {"a shorter file", {0x04, 0x00, 0x01}, "MIDAS.CFG"},
      {"a longer file", longer, "MIDAS.CFG"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) WriteBytes(c.fileName, c.before);
    EXPECT_EXIT(SaveWithSevenByteLimit(), ::testing::ExitedWithCode(0), "MIDAS Error: Disk full")
        << c.name;
    if (c.before.empty()) {
      EXPECT_FALSE(fs::exists(c.fileName)) << c.name;
    } else {
      EXPECT_EQ(ReadBytes(c.fileName), c.before) << c.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
              c.before.empty() ? 0 : 1)
        << c.name;
    fs::remove(c.fileName);
  }
}

TEST_F(ConfigFileTest, ReplacingA14ByteFileKeepsItsNameAndMode) {
  WriteBytes("Midas.Cfg", Blaster16Bytes);
  fs::permissions("Midas.Cfg",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Sound::SoundConfig() = {4, -1, -1, -1, 1, 44100, 0};
  Sound::SaveSoundConfig("MIDAS.CFG");
  EXPECT_EQ(ReadBytes("Midas.Cfg"), NoSoundBytes);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status("Midas.Cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A path saves in its own directory, found there without regard to case,
// with the same refusals: nothing is written beside the current directory.
TEST_F(ConfigFileTest, PathSavesInItsDirectory) {
  fs::create_directory("config");
  Sound::SoundConfig() = {4, -1, -1, -1, 1, 44100, 0};
  Sound::SaveSoundConfig("config/MIDAS.CFG");
  EXPECT_EQ(ReadBytes("config/MIDAS.CFG"), NoSoundBytes);

  fs::rename("config/MIDAS.CFG", "config/midas.cfg");
  Sound::SoundConfig() = Sound::DecodeConfig(Blaster16Bytes.data());
  Sound::SaveSoundConfig((dir_ / "config/MIDAS.CFG").c_str());
  EXPECT_EQ(ReadBytes("config/midas.cfg"), Blaster16Bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator("config"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);

  fs::remove("config/midas.cfg");
  fs::create_symlink("/dev/null", "config/Midas.cfg");
  EXPECT_EXIT(
      {
        ReportOnStderr();
        Sound::SaveSoundConfig("config/MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: Unable to write file");
}

// Only a regular file of the directory is written: whatever else has the
// name is refused with the kit's write error, and nothing it points to
// is opened, created or changed.
TEST_F(ConfigFileTest, NoOtherKindOfEntryIsWritten) {
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + ".outside");
  const std::vector<uint8_t> outsideBytes(20, 0x55);
  const struct {
    const char* name;
    void (*make)(const fs::path& outside);
  } cases[] = {
      {"a link to a file outside", [](const fs::path& o) { fs::create_symlink(o, "MIDAS.CFG"); }},
      {"a link in lower case", [](const fs::path& o) { fs::create_symlink(o, "midas.cfg"); }},
      {"a dangling link",
       [](const fs::path& o) { fs::create_symlink(o.string() + ".missing", "MIDAS.CFG"); }},
      {"a FIFO", [](const fs::path&) { ASSERT_EQ(mkfifo("MIDAS.CFG", 0666), 0); }},
      {"a directory", [](const fs::path&) { fs::create_directory("MIDAS.CFG"); }},
      {"a link to a device", [](const fs::path&) { fs::create_symlink("/dev/null", "MIDAS.CFG"); }},
  };
  for (const auto& c : cases) {
    WriteBytes(outside.string(), outsideBytes);
    c.make(outside);
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator("."))
      before.push_back(entry.path().filename().string());
    // A save that waits on the FIFO is ended by the alarm, and fails.
    EXPECT_EXIT(
        {
          alarm(5);
          ReportOnStderr();
          Sound::SaveSoundConfig("MIDAS.CFG");
        },
        ::testing::ExitedWithCode(0), "MIDAS Error: Unable to write file")
        << c.name;
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator("."))
      after.push_back(entry.path().filename().string());
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(ReadBytes(outside.string()), outsideBytes) << c.name;
    EXPECT_FALSE(fs::exists(outside.string() + ".missing")) << c.name;
    for (const auto& name : before) fs::remove(name);
    fs::remove(outside);
  }
}

// What may stand where MIDAS.CFG is read: each ends the load with the
// kit's report, or loads the first 14 bytes, within seconds (the alarm
// ends a load that waits) and without reading the rest of a large file.
TEST_F(ConfigFileTest, EveryKindOfEntryLoadsOrEndsAtOnce) {
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + ".outside");
  const struct {
    const char* name;
    void (*make)(const fs::path& outside);
    bool asNobody;
    const char* message;  // empty: loads NoSoundBytes
  } cases[] = {
      {"a FIFO", [](const fs::path&) { ASSERT_EQ(mkfifo("MIDAS.CFG", 0666), 0); }, false,
       "MIDAS Error: File does not exist"},
      {"a link to /dev/zero", [](const fs::path&) { fs::create_symlink("/dev/zero", "MIDAS.CFG"); },
       false, "MIDAS Error: File does not exist"},
      {"a directory", [](const fs::path&) { fs::create_directory("MIDAS.CFG"); }, false,
       "MIDAS Error: File does not exist"},
      {"a dangling link",
       [](const fs::path& o) { fs::create_symlink(o.string() + ".missing", "MIDAS.CFG"); }, false,
       "MIDAS Error: File does not exist"},
      {"an unreadable file",
       [](const fs::path&) {
         WriteBytes("MIDAS.CFG", NoSoundBytes);
         fs::permissions("MIDAS.CFG", fs::perms::owner_write);
       },
       true, "MIDAS Error: Access denied"},
      {"a sparse file of 1 GiB",
       [](const fs::path&) {
         WriteBytes("MIDAS.CFG", NoSoundBytes);
         fs::resize_file("MIDAS.CFG", uint64_t{1} << 30);
       },
       false, ""},
      {"a link to a file outside",
       [](const fs::path& o) {
         WriteBytes(o.string(), NoSoundBytes);
         fs::create_symlink(o, "MIDAS.CFG");
       },
       false, ""},
  };
  fs::permissions(dir_, fs::perms::all);
  for (const auto& c : cases) {
    c.make(outside);
    EXPECT_EXIT(
        {
          alarm(5);
          ReportOnStderr();
          if (c.asNobody && getuid() == 0 &&
              (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
               setresuid(65534, 65534, 65534) != 0)) {
            std::_Exit(126);
          }
          Sound::LoadSoundConfig("MIDAS.CFG");
          uint8_t bytes[Sound::ConfigFileSize];
          Sound::EncodeConfig(Sound::SoundConfig(), bytes);
          const bool loaded =
              std::vector<uint8_t>(bytes, bytes + Sound::ConfigFileSize) == NoSoundBytes;
          std::fprintf(stderr, loaded ? "loaded\n" : "wrong record\n");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), *c.message != '\0' ? c.message : "^loaded\n$")
        << c.name;
    std::error_code ignored;
    fs::remove_all("MIDAS.CFG", ignored);
    fs::remove(outside, ignored);
  }
}

// A device node of the name (made where the tests may make one).
TEST_F(ConfigFileTest, DeviceOfTheNameIsNotWritten) {
  if (mknod("MIDAS.CFG", S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device nodes here";
  EXPECT_EXIT(
      {
        ReportOnStderr();
        Sound::SaveSoundConfig("MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: Unable to write file");
  EXPECT_TRUE(fs::is_character_file("MIDAS.CFG"));
}

// A read-only file in lower case is the file: no second one is made.
TEST_F(ConfigFileTest, ReadOnlyFileInLowerCaseCannotBeWritten) {
  WriteBytes("midas.cfg", Blaster16Bytes);
  fs::permissions("midas.cfg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(".", fs::perms::all);
  EXPECT_EXIT(
      {
        ReportOnStderr();
        // Root writes any file whatever its mode: the save runs as nobody.
        if (getuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
          std::_Exit(3);
        }
        Sound::SaveSoundConfig("MIDAS.CFG");
      },
      ::testing::ExitedWithCode(0), "MIDAS Error: Unable to write file");
  EXPECT_EQ(ReadBytes("midas.cfg"), Blaster16Bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}
