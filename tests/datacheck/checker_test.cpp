// The checker's screen cell by cell and colour by colour, for a complete
// data directory and for each way a file can be missing or damaged.
#include "datacheck/checker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "pc/console.h"

namespace fs = std::filesystem;

namespace {

const Console::Cell& CellAt(int x, int y) {
  return Console::TextMemory()[(y - 1) * Console::Columns + (x - 1)];
}

std::string RowText(int y, int from = 1, int to = 80) {
  std::string text;
  for (int x = from; x <= to; ++x) text.push_back(static_cast<char>(CellAt(x, y).character));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

::testing::AssertionResult RunIs(int x, int y, int count, uint8_t character, uint8_t attribute) {
  for (int i = 0; i < count; ++i) {
    const Console::Cell& cell = CellAt(x + i, y);
    if (cell.character != character || cell.attribute != attribute) {
      return ::testing::AssertionFailure()
             << "cell (" << x + i << ", " << y << ") holds " << std::hex << int(cell.character)
             << "/" << int(cell.attribute);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TextIs(int x, int y, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    ::testing::AssertionResult cell =
        RunIs(x + static_cast<int>(i), y, 1, static_cast<uint8_t>(text[i]), attribute);
    if (!cell) return cell << " in \"" << text << "\"";
  }
  return ::testing::AssertionSuccess();
}

// A data directory of the right files (sparse), one per test.
class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (previous_ / "dataXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
      MakeFile(std::string(file.name), file.size);
    }
    Console::UseSurface(Console::Surface::NormalScreen);
  }
  void TearDown() override {
    Console::UseSurface(Console::Surface::Stream);
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void MakeFile(const std::string& name, uint64_t size) {
    std::ofstream(name, std::ios::binary).close();
    fs::resize_file(name, size);
  }
  // Runs the check with the cell flush kept off the test's output.
  bool RunCheck() {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    DataCheck::DrawTitleBar();
    bool good = DataCheck::CheckAllFiles();
    if (good) DataCheck::ShowFreeMemory();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    return good;
  }
  // The bar holds cells blue full blocks, the rest of its 50 cells blank.
  static ::testing::AssertionResult BarIs(int cells) {
    ::testing::AssertionResult filled = RunIs(3, 7, cells, 0xDB, 0x01);
    if (!filled) return filled;
    for (int x = 3 + cells; x <= 52; ++x) {
      if (CellAt(x, 7).character != ' ') return ::testing::AssertionFailure() << "cell " << x;
    }
    return ::testing::AssertionSuccess();
  }
  fs::path previous_;
  fs::path dir_;
};

}  // namespace

TEST_F(CheckerTest, CompleteDirectory) {
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(DataCheck::FileCounter(), 43);
  EXPECT_EQ(DataCheck::ProgressPercent(), 100);
  // The title bar: three pieces on red, then the shadow row.
  EXPECT_TRUE(TextIs(1, 1, " Init Screen", 0x41));
  EXPECT_TRUE(TextIs(13, 1, "                  Morbidarium  Wild Demo            ", 0x4E));
  EXPECT_TRUE(TextIs(65, 1, "      Party Ver ", 0x42));
  EXPECT_TRUE(RunIs(1, 2, 80, 0xDF, 0x08));
  EXPECT_EQ(RowText(3), "");
  EXPECT_TRUE(TextIs(1, 4, " \xFE ", 0x01));
  EXPECT_TRUE(TextIs(4, 4, "Checking Data Files", 0x0E));
  EXPECT_EQ(RowText(5), "");
  // The progress box in red.
  EXPECT_TRUE(RunIs(1, 6, 1, ' ', 0x04));
  EXPECT_TRUE(RunIs(2, 6, 1, 0xDA, 0x04));
  EXPECT_TRUE(RunIs(3, 6, 50, 0xC4, 0x04));
  EXPECT_TRUE(RunIs(53, 6, 1, 0xC2, 0x04));
  EXPECT_TRUE(RunIs(54, 6, 4, 0xC4, 0x04));
  EXPECT_TRUE(RunIs(58, 6, 1, 0xBF, 0x04));
  EXPECT_TRUE(RunIs(2, 7, 1, 0xB3, 0x04));
  EXPECT_TRUE(RunIs(53, 7, 1, 0xB3, 0x04));
  EXPECT_TRUE(RunIs(58, 7, 1, 0xB3, 0x04));
  EXPECT_TRUE(RunIs(2, 8, 1, 0xC0, 0x04));
  EXPECT_TRUE(RunIs(3, 8, 50, 0xC4, 0x04));
  EXPECT_TRUE(RunIs(53, 8, 1, 0xC1, 0x04));
  EXPECT_TRUE(RunIs(54, 8, 4, 0xC4, 0x04));
  EXPECT_TRUE(RunIs(58, 8, 1, 0xD9, 0x04));
  EXPECT_EQ(RowText(6).size(), 58u);
  EXPECT_TRUE(BarIs(50));
  EXPECT_TRUE(TextIs(54, 7, "100%", 0x0E));
  // The memory line on row 10.
  EXPECT_TRUE(TextIs(1, 10, " \xFE ", 0x01));
  std::string memory = RowText(10, 4);
  EXPECT_TRUE(std::regex_match(memory, std::regex("Memory Available: [1-9][0-9]*KBs"))) << memory;
  EXPECT_TRUE(TextIs(4, 10, memory, 0x0E));
  EXPECT_EQ(RowText(9), "");
  EXPECT_EQ(RowText(11), "");
}

TEST_F(CheckerTest, NamesAreFoundInAnyCase) {
  int n = 0;
  for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
    std::string name(file.name);
    for (char& c : name) {
      if (n++ % 2) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    fs::rename(std::string(file.name), name);
  }
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(BarIs(50));
}

TEST_F(CheckerTest, BadFiles) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
    int bar;
    std::string percent;
  };
  const Case cases[] = {
      {"song missing", [] { fs::remove("MUSIC.DAT"); }, "File missing: MUSIC.DAT", 0, "0%"},
      {"last file one short", [] { fs::resize_file("DATA42.DAT", 767); },
       "File damaged: DATA42.DAT", 42, "84%"},
      {"last file one long", [] { fs::resize_file("DATA42.DAT", 769); }, "File damaged: DATA42.DAT",
       42, "84%"},
      {"a directory of the name",
       [] {
         fs::remove("DATA07.DAT");
         fs::create_directory("data07.dat");
       },
       "File missing: DATA07.DAT", 7, "14%"},
      {"song 64 KiB too long", [] { fs::resize_file("MUSIC.DAT", 996830 + 65536); },
       "File damaged: MUSIC.DAT", 0, "0%"},
      {"size wrong above 16 bits", [] { fs::resize_file("DATA01.DAT", 30958 + 0x30000); },
       "File damaged: DATA01.DAT", 1, "2%"},
      {"size wrong above 32 bits", [] { fs::resize_file("DATA42.DAT", 768 + (1ull << 32)); },
       "File damaged: DATA42.DAT", 42, "84%"},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_FALSE(RunCheck()) << c.what;
    EXPECT_TRUE(TextIs(1, 10, c.message, 0x04)) << c.what;
    EXPECT_EQ(RowText(10), c.message) << c.what;
    EXPECT_TRUE(BarIs(c.bar)) << c.what;
    EXPECT_EQ(RowText(7, 54, 57), c.percent) << c.what;
    EXPECT_TRUE(TextIs(54, 7, c.percent, 0x0E)) << c.what;
    EXPECT_EQ(RowText(11), "") << c.what;
    // Back to a complete directory for the next case.
    fs::remove_all("data07.dat");
    for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
      MakeFile(std::string(file.name), file.size);
    }
  }
}

// In a child: a limit of 64 MiB more than what is mapped now; exits 0
// when the figure stays within it.
void MeasureUnderAddressLimit() {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t sizeKb = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) sizeKb = std::stoull(line.substr(7));
  }
  rlimit limit = {(sizeKb + 65536) * 1024, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  uint64_t kb = DataCheck::FreeMemoryKb();
  std::_Exit(kb > 0 && kb <= 65536 ? 0 : 1);
}

TEST(FreeMemory, BoundedByTheAddressSpaceLimit) {
  EXPECT_EXIT(MeasureUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}
