// The user's small files where something else took their place: a FIFO
// with no writer, a link to /dev/zero, a directory, a link to nothing, a
// sparse file of 1 GiB, a file one byte over the limit, and one this user
// may not read (the case runs as nobody). Each is read by the bounded
// reader itself, by the window's settings and by the pictures folder's
// user-dirs.dirs, in a child process of its own that must end within
// seconds: the reader says why, the window gets its defaults, the
// pictures go to the current directory, and a message names the file.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "host/posix/user_dirs.h"
#include "host/sdl/window_settings.h"
#include "pc/files.h"

namespace {

namespace fs = std::filesystem;
using Files::SmallFileStatus;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr unsigned ChildSeconds = 5;
// A child may grow by this much at most; a file read without its limit
// grows it by its size.
constexpr long PeakKiB = 64 * 1024;

enum class Kind {
  Good,
  Fifo,
  LinkToDevZero,
  Directory,
  Dangling,
  SparseGiB,
  OverLimit,
  Unreadable
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Good:
      return "Good";
    case Kind::Fifo:
      return "Fifo";
    case Kind::LinkToDevZero:
      return "LinkToDevZero";
    case Kind::Directory:
      return "Directory";
    case Kind::Dangling:
      return "Dangling";
    case Kind::SparseGiB:
      return "SparseGiB";
    case Kind::OverLimit:
      return "OverLimit";
    case Kind::Unreadable:
      return "Unreadable";
  }
  return "?";
}

// Puts kind at path; good is the text of the good file, limit the
// reader's limit for this file.
void Plant(Kind kind, const fs::path& path, const std::string& good, size_t limit) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::Good:
    case Kind::Unreadable:
      std::ofstream(path) << good;
      if (kind == Kind::Unreadable) fs::permissions(path, fs::perms::owner_write);
      break;
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::LinkToDevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Kind::Directory:
      fs::create_directory(path);
      break;
    case Kind::Dangling:
      fs::create_symlink(path.parent_path() / "nothing-here", path);
      break;
    case Kind::SparseGiB: {
      std::ofstream(path) << good;
      fs::resize_file(path, uint64_t{1} << 30);
      break;
    }
    case Kind::OverLimit:
      std::ofstream(path) << good << std::string(limit + 1 - good.size(), '\n');
      break;
  }
}

struct ChildEnd {
  bool inTime = false;
  int code = -1;
  long peakKiB = 0;
  std::string errors;
};

// body's exit code from a child process (as nobody for an unreadable
// file), its standard error and its peak memory beyond the start.
ChildEnd InChild(bool asNobody, const fs::path& errorFile, const std::function<int()>& body) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(ChildSeconds);
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
    if (asNobody && getuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(NoGroup, NoGroup, NoGroup) != 0 ||
         setresuid(Nobody, Nobody, Nobody) != 0)) {
      _exit(126);
    }
    std::fflush(nullptr);
    _exit(body());
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildEnd end;
  end.inTime = WIFEXITED(status);
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  end.peakKiB = usage.ru_maxrss - before.ru_maxrss;
  std::ifstream in(errorFile);
  end.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return end;
}

class SmallFiles : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    root_ = fs::current_path() / ("small_files_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "Bilder");
    // Open to nobody, so that only the file itself is unreadable.
    for (fs::path p = root_; p != fs::current_path(); p = p.parent_path()) {
      fs::permissions(p, fs::perms::all);
    }
    fs::permissions(root_ / "home", fs::perms::all);
    fs::permissions(root_ / "home" / "Bilder", fs::perms::all);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The case's file made, with the folders above it open to nobody.
  void PlantAt(const fs::path& path, const std::string& good, size_t limit) {
    fs::create_directories(path.parent_path());
    fs::permissions(root_ / "config", fs::perms::all);
    fs::permissions(path.parent_path(), fs::perms::all);
    Plant(GetParam(), path, good, limit);
  }
  bool Bad() const { return GetParam() != Kind::Good; }
  fs::path root_;
};

SmallFileStatus Expected(Kind kind) {
  switch (kind) {
    case Kind::Good:
      return SmallFileStatus::Read;
    case Kind::Fifo:
    case Kind::LinkToDevZero:
    case Kind::Directory:
      return SmallFileStatus::NotRegular;
    case Kind::Dangling:
      return SmallFileStatus::Dangling;
    case Kind::SparseGiB:
    case Kind::OverLimit:
      return SmallFileStatus::TooLarge;
    case Kind::Unreadable:
      return SmallFileStatus::Unreadable;
  }
  return SmallFileStatus::Missing;
}

TEST_P(SmallFiles, TheReaderSaysWhyWithoutWaitingOrReadingPastItsLimit) {
  const fs::path path = root_ / "config" / "file";
  constexpr size_t Limit = 100;
  PlantAt(path, "contents\n", Limit);
  const ChildEnd end = InChild(GetParam() == Kind::Unreadable, root_ / "errors", [&] {
    const Files::SmallFile file = Files::ReadSmallFile(path.string(), Limit);
    if (file.status != Expected(GetParam())) return 10 + static_cast<int>(file.status);
    if (file.status == SmallFileStatus::Read) return file.text == "contents\n" ? 0 : 2;
    return file.reason.find(path.string()) == 0 && file.text.empty() ? 0 : 3;
  });
  EXPECT_TRUE(end.inTime) << "killed by " << end.code - 128;
  EXPECT_EQ(end.code, 0);
  EXPECT_LT(end.peakKiB, PeakKiB);
}

TEST_P(SmallFiles, TheWindowSettingsAreTheDefaultsWithOneLine) {
  const fs::path path = root_ / "config" / "morbidarium" / "window";
  PlantAt(path, "fullscreen 1\nsize 960 720\n", WindowSettings::FileLimit);
  const ChildEnd end = InChild(GetParam() == Kind::Unreadable, root_ / "errors", [&] {
    const WindowSettings::Settings expected =
        Bad() ? WindowSettings::Settings{} : WindowSettings::Settings{true, 960, 720};
    return WindowSettings::Load() == expected ? 0 : 1;
  });
  EXPECT_TRUE(end.inTime) << "killed by " << end.code - 128;
  EXPECT_EQ(end.code, 0);
  EXPECT_LT(end.peakKiB, PeakKiB);
  if (Bad()) {
    EXPECT_NE(end.errors.find("Window settings not read: " + path.string()), std::string::npos)
        << end.errors;
    EXPECT_NE(end.errors.find("the defaults are used"), std::string::npos) << end.errors;
  } else {
    EXPECT_EQ(end.errors, "");
  }
}

TEST_P(SmallFiles, ThePicturesGoToTheCurrentDirectoryWithOneLine) {
  const fs::path path = root_ / "config" / "user-dirs.dirs";
  PlantAt(path, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", 64 * 1024);
  const ChildEnd end = InChild(GetParam() == Kind::Unreadable, root_ / "errors", [&] {
    const std::string expected = Bad() ? "." : (root_ / "home" / "Bilder").string();
    return UserDirs::PicturesDir() == expected ? 0 : 1;
  });
  EXPECT_TRUE(end.inTime) << "killed by " << end.code - 128;
  EXPECT_EQ(end.code, 0);
  EXPECT_LT(end.peakKiB, PeakKiB);
  if (Bad()) {
    EXPECT_NE(end.errors.find("Pictures folder: " + path.string()), std::string::npos)
        << end.errors;
  } else {
    EXPECT_EQ(end.errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmallFiles,
                         ::testing::Values(Kind::Good, Kind::Fifo, Kind::LinkToDevZero,
                                           Kind::Directory, Kind::Dangling, Kind::SparseGiB,
                                           Kind::OverLimit, Kind::Unreadable),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace
