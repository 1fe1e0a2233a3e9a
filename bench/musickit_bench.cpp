// The music kit's costs: rendering a song the output's way (seconds of
// song per second of processor, reported as "song_s_per_cpu_s"), and the
// play-information lookup that every frame poll makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "musickit/kit.h"
#include "musickit/playback.h"
#include "platform/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/musickit/song_builder.h"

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
  constexpr double Seconds = 10.0;
  for (auto _ : state) {
    uint64_t changes = 0;
    if (Kit::Playback::RenderFileOffline(file.c_str(), rate, channels, eightBit, Seconds,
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
    ->Args({44100, 2, 0})
    ->Args({22050, 1, 1})
    ->Args({8000, 1, 1})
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

}  // namespace
