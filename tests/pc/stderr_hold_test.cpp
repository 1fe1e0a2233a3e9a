// Standard error held while the terminal is the program's: what is written
// out afterwards (the audio library's probing dropped, control bytes shown
// as '?'), nothing on the terminal meanwhile, and the release by the
// restore steps. The terminal is a pseudo-terminal of the test's own.
#include "host/posix/stderr_hold.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/runtime.h"

namespace {

struct FilterCase {
  const char* held;
  const char* shown;
};

TEST(StderrHoldFilter, DropsTheAudioProbingAndShowsNoControlBytes) {
  const FilterCase cases[] = {
      {"", ""},
      {"ALSA lib confmisc.c:855:(parse_card) cannot find card '0'\n", ""},
      {"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\nkept\n", "kept\n"},
      {"Cannot connect to server socket err = No such file or directory\n"
       "Cannot connect to server request channel\n"
       "jack server is not running or cannot be started\n"
       "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done for -1, skipping unlock\n",
       ""},
      {"X Error of failed request: BadWindow\n", "X Error of failed request: BadWindow\n"},
      {"  ALSA lib indented is not the library's\n", "  ALSA lib indented is not the library's\n"},
      {"no line end", "no line end"},
      {"colour \x1b[31mred\x1b[0m\tand\rreturn\x7f\n", "colour ?[31mred?[0m\tand?return?\n"},
      {"\n\nALSA lib x\n\n", "\n\n\n"},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(StderrHold::Filter(c.held), c.shown) << c.held;
  }
}

// A pseudo-terminal as standard error; the master side reads what reached
// the terminal.
class StderrHoldDeathTest : public testing::Test {
 protected:
  // In the child: standard error on a new pseudo-terminal; its master.
  static int StderrOnATerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::_Exit(10);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0 || dup2(terminal, STDERR_FILENO) < 0) std::_Exit(11);
    close(terminal);
    return master;
  }
  // What reached the terminal so far, line ends as written.
  static std::string Shown(int master) {
    std::string text;
    char buffer[256];
    pollfd fd = {master, POLLIN, 0};
    while (poll(&fd, 1, 100) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    std::erase(text, '\r');
    return text;
  }
};

TEST_F(StderrHoldDeathTest, HeldUntilTheRestoreThenWrittenOut) {
  EXPECT_EXIT(
      {
        const int master = StderrOnATerminal();
        StderrHold::Begin();
        if (!StderrHold::Holding()) std::_Exit(3);
        const char library[] =
            "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n"
            "a library's own complaint\n";
        if (write(STDERR_FILENO, library, sizeof library - 1) < 0) std::_Exit(4);
        std::fputs("the program's line\n", stderr);
        if (!Shown(master).empty()) std::_Exit(5);  // nothing on the screen meanwhile
        Runtime::RestoreAll();
        if (StderrHold::Holding()) std::_Exit(6);
        if (Shown(master) != "a library's own complaint\nthe program's line\n") std::_Exit(7);
        std::fputs("after\n", stderr);  // straight out again
        std::_Exit(Shown(master) == "after\n" ? 0 : 8);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(StderrHoldDeathTest, HoldsAgainAfterARelease) {
  EXPECT_EXIT(
      {
        const int master = StderrOnATerminal();
        StderrHold::Begin();
        std::fputs("first\n", stderr);
        StderrHold::Release();
        StderrHold::Release();  // nothing held: nothing written
        StderrHold::Begin();
        std::fputs("second\n", stderr);
        if (Shown(master) != "first\n") std::_Exit(3);
        StderrHold::Release();
        std::_Exit(Shown(master) == "second\n" ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

// Where standard error is no terminal, no line can land on a screen:
// nothing is held.
TEST(StderrHold, NothingHeldWhereStandardErrorIsNoTerminal) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[1], STDERR_FILENO) < 0) std::_Exit(10);
        StderrHold::Begin();
        std::_Exit(StderrHold::Holding() ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
