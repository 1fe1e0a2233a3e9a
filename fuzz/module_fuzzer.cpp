// A song file on any bytes, the way demo takes it: the first 1084 bytes
// are shown to the players in table order (S3M, MOD, MTM); when one
// recognises them, the kit loads the whole file and plays its first ticks
// on the virtual clock (a tenth of a second, polled at every tick of the
// usual 50 Hz as the show's scenes poll it), and the song is stopped and
// freed. Every failure must come back as an error code. The output runs
// at the lowest mixing rate and the playback is kept that short, so that
// an input costs little more than libopenmpt's loading (which parses the
// whole file and plays the song through once to measure it) and the first
// rows' pattern and effect handling: the search then goes deep into the
// loaders at a thousand inputs a second rather than tens. The fuzz build
// can link a libopenmpt built with the fuzzer's instrumentation, which
// guides the search inside the library as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/in_process.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "soundconfig/soundconfig.h"

namespace {

constexpr int Polls = 5;
constexpr double PollSeconds = 0.02;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  unsetenv("BLASTER");
  unsetenv("ULTRASND");
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  FuzzRun::Prepare(argc, argv);
  Sound::ResetSoundConfig();
  Sound::SoundConfig().mixingRate = 8000;
  Sound::SoundConfig().outputMode = Sound::ModeMono | Sound::Mode16Bit;
  if (Kit::InitSound() != Kit::errOK) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A shorter file ends with "Unexpected end of file" before any player
  // is asked.
  if (size < Kit::ModuleHeaderSize) return 0;
  Kit::ModulePlayer* chosen = nullptr;
  Kit::ModulePlayer* const* players = Kit::PlayerTable();
  for (int i = 0; i < Kit::PlayerCount && chosen == nullptr; ++i) {
    int recognised = -1;
    if (players[i]->IdentifyModule(data, &recognised) != Kit::errOK) std::abort();
    if (recognised != 0 && recognised != 1) std::abort();
    if (recognised == 1) chosen = players[i];
  }
  if (chosen == nullptr) return 0;

  FuzzRun::WriteInput("music.dat", data, size);
  Kit::Song* song = nullptr;
  if (Kit::ReadModule("music.dat", chosen, &song) != Kit::errOK) return 0;
  if (song == nullptr || Kit::PlaySong(song, 0) != Kit::errOK) std::abort();
  for (int poll = 0; poll < Polls; ++poll) {
    Timing::SleepUntil(Timing::Now() + PollSeconds);
    Kit::PlayInfo info{};
    if (Kit::CurrentPlayer()->GetPlayInfo(&info) != Kit::errOK) std::abort();
  }
  if (Kit::StopSong(song) != Kit::errOK || Kit::ReleaseModule(song) != Kit::errOK) std::abort();
  return 0;
}
