// The window's options (the program's first, then MORBIDARIUM_WINDOW and
// MORBIDARIUM_SCALE), where text mode is shown, and the Pause hold of the show
// clock with its hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pc/display.h"
#include "pc/timing.h"

namespace {

void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(WindowOptions, ProgramFirstThenTheEnvironment) {
  using Display::WindowMode;
  struct Case {
    WindowMode programMode;
    int programScale;
    const char* window;  // MORBIDARIUM_WINDOW
    const char* scale;   // MORBIDARIUM_SCALE
    WindowMode mode;
    int expectedScale;
  };
  const Case cases[] = {
      {WindowMode::Remembered, 0, nullptr, nullptr, WindowMode::Remembered, 0},
      {WindowMode::Remembered, 0, "fullscreen", nullptr, WindowMode::FullScreen, 0},
      {WindowMode::Remembered, 0, "window", nullptr, WindowMode::Windowed, 0},
      {WindowMode::Remembered, 0, "sideways", nullptr, WindowMode::Remembered, 0},
      {WindowMode::Remembered, 0, nullptr, "2", WindowMode::Windowed, 2},
      {WindowMode::Remembered, 0, nullptr, "0", WindowMode::Remembered, 0},
      {WindowMode::Remembered, 0, nullptr, "17", WindowMode::Remembered, 0},
      {WindowMode::Remembered, 0, nullptr, "2x", WindowMode::Remembered, 0},
      {WindowMode::Remembered, 0, "fullscreen", "3", WindowMode::FullScreen, 3},
      {WindowMode::Windowed, 0, "fullscreen", nullptr, WindowMode::Windowed, 0},
      {WindowMode::FullScreen, 4, "window", "2", WindowMode::FullScreen, 4},
      {WindowMode::Remembered, 5, nullptr, "2", WindowMode::Windowed, 5},
  };
  for (const Case& c : cases) {
    SetOrUnset("MORBIDARIUM_WINDOW", c.window);
    SetOrUnset("MORBIDARIUM_SCALE", c.scale);
    Display::SetWindowOptions({c.programMode, c.programScale});
    const Display::WindowOptions options = Display::CurrentWindowOptions();
    EXPECT_EQ(options.mode, c.mode)
        << (c.window ? c.window : "-") << " " << (c.scale ? c.scale : "-");
    EXPECT_EQ(options.scale, c.expectedScale)
        << (c.window ? c.window : "-") << " " << (c.scale ? c.scale : "-");
  }
  unsetenv("MORBIDARIUM_WINDOW");
  unsetenv("MORBIDARIUM_SCALE");
  Display::SetWindowOptions({});
}

// Text mode goes to the window only with the sdl backend and a place that
// asks for it; the tests run headless, where it never does.
TEST(TextPlace, NeverInAWindowWithoutTheWindowBackend) {
  ASSERT_NE(Display::Current(), Display::Backend::Window);
  for (auto place :
       {Display::TextPlace::Terminal, Display::TextPlace::NoTerminal, Display::TextPlace::Window}) {
    Display::SetTextPlace(place);
    EXPECT_FALSE(Display::TextInWindow());
  }
  Display::SetTextPlace(Display::TextPlace::Terminal);
}

std::vector<bool> hookCalls;
void RecordHold(bool held) { hookCalls.push_back(held); }

// Held, the real clock stands still; released, it goes on from where it
// stood, the held time cut out; the hook sees each change once.
TEST(PauseHold, ClockStandsStillAndGoesOnFromWhereItStood) {
  Timing::UseClock(Timing::ClockKind::Real);
  hookCalls.clear();
  Timing::SetHoldHook(RecordHold);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Timing::Hold();
  Timing::Hold();
  const double atHold = Timing::Now();
  EXPECT_TRUE(Timing::Held());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Timing::Now(), atHold);
  Timing::Release();
  Timing::Release();
  EXPECT_FALSE(Timing::Held());
  const double afterRelease = Timing::Now();
  EXPECT_GE(afterRelease, atHold);
  EXPECT_LT(afterRelease - atHold, 0.05) << "the held time was not cut out";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(Timing::Now(), afterRelease + 0.04);
  EXPECT_EQ(hookCalls, (std::vector<bool>{true, false}));
  Timing::SetHoldHook(nullptr);
  Timing::UseClock(Timing::ClockKind::Virtual);
}

}  // namespace
