// File lookup without regard to case, the names that are refused, and the
// run-time errors of the readers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/files.h"

namespace {

// A failed assertion here leaves just this function: the test is marked as failed, but the caller
// carries on.
void MakeFile(const std::string& name, const std::string& content) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

// Each test in a fresh directory: ./x is outside it, in the parent.
class DataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place; directory_ takes the finished name afterwards.
    char pattern[] = "files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // The working directory belongs to the whole process, so from here on relative names,
    // including those given to Files, start in the fresh directory.
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    MakeFile("../x", "outside");
    MakeFile("DATA19.DAT", "0123456789");
    // Two names that differ in case alone; this needs a file system that tells them apart, or the
    // second would overwrite the first.
    MakeFile("Mixed.dat", "exact");
    MakeFile("MIXED.DAT", "upper");
    ASSERT_EQ(mkdir("a", 0755), 0);
    MakeFile("a/b", "inside a");
    // A directory under a data file's name, for the refusal in Resolve and for run-time error 5.
    ASSERT_EQ(mkdir("DATA20.DAT", 0755), 0);
  }
  void TearDown() override {
    // Both directory_ and x are relative to the parent, so the way back up comes before the
    // removal.
    ASSERT_EQ(chdir(".."), 0);
    std::string command = "rm -rf " + directory_ + " x";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string directory_;
};

TEST_F(DataDirectory, ResolveIgnoresCaseAndPrefersTheExactName) {
  // mixed.dat fits two files and neither exactly; the upper-case MIXED.DAT is expected. Mixed.dat,
  // spelled exactly, finds itself.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"data19.dat", "DATA19.DAT"}, {"DATA19.DAT", "DATA19.DAT"}, {"Data19.Dat", "DATA19.DAT"},
      {"Mixed.dat", "Mixed.dat"},   {"MIXED.DAT", "MIXED.DAT"},   {"mixed.dat", "MIXED.DAT"},
  };
  for (const auto& c : cases) {
    auto found = Files::Resolve(c.name);
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST_F(DataDirectory, ResolveRefusesPathsDirectoriesAndMissingNames) {
  // ../x and a/b do exist, so it is the path in the name that is refused here, not a missing file.
  for (const char* name :
       {"../x", "a/b", ".", "..", "", "a", "data20.dat", "DATA21.DAT", "/etc/passwd"}) {
    EXPECT_FALSE(Files::Resolve(name).has_value()) << name;
  }
  // The explicit length of 12 keeps the zero byte and the x in the view: 10 + 1 + 1. Cut at the
  // zero, the name would be DATA19.DAT, which exists.
  EXPECT_FALSE(Files::Resolve(std::string_view("DATA19.DAT\0x", 12)).has_value());
}

TEST_F(DataDirectory, ReadWholeFileReadsTheMatchingFile) {
  EXPECT_EQ(Files::ReadWholeFile("data19.dat", "LoadPicture", 10),
            (std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST_F(DataDirectory, ReaderReadsSeeksAndKnowsItsEnd) {
  Files::Reader reader("data19.dat", "LoadFont");
  EXPECT_EQ(reader.Size(), 10u);
  EXPECT_EQ(reader.ReadByte(), '0');
  // Seek counts from the start of the file, not from the byte just read: 8 leaves the last two of
  // ten bytes.
  reader.Seek(8);
  uint8_t two[2] = {};
  reader.Read(two, 2);
  EXPECT_EQ(two[0], '8');
  EXPECT_EQ(two[1], '9');
  EXPECT_EQ(reader.Position(), 10u);
  EXPECT_TRUE(reader.AtEnd());
}

using DataDirectoryDeathTest = DataDirectory;

TEST_F(DataDirectoryDeathTest, FailuresAreRunTimeErrorsNamingOperationAndFile) {
  // EXPECT_EXIT matches standard error alone, so the child sends its standard output there as
  // well. The parent's output is untouched.
  auto toStderr = [] { dup2(STDERR_FILENO, STDOUT_FILENO); };
  EXPECT_EXIT((toStderr(), Files::ReadWholeFile("missing.dat", "LoadPicture")),
              ::testing::ExitedWithCode(2), "^Runtime error 2 at LoadPicture\\(missing.dat\\)\n$");
  // A refused path ends just as a missing file does, with error 2, although the file is there.
  EXPECT_EXIT((toStderr(), Files::ReadWholeFile("../x", "LoadPicture")),
              ::testing::ExitedWithCode(2), "Runtime error 2 at LoadPicture\\(../x\\)");
  EXPECT_EXIT((toStderr(), Files::ReadWholeFile("a/b", "LoadPicture")),
              ::testing::ExitedWithCode(2), "Runtime error 2 ");
  EXPECT_EXIT((toStderr(), Files::ReadWholeFile("data20.dat", "LoadPalette")),
              ::testing::ExitedWithCode(5), "^Runtime error 5 at LoadPalette\\(data20.dat\\)\n$");
  // The third argument is the size asked for: ten bytes cannot fill 768, which is error 100.
  EXPECT_EXIT((toStderr(), Files::ReadWholeFile("data19.dat", "LoadPalette", 768)),
              ::testing::ExitedWithCode(100),
              "^Runtime error 100 at LoadPalette\\(data19.dat\\)\n$");
  EXPECT_EXIT((toStderr(), Files::Reader("data20.dat", "LoadFont")), ::testing::ExitedWithCode(5),
              "Runtime error 5 at LoadFont\\(data20.dat\\)");
  // Eight of ten bytes are taken, so asking for three more must end the program and not return a
  // short read.
  EXPECT_EXIT(
      {
        toStderr();
        Files::Reader reader("data19.dat", "LoadFont");
        uint8_t buffer[8];
        reader.Read(buffer, 8);
        reader.Read(buffer, 3);  // two bytes are left
      },
      ::testing::ExitedWithCode(100), "^Runtime error 100 at LoadFont\\(data19.dat\\)\n$");
  // Position 10 is the end of the ten bytes, so no byte is left to read.
  EXPECT_EXIT(
      {
        toStderr();
        Files::Reader reader("data19.dat", "LoadFont");
        reader.Seek(10);
        reader.ReadByte();
      },
      ::testing::ExitedWithCode(100), "Runtime error 100 at LoadFont");
}

}  // namespace
