// The show in a window of an X server of the test's own: started without
// a terminal (standard output and error to a file), found by its title,
// driven with xdotool keys, its place and size read with xwininfo, closed
// as its close button does. The base of the window tests' fixtures.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/terminal_session.h"
#include "tests/support/virtual_display.h"

namespace Hardening {

inline const char* const WindowTitle = "Morbidarium Wild Demo";

inline bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

inline void PrintTo(const Geometry& g, std::ostream* out) {
  *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class ShowInWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (runner_.joinable()) {
      Key("ctrl+c");
      runner_.join();
    }
  }
  // Starts demo in dir on the display, its configuration and pictures
  // folders in home; the run goes on in a thread until Finish.
  void StartShow(const std::filesystem::path& dir, const std::filesystem::path& home,
                 std::vector<std::string> arguments, const std::vector<std::string>& environment) {
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.seconds = 40;
    launch.environment = {"DISPLAY=" + display_->Name(), "MORBIDARIUM_DISPLAY=sdl",
                          "SDL_VIDEODRIVER=x11", "XDG_CONFIG_HOME=" + (home / "config").string(),
                          "XDG_PICTURES_DIR=" + (home / "pictures").string()};
    launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
    finished_ = false;
    runner_ = std::thread([this, launch, dir] {
      outcome_ = RunProgram(DemoProgram, dir, launch);
      finished_ = true;
    });
  }
  bool Running() { return runner_.joinable() && !finished_; }
  Outcome Finish() {
    runner_.join();
    return outcome_;
  }
  std::string X(const std::string& command) {
    return Shell("DISPLAY=" + display_->Name() + " " + command);
  }
  std::string WindowId() {
    const std::string found =
        X("xdotool search --name '" + std::string(WindowTitle) + "' 2>/dev/null");
    return found.substr(0, found.find('\n'));
  }
  bool WindowOpen() { return !WindowId().empty(); }
  // Asks the window to close, as its close button does (exit code 255 at
  // once); by Ctrl+Pause, at the show's next key test, without the helper.
  void CloseWindow() {
    const std::string helper = BinaryDir + "/tests/process/close_window";
    if (std::filesystem::exists(helper)) {
      X("'" + helper + "' '" + WindowTitle + "'");
    } else {
      Key("ctrl+Pause");
    }
  }
  void Key(const std::string& key) {
    const std::string id = WindowId();
    if (!id.empty())
      X("xdotool windowfocus --sync " + id + " key --window " + id + " " + key + " 2>/dev/null");
  }
  Geometry WindowGeometry() {
    Geometry g;
    const std::string id = WindowId();
    if (id.empty()) return g;
    const std::string text = X("xwininfo -id " + id);
    const auto value = [&](const char* label) {
      const size_t at = text.find(label);
      return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(label));
    };
    g.x = value("Absolute upper-left X:");
    g.y = value("Absolute upper-left Y:");
    g.width = value("Width:");
    g.height = value("Height:");
    return g;
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::thread runner_;
  std::atomic<bool> finished_{false};
  Outcome outcome_;
};

}  // namespace Hardening
