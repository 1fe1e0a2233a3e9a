// The present path without a window: the frame through the DAC, and the
// compare that decides at each retrace whether anything is presented;
// the sharp scaler to a window size that is no multiple; memcpy of one
// frame for scale.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/sdl/scaler.h"
#include "pc/display.h"
#include "pc/internal.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

void FillPattern(uint8_t* screen) {
  for (int i = 0; i < Vga::ScreenBytes; ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
}

void BM_ConvertFrameThroughDac(benchmark::State& state) {
  std::array<uint8_t, Vga::ScreenBytes> screen{};
  FillPattern(screen.data());
  std::array<uint32_t, Vga::ScreenBytes> pixels{};
  for (auto _ : state) {
    Vga::Internal::ConvertFrame(screen.data(), Vga::DacData(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Vga::ScreenBytes);
}
BENCHMARK(BM_ConvertFrameThroughDac);

// One frame sharp-scaled to 1000 x 750 (a window between 3x and 4x).
void BM_SharpScaleFrame(benchmark::State& state) {
  std::array<uint8_t, Vga::ScreenBytes> screen{};
  FillPattern(screen.data());
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  Vga::Internal::ConvertFrame(screen.data(), Vga::DacData(), pixels.data());
  Scaler::SharpScaler scaler;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        scaler.Scale(pixels.data(), Vga::ScreenWidth, Vga::ScreenHeight, 1000, 750));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharpScaleFrame);

// A retrace on a still frame: the compare of Screen and the DAC only.
void BM_RetraceUnchangedFrame(benchmark::State& state) {
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Vga::SetVideoMode(0x13);
  FillPattern(Vga::Screen());
  Vga::WaitRetrace();
  uint64_t before = Display::PresentCount();
  for (auto _ : state) Vga::WaitRetrace();
  state.counters["presents"] = static_cast<double>(Display::PresentCount() - before);
  Vga::SetVideoMode(3);
}
BENCHMARK(BM_RetraceUnchangedFrame);

// A retrace after the last byte changed: compare, keep a copy, present.
void BM_RetraceChangedFrame(benchmark::State& state) {
  Display::Use(Display::Backend::Headless);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Vga::SetVideoMode(0x13);
  FillPattern(Vga::Screen());
  for (auto _ : state) {
    Vga::Screen()[Vga::ScreenBytes - 1] ^= 1;
    Vga::WaitRetrace();
  }
  Vga::SetVideoMode(3);
}
BENCHMARK(BM_RetraceChangedFrame);

void BM_MemcpyOneFrame(benchmark::State& state) {
  std::array<uint8_t, Vga::ScreenBytes> from{};
  std::array<uint8_t, Vga::ScreenBytes> to{};
  FillPattern(from.data());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), Vga::ScreenBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Vga::ScreenBytes);
}
BENCHMARK(BM_MemcpyOneFrame);

}  // namespace
