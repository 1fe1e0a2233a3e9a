// The police report's typing on the real clock: a 190-column reveal paced
// by per-column deadlines should take its 190 ms on a loaded machine too,
// since a sleep that overshoots is made up by the columns after it. The
// counter ms_per_column is the pace the audience sees (1.0 is on time).
#include <benchmark/benchmark.h>

#include <mutex>

#include "effects/police_report.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/display.h"
#include "pc/timing.h"

namespace {

void BM_RevealLine190Columns(benchmark::State& state) {
  static std::once_flag once;
  std::call_once(once, [] {
    Timing::UseClock(Timing::ClockKind::Real);
    Display::Use(Display::Backend::Headless);
    Graphics::SetGraphicsMode();
    Graphics::AllocatePages();
  });
  double columns = 0;
  for (auto _ : state) {
    Effects::RevealLine(10, 199, 20, 20);
    columns += 190;
  }
  state.counters["ms_per_column"] = benchmark::Counter(
      columns / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RevealLine190Columns)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
