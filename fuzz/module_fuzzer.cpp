// A song file on any bytes, the way demo takes it: the first 1084 bytes
// are shown to the players in table order (S3M, MOD, MTM); when one
// recognises them, it loads the whole file, plays it on the virtual clock
// for a moment, reports where it is, and the song is stopped and freed.
// Every failure must come back as an error code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/child_run.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "platform/display.h"
#include "platform/timing.h"
#include "soundconfig/soundconfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("BLASTER");
  unsetenv("ULTRASND");
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  FuzzChild::Prepare();
  Sound::ResetSoundConfig();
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

  FuzzChild::WriteInput("music.dat", data, size);
  Kit::Song* song = nullptr;
  if (Kit::ReadModule("music.dat", chosen, &song) != Kit::errOK) return 0;
  if (song == nullptr || Kit::PlaySong(song, 0) != Kit::errOK) std::abort();
  Timing::SleepUntil(Timing::Now() + 0.25);
  Kit::PlayInfo info{};
  if (Kit::CurrentPlayer()->GetPlayInfo(&info) != Kit::errOK) std::abort();
  if (Kit::StopSong(song) != Kit::errOK || Kit::ReleaseModule(song) != Kit::errOK) std::abort();
  return 0;
}
