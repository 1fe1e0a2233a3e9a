// The renderer: a song file loaded through the kit's file layer into
// libopenmpt, and the song rendered in small slices in the output's format
// (mono or stereo, 8-bit quantised or 16-bit), each change of position or
// row stamped with the first sample of its slice.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>

#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "musickit/internal.h"

namespace Kit {

namespace {

int32_t CurrentTempo(openmpt_module* module) {
#if OPENMPT_API_VERSION_AT_LEAST(0, 7, 0)
  return static_cast<int32_t>(openmpt_module_get_current_tempo2(module));
#else
  return openmpt_module_get_current_tempo(module);
#endif
}

// 8-bit output as the card plays it: each sample rounded to 8 bits.
void QuantiseTo8Bit(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int level = std::min((samples[i] + 128) >> 8, 127);
    samples[i] = static_cast<int16_t>(level * 256);
  }
}

}  // namespace

SongState CurrentState(openmpt_module* module) {
  const auto clampU16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
  const auto clampU8 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {clampU16(openmpt_module_get_current_order(module)),
          clampU16(openmpt_module_get_current_row(module)),
          clampU16(openmpt_module_get_current_pattern(module)),
          clampU8(openmpt_module_get_current_speed(module)),
          clampU8(CurrentTempo(module))};
}

void Render(Renderer& renderer, int16_t* out, size_t frames) {
  std::array<int16_t, SliceFrames * 2> scratch;
  size_t done = 0;
  while (done < frames) {
    const size_t count = std::min<size_t>(SliceFrames, frames - done);
    int16_t* slice = out != nullptr ? out + done * renderer.channels : scratch.data();
    const size_t values = count * renderer.channels;
    size_t rendered = 0;
    if (renderer.song != nullptr) {
      openmpt_module* module = renderer.song->module;
      rendered = renderer.channels == 2
                     ? openmpt_module_read_interleaved_stereo(module, renderer.rate, count, slice)
                     : openmpt_module_read_mono(module, renderer.rate, count, slice);
      if (renderer.eightBit) QuantiseTo8Bit(slice, rendered * renderer.channels);
      const uint64_t state = Pack(CurrentState(module));
      const SongState now = Unpack(state);
      const SongState last = Unpack(renderer.lastState);
      if (now.position != last.position || now.row != last.row) {
        ++renderer.changes;
        if (renderer.stamps != nullptr) PushStamp(*renderer.stamps, renderer.frontier, state);
      }
      renderer.lastState = state;
    }
    std::fill(slice + rendered * renderer.channels, slice + values, int16_t{0});
    renderer.frontier += count;
    done += count;
  }
}

int LoadModuleFile(const char* fileName, openmpt_module** module) {
  KitFile* file = nullptr;
  int result = KitOpenFile(fileName, &file);
  if (result != errOK) return result;
  uint64_t size = 0;
  result = KitFileSize(file, &size);
  void* data = nullptr;
  if (result == errOK) result = KitAlloc(static_cast<size_t>(size), &data);
  if (result == errOK) result = KitReadFile(file, data, static_cast<size_t>(size));
  const int closed = KitCloseFile(file);
  if (result == errOK) result = closed;
  if (result == errOK) {
    *module = openmpt_module_create_from_memory2(data, static_cast<size_t>(size),
                                                 openmpt_log_func_silent, nullptr,
                                                 openmpt_error_func_ignore, nullptr, nullptr,
                                                 nullptr, nullptr);
    if (*module == nullptr) result = errInvalidModule;
  }
  if (data != nullptr) KitFree(data);
  return result;
}

}  // namespace Kit
