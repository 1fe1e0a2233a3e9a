// The ways out of demo and setup on a terminal that answers colour
// queries, so that their fades move the terminal's own palette: on every
// way out the colours they set are reset, and the modes, the cursor and
// the screen are left as they were.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "tests/support/answering_terminal.h"

namespace {

using namespace Hardening;

struct PaletteWayOut {
  const char* name;
  const std::string* program;
  std::vector<std::string> arguments;
  bool needsData;
  void (*prepare)(const fs::path& dir);  // may be null
  const char* waitFor;                   // output before acting; null: a moment after start
  double actAfter;                       // seconds after that
  const char* keys;                      // typed (null: none)
  int signal;                            // sent (0: none)
  int code;
  bool virtualClock = false;  // ends by itself: no real time needed
};

void PrintTo(const PaletteWayOut& w, std::ostream* out) { *out << w.name; }

void NoOpeningPicture(const fs::path& dir) { fs::remove(dir / "DATA20.DAT"); }

// setup draws its dialog once the first fade is over; the help line comes
// in one piece.
const char* const Dialog = "Use arrows to select";

const PaletteWayOut PaletteWaysOut[] = {
    // demo fades the text screen to red and to black before its window
    // opens; each case ends it during or right after those fades.
    {"DemoSigtermWhileFading",
     &DemoProgram,
     {},
     true,
     nullptr,
     nullptr,
     0.6,
     nullptr,
     SIGTERM,
     128 + SIGTERM},
    {"DemoSighupWhileFading",
     &DemoProgram,
     {},
     true,
     nullptr,
     nullptr,
     0.6,
     nullptr,
     SIGHUP,
     128 + SIGHUP},
    {"DemoCrashWhileFading",
     &DemoProgram,
     {},
     true,
     nullptr,
     nullptr,
     0.6,
     nullptr,
     SIGSEGV,
     128 + SIGSEGV},
    {"DemoCtrlCWhileFading", &DemoProgram, {}, true, nullptr, nullptr, 0.6, "\x03", 0, 255},
    {"DemoRuntimeErrorAfterFading",
     &DemoProgram,
     {},
     true,
     NoOpeningPicture,
     nullptr,
     0,
     nullptr,
     0,
     2,
     true},
    {"SetupNormalEnd", &SetupProgram, {}, false, nullptr, Dialog, 0.3, "\r", 0, 0},
    {"SetupEsc", &SetupProgram, {}, false, nullptr, Dialog, 0.3, "\x1b", 0, 0},
    {"SetupSigtermInTheDialog",
     &SetupProgram,
     {},
     false,
     nullptr,
     Dialog,
     0.3,
     nullptr,
     SIGTERM,
     128 + SIGTERM},
    {"SetupCtrlCInTheDialog", &SetupProgram, {}, false, nullptr, Dialog, 0.3, "\x03", 0, 255},
};

class PaletteWayOutTest : public ::testing::TestWithParam<PaletteWayOut> {};

TEST_P(PaletteWayOutTest, ResetsTheTerminalColours) {
  const PaletteWayOut& w = GetParam();
  CaseDir dir("palette");
  if (w.needsData) {
    ASSERT_TRUE(HaveStandInData());
    CopyDataSet(dir.Path());
  }
  if (w.prepare != nullptr) w.prepare(dir.Path());
  AnsweringTerminal terminal(dir.Path(), *w.program, w.arguments, 80, 25,
                             {w.virtualClock ? "MORBIDARIUM_CLOCK=virtual" : "MORBIDARIUM_CLOCK="});
  if (w.waitFor != nullptr) {
    ASSERT_TRUE(terminal.WaitForOutput(w.waitFor)) << terminal.Log().substr(0, 400);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(w.actAfter));
  if (w.keys != nullptr) terminal.Type(w.keys);
  if (w.signal != 0) terminal.Signal(w.signal);
  EXPECT_EQ(terminal.WaitForExit(25), w.code);
  EXPECT_TRUE(terminal.PaletteChanged()) << "the terminal's colours were never moved";
  EXPECT_TRUE(PaletteLeftAsFound(terminal.Log()));
  EXPECT_TRUE(terminal.ModesKept());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_TRUE(terminal.AlternateScreenLeft());
}

INSTANTIATE_TEST_SUITE_P(Programs, PaletteWayOutTest, ::testing::ValuesIn(PaletteWaysOut),
                         [](const ::testing::TestParamInfo<PaletteWayOut>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
