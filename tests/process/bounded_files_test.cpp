// Every loader on data files that are too large or no regular files at
// all: a file one byte over the loader's largest size (and one at it), a
// sparse file of 6 GiB, a symbolic link to /dev/zero, a FIFO and a link to
// one, a link to a directory, a link to itself, and a link to a good copy
// outside the data directory. Each case
// runs the loader in a child process of its own, as the show calls it,
// and gets its clear stop or loads; it never hangs, and the child's peak
// memory stays within a few MB of the same loader on the good file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "demo/music.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "kitcore/kitfile.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "tests/support/programs.h"

namespace {

using namespace Hardening;

constexpr uint64_t GiB = uint64_t{1} << 30;
// Peak memory a case may take beyond the loader on its good file.
constexpr long SlackKiB = 8 * 1024;
constexpr unsigned ChildSeconds = 20;

struct Loader {
  std::string name;      // the test's name for it
  std::string diskName;  // the data file it reads
  uint64_t largestSize;  // the largest file it takes (0: it reads a fixed part)
  std::function<void()> load;
};

const Loader& LoaderNamed(const std::string& name) {
  static const std::vector<Loader> loaders = {
      // A page's picture can take at most every pixel as a two-byte run.
      {"Picture", "DATA20.DAT", 128 + 2 * 64000 + 769,
       [] {
         Graphics::AllocatePages();
         Graphics::LoadPicture("data20.dat");
       }},
      // Each of the 256 codes once at 255 x 255.
      {"Font", "DATA38.DAT", 20 + 256 * (3 + 255 * 255),
       [] {
         Graphics::LoadFont("data38");
         if (!Graphics::FontLoaded()) std::_Exit(90);
       }},
      {"Palette", "DATA42.DAT", 0, [] { Graphics::LoadPalette("data42"); }},
      // The song as demo starts it: MIDAS.CFG, the kit, the header's
      // identification, the load, the start.
      {"Song", "MUSIC.DAT", Kit::LargestBlock,
       [] {
         Timing::UseClock(Timing::ClockKind::Virtual);
         Music::StartMusic("music.dat");
         Music::StopMusic();
       }},
  };
  for (const Loader& loader : loaders) {
    if (loader.name == name) return loader;
  }
  std::abort();
}

enum class Kind {
  Good,
  AtLimit,
  OneByteOver,
  SparseSixGiB,
  LinkToDevZero,
  Fifo,
  LinkToFifo,
  LinkToDirectory,
  LinkLoop,
  LinkOutside
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Good:
      return "Good";
    case Kind::AtLimit:
      return "AtLimit";
    case Kind::OneByteOver:
      return "OneByteOver";
    case Kind::SparseSixGiB:
      return "SparseSixGiB";
    case Kind::LinkToDevZero:
      return "LinkToDevZero";
    case Kind::Fifo:
      return "Fifo";
    case Kind::LinkToFifo:
      return "LinkToFifo";
    case Kind::LinkToDirectory:
      return "LinkToDirectory";
    case Kind::LinkLoop:
      return "LinkLoop";
    case Kind::LinkOutside:
      return "LinkOutside";
  }
  return "?";
}

struct Case {
  std::string loader;
  Kind kind;
  int exitCode;         // what the child ends with
  std::string message;  // what it writes (a regular expression), "" = loaded
};

constexpr const char* Loaded = "";
const std::string KitMemory = "MIDAS Error: Out of conventional memory";
const std::string KitNoFile = "MIDAS Error: File does not exist";

const Case Cases[] = {
    {"Picture", Kind::AtLimit, 0, Loaded},
    {"Picture", Kind::OneByteOver, 203, "Runtime error 203 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::SparseSixGiB, 203, "Runtime error 203 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::LinkToDevZero, 5, "Runtime error 5 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::Fifo, 5, "Runtime error 5 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::LinkToFifo, 5, "Runtime error 5 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::LinkToDirectory, 5, "Runtime error 5 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::LinkLoop, 2, "Runtime error 2 at LoadPicture\\(data20\\.dat\\)"},
    {"Picture", Kind::LinkOutside, 0, Loaded},
    {"Font", Kind::AtLimit, 0, Loaded},
    {"Font", Kind::OneByteOver, 203, "Runtime error 203 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::SparseSixGiB, 203, "Runtime error 203 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::LinkToDevZero, 5, "Runtime error 5 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::Fifo, 5, "Runtime error 5 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::LinkToFifo, 5, "Runtime error 5 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::LinkToDirectory, 5, "Runtime error 5 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::LinkLoop, 2, "Runtime error 2 at LoadFont\\(data38\\.DAT\\)"},
    {"Font", Kind::LinkOutside, 0, Loaded},
    // The palette file's bytes after the first 768 are ignored, whatever
    // their number.
    {"Palette", Kind::OneByteOver, 0, Loaded},
    {"Palette", Kind::SparseSixGiB, 0, Loaded},
    {"Palette", Kind::LinkToDevZero, 5, "Runtime error 5 at LoadPalette\\(data42\\.DAT\\)"},
    {"Palette", Kind::Fifo, 5, "Runtime error 5 at LoadPalette\\(data42\\.DAT\\)"},
    {"Palette", Kind::LinkToFifo, 5, "Runtime error 5 at LoadPalette\\(data42\\.DAT\\)"},
    {"Palette", Kind::LinkToDirectory, 5, "Runtime error 5 at LoadPalette\\(data42\\.DAT\\)"},
    {"Palette", Kind::LinkLoop, 2, "Runtime error 2 at LoadPalette\\(data42\\.DAT\\)"},
    {"Palette", Kind::LinkOutside, 0, Loaded},
    {"Song", Kind::AtLimit, 0, Loaded},
    {"Song", Kind::OneByteOver, 0, KitMemory},
    {"Song", Kind::SparseSixGiB, 0, KitMemory},
    {"Song", Kind::LinkToDevZero, 0, KitNoFile},
    {"Song", Kind::Fifo, 0, KitNoFile},
    {"Song", Kind::LinkToFifo, 0, KitNoFile},
    {"Song", Kind::LinkToDirectory, 0, KitNoFile},
    {"Song", Kind::LinkLoop, 0, KitNoFile},
    {"Song", Kind::LinkOutside, 0, Loaded},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.loader << " " << KindName(c.kind); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.loader + KindName(info.param.kind);
}

struct ChildResult {
  bool signalled = false;
  int code = -1;
  long peakKiB = 0;
  std::string output;
};

// The loader in a child in dir; a child that outlives its alarm hangs.
ChildResult RunLoader(const Loader& loader, const fs::path& dir) {
  const fs::path outputFile = dir.parent_path() / (dir.filename().string() + ".output");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(ChildSeconds);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (chdir(dir.c_str()) != 0) std::_Exit(126);
    Display::Use(Display::Backend::Headless);
    loader.load();
    Runtime::Exit(0);
  }
  ChildResult result;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.signalled = WIFSIGNALED(status);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakKiB = usage.ru_maxrss;
  result.output = ReadText(outputFile);
  fs::remove(outputFile);
  return result;
}

// The peak memory of each loader on its good file, measured once.
long GoodPeakKiB(const Loader& loader) {
  static std::map<std::string, long> peaks;
  if (const auto found = peaks.find(loader.name); found != peaks.end()) return found->second;
  CaseDir dir("good");
  CopyDataSet(dir.Path());
  const ChildResult good = RunLoader(loader, dir.Path());
  EXPECT_EQ(good.code, 0) << loader.name << " on the good file: " << good.output;
  return peaks[loader.name] = good.peakKiB;
}

class BoundedFilesTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set"; }
};

// Makes the case's file in dir (a data set), next to an outside folder.
void MakeFile(const Loader& loader, Kind kind, const fs::path& dir, const fs::path& outside) {
  const fs::path file = dir / loader.diskName;
  switch (kind) {
    case Kind::Good:
      break;
    case Kind::AtLimit:
      if (loader.name == "Font") {
        // Whole records up to the limit: empty ones of code 0, the last
        // one sized to end exactly there.
        const uint64_t padding = loader.largestSize - fs::file_size(file);
        const uint64_t rest = padding % 3;
        fs::resize_file(file, loader.largestSize - 6 - rest);
        std::vector<uint8_t> last = {0, 1, static_cast<uint8_t>(3 + rest)};
        last.resize(last.size() + 3 + rest, 0);
        std::ofstream(file, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(last.data()),
                   static_cast<std::streamsize>(last.size()));
        ASSERT_EQ(fs::file_size(file), loader.largestSize);
      } else {
        fs::resize_file(file, loader.largestSize);
      }
      break;
    case Kind::OneByteOver:
      fs::resize_file(file,
                      loader.largestSize != 0 ? loader.largestSize + 1 : fs::file_size(file) + 1);
      break;
    case Kind::SparseSixGiB:
      fs::resize_file(file, 6 * GiB);
      break;
    case Kind::LinkToDevZero:
      fs::remove(file);
      fs::create_symlink("/dev/zero", file);
      break;
    case Kind::Fifo:
      fs::remove(file);
      ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
      break;
    case Kind::LinkToFifo:
      fs::remove(file);
      ASSERT_EQ(mkfifo((outside / loader.diskName).c_str(), 0666), 0);
      fs::create_symlink(outside / loader.diskName, file);
      break;
    case Kind::LinkToDirectory:
      fs::remove(file);
      fs::create_directory(outside / loader.diskName);
      fs::create_symlink(outside / loader.diskName, file);
      break;
    case Kind::LinkLoop:
      fs::remove(file);
      fs::create_symlink(loader.diskName, file);
      break;
    case Kind::LinkOutside:
      fs::rename(file, outside / loader.diskName);
      fs::create_symlink(outside / loader.diskName, file);
      break;
  }
}

TEST_P(BoundedFilesTest, StopsClearlyOrLoads) {
  const Case& c = GetParam();
  const Loader& loader = LoaderNamed(c.loader);
  const long goodPeak = GoodPeakKiB(loader);

  CaseDir outside("outside");
  CaseDir dir("data");
  CopyDataSet(dir.Path());
  MakeFile(loader, c.kind, dir.Path(), outside.Path());
  const ChildResult result = RunLoader(loader, dir.Path());

  ASSERT_FALSE(result.signalled) << "ended by signal " << result.code - 128
                                 << (result.code - 128 == SIGALRM ? " (it hung)" : "") << "\n"
                                 << result.output;
  EXPECT_EQ(result.code, c.exitCode) << result.output;
  if (c.message.empty()) {
    EXPECT_EQ(result.output, "") << "the loader wrote something";
  } else {
    EXPECT_TRUE(std::regex_search(result.output, std::regex("^" + c.message + "\n")))
        << "wrote: " << result.output;
  }
  // A file at the limit may take its own size; nothing else may take
  // more than a few MB beyond the good file.
  const long allowed = goodPeak + SlackKiB +
                       (c.kind == Kind::AtLimit ? static_cast<long>(loader.largestSize / 1024) : 0);
  EXPECT_LE(result.peakKiB, allowed)
      << "peak " << result.peakKiB << " KiB, good file " << goodPeak << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Loaders, BoundedFilesTest, ::testing::ValuesIn(Cases), CaseName);

}  // namespace
