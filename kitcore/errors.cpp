// The kit's error messages and its fatal report: whatever the kit started
// is shut down through its hook, the screen returns to text mode, the line
// is written and the program ends with exit code 0.
#include "kitcore/errors.h"

#include <string>

#include "pc/console.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace Kit {

namespace {

ShutdownHook shutdownHook = nullptr;
bool inFatalReport = false;

}  // namespace

// The message of a code, "Undefined error" outside the table.
std::string_view ErrorMessage(int code) {
  if (code < 0 || code >= static_cast<int>(KitErrorMessages.size())) {
    return KitErrorMessages[errUndefined];
  }
  return KitErrorMessages[code];
}

// The playback layer hands its shutdown here.
void SetShutdownHook(ShutdownHook hook) { shutdownHook = hook; }

// Shutdown, text mode, the line, exit code 0.
void FatalExit(std::string_view text) {
  std::string line(text);
  // A report raised while the report itself shuts down does not run the
  // shutdown a second time.
  if (!inFatalReport) {
    inFatalReport = true;
    if (shutdownHook != nullptr) {
      const int result = shutdownHook();
      if (result != errOK) {
        line = "FATAL MIDAS uninitialization failure: " + std::string(ErrorMessage(result));
      }
    }
  }
  Vga::SetVideoMode(3);
  Console::WriteLn(line);
  Runtime::Exit(0);
}

// "MIDAS Error: " and the code's message, through the fatal report.
void FatalKitError(int code) { FatalExit("MIDAS Error: " + std::string(ErrorMessage(code))); }

}  // namespace Kit
