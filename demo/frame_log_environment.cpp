// demo's frame log: with MORBIDARIUM_FRAME_LOG=FILE every retrace from the
// start goes to FILE, and the end line is written on every way out.
#include <cstdio>
#include <string>
#include <string_view>

#include "demo/frame_log.h"
#include "pc/console.h"
#include "pc/display.h"
#include "pc/environment.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace FrameLog {

namespace {

void OnRetrace(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  WriteFrame(retrace, screen, dac);
}

// demo's last restore step: the end line, on every way out.
void CloseDemoLog() {
  Display::SetFrameSink(nullptr);
  EndRecord end{};
  end.exitCode = Runtime::EndingCode();
  end.textMode = Vga::VideoMode() != 0x13;
  end.soundRate = -1;
  if (!Close(end))
    std::fprintf(stderr, "demo: could not write the frame log %s\n", FileName().c_str());
}

}  // namespace

void StartFromEnvironment() {
  const std::string file(
      Environment::Get(Environment::Variable::FrameLog).value_or(std::string_view()));
  if (file.empty()) return;
  if (!Open(file, true)) {
    Console::WriteLn("Cannot write the frame log " + file);
    Runtime::Exit(1);
  }
  Runtime::AddRestoreStep(CloseDemoLog);
  Display::SetFrameSink(OnRetrace);
}

}  // namespace FrameLog
