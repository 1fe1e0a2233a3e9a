// Linked into every test program: the drivers and the display that tests
// run with, unless the environment already names others, and the user's
// data and configuration directories kept out, no former names of the
// programs' variables. Child processes that the tests start inherit them.
#include <cstdlib>
#include <string>

#include "pc/environment.h"

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("MORBIDARIUM_DISPLAY", "headless", 0);
    // The data directory search and the configuration directory see
    // nothing of the machine's user: only what a test puts there.
    setenv("XDG_DATA_HOME", MORBID_BINARY_DIR "/tests/no-user/data", 1);
    setenv("XDG_DATA_DIRS", MORBID_BINARY_DIR "/tests/no-user/system", 1);
    setenv("XDG_CONFIG_HOME", MORBID_BINARY_DIR "/tests/no-user/config", 1);
    unsetenv("MORBIDARIUM_DATA");
    // Release 1.0's names of the programs' variables: only the tests of
    // those names set them.
    for (const Environment::Entry& entry : Environment::Variables) {
      if (!entry.formerName.empty()) unsetenv(std::string(entry.formerName).c_str());
    }
  }
};

const TestEnvironment testEnvironment;

}  // namespace
