// Speed of the graphics core against the plain block copy of a page: the
// page operations, showing a frame, a fade step, decoding a full picture,
// a blur pass and a line of text. Virtual clock and headless display, so
// retraces cost their work and no waiting.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/blur.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

using namespace Graphics;

// Virtual clock, headless display, mode 0x13, pages, and a scratch
// directory of its own as the current directory (fonts are files).
void Prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Headless);
    SetGraphicsMode();
    AllocatePages();
    char directory[] = "/tmp/graphics_bench.XXXXXX";
    if (mkdtemp(directory) != nullptr && chdir(directory) == 0) {
      std::fprintf(stderr, "scratch directory %s\n", directory);
    }
  });
}

void FillBusy(Page page) {
  uint32_t seed = 99;
  for (int i = 0; i < PageSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    page[i] = static_cast<uint8_t>(seed >> 24);
  }
}

void BM_Memcpy64000(benchmark::State& state) {
  std::vector<uint8_t> source(PageSize, 1);
  std::vector<uint8_t> destination(PageSize);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), PageSize);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PageSize);
}
BENCHMARK(BM_Memcpy64000);

void BM_ClearPage(benchmark::State& state) {
  Prepare();
  uint8_t colour = 0;
  for (auto _ : state) {
    ClearPage(WorkPage(), ++colour);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PageSize);
}
BENCHMARK(BM_ClearPage);

void BM_CopyPage(benchmark::State& state) {
  Prepare();
  FillBusy(PicturePage());
  for (auto _ : state) {
    CopyPage(PicturePage(), WorkPage());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PageSize);
}
BENCHMARK(BM_CopyPage);

// A changed frame each time, so every retrace presents.
void BM_ShowWorkPage(benchmark::State& state) {
  Prepare();
  FillBusy(WorkPage());
  const uint64_t presents = Display::PresentCount();
  for (auto _ : state) {
    ++WorkPage()[12345];
    ShowWorkPage();
  }
  state.counters["presents_per_call"] =
      benchmark::Counter(static_cast<double>(Display::PresentCount() - presents) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ShowWorkPage);

// A FadeIn from white to a varied palette: 64 steps; reported per step.
void BM_FadeInStep(benchmark::State& state) {
  Prepare();
  for (int i = 0; i < Vga::DacEntries; ++i) {
    SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
             static_cast<uint8_t>((i * 5) % 64));
  }
  SavePalette();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < Vga::DacEntries; ++i) {
      SetColor(static_cast<uint8_t>(i), 63, 63, 63);
    }
    state.ResumeTiming();
    FadeIn();
  }
  state.counters["step"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 64),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FadeInStep);

// A full 320 x 200 picture: runs and literals mixed, as drawn pictures
// are, or (the slowest kind) literals only; decoded from memory.
std::vector<uint8_t> FullPicture(bool literalsOnly) {
  std::vector<uint8_t> file(128, 0);
  file[8] = 319 & 0xFF;
  file[9] = 319 >> 8;
  file[10] = 199;
  uint32_t seed = 7;
  for (int y = 0; y < PageHeight; ++y) {
    int x = 0;
    while (x < PageWidth) {
      seed = seed * 1103515245u + 12345u;
      const int kind = (seed >> 16) % 4;
      if (kind == 0 && !literalsOnly) {
        const int run = std::min(1 + static_cast<int>((seed >> 8) % 40), PageWidth - x);
        file.push_back(static_cast<uint8_t>(0xC0 | run));
        file.push_back(static_cast<uint8_t>(seed >> 24));
        x += run;
      } else {
        file.push_back(static_cast<uint8_t>((seed >> 24) % 192));
        ++x;
      }
    }
  }
  file.push_back(12);
  for (int i = 0; i < 768; ++i) {
    file.push_back(static_cast<uint8_t>(i));
  }
  return file;
}

void BM_DecodePicture(benchmark::State& state) {
  Prepare();
  const std::vector<uint8_t> picture = FullPicture(state.range(0) != 0);
  for (auto _ : state) {
    DecodePicture(picture);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(picture.size());
}
BENCHMARK(BM_DecodePicture)->Arg(0)->Arg(1);

// One pass and its shown frame (the copy and one retrace).
void BM_RisingBlurStep(benchmark::State& state) {
  Prepare();
  FillBusy(WorkPage());
  for (auto _ : state) {
    RisingBlurStep();
  }
  state.SetBytesProcessed(state.iterations() * PageSize);
}
BENCHMARK(BM_RisingBlurStep);

// A 20-character line of 8 x 10 glyphs, two thirds of their bytes opaque.
void BM_DrawText20(benchmark::State& state) {
  Prepare();
  std::vector<uint8_t> font(20, 0);
  for (int code = 'A'; code <= 'Z'; ++code) {
    font.push_back(static_cast<uint8_t>(code));
    font.push_back(8);
    font.push_back(10);
    for (int i = 0; i < 80; ++i) {
      font.push_back(i % 3 == 0 ? 0 : static_cast<uint8_t>(code));
    }
  }
  if (std::FILE* file = std::fopen("BENCHFNT.DAT", "wb")) {
    std::fwrite(font.data(), 1, font.size(), file);
    std::fclose(file);
  }
  LoadFont("benchfnt");
  for (auto _ : state) {
    DrawText(10, 90, "THE TORVAL BAND PART");
    benchmark::ClobberMemory();
  }
  FreeFont();
  std::remove("BENCHFNT.DAT");
}
BENCHMARK(BM_DrawText20);

}  // namespace
