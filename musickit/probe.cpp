// The offline side of the kit, for tools, tests and benchmarks: what the
// module library makes of a song file, and a render of one the output's
// way, apart from the running output.
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "kitcore/errors.h"
#include "musickit/internal.h"

namespace Kit {

// Order count, one pass's length, channels, and the peak of a render.
int ProbeModule(const char* fileName, bool measurePeak, ModuleFacts* facts) {
  if (fileName == nullptr || facts == nullptr) return errInvalidArguments;
  openmpt_module_ext* moduleExt = nullptr;
  const int result = LoadModuleFile(fileName, &moduleExt);
  if (result != errOK) return result;
  openmpt_module* module = openmpt_module_ext_get_module(moduleExt);
  openmpt_module_select_subsong(module, 0);
  facts->orderCount = openmpt_module_get_num_orders(module);
  facts->durationSeconds = openmpt_module_get_duration_seconds(module);
  facts->channelCount = openmpt_module_get_num_channels(module);
  facts->peakLevel = 0.0;
  if (measurePeak) {
    openmpt_module_set_repeat_count(module, 0);
    std::array<float, 4096 * 2> buffer;
    double peak = 0.0;
    for (;;) {
      const size_t frames =
          openmpt_module_read_interleaved_float_stereo(module, 44100, 4096, buffer.data());
      if (frames == 0) break;
      for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::fabs(double{buffer[i]}));
    }
    facts->peakLevel = std::min(peak, 1.0);
  }
  FreeModule(moduleExt);
  return errOK;
}

int OpenSongApart(const char* fileName, bool silent, Song* song) {
  if (fileName == nullptr || song == nullptr) return errInvalidArguments;
  openmpt_module_ext* moduleExt = nullptr;
  const int result = LoadModuleFile(fileName, &moduleExt);
  if (result != errOK) return result;
  openmpt_module* module = openmpt_module_ext_get_module(moduleExt);
  *song = Song{moduleExt, module, PlayerTable()[0], openmpt_module_get_num_channels(module)};
  openmpt_module_set_repeat_count(module, -1);
  openmpt_module_set_position_order_row(module, 0, 0);
  SetSilentMixing(*song, silent);
  return errOK;
}

void SetDither(Song& song, bool on) {
  openmpt_module_ctl_set_integer(song.module, "dither", on ? 1 : 0);
}

namespace Playback {

// An offline render of a song file, the output's way.
int RenderFileOffline(const char* fileName, int rate, int channels, bool eightBit, bool silent,
                      double seconds, uint64_t* rowChanges) {
  if (fileName == nullptr || rowChanges == nullptr || rate < 8000 || seconds < 0.0 ||
      (channels != 1 && channels != 2)) {
    return errInvalidArguments;
  }
  openmpt_module_ext* moduleExt = nullptr;
  const int result = LoadModuleFile(fileName, &moduleExt);
  if (result != errOK) return result;
  openmpt_module* module = openmpt_module_ext_get_module(moduleExt);
  Song song{moduleExt, module, PlayerTable()[1], openmpt_module_get_num_channels(module)};
  openmpt_module_set_repeat_count(module, -1);
  SetSilentMixing(song, silent);
  Renderer renderer;
  renderer.silent = silent;
  renderer.song = &song;
  renderer.rate = rate;
  renderer.channels = channels;
  renderer.eightBit = eightBit;
  std::array<int16_t, 1024 * 2> buffer;
  auto remaining = static_cast<uint64_t>(seconds * rate);
  while (remaining > 0) {
    const size_t frames = std::min<uint64_t>(remaining, 1024);
    Render(renderer, buffer.data(), frames);
    remaining -= frames;
  }
  *rowChanges = renderer.changes;
  FreeModule(moduleExt);
  return errOK;
}

}  // namespace Playback

}  // namespace Kit
