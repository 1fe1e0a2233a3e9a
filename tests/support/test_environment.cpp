// Linked into every test program: the drivers and the display that tests
// run with, unless the environment already names others, and the machine's
// user kept out: HOME and the XDG folders name the leak canary of
// tests/CMakeLists.txt, a planted user whose files are all broken, so that
// a test that lets them reach what it runs fails instead of depending on
// the machine. Child processes that the tests start inherit them unless
// the test gives them a home of their own (private_home.h); no former
// names of the programs' variables reach them.
#include <cstdlib>
#include <string>

#include "pc/environment.h"

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("MORBIDARIUM_DISPLAY", "headless", 0);
    setenv("HOME", MORBID_BINARY_DIR "/tests/canary/home", 1);
    setenv("XDG_DATA_HOME", MORBID_BINARY_DIR "/tests/canary/data", 1);
    setenv("XDG_DATA_DIRS", MORBID_BINARY_DIR "/tests/canary/share", 1);
    setenv("XDG_CONFIG_HOME", MORBID_BINARY_DIR "/tests/canary/config", 1);
    setenv("XDG_CACHE_HOME", MORBID_BINARY_DIR "/tests/canary/cache", 1);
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
