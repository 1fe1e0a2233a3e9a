// MIDAS.CFG: the 14-byte layout, save and load, and every failure of the
// file through the kit's fatal report.
#include "soundconfig/soundconfig.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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
    Sound::ResetSoundConfig();
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path previous_;
  fs::path dir_;
};

// The fatal report writes to standard output; death tests read stderr.
void ReportOnStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

bool SameRecord(const SoundConfigRecord& a, const SoundConfigRecord& b) {
  return a.deviceNumber == b.deviceNumber && a.port == b.port && a.irq == b.irq &&
         a.dma == b.dma && a.cardType == b.cardType && a.mixingRate == b.mixingRate &&
         a.outputMode == b.outputMode;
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
    WriteBytes("MIDAS.CFG", std::vector<uint8_t>(NoSoundBytes.begin(), NoSoundBytes.begin() + length));
    EXPECT_EXIT({ ReportOnStderr(); Sound::LoadSoundConfig("MIDAS.CFG"); }, ::testing::ExitedWithCode(0),
                "MIDAS Error: Unexpected end of file")
        << length << " bytes";
  }
}

TEST_F(ConfigFileTest, MissingFileEndsWithFileDoesNotExist) {
  fs::create_directory("MIDAS.CFG");  // a directory is no configuration file
  EXPECT_EXIT({ ReportOnStderr(); Sound::LoadSoundConfig("MIDAS.CFG"); }, ::testing::ExitedWithCode(0),
              "MIDAS Error: File does not exist");
  fs::remove("MIDAS.CFG");
  EXPECT_EXIT({ ReportOnStderr(); Sound::LoadSoundConfig("MIDAS.CFG"); }, ::testing::ExitedWithCode(0),
              "MIDAS Error: File does not exist");
}

TEST_F(ConfigFileTest, DirectoryOfTheNameCannotBeWritten) {
  fs::create_directory("MIDAS.CFG");
  EXPECT_EXIT({ ReportOnStderr(); Sound::SaveSoundConfig("MIDAS.CFG"); }, ::testing::ExitedWithCode(0),
              "MIDAS Error: Unable to write file");
  EXPECT_TRUE(fs::is_directory("MIDAS.CFG"));
}

// Saves under a file size limit of 7 bytes: the fourth word gets one byte,
// then none. The kit's shutdown lifts the limit again so that the report
// itself can be written.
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

TEST_F(ConfigFileTest, ShortWriteIsReportedAsDiskFull) {
  EXPECT_EXIT(SaveWithSevenByteLimit(), ::testing::ExitedWithCode(0), "MIDAS Error: Disk full");
  EXPECT_EQ(fs::file_size("MIDAS.CFG"), 7u);
}
