// The page's check of a viewer's own data (web/data_check.cpp), built
// natively: for each way a chosen set can be wrong, the lines it gives the
// page, and that its first line is the message datacheck's own screen
// shows on row 10 for the same folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "datacheck/checker.h"
#include "pc/console.h"
#include "pc/datadir.h"

extern "C" const char* morbid_data_files();
extern "C" const char* morbid_check_data(const char* directory);
extern "C" const char* morbid_check_sizes(const char* found);

namespace fs = std::filesystem;

namespace {

void MakeFile(const fs::path& path, uint64_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

// datacheck's row 10 after its check of directory.
std::string CheckerMessage(const fs::path& directory) {
  DataDir::Use(directory.string());
  Console::UseSurface(Console::Surface::NormalScreen);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  DataCheck::DrawTitleBar();
  DataCheck::CheckAllFiles();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null);
  std::string row;
  for (int x = 0; x < Console::Columns; ++x) {
    row.push_back(static_cast<char>(Console::TextMemory()[9 * Console::Columns + x].character));
  }
  Console::UseSurface(Console::Surface::Stream);
  DataDir::Use(".");
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

struct Case {
  const char* what;
  // Changes a complete set of upper-case files.
  std::function<void(const fs::path&)> change;
  std::vector<std::string> lines;
};

// The case's name in the test's output.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class PageDataCheck : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::current_path() / "pagedataXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
      MakeFile(dir_ / std::string(file.name), file.size);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TEST_P(PageDataCheck, GivesDatacheckMessages) {
  const Case& c = GetParam();
  c.change(dir_);
  const std::vector<std::string> lines = Lines(morbid_check_data(dir_.c_str()));
  EXPECT_EQ(lines, c.lines);
  // The data directory of the module is left as it was.
  EXPECT_EQ(DataDir::Current(), ".");
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), CheckerMessage(dir_));
  }
  // The page's check of the sizes alone says the same of the same folder:
  // what it lists, as the page finds it (regular files, any case).
  std::string found;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.is_regular_file()) {
      found += entry.path().filename().string() + " " + std::to_string(entry.file_size()) + "\n";
    }
  }
  EXPECT_EQ(Lines(morbid_check_sizes(found.c_str())), c.lines);
}

// Sizes that no folder of this test can hold cheaply: every bit of them
// counts, far beyond 4 GiB.
TEST(PageSizeCheck, HugeAndOddSizes) {
  std::string found;
  for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
    uint64_t size = file.size;
    if (std::string(file.name) == "DATA20.DAT") size = (uint64_t{8} << 30) + file.size;
    if (std::string(file.name) == "DATA01.DAT") size = uint64_t{1} << 33;
    found += Lower(std::string(file.name)) + " " + std::to_string(size) + "\n";
  }
  EXPECT_EQ(Lines(morbid_check_sizes(found.c_str())),
            (std::vector<std::string>{"File damaged: DATA01.DAT", "File damaged: DATA20.DAT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PageDataCheck,
    ::testing::Values(
        Case{"complete", [](const fs::path&) {}, {}},
        Case{"lower case names",
             [](const fs::path& dir) {
               for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
                 fs::rename(dir / std::string(file.name), dir / Lower(std::string(file.name)));
               }
             },
             {}},
        Case{"one missing",
             [](const fs::path& dir) { fs::remove(dir / "DATA07.DAT"); },
             {"File missing: DATA07.DAT"}},
        Case{"a directory in place of a file",
             [](const fs::path& dir) {
               fs::remove(dir / "DATA42.DAT");
               fs::create_directory(dir / "data42.dat");
             },
             {"File missing: DATA42.DAT"}},
        Case{"a picture one byte short",
             [](const fs::path& dir) { fs::resize_file(dir / "DATA20.DAT", 16336); },
             {"File damaged: DATA20.DAT"}},
        Case{"a size off above the low 16 bits",
             [](const fs::path& dir) { fs::resize_file(dir / "DATA20.DAT", 16337 + 65536); },
             {"File damaged: DATA20.DAT"}},
        Case{"an XM as the song",
             [](const fs::path& dir) {
               std::ofstream(dir / "MUSIC.DAT", std::ios::binary | std::ios::trunc)
                   << "Extended Module: song";
             },
             {"File damaged: MUSIC.DAT"}},
        Case{"several, in table order",
             [](const fs::path& dir) {
               fs::remove(dir / "DATA41.DAT");
               fs::resize_file(dir / "DATA02.DAT", 1);
               fs::remove(dir / "MUSIC.DAT");
             },
             {"File missing: MUSIC.DAT", "File damaged: DATA02.DAT", "File missing: DATA41.DAT"}},
        Case{"an empty folder",
             [](const fs::path& dir) {
               for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
             },
             [] {
               std::vector<std::string> all;
               for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
                 all.push_back("File missing: " + std::string(file.name));
               }
               return all;
             }()}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      }
      return name;
    });

TEST(PageDataFiles, ListsTheTableWithItsSizes) {
  const std::vector<std::string> lines = Lines(morbid_data_files());
  ASSERT_EQ(lines.size(), static_cast<size_t>(DataCheck::DataFileCount));
  EXPECT_EQ(lines.front(), "MUSIC.DAT 996830");
  EXPECT_EQ(lines[20], "DATA20.DAT 16337");
  EXPECT_EQ(lines.back(), "DATA42.DAT 768");
}
