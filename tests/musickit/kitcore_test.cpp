// The kit's error messages, fatal report, and file and memory layers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "tests/support/song_builder.h"

namespace {

// The child writes its standard output into standard error, where the
// death test reads it.
void JoinOutputToError() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST(KitErrors, MessagesByCodeAndOutsideTheTable) {
  EXPECT_EQ(Kit::ErrorMessage(Kit::errOK), "OK");
  EXPECT_EQ(Kit::ErrorMessage(Kit::errFileNotFound), "File does not exist");
  EXPECT_EQ(Kit::ErrorMessage(Kit::errEndOfFile), "Unexpected end of file");
  EXPECT_EQ(Kit::ErrorMessage(Kit::errOutOfResources), "Out of system resources");
  for (int code : {-1, 38, 1000}) EXPECT_EQ(Kit::ErrorMessage(code), "Undefined error") << code;
}

TEST(KitErrorsDeathTest, FatalKitErrorWritesItsLineAndExitsWithZero) {
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Kit::FatalKitError(Kit::errSDFailure);
      },
      testing::ExitedWithCode(0), "(^|\n)MIDAS Error: Sound Device hardware failure\n");
}

TEST(KitErrorsDeathTest, FatalKitErrorRunsTheShutdownFirst) {
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Kit::SetShutdownHook([] {
          std::fputs("shutdown ran\n", stderr);
          return 0;
        });
        Kit::FatalKitError(Kit::errFileRead);
      },
      testing::ExitedWithCode(0), "shutdown ran\n(.|\n)*MIDAS Error: Unable to read file\n");
}

TEST(KitErrorsDeathTest, FailingShutdownReportsTheUninitializationFailure) {
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Kit::SetShutdownHook([] { return static_cast<int>(Kit::errSDFailure); });
        Kit::FatalKitError(Kit::errFileRead);
      },
      testing::ExitedWithCode(0),
      "(^|\n)FATAL MIDAS uninitialization failure: Sound Device hardware failure\n");
}

class KitFiles : public testing::Test {
 protected:
  TestSong::ScratchDirectory scratch;
};

TEST_F(KitFiles, ReadsExactlyAndFindsNamesWithoutRegardToCase) {
  TestSong::WriteFile("MUSIC.DAT", {1, 2, 3, 4, 5});
  Kit::KitFile* file = nullptr;
  ASSERT_EQ(Kit::KitOpenFile("music.dat", &file), Kit::errOK);
  uint64_t size = 0;
  EXPECT_EQ(Kit::KitFileSize(file, &size), Kit::errOK);
  EXPECT_EQ(size, 5u);
  uint8_t bytes[3] = {};
  EXPECT_EQ(Kit::KitReadFile(file, bytes, 3), Kit::errOK);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(Kit::KitReadFile(file, bytes, 3), Kit::errEndOfFile);
  EXPECT_EQ(Kit::KitCloseFile(file), Kit::errOK);
}

TEST_F(KitFiles, ErrorCodes) {
  Kit::KitFile* file = nullptr;
  EXPECT_EQ(Kit::KitOpenFile("missing.dat", &file), Kit::errFileNotFound);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(Kit::KitOpenFile("../music.dat", &file), Kit::errFileNotFound);
  EXPECT_EQ(Kit::KitReadFile(nullptr, nullptr, 1), Kit::errInvalidFileHandle);
  EXPECT_EQ(Kit::KitCloseFile(nullptr), Kit::errInvalidFileHandle);
  EXPECT_EQ(Kit::KitFree(nullptr), Kit::errInvalidBlock);
  void* block = nullptr;
  EXPECT_EQ(Kit::KitAlloc(1084, &block), Kit::errOK);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Kit::KitFree(block), Kit::errOK);
  EXPECT_EQ(Kit::KitAlloc(SIZE_MAX / 2, &block), Kit::errOutOfMemory);
}

TEST_F(KitFiles, FileIsPresent) {
  TestSong::WriteFile("Midas.Cfg", std::vector<uint8_t>(14, 0));
  int present = -1;
  EXPECT_EQ(Kit::FileIsPresent("MIDAS.CFG", &present), Kit::errOK);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(Kit::FileIsPresent("SETUP.CFG", &present), Kit::errOK);
  EXPECT_EQ(present, 0);
}

}  // namespace
