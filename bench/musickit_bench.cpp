// The music kit's costs: rendering a song the output's way, heard or (the
// last argument) silent as for No Sound (seconds of song per second of
// processor, reported as "song_s_per_cpu_s"), the
// play-information lookup that every frame poll makes, and the stamp
// ring's lookup under it, from the newest stamp and from the oldest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "musickit/internal.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/song_builder.h"

namespace {

// The song to render, in the current directory (the kit opens no other):
// KIT_BENCH_SONG names a module file in it, else a small generated
// four-channel one is written into a scratch directory.
std::string SongFile() {
  if (const char* named = std::getenv("KIT_BENCH_SONG")) return named;
  static TestSong::ScratchDirectory scratch;
  const std::string name = "bench.mod";
  TestSong::SongShape shape;
  shape.orders = 8;
  TestSong::WriteFile(name, TestSong::BuildMod(shape));
  return name;
}

void RenderSong(benchmark::State& state) {
  const std::string file = SongFile();
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const bool eightBit = state.range(2) != 0;
  const bool silent = state.range(3) != 0;
  constexpr double Seconds = 10.0;
  for (auto _ : state) {
    uint64_t changes = 0;
    if (Kit::Playback::RenderFileOffline(file.c_str(), rate, channels, eightBit, silent, Seconds,
                                         &changes) != 0) {
      state.SkipWithError("the song does not load");
      return;
    }
    benchmark::DoNotOptimize(changes);
  }
  state.counters["song_s_per_cpu_s"] =
      benchmark::Counter(Seconds * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderSong)
    ->Args({44100, 2, 0, 0})
    ->Args({22050, 1, 1, 0})
    ->Args({8000, 1, 1, 0})
    ->Args({44100, 2, 0, 1})
    ->Unit(benchmark::kMillisecond);

// One GetPlayInfo of a playing song on the No Sound timer output.
void PlayInfoLookup(benchmark::State& state) {
  const std::string file = SongFile();
  Timing::UseClock(Timing::ClockKind::Real);
  Sound::ResetSoundConfig();
  Sound::SoundConfig() = {Sound::NoSoundDevice, 0, 0, 0, -1, 44100, 0};
  Kit::Song* song = nullptr;
  if (Kit::InitSound() != 0 || Kit::ReadModule(file.c_str(), Kit::PlayerTable()[1], &song) != 0 ||
      Kit::PlaySong(song, 0) != 0) {
    state.SkipWithError("the kit does not start");
    if (song != nullptr) Kit::ReleaseModule(song);
    Kit::CloseSound();
    return;
  }
  Kit::PlayInfo info{};
  for (auto _ : state) {
    Kit::CurrentPlayer()->GetPlayInfo(&info);
    benchmark::DoNotOptimize(info);
  }
  Kit::ReleaseModule(song);
  Kit::CloseSound();
}
BENCHMARK(PlayInfoLookup);

// StateAt on a full ring of stamps 100 samples apart: the sample heard
// now lies in the newest stamp's row (range 0) or in the oldest (range 1,
// the whole ring scanned).
void StampLookup(benchmark::State& state) {
  const auto ring = std::make_unique<Kit::StampRing>();
  for (uint64_t i = 0; i < Kit::StampRingSize; ++i) Kit::PushStamp(*ring, i * 100, i);
  const uint64_t oldest = Kit::StampRingSize - (Kit::StampRingSize - 1);
  const int64_t sample =
      static_cast<int64_t>((state.range(0) == 0 ? Kit::StampRingSize - 1 : oldest) * 100 + 50);
  uint64_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kit::StateAt(*ring, sample, &found));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(StampLookup)->Arg(0)->Arg(1);

}  // namespace
