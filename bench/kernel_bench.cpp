// The frame kernels against memcpy of the same 64000 bytes, each reported
// as a ratio ("x_memcpy") to a memcpy timed in the same benchmark, so the
// figures of one run compare: showing a frame (WorkPage to Screen and the
// retrace's compare, nothing presented); the conversion of a whole frame
// through the DAC for the window, on a frame of noise (every pixel looked
// up) and on pictures of the stand-in data set; the window's kept
// conversion when a few rows changed and when a palette cycles; and the
// kept conversion's cost per present over the whole show, its frames
// replayed from a run of the show on the virtual clock; and what the
// processor does for a present through OpenGL (the palette's texels and
// the changed rows' runs; the shader does the lookup).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "demo/sequences.h"
#include "graphics/pages.h"
#include "graphics/picture.h"
#include "host/sdl/gl_present.h"
#include "musickit/playback.h"
#include "pc/datadir.h"
#include "pc/display.h"
#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"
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

// The floor of any conversion that looks each pixel up in a table: the
// 64000 lookups of a frame of noise alone, summed, nothing stored.
void TableLookupsAlone(benchmark::State& state) {
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  FillNoise(screen.data());
  std::array<uint32_t, Vga::DacEntries> table{};
  for (int i = 0; i < Vga::DacEntries; ++i) table[i] = 0xFF000000u | (i * 0x010203u);
  RunAgainstMemcpy(state, [&] {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    for (int i = 0; i < Vga::ScreenBytes; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, &screen[i], 8);
      a += table[word & 0xFF] + table[(word >> 32) & 0xFF];
      b += table[(word >> 8) & 0xFF] + table[(word >> 40) & 0xFF];
      c += table[(word >> 16) & 0xFF] + table[(word >> 48) & 0xFF];
      d += table[(word >> 24) & 0xFF] + table[word >> 56];
    }
    benchmark::DoNotOptimize(a + b + c + d);
  });
}
BENCHMARK(TableLookupsAlone);

// The processor's side of a present through OpenGL, full frame: every
// row changed (one run) and every DAC entry (two DACs in turn), so the
// palette's 256 texels are made; the rows' bytes go to the driver as they
// are in Screen, nothing converted.
void GlScreenUpload(benchmark::State& state) {
  std::array<std::array<uint8_t, Vga::DacBytes>, 2> dacs{};
  for (int i = 0; i < Vga::DacBytes; ++i) {
    dacs[0][static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37) & 63);
    dacs[1][static_cast<size_t>(i)] = static_cast<uint8_t>(63 - ((i * 37) & 63));
  }
  const std::vector<uint8_t> rows(Vga::ScreenHeight, 1);
  GlPresent::ScreenUpload upload;
  size_t turn = 0;
  RunAgainstMemcpy(state, [&] {
    upload.Prepare(dacs[turn].data(), rows.data());
    turn ^= 1;
    benchmark::DoNotOptimize(upload.Palette());
    benchmark::DoNotOptimize(upload.RunCount());
  });
}
BENCHMARK(GlScreenUpload);

// A picture of the stand-in set with its palette, as Screen and the DAC.
void LoadPicture(int n, std::vector<uint8_t>& screen, std::vector<uint8_t>& dac) {
  static const StandIn::DataSet set = StandIn::MakeDataSet();
  Prepare();
  std::vector<const StandIn::DataFile*> pictures;
  for (const StandIn::DataFile& file : set.files) {
    if (file.kind == StandIn::Kind::Picture) pictures.push_back(&file);
  }
  Graphics::DecodePicture(pictures[static_cast<size_t>(n) % pictures.size()]->bytes);
  screen.assign(Graphics::PicturePage(), Graphics::PicturePage() + Vga::ScreenBytes);
  dac.assign(Vga::DacData(), Vga::DacData() + Vga::DacBytes);
}

// The kept conversion of a picture in which range(0) rows (a band in the
// middle, as a scroller's) changed since the last present.
void KeptConversionRowsChanged(benchmark::State& state) {
  std::vector<uint8_t> screen, dac;
  LoadPicture(5, screen, dac);
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  Vga::Internal::FrameConverter converter;
  converter.Convert(screen.data(), dac.data(), nullptr, pixels.data());
  const int changed = static_cast<int>(state.range(0));
  std::vector<uint8_t> rows(Vga::ScreenHeight, 0);
  const int first = (Vga::ScreenHeight - changed) / 2;
  std::fill(rows.begin() + first, rows.begin() + first + changed, 1);
  RunAgainstMemcpy(state, [&] {
    for (int y = first; y < first + changed; ++y) ++screen[static_cast<size_t>(y) * 320 + y];
    converter.Convert(screen.data(), dac.data(), rows.data(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  });
}
BENCHMARK(KeptConversionRowsChanged)->Arg(1)->Arg(8)->Arg(40);

// The kept conversion of a picture whose entries 1 to range(0) turn round
// by one each present, Screen unchanged (palette cycling).
void KeptConversionPaletteCycle(benchmark::State& state) {
  std::vector<uint8_t> screen, dac;
  LoadPicture(5, screen, dac);
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  Vga::Internal::FrameConverter converter;
  converter.Convert(screen.data(), dac.data(), nullptr, pixels.data());
  const int last = static_cast<int>(state.range(0));
  const std::vector<uint8_t> noRows(Vga::ScreenHeight, 0);
  int shown = 0;
  for (uint8_t index : screen) shown += index >= 1 && index <= last ? 1 : 0;
  RunAgainstMemcpy(state, [&] {
    std::rotate(dac.begin() + 3, dac.begin() + 6, dac.begin() + (last + 1) * 3);
    converter.Convert(screen.data(), dac.data(), noRows.data(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  });
  state.counters["pixels_cycled"] = shown;
}
BENCHMARK(KeptConversionPaletteCycle)->Arg(16)->Arg(64);

// Every frame that the show presents, from a whole run on the virtual
// clock: the DAC, the rows that differ from the frame presented before,
// and their bytes.
struct Present {
  std::array<uint8_t, Vga::DacBytes> dac;
  std::array<uint8_t, Vga::ScreenHeight> rows;
  std::vector<uint8_t> rowBytes;  // the changed rows, one after another
};

std::FILE* recording = nullptr;
std::vector<uint8_t> lastScreen;
std::vector<uint8_t> lastDac;

void RecordFrame(uint64_t, const uint8_t* screen, const uint8_t* dac) {
  if (lastScreen.empty()) {
    lastScreen.assign(Vga::ScreenBytes, 0xFF);
    lastDac.assign(Vga::DacBytes, 0xFF);
  }
  std::array<uint8_t, Vga::ScreenHeight> rows{};
  const bool changed = Vga::Internal::CopyChangedRows(screen, lastScreen.data(), rows.data());
  if (!Vga::Internal::CopyChanged(dac, lastDac.data(), Vga::DacBytes) && !changed) return;
  std::fwrite(dac, 1, Vga::DacBytes, recording);
  std::fwrite(rows.data(), 1, rows.size(), recording);
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    if (rows[y] != 0) std::fwrite(screen + y * Vga::ScreenWidth, 1, Vga::ScreenWidth, recording);
  }
}

void FinishRecording() { std::fclose(recording); }

// Set in the process that records the show: the file to write.
constexpr const char* RecordVariable = "KERNEL_BENCH_RECORD";

// The recording process: the whole show, in the data directory it is
// started in; the show's end ends the program.
[[noreturn]] void RecordShow(const char* file) {
  recording = std::fopen(file, "wb");
  if (recording == nullptr) _exit(1);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Capture);
  DataDir::Choose(std::string("."), "kernel_bench");
  Runtime::AddRestoreStep(FinishRecording);
  Display::SetFrameSink(RecordFrame);
  // The song rendered beside the frames, as the capture has it.
  Kit::Playback::SetAudioSink([](const int16_t*, size_t, int, int) {});
  Show::RunShow();
}

// Runs the show in a child process and reads what it presented; empty
// when that failed.
const std::vector<Present>& ShowPresents() {
  static std::vector<Present> presents;
  static std::once_flag once;
  std::call_once(once, [] {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kernel-bench-" + std::to_string(getpid()));
    const fs::path file = dir / "presents.bin";
    std::string error;
    if (!StandIn::WriteDataSet(StandIn::MakeDataSet(), dir, error)) return;
    // No Sound, 44100 Hz.
    const unsigned char config[14] = {4,    0,    1,    0,    0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0,    0};
    if (!StandIn::WriteFileBytes(dir / "MIDAS.CFG", config, sizeof config, error)) return;
    std::fflush(nullptr);
    // This program again, from its start, so that the show starts from a
    // machine as it boots, not from what the other benchmarks left.
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(1);
      if (chdir(dir.c_str()) != 0) _exit(1);
      setenv(RecordVariable, file.c_str(), 1);
      execl("/proc/self/exe", "kernel_bench", static_cast<char*>(nullptr));
      _exit(1);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
      Present present{};
      while (std::fread(present.dac.data(), 1, Vga::DacBytes, in) == Vga::DacBytes &&
             std::fread(present.rows.data(), 1, Vga::ScreenHeight, in) == Vga::ScreenHeight) {
        const auto count =
            static_cast<size_t>(std::count(present.rows.begin(), present.rows.end(), 1));
        present.rowBytes.resize(count * Vga::ScreenWidth);
        if (std::fread(present.rowBytes.data(), 1, present.rowBytes.size(), in) !=
            present.rowBytes.size()) {
          break;
        }
        presents.push_back(present);
      }
      std::fclose(in);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  });
  return presents;
}

// Every present of the show, converted as the window does (range 0: kept,
// range 1: the whole frame each time): the mean time per present as a
// ratio to memcpy; and how many presents there were, and the share of
// them the kept conversion converts whole.
void ShowConversionPerPresent(benchmark::State& state) {
  const std::vector<Present>& presents = ShowPresents();
  if (presents.empty()) {
    state.SkipWithError("the show's run gave no frames");
    return;
  }
  const bool kept = state.range(0) == 0;
  std::vector<uint8_t> screen(Vga::ScreenBytes);
  std::vector<uint32_t> pixels(Vga::ScreenBytes);
  std::vector<uint32_t> whole(Vga::ScreenBytes);
  // Each present's best time over the rounds, so that another program's
  // burst on the machine does not count.
  std::vector<double> best(presents.size(), 1e18);
  bool exact = true;
  for (auto _ : state) {
    Vga::Internal::FrameConverter converter;
    for (size_t i = 0; i < presents.size(); ++i) {
      const Present& present = presents[i];
      const uint8_t* bytes = present.rowBytes.data();
      for (int y = 0; y < Vga::ScreenHeight; ++y) {
        if (present.rows[y] == 0) continue;
        std::memcpy(&screen[static_cast<size_t>(y) * Vga::ScreenWidth], bytes, Vga::ScreenWidth);
        bytes += Vga::ScreenWidth;
      }
      const auto start = Clock::now();
      if (kept) {
        converter.Convert(screen.data(), present.dac.data(), present.rows.data(), pixels.data());
      } else {
        Vga::Internal::ConvertFrame(screen.data(), present.dac.data(), pixels.data());
      }
      benchmark::ClobberMemory();
      best[i] =
          std::min(best[i], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    Vga::Internal::ConvertFrame(screen.data(), presents.back().dac.data(), whole.data());
    exact = exact && whole == pixels;
  }
  double total = 0.0;
  for (double ns : best) total += ns;
  if (!exact) state.SkipWithError("the kept conversion differs from a full one");
  state.counters["x_memcpy"] = total / static_cast<double>(presents.size()) / MemcpyNs();
  state.counters["presents"] = static_cast<double>(presents.size());
  // What the presents changed: rows of Screen, and entries of the DAC.
  double rows = 0.0;
  int mostOfDac = 0;
  for (size_t i = 0; i < presents.size(); ++i) {
    rows += static_cast<double>(std::count(presents[i].rows.begin(), presents[i].rows.end(), 1));
    if (i == 0) continue;
    int entries = 0;
    for (int e = 0; e < Vga::DacEntries; ++e) {
      entries += std::memcmp(&presents[i].dac[e * 3], &presents[i - 1].dac[e * 3], 3) != 0;
    }
    mostOfDac += entries > Vga::DacEntries / 2 ? 1 : 0;
  }
  state.counters["rows_changed"] = rows / static_cast<double>(presents.size());
  state.counters["dac_share"] = mostOfDac / static_cast<double>(presents.size());
}
BENCHMARK(ShowConversionPerPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv(RecordVariable)) RecordShow(file);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
