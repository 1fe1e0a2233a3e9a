// MIDAS.CFG on any bytes, the way demo takes it: the reset,
// LoadSoundConfig (fewer than 14 bytes end with the kit's fatal report),
// then the kit started on that configuration (an out-of-range device, port
// or card type must never index past the device list) and shut down; the
// kit is shut down after a fatal report too, so the next input starts as
// demo does. The 14-byte record must survive a round trip through its
// encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/in_process.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "soundconfig/soundconfig.h"

namespace {

void LoadAndStart() {
  Sound::ResetSoundConfig();
  Sound::LoadSoundConfig("MIDAS.CFG");
  const int started = Kit::InitSound();
  if (started != Kit::errOK) Kit::FatalKitError(started);
  const int closed = Kit::CloseSound();
  if (closed != Kit::errOK) Kit::FatalKitError(closed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Detection looks for no card: the kit's output runs on the virtual
  // clock and opens no audio device.
  unsetenv("BLASTER");
  unsetenv("ULTRASND");
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  FuzzRun::Prepare(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= Sound::ConfigFileSize) {
    uint8_t again[Sound::ConfigFileSize];
    Sound::EncodeConfig(Sound::DecodeConfig(data), again);
    if (std::memcmp(again, data, Sound::ConfigFileSize) != 0) std::abort();
  }
  FuzzRun::WriteInput("MIDAS.CFG", data, size);
  FuzzRun::Run(LoadAndStart);
  if (Kit::CloseSound() != Kit::errOK) std::abort();
  return 0;
}
