// A song file on any bytes, the way demo takes it: the first 1084 bytes
// are shown to the players in table order (S3M, MOD, MTM); when one
// recognises them, the kit loads the whole file and plays its first ticks
// on the virtual clock (a tenth of a second, polled at every tick of the
// usual 50 Hz as the show's scenes poll it), and the song is stopped and
// freed. At each poll the song's timeline is asked for the pass and the
// time heard, as the show's song clock asks, and at the last one when the
// row then playing first played (a walk of the song as far as the sound
// has gone, and a seek) when the song started at position 0. Every
// failure must come back as an error code.
//
// The output runs at the lowest mixing rate and the playback is kept that
// short, so that an input costs little more than loading it (the kit opens
// the song three times: to play, to walk and to seek; the last plays it
// through once to measure it) and the first rows' pattern and effect
// handling. The fuzz build can link a libopenmpt built with the fuzzer's
// instrumentation, which guides the search inside the library as well;
// under AddressSanitizer the large blocks of its module state are kept
// for reuse (large_blocks.cpp), and without it the C library's heap keeps
// them. See fuzz/README.md.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/in_process.h"
#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "soundconfig/soundconfig.h"

namespace {

constexpr int Polls = 5;
constexpr double PollSeconds = 0.02;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
#if !__has_feature(address_sanitizer)
  // Without AddressSanitizer the C library's allocator serves the module
  // state: held on its heap rather than mapped afresh and trimmed away
  // for every input.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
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
  bool fromPositionZero = false;
  for (int poll = 0; poll < Polls; ++poll) {
    Timing::SleepUntil(Timing::Now() + PollSeconds);
    Kit::PlayInfo info{};
    if (Kit::CurrentPlayer()->GetPlayInfo(&info) != Kit::errOK) std::abort();
    if (poll == 0) fromPositionZero = info.position == 0;
    uint32_t pass = 0;
    double heard = 0.0;
    if (!Kit::Playback::HeardInPass(&pass, &heard)) continue;
    if (!(heard >= 0.0)) std::abort();
    // The row playing was played by then, so the walk stops where the
    // sound is; asked once, as a seek costs as much as a load. A moment
    // further on could take a walk through the whole song, and so can
    // this one when the song did not start at position 0 (its first
    // orders name no pattern): the walk then plays on from libopenmpt's
    // own start, which the song meets again only later, if ever.
    if (poll == Polls - 1 && fromPositionZero)
      Kit::Playback::FirstPlayedInPass(pass, info.position, info.row);
  }
  if (Kit::StopSong(song) != Kit::errOK || Kit::ReleaseModule(song) != Kit::errOK) std::abort();
  return 0;
}
