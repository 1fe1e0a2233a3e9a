// setup and datacheck started as from a desktop's menu (standard input and
// output files, no controlling terminal) under an X server of the test's
// own with a window manager: the text screen in a window of their own,
// cell for cell the screen of the same keys in an 80 x 25 tmux pane, the
// window's pixels those of the cells, the same MIDAS.CFG; every way out
// ends the program and writes no file; the show's first run without a
// configuration asks the dialog in its window and then plays.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/vga.h"
#include "tests/support/programs.h"
#include "tests/support/show_in_window.h"
#include "tests/support/terminal_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace Hardening;

constexpr int Columns = 80;
constexpr int Rows = 25;

// A screen of MORBIDARIUM_TEXT_DUMP: 25 rows of text, 25 rows of
// attributes (two hexadecimal digits a cell), the cursor.
struct Cells {
  std::vector<std::u32string> text;
  std::vector<std::string> attributes;
  std::string cursor;
  bool valid = false;
  bool operator==(const Cells& other) const {
    return text == other.text && attributes == other.attributes && cursor == other.cursor;
  }
};

std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[i]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (int n = 1; n < length && i + n < utf8.size(); ++n) code = code << 6 | (utf8[i + n] & 0x3F);
    out += code;
    i += length;
  }
  return out;
}

Cells ParseCells(const std::string& dump) {
  Cells cells;
  std::istringstream in(dump);
  std::string line;
  for (int row = 0; row < Rows && std::getline(in, line); ++row) cells.text.push_back(Decode(line));
  for (int row = 0; row < Rows && std::getline(in, line); ++row) cells.attributes.push_back(line);
  std::getline(in, cells.cursor);
  cells.valid = cells.text.size() == Rows && cells.attributes.size() == Rows &&
                cells.cursor.rfind("cursor ", 0) == 0;
  for (const std::u32string& row : cells.text) cells.valid = cells.valid && row.size() == Columns;
  return cells;
}

// The rows without their trailing blanks, as the pane gives them.
std::string Trimmed(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  out.erase(out.find_last_not_of('\n') + 1);
  return out;
}

std::string TextOf(const std::string& dump) {
  return Trimmed(dump.substr(0, [&] {
    size_t at = 0;
    for (int row = 0; row < Rows && at != std::string::npos; ++row) at = dump.find('\n', at) + 1;
    return at;
  }()));
}

// The dump once it has changed from before and then stayed the same for
// a moment (the screen after a key is drawn at once).
std::string SettledDump(const fs::path& file, const std::string& before, double seconds = 15) {
  std::string last;
  auto since = std::chrono::steady_clock::now();
  const bool settled = TmuxTest::WaitUntil(
      [&] {
        const std::string now = ReadText(file);
        if (now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
          return false;
        }
        return now != before && ParseCells(now).valid &&
               std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400);
      },
      seconds);
  return settled ? last : std::string();
}

// The colour of text colour c in the standard text palette, 0xRRGGBB.
uint32_t TextColour(int c) {
  const int entry = Vga::TextColourEntry[c & 15];
  const auto level = [&](int low, int high) {
    return Vga::DacLevelTo8Bit(
        static_cast<uint8_t>(((entry >> low) & 1) * 42 + ((entry >> high) & 1) * 21));
  };
  return uint32_t{level(2, 5)} << 16 | uint32_t{level(1, 4)} << 8 | level(0, 3);
}

// The keys of one step in both runs, tmux's names and xdotool's.
struct Step {
  const char* tmuxKeys;
  const char* windowKeys;
};

class TextWindow : public ShowInWindow {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "openbox", "setsid"}) {
      if (!Have(tool)) GTEST_SKIP() << "needs " << tool;
    }
    if (!TmuxTest::Available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(HaveStandInData());
    NewDisplay();
  }
  void NewDisplay() {
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->Ready());
    display_->StartWindowManager("openbox");
  }
  // Starts program in dir without a terminal: its own session (no
  // controlling terminal), standard input and output files.
  void StartWindowed(const std::string& program, const fs::path& dir,
                     std::vector<std::string> arguments = {},
                     std::vector<std::string> environment = {}) {
    Launch launch;
    launch.arguments = {"-w", program};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.seconds = 60;
    launch.environment = {"DISPLAY=" + display_->Name(), "MORBIDARIUM_DISPLAY=sdl",
                          "SDL_VIDEODRIVER=x11", "LC_ALL=C.UTF-8",
                          "MORBIDARIUM_TEXT_DUMP=" + (dir / "window.cells").string()};
    launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
    finished_ = false;
    runner_ = std::thread([this, launch, dir] {
      outcome_ = RunProgram("/usr/bin/setsid", dir, launch);
      finished_ = true;
    });
  }
  // Starts program as StartWindowed and waits for its window, titled
  // title. A run that ended without one is started once more: under a
  // heavy load the X server may refuse a connection for a moment (the
  // program then falls back to a terminal it has not got).
  std::string StartWithWindow(const std::string& program, const fs::path& dir,
                              const std::string& title) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      StartWindowed(program, dir);
      const std::string id = FindWindow(title);
      if (!id.empty()) return id;
      const Outcome outcome = Finish();
      if (attempt == 1)
        ADD_FAILURE() << "no window; exit " << outcome.code << ": " << outcome.output;
      std::cerr << "no window at the first start; exit " << outcome.code << ": " << outcome.output;
    }
    return {};
  }
  std::string FindWindow(const std::string& title) {
    std::string id;
    TmuxTest::WaitUntil(
        [&] {
          const std::string found = X("xdotool search --name '" + title + "' 2>/dev/null");
          id = found.substr(0, found.find('\n'));
          return !id.empty() || finished_;
        },
        20);
    return id;
  }
  void KeyTo(const std::string& id, const std::string& keys) {
    // Through XTEST, as a keyboard types: a key sent to the window alone
    // comes without its modifiers.
    X("xdotool windowfocus --sync " + id + " key --delay 30 " + keys + " 2>/dev/null");
  }
  // The window's picture as 0xRRGGBB pixels.
  std::vector<uint32_t> Shot(const std::string& id, const fs::path& png, int& width, int& height) {
    X("import -window " + id + " '" + png.string() + "'");
    std::istringstream size(Shell("identify -format '%w %h' '" + png.string() + "'"));
    size >> width >> height;
    const std::string rgb = Shell("convert '" + png.string() + "' -depth 8 rgb:-");
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      pixels.push_back(uint32_t{static_cast<uint8_t>(rgb[i])} << 16 |
                       uint32_t{static_cast<uint8_t>(rgb[i + 1])} << 8 |
                       static_cast<uint8_t>(rgb[i + 2]));
    }
    return pixels;
  }
  // Every blank and full-block cell of the screen at its place in the
  // window's 4:3 picture has the colour its attribute gives; the count of
  // cells that do not.
  int CellsUnlikeTheWindow(const Cells& cells, const std::string& id, const fs::path& png,
                           int& checked) {
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = Shot(id, png, width, height);
    if (width <= 0 || pixels.size() != static_cast<size_t>(width) * height) return -1;
    const int pictureWidth = std::min(width, height * 4 / 3);
    const int pictureHeight = std::min(height, pictureWidth * 3 / 4);
    const int left = (width - pictureWidth) / 2;
    const int top = (height - pictureHeight) / 2;
    int unlike = 0;
    checked = 0;
    for (int row = 0; row < Rows; ++row) {
      for (int column = 0; column < Columns; ++column) {
        const char32_t character = cells.text[row][column];
        if (character != U' ' && character != U'\u2588') continue;
        const int attribute = std::stoi(cells.attributes[row].substr(column * 2, 2), nullptr, 16);
        const uint32_t expected =
            TextColour(character == U' ' ? (attribute >> 4) & 7 : attribute & 15);
        const int x = left + (column * 2 + 1) * pictureWidth / (Columns * 2);
        const int y = top + (row * 2 + 1) * pictureHeight / (Rows * 2);
        ++checked;
        if (pixels[y * width + x] != expected) ++unlike;
      }
    }
    return unlike;
  }
};

// The dialog through every question of the Sound Blaster (a list moved
// in, an entry box typed into with a Backspace): each screen in the
// window is the pane's, cell for cell and attribute for attribute, the
// pane shows the same characters, the window's pixels are the cells'
// colours; the result line and MIDAS.CFG are the same.
TEST_F(TextWindow, SetupScreensAreTheTerminalsCellForCell) {
  const Step steps[] = {
      {"", ""},
      {"Up", "Up"},
      {"Enter", "Return"},
      {"Down Down Down Down Down", "Down Down Down Down Down"},
      {"Enter", "Return"},
      {"2 4 1", "2 4 1"},
      {"BSpace", "BackSpace"},
      {"0 Enter", "0 Return"},
      {"Down", "Down"},
      {"Enter", "Return"},
      {"Enter", "Return"},
      {"Enter", "Return"},
  };
  CaseDir terminalDir("setup_terminal");
  CaseDir windowDir("setup_window");
  std::vector<std::string> paneScreens;
  std::vector<std::string> terminalScreens;
  {
    const fs::path dump = terminalDir.Path() / "terminal.cells";
    TmuxTest::Session session(terminalDir.Path(), TmuxTest::Word(SetupProgram), Columns, Rows,
                              "LC_ALL=C.UTF-8 MORBIDARIUM_TEXT_DUMP=" + dump.string());
    ASSERT_TRUE(session.WaitForText("Select Sound Card")) << session.Capture();
    std::string before;
    for (const Step& step : steps) {
      if (*step.tmuxKeys != '\0') session.SendKeys(step.tmuxKeys);
      before = SettledDump(dump, before);
      ASSERT_FALSE(before.empty()) << "step " << step.tmuxKeys;
      terminalScreens.push_back(before);
      paneScreens.push_back(Trimmed(session.Capture()));
    }
    session.SendKeys("Down Enter");
    EXPECT_EQ(session.WaitForExit(), 0);
    paneScreens.push_back(Trimmed(session.Capture()));
  }
  ASSERT_EQ(paneScreens.back(), "Configuration written to MIDAS.CFG");
  const std::string terminalConfig = ReadText(terminalDir.Path() / "MIDAS.CFG");
  ASSERT_EQ(terminalConfig.size(), 14u);

  const fs::path dump = windowDir.Path() / "window.cells";
  const std::string id = StartWithWindow(SetupProgram, windowDir.Path(), "Morbidarium Sound Setup");
  ASSERT_FALSE(id.empty()) << "no window";
  std::string before;
  int checkedCells = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ": " + steps[i].windowKeys);
    if (*steps[i].windowKeys != '\0') KeyTo(id, steps[i].windowKeys);
    before = SettledDump(dump, before);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(ParseCells(before) == ParseCells(terminalScreens[i])) << "window:\n"
                                                                      << before << "terminal:\n"
                                                                      << terminalScreens[i];
    EXPECT_EQ(TextOf(before), paneScreens[i]);
    int checked = 0;
    EXPECT_EQ(
        CellsUnlikeTheWindow(ParseCells(before), id,
                             windowDir.Path() / ("step" + std::to_string(i) + ".png"), checked),
        0);
    checkedCells += checked;
  }
  EXPECT_GT(checkedCells, 10000);
  KeyTo(id, "Down Return");
  // The result line comes after the dialog's fade (slow under the
  // sanitizers: the screens between it settle too) and stays in the
  // window until a key.
  std::string result;
  TmuxTest::WaitUntil(
      [&] {
        result = ReadText(dump);
        return TextOf(result) == paneScreens.back();
      },
      20);
  EXPECT_EQ(TextOf(result), paneScreens.back());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Running()) << "the result line did not wait for a key";
  KeyTo(id, "space");
  const Outcome outcome = Finish();
  EXPECT_EQ(outcome.code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("Configuration written to MIDAS.CFG\n"), std::string::npos)
      << outcome.output;
  EXPECT_EQ(ReadText(windowDir.Path() / "MIDAS.CFG"), terminalConfig);
  EXPECT_FALSE(WindowOpen());
}

// datacheck: the last screen of a good set (the memory line aside, which
// differs from run to run) and of a set with a file missing are the
// pane's; the window waits for a key on both, once.
TEST_F(TextWindow, DatacheckScreensAreTheTerminals) {
  struct Case {
    const char* name;
    bool complete;
    const char* seen;
  };
  const Case cases[] = {{"good set", true, "Memory Available"},
                        {"file missing", false, "File missing: DATA07.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir("datacheck_window");
    CopyDataSet(dir.Path());
    if (!c.complete) fs::remove(dir.Path() / "DATA07.DAT");
    const auto masked = [](std::string text) {
      const size_t at = text.find("Memory Available: ");
      if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
      return text;
    };
    std::string paneScreen;
    {
      TmuxTest::Session session(dir.Path(), TmuxTest::Word(DatacheckProgram), Columns, Rows,
                                "LC_ALL=C.UTF-8");
      ASSERT_TRUE(session.WaitForText(c.seen)) << session.Capture();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      paneScreen = masked(Trimmed(session.Capture()));
      session.SendKeys("x");
      EXPECT_EQ(session.WaitForExit(), 0);
    }
    const std::string id = StartWithWindow(DatacheckProgram, dir.Path(), "Morbidarium Data Check");
    ASSERT_FALSE(id.empty()) << "no window";
    const fs::path dump = dir.Path() / "window.cells";
    ASSERT_TRUE(
        TmuxTest::WaitUntil([&] { return ReadText(dump).find(c.seen) != std::string::npos; }, 20));
    const std::string screen = SettledDump(dump, "");
    EXPECT_EQ(masked(TextOf(screen)), paneScreen);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Running()) << "the screen did not wait for a key";
    KeyTo(id, "x");
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_FALSE(WindowOpen());
  }
}

// Every way out of the dialog in the window ends the program with the
// terminal's exit code, takes the window down and writes no MIDAS.CFG.
TEST_F(TextWindow, EveryWayOutOfTheDialogEndsWithoutAFile) {
  enum class Way { Esc, CtrlC, CtrlBreak, Close, Term, DisplayLost };
  struct Case {
    const char* name;
    Way way;
    int code;  // -1: any code of its own, not a signal's
  };
  const Case cases[] = {
      {"Esc", Way::Esc, 0},
      {"Ctrl-C", Way::CtrlC, 255},
      {"Ctrl-Break", Way::CtrlBreak, 255},
      {"the window closed", Way::Close, 255},
      {"SIGTERM", Way::Term, SIGTERM},
      {"the display lost", Way::DisplayLost, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir("setup_way_out");
    const std::string id = StartWithWindow(SetupProgram, dir.Path(), "Morbidarium Sound Setup");
    ASSERT_FALSE(id.empty()) << "no window";
    ASSERT_TRUE(TmuxTest::WaitUntil(
        [&] {
          return ReadText(dir.Path() / "window.cells").find("Select Sound Card") !=
                 std::string::npos;
        },
        20));
    switch (c.way) {
      case Way::Esc:
        KeyTo(id, "Escape");
        ASSERT_TRUE(TmuxTest::WaitUntil(
            [&] {
              return ReadText(dir.Path() / "window.cells").find("Configuration NOT saved") !=
                     std::string::npos;
            },
            10));
        KeyTo(id, "Return");
        break;
      case Way::CtrlC:
        KeyTo(id, "ctrl+c");
        break;
      case Way::CtrlBreak:
        KeyTo(id, "ctrl+Pause");
        break;
      case Way::Close:
        ASSERT_TRUE(fs::exists(BinaryDir + "/tests/process/close_window"));
        X("'" + BinaryDir + "/tests/process/close_window' 'Morbidarium Sound Setup'");
        break;
      case Way::Term:
        ASSERT_GT(std::atoi(X("xdotool getwindowpid " + id).c_str()), 1);
        kill(std::atoi(X("xdotool getwindowpid " + id).c_str()), SIGTERM);
        break;
      case Way::DisplayLost:
        display_.reset();
        break;
    }
    const Outcome outcome = Finish();
    EXPECT_FALSE(outcome.hung);
    if (c.way == Way::Term) {
      // Ended by the signal: setsid says so and takes the signal's
      // number as its exit code.
      EXPECT_EQ(outcome.code, SIGTERM) << outcome.output;
      EXPECT_NE(outcome.output.find("did not exit normally"), std::string::npos) << outcome.output;
    } else if (c.code >= 0) {
      EXPECT_EQ(outcome.code, c.code) << outcome.output;
    } else {
      EXPECT_GT(outcome.code, 0) << outcome.output;
      EXPECT_LT(outcome.code, 128) << "ended by a signal: " << outcome.output;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
      EXPECT_EQ(entry.path().filename().string().find("MIDAS"), std::string::npos) << entry.path();
    }
    if (c.way == Way::DisplayLost) {
      NewDisplay();
    } else {
      EXPECT_FALSE(WindowOpen());
    }
  }
}

// The show from a menu on a fresh account: no MIDAS.CFG anywhere, so the
// dialog comes in the show's window; Enter accepts No Sound, the file is
// written beside the data and the opening picture follows in the same
// window.
TEST_F(TextWindow, FirstRunWithoutAConfigurationPlaysAfterTheDialog) {
  CaseDir dir("first_run");
  CopyDataSet(dir.Path(), false);
  StartShow(dir.Path(), dir.Path(), {},
            {"MORBIDARIUM_TEXT_DUMP=" + (dir.Path() / "cells").string(), "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(TmuxTest::WaitUntil(
      [&] { return ReadText(dir.Path() / "cells").find("Select Sound Card") != std::string::npos; },
      20))
      << ReadText(dir.Path() / "cells");
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  KeyTo(id, "Return");
  ASSERT_TRUE(TmuxTest::WaitUntil([&] { return fs::exists(dir.Path() / "MIDAS.CFG"); }, 10));
  EXPECT_EQ(ReadText(dir.Path() / "MIDAS.CFG").size(), 14u);
  // The opening picture: far brighter on the whole than a text screen.
  const fs::path png = dir.Path() / "opening.png";
  EXPECT_TRUE(TmuxTest::WaitUntil(
      [&] {
        X("import -window " + id + " '" + png.string() + "'");
        return std::atof(
                   Shell("convert '" + png.string() + "' -format '%[fx:mean]' info:").c_str()) >
               0.05;
      },
      20));
  EXPECT_EQ(WindowId(), id) << "the show opened another window";
  Key("ctrl+c");
  const Outcome outcome = Finish();
  EXPECT_EQ(outcome.code, 255) << outcome.output;
}

}  // namespace
