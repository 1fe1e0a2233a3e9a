// frame_hashes: plays the whole show on the virtual clock, with no window
// and no sound device (as the capture tool does), and writes a line for
// every retrace: the retrace, the frame log's hash of Screen and the DAC,
// a hash of Screen alone, of the DAC alone, and of the picture seen (each
// pixel of Screen through the DAC). A fade is a DAC that changes under
// the same Screen; one that changes nothing seen is no fade at all. For
// bench/present_bench, which finds the fades from these lines.
//
//   frame_hashes [--data DIR] OUTPUT
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "demo/frame_log.h"
#include "demo/sequences.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

FILE* output = nullptr;
uint64_t lastScreen = 0;
uint64_t lastDac = 0;
uint64_t lastSeen = 0;
bool first = true;

uint64_t Fnv(const uint8_t* bytes, size_t size, uint64_t hash = 14695981039346656037ull) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The picture seen: every pixel's colour, as the DAC gives it.
uint64_t SeenHash(const uint8_t* screen, const uint8_t* dac) {
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < Vga::ScreenBytes; ++i) hash = Fnv(dac + 3 * screen[i], 3, hash);
  return hash;
}

void OnFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac) {
  const uint64_t screenHash = Fnv(screen, Vga::ScreenBytes);
  const uint64_t dacHash = Fnv(dac, Vga::DacBytes);
  // The picture seen changes only where Screen or the DAC does.
  if (first || screenHash != lastScreen || dacHash != lastDac) {
    lastSeen = SeenHash(screen, dac);
  }
  first = false;
  lastScreen = screenHash;
  lastDac = dacHash;
  std::fprintf(output, "%" PRIu64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
               retrace, FrameLog::FrameHash(screen, dac), screenHash, dacHash, lastSeen);
}

void Finish() {
  if (output != nullptr && std::fclose(output) != 0) std::perror("frame_hashes");
  output = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Capture);
  std::optional<std::string> data;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (file == nullptr && argv[i][0] != '-') {
      file = argv[i];
    } else {
      file = nullptr;
      break;
    }
  }
  if (file == nullptr) {
    std::fputs("usage: frame_hashes [--data DIR] OUTPUT\n", stderr);
    return 2;
  }
  output = std::fopen(file, "w");
  if (output == nullptr) {
    std::perror(file);
    return 1;
  }
  std::fputs("# retrace frame-log-hash screen dac seen\n", output);
  DataDir::Choose(data, "frame_hashes");
  Runtime::AddRestoreStep(Finish);
  Display::SetFrameSink(OnFrame);
  Show::RunShow();
}
