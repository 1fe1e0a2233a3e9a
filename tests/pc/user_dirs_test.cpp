// The user's folders as xdg-user-dir finds them, the window's remembered
// settings file, and the safe replacement that both rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/posix/user_dirs.h"
#include "host/sdl/window_settings.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts them back after.
class ScopedEnvironment {
 public:
  // The old value has to be kept before setenv replaces it.
  void Set(const char* name, const std::string& value) {
    Keep(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Keep(name);
    unsetenv(name);
  }
  // A variable that was unset before is removed again, not left behind as an empty string.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value.has_value) {
        setenv(name.c_str(), value.text.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // has_value tells an unset variable from one set to an empty string, since text is empty for
  // both.
  struct Saved {
    bool has_value;
    std::string text;
  };
  // Only the first call for a name records anything. A second Set in the same test would otherwise
  // save the test's own value and restore that.
  void Keep(const char* name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    const char* value = std::getenv(name);
    // The text is copied into a string because a later setenv may invalidate the pointer from
    // getenv.
    saved_.push_back({name, {value != nullptr, value != nullptr ? value : ""}});
  }
  std::vector<std::pair<std::string, Saved>> saved_;
};

// A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points HOME at a scratch folder and clears the XDG variables, so the tests neither read nor
// change the real user's files. Each test gets its own fixture object, and destroying it restores
// the environment through env_.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("user_dirs_" + std::to_string(getpid()));
    fs::remove_all(root_);
    // Bilder exists from the start but .config does not, so a test can begin with no user-dirs
    // file.
    fs::create_directories(root_ / "home" / "Bilder");
    env_.Set("HOME", (root_ / "home").string());
    env_.Unset("XDG_CONFIG_HOME");
    env_.Unset("XDG_PICTURES_DIR");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  ScopedEnvironment env_;
};

// $HOME is replaced by the second argument, and only as a whole name: "$HOMEWORK/x" gives nothing.
// The last matching line wins, leading blanks are allowed, and a relative path or a missing
// closing quote gives an empty string.
TEST(UserDirsFile, PicturesLineAsXdgUserDirsWritesIt) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/h/Bilder"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/srv/pics\"\n",
       "/srv/pics"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/h"},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/h/b"},
      {"XDG_PICTURES_DIR=\"relative/pics\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOME/unterminated\n", ""},
      {"#XDG_PICTURES_DIR=\"/commented\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserDirs::PicturesFromUserDirs(c.text, "/h"), c.expected) << c.text;
}

TEST_F(Folders, PicturesFromTheVariableThenTheFileThenTheCurrentDirectory) {
  // Bilder exists, but nothing names it yet, so the answer is the current directory.
  EXPECT_EQ(UserDirs::PicturesDir(), ".");
  fs::create_directories(root_ / "home" / ".config");
  // The temporary stream closes at the end of the statement, so the line is on disk before
  // PicturesDir looks for it.
  std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(UserDirs::PicturesDir(), (root_ / "home" / "Bilder").string());
  // A folder named but missing is no place for pictures.
  env_.Set("XDG_PICTURES_DIR", (root_ / "missing").string());
  EXPECT_EQ(UserDirs::PicturesDir(), (root_ / "home" / "Bilder").string());
  env_.Set("XDG_PICTURES_DIR", root_.string());
  EXPECT_EQ(UserDirs::PicturesDir(), root_.string());
  // XDG_CONFIG_HOME moves the file; a relative value is ignored.
  env_.Unset("XDG_PICTURES_DIR");
  env_.Set("XDG_CONFIG_HOME", (root_ / "elsewhere").string());
  // The file under home/.config still exists but is no longer consulted, and the new place has
  // none.
  EXPECT_EQ(UserDirs::PicturesDir(), ".");
  env_.Set("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(UserDirs::ConfigHome(), (root_ / "home" / ".config").string());
}

// The first write also has to create the two missing folders, and the second has to replace the
// existing file.
TEST_F(Folders, SafeWriteReplacesWholeAndLeavesNothingElse) {
  const std::string path = (root_ / "new" / "deeper" / "file").string();
  std::string reason;
  ASSERT_TRUE(UserDirs::WriteFileSafely(path, "first\n", reason)) << reason;
  ASSERT_TRUE(UserDirs::WriteFileSafely(path, "second\n", reason)) << reason;
  EXPECT_EQ(ReadText(path), "second\n");
  // One entry in the folder means that no temporary file stayed beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "new" / "deeper"), {}), 1);
  const auto perms = fs::status(path).permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  // A file where the folder should be.
  std::ofstream(root_ / "plain") << "x";
  // A folder cannot be made where a plain file stands, so the write fails and reports why.
  EXPECT_FALSE(UserDirs::WriteFileSafely((root_ / "plain" / "file").string(), "x", reason));
  EXPECT_FALSE(reason.empty());
}

// Format leaves out the size line when both numbers are 0, and Parse must read back whatever
// Format wrote.
TEST(WindowSettingsText, RoundTripAndWhatIsIgnored) {
  const WindowSettings::Settings settings{true, 1280, 960};
  WindowSettings::Settings read;
  WindowSettings::Parse(WindowSettings::Format(settings), read);
  EXPECT_EQ(read, settings);
  EXPECT_EQ(WindowSettings::Format({false, 0, 0}), "fullscreen 0\n");
  for (const Crt::Look look : {Crt::Look::Off, Crt::Look::ScanLines, Crt::Look::Grille}) {
    const WindowSettings::Settings withLook{false, 960, 720, look};
    WindowSettings::Settings again;
    WindowSettings::Parse(WindowSettings::Format(withLook), again);
    EXPECT_EQ(again, withLook);
  }
  EXPECT_EQ(WindowSettings::Format({false, 960, 720, Crt::Look::ScanLines}),
            "fullscreen 0\nsize 960 720\ncrt on\n");

  // Lines are judged one by one: "fullscreen 2" is dropped while the size after it still counts. A
  // size needs exactly two numbers, both in range, so neither 100 nor 99999 is taken. The last
  // line may lack its newline, and a later crt line overrides an earlier one.
  const struct {
    const char* text;
    WindowSettings::Settings expected;
  } cases[] = {
      {"fullscreen 1\nsize 640 480\n", {true, 640, 480}},
      {"size 640 480", {false, 640, 480}},
      {"fullscreen 2\nsize 640 480\n", {false, 640, 480}},
      {"fullscreen yes\n", {false, 0, 0}},
      {"size 100 480\n", {false, 0, 0}},
      {"size 640 99999\n", {false, 0, 0}},
      {"size 640\n", {false, 0, 0}},
      {"size 640 480 extra\n", {false, 0, 0}},
      {"size -640 480\n", {false, 0, 0}},
      {"colour blue\nfullscreen 1\n", {true, 0, 0}},
      {"\x01\x02 garbage", {false, 0, 0}},
      {"crt on\n", {false, 0, 0, Crt::Look::ScanLines}},
      {"crt grille\nfullscreen 1\n", {true, 0, 0, Crt::Look::Grille}},
      {"crt on\ncrt off\n", {false, 0, 0, Crt::Look::Off}},
      {"crt 1\n", {false, 0, 0}},
      {"crt on extra\n", {false, 0, 0}},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a field that no valid line sets shows its default.
    WindowSettings::Settings parsed;
    WindowSettings::Parse(c.text, parsed);
    EXPECT_EQ(parsed, c.expected) << c.text;
  }
}

TEST_F(Folders, SettingsAreKeptInTheConfigFolder) {
  env_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
  EXPECT_EQ(WindowSettings::FilePath(), (root_ / "config" / "morbidarium" / "window").string());
  // Nothing has been saved yet, and a missing file loads as the defaults.
  EXPECT_EQ(WindowSettings::Load(), WindowSettings::Settings{});
  // The config folder does not exist at this point, so Save has to create the path as well.
  WindowSettings::Save({true, 960, 720});
  EXPECT_EQ(WindowSettings::Load(), (WindowSettings::Settings{true, 960, 720}));
  EXPECT_EQ(ReadText(root_ / "config" / "morbidarium" / "window"), "fullscreen 1\nsize 960 720\n");
}

}  // namespace
