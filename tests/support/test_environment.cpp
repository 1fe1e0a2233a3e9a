// Linked into every test program: the drivers and the display that tests
// run with, unless the environment already names others. Child processes
// that the tests start inherit them.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("DEMO_DISPLAY", "headless", 0);
  }
};

const TestEnvironment testEnvironment;

}  // namespace
