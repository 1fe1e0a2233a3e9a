// Capture speed of the whole show, as a multiple of real time: the log
// alone, and with each kind of video encoded through ffmpeg (lossless,
// share MP4, share WebM), with the video's size in MB, the cores the
// capture and its encoders kept busy (their CPU time over the wall time)
// and the machine's load when it started (others' work slows it down). Runs the capture
// program of this build on the stand-in data set made by its makedata
// (build them first: cmake --build BUILD --target capture makedata).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/vga.h"

namespace {

namespace fs = std::filesystem;

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

// The data directory, made once per run of the benchmark program and
// removed at its end; empty when it could not be made.
fs::path* dataDir = nullptr;

const fs::path& DataDir() {
  if (dataDir != nullptr) return *dataDir;
  dataDir = new fs::path([] {
    const fs::path path = fs::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
    fs::create_directories(path);
    // Appended, not "'" + string: gcc 12 warns of an overlap in that
    // operator+ that cannot happen.
    std::string make = "'";
    make += (BuildDir() / "tools/makedata/makedata").string();
    make += "' '" + path.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0) return fs::path();
    // Sound Blaster 16, 220h, IRQ 5, DMA 1, 44100 Hz, 16-bit stereo.
    const unsigned char config[14] = {3, 0, 5, 0, 0x20, 2, 5, 0, 1, 0, 0x44, 0xAC, 0x0A, 0};
    std::ofstream(path / "MIDAS.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(config), sizeof config);
    return path;
  }());
  return *dataDir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    if (dataDir != nullptr && !dataDir->empty()) fs::remove_all(*dataDir, ignored);
  }
};

// The user and system time of the children waited for so far (the
// capture, and through it its encoders).
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto Seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// One whole capture; the frames it wrote, or 0 when it failed.
uint64_t CaptureOnce(const std::string& options) {
  const std::string command = "cd '" + DataDir().string() + "' && '" +
                              (BuildDir() / "tools/capture/capture").string() + "' " + options +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream log(DataDir() / "bench.log");
  uint64_t lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  return lines >= 2 ? lines - 2 : 0;
}

void RunCaptures(benchmark::State& state, const std::string& options,
                 const std::string& video = "") {
  if (DataDir().empty()) {
    state.SkipWithError("makedata failed (build capture and makedata first)");
    return;
  }
  double showSeconds = 0.0;
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  double load = 0.0;
  getloadavg(&load, 1);
  for (auto _ : state) {
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t frames = CaptureOnce(options);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds += ChildrenCpuSeconds() - cpuBefore;
    if (frames == 0) {
      state.SkipWithError("the capture failed");
      return;
    }
    showSeconds += static_cast<double>(frames) / Vga::RetraceHz;
  }
  state.counters["show_s"] = showSeconds / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = showSeconds / wallSeconds;
  state.counters["cores"] = cpuSeconds / wallSeconds;
  state.counters["load_at_start"] = load;
  if (!video.empty()) {
    std::error_code error;
    const auto bytes = fs::file_size(DataDir() / video, error);
    if (!error) state.counters["video_MB"] = static_cast<double>(bytes) / 1e6;
  }
}

bool HaveFfmpeg(benchmark::State& state) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) return true;
  state.SkipWithError("ffmpeg is not installed");
  return false;
}

void BM_CaptureLogOnly(benchmark::State& state) {
  RunCaptures(state, "--no-video --log bench.log");
}
BENCHMARK(BM_CaptureLogOnly)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_CaptureWithVideo(benchmark::State& state) {
  if (HaveFfmpeg(state)) RunCaptures(state, "--log bench.log --video bench.mkv", "bench.mkv");
}
BENCHMARK(BM_CaptureWithVideo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CaptureShareMp4(benchmark::State& state) {
  if (HaveFfmpeg(state))
    RunCaptures(state, "--share --log bench.log --video bench.mp4", "bench.mp4");
}
BENCHMARK(BM_CaptureShareMp4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CaptureShareWebm(benchmark::State& state) {
  if (HaveFfmpeg(state)) {
    RunCaptures(state, "--share --log bench.log --video bench.webm", "bench.webm");
  }
}
BENCHMARK(BM_CaptureShareWebm)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

Cleanup cleanup;

}  // namespace
