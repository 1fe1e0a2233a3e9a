// The frame kernels against memcpy of the same 64000 bytes, each reported
// as a ratio ("x_memcpy") to a memcpy timed in the same benchmark, so the
// figures of one run compare: showing a frame (WorkPage to Screen and the
// retrace's compare, nothing presented) and the conversion of a frame
// through the DAC for the window, on a frame of noise (every pixel looked
// up) and on pictures of the stand-in data set.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "graphics/pages.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/timing.h"
#include "platform/vga.h"
#include "tools/makedata/standin.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds of one memcpy of a page, the best of a few rounds.
double MemcpyNs() {
  static std::vector<uint8_t> from(Vga::ScreenBytes, 3);
  static std::vector<uint8_t> to(Vga::ScreenBytes);
  double best = 1e18;
  for (int round = 0; round < 20; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < 200; ++i) {
      ++from[i];
      std::memcpy(to.data(), from.data(), Vga::ScreenBytes);
      benchmark::ClobberMemory();
    }
    best = std::min(best,
                    std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 200);
  }
  return best;
}

// Runs kernel in the benchmark's loop and reports its time per call as a
// ratio to memcpy.
template <typename Kernel>
void RunAgainstMemcpy(benchmark::State& state, Kernel kernel) {
  double kernelNs = 1e18;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < 16; ++i) {
      kernel();
      benchmark::ClobberMemory();
    }
    kernelNs = std::min(
        kernelNs, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 16);
  }
  state.counters["x_memcpy"] = kernelNs / MemcpyNs();
}

void FillNoise(uint8_t* page) {
  uint32_t seed = 99;
  for (int i = 0; i < Vga::ScreenBytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    page[i] = static_cast<uint8_t>(seed >> 24);
  }
}

void Prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Headless);
    Graphics::SetGraphicsMode();
    Graphics::AllocatePages();
  });
}

// ShowWorkPage of a frame that changed in one byte (range 0) or in every
// byte (range 1: WorkPage flips between a page and its complement), on
// the virtual clock without a window.
void ShowWorkPage(benchmark::State& state) {
  Prepare();
  FillNoise(Graphics::WorkPage());
  const bool everyByte = state.range(0) != 0;
  RunAgainstMemcpy(state, [&] {
    if (everyByte) {
      auto* words = reinterpret_cast<uint64_t*>(Graphics::WorkPage());
      for (int i = 0; i < Vga::ScreenBytes / 8; ++i) words[i] = ~words[i];
    } else {
      ++Graphics::WorkPage()[12345];
    }
    Graphics::ShowWorkPage();
  });
}
BENCHMARK(ShowWorkPage)->Arg(0)->Arg(1);

// The frame through the DAC: noise (range -1) or picture n of the
// stand-in set with its palette.
void ConvertFrame(benchmark::State& state) {
  static const StandIn::DataSet set = StandIn::MakeDataSet();
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  std::array<uint8_t, Vga::DacBytes> dac{};
  for (int i = 0; i < Vga::DacBytes; ++i) dac[i] = static_cast<uint8_t>((i * 37) & 63);
  if (state.range(0) < 0) {
    FillNoise(screen.data());
  } else {
    Prepare();
    std::vector<const StandIn::DataFile*> pictures;
    for (const StandIn::DataFile& file : set.files) {
      if (file.kind == StandIn::Kind::Picture) pictures.push_back(&file);
    }
    const StandIn::DataFile& file =
        *pictures[static_cast<size_t>(state.range(0)) % pictures.size()];
    Graphics::DecodePicture(file.bytes);
    std::memcpy(screen.data(), Graphics::PicturePage(), Vga::ScreenBytes);
    std::memcpy(dac.data(), Vga::DacData(), Vga::DacBytes);
    state.SetLabel(file.name);
  }
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  RunAgainstMemcpy(state, [&] {
    Vga::Internal::ConvertFrame(screen.data(), dac.data(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  });
}
BENCHMARK(ConvertFrame)->Arg(-1)->Arg(0)->Arg(5)->Arg(10)->Arg(20);

}  // namespace
