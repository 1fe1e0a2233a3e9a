// The renderer: a song file loaded through the kit's file layer into
// libopenmpt, and the song rendered in small slices in the output's format
// (mono or stereo, 8-bit quantised or 16-bit), each change of position or
// row stamped with the first sample of its slice. A silent renderer (No
// Sound) keeps the slices and so the stamps, but mixes as little as it can.
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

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
          clampU8(openmpt_module_get_current_speed(module)), clampU8(CurrentTempo(module))};
}

void Render(Renderer& renderer, int16_t* out, size_t frames) {
  std::array<int16_t, SliceFrames * 2> scratch;
  size_t done = 0;
  while (done < frames) {
    size_t count = std::min<size_t>(SliceFrames, frames - done);
    const bool intoScratch = out == nullptr || renderer.silent;
    int16_t* slice = intoScratch ? scratch.data() : out + done * renderer.channels;
    const int channels = renderer.silent ? 1 : renderer.channels;
    size_t rendered = 0;
    Song* song = renderer.song;
    if (song != nullptr && renderer.frontier < renderer.songFrom) {
      // Silence up to the song's first sample.
      count = std::min<size_t>(count, renderer.songFrom - renderer.frontier);
      song = nullptr;
    }
    if (song != nullptr) {
      // The slices lie on the song's own grid, from its first sample on,
      // however the output cuts its buffers: a slice cut in two is read in
      // two parts and stamped at its start, so every output stamps the
      // same samples.
      const uint64_t into = (renderer.frontier - renderer.songFrom) % SliceFrames;
      count = std::min<size_t>(count, SliceFrames - into);
      openmpt_module* module = song->module;
      rendered = channels == 2
                     ? openmpt_module_read_interleaved_stereo(module, renderer.rate, count, slice)
                     : openmpt_module_read_mono(module, renderer.rate, count, slice);
      if (renderer.eightBit && !intoScratch) QuantiseTo8Bit(slice, rendered * channels);
      const uint64_t state = Pack(CurrentState(module));
      const SongState now = Unpack(state);
      const SongState last = Unpack(renderer.lastState);
      if (now.position != last.position || now.row != last.row) {
        ++renderer.changes;
        if (renderer.stamps != nullptr)
          PushStamp(*renderer.stamps, renderer.frontier - into, state);
      }
      renderer.lastState = state;
    }
    if (!intoScratch) std::fill(slice + rendered * channels, slice + count * channels, int16_t{0});
    renderer.frontier += count;
    done += count;
  }
}

void SetSilentMixing(Song& song, bool silent) {
  // The module library's defaults: an 8-tap filter, its own ramp length.
  openmpt_module_set_render_param(song.module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  silent ? 1 : 8);
  openmpt_module_set_render_param(song.module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                  silent ? 0 : -1);
  openmpt_module_ext_interface_interactive interactive{};
  if (openmpt_module_ext_get_interface(song.moduleExt, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE,
                                       &interactive, sizeof interactive) == 0) {
    return;
  }
  // Muted channels would also drop their effects (a pattern break on one
  // of them moves the song): the channels play at volume 0 instead.
  for (int channel = 0; channel < song.channelCount; ++channel) {
    interactive.set_channel_volume(song.moduleExt, channel, silent ? 0.0 : 1.0);
  }
}

// --- the song's play order ------------------------------------------------

struct SongTimeline {
  struct Visit {
    uint16_t position;
    uint16_t row;
    double walked;  // seconds of play where the walk met it
  };
  openmpt_module_ext* walkerExt = nullptr;  // plays the song ahead, silently; null once done
  openmpt_module* walker = nullptr;         // its module
  openmpt_module* seeker = nullptr;         // gives a row's exact first time
  std::vector<Visit> visits;                // the rows in play order, from 0
  double duration = 0.0;                    // one pass from position 0
  bool restartKnown = false;
  uint16_t restartPosition = 0;
  uint16_t restartRow = 0;
  double restartSeconds = 0.0;
};

namespace {

// The walk plays the song at a low rate in steps of 4 ms, shorter than
// any row the formats can make (a row lasts at least one tick, 10 ms).
constexpr int WalkRate = 8000;
constexpr size_t WalkStep = 32;

// The walker renders in silence: every channel at volume 0 (a muted one
// would drop its effects), no ramps. That mixes less than the cheapest
// filter does, and leaves the filter tables as they are (another filter
// makes libopenmpt compute them afresh, 2 to 3 ms). It needs no subsong
// scan at load: that is the seeker's, which measures the length.
openmpt_module_ext* OpenWalker(const void* data, size_t size) {
  static const openmpt_module_initial_ctl Controls[] = {{"load.skip_subsongs_init", "1"},
                                                        {nullptr, nullptr}};
  openmpt_module_ext* walker = openmpt_module_ext_create_from_memory(
      data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr,
      nullptr, Controls);
  if (walker == nullptr) return nullptr;
  openmpt_module* module = openmpt_module_ext_get_module(walker);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  openmpt_module_ext_interface_interactive interactive{};
  if (openmpt_module_ext_get_interface(walker, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                       sizeof interactive) != 0) {
    const int32_t channels = openmpt_module_get_num_channels(module);
    for (int32_t channel = 0; channel < channels; ++channel) {
      interactive.set_channel_volume(walker, channel, 0.0);
    }
  }
  return walker;
}

// The seeker never renders, so its mixer is left as it is.
openmpt_module* OpenSeeker(const void* data, size_t size) {
  return openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                            openmpt_error_func_ignore, nullptr, nullptr, nullptr,
                                            nullptr);
}

// One step of the walk; false once the walk has come round to the restart
// point (the end of pass 0), or to where the song stops.
bool WalkOn(SongTimeline& timeline) {
  if (timeline.walker == nullptr) return false;
  std::array<int16_t, WalkStep> scratch;
  if (openmpt_module_read_mono(timeline.walker, WalkRate, WalkStep, scratch.data()) == 0) {
    // The module library plays no further (a song can measure longer
    // than it plays): pass 0 ends here, and no restart point is known.
    openmpt_module_ext_destroy(timeline.walkerExt);
    timeline.walkerExt = nullptr;
    timeline.walker = nullptr;
    return false;
  }
  const auto position = static_cast<uint16_t>(openmpt_module_get_current_order(timeline.walker));
  const auto row = static_cast<uint16_t>(openmpt_module_get_current_row(timeline.walker));
  const double walked = openmpt_module_get_position_seconds(timeline.walker);
  const SongTimeline::Visit* last = timeline.visits.empty() ? nullptr : &timeline.visits.back();
  // A row that has lasted longer than the whole song came round to
  // itself: a song whose end leads back to the row it ended on never
  // changes row again, and that row is its restart point.
  if (last != nullptr && last->position == position && last->row == row &&
      !(walked - last->walked > timeline.duration))
    return true;
  if (walked > timeline.duration) {
    // The first row after the end: the restart point.
    timeline.restartKnown = true;
    timeline.restartPosition = position;
    timeline.restartRow = row;
    timeline.restartSeconds = openmpt_module_set_position_order_row(timeline.seeker, position, row);
    openmpt_module_ext_destroy(timeline.walkerExt);
    timeline.walkerExt = nullptr;
    timeline.walker = nullptr;
    return false;
  }
  timeline.visits.push_back({position, row, walked});
  return true;
}

// The visit at index, walking on to it; false when pass 0 has no more.
bool VisitAt(SongTimeline& timeline, size_t index) {
  while (index >= timeline.visits.size()) {
    if (!WalkOn(timeline)) return false;
  }
  return true;
}

// The exact time of a visit: the module library's for the first visit of
// its row, the walk's for a later one.
double VisitSeconds(SongTimeline& timeline, size_t index) {
  const SongTimeline::Visit& visit = timeline.visits[index];
  for (size_t i = 0; i < index; ++i) {
    if (timeline.visits[i].position == visit.position && timeline.visits[i].row == visit.row)
      return visit.walked;
  }
  return openmpt_module_set_position_order_row(timeline.seeker, visit.position, visit.row);
}

}  // namespace

double TimelineFirstPlayed(SongTimeline& timeline, uint32_t pass, uint16_t position, uint16_t row) {
  size_t from = 0;
  if (pass > 0) {
    // Walked to the end, the restart point is known: a later pass plays
    // from its first visit on.
    while (WalkOn(timeline)) {
    }
    if (!timeline.restartKnown) return -1.0;
    from = timeline.visits.size();
    for (size_t i = 0; i < timeline.visits.size(); ++i) {
      if (timeline.visits[i].position == timeline.restartPosition &&
          timeline.visits[i].row == timeline.restartRow) {
        from = i;
        break;
      }
    }
  }
  for (size_t i = from; VisitAt(timeline, i); ++i) {
    const SongTimeline::Visit& visit = timeline.visits[i];
    const bool leftPosition =
        i > from && timeline.visits[i - 1].position == position && visit.position != position;
    if ((visit.position == position && visit.row >= row) || leftPosition)
      return VisitSeconds(timeline, i);
  }
  return -1.0;
}

void TimelinePass(SongTimeline& timeline, double seconds, uint32_t* pass, double* intoPass) {
  *pass = 0;
  *intoPass = seconds;
  if (seconds < timeline.duration) return;
  if (!timeline.restartKnown) {
    while (WalkOn(timeline)) {
    }
  }
  const double length = timeline.duration - timeline.restartSeconds;
  if (!timeline.restartKnown || length <= 0.0) return;
  const double over = seconds - timeline.duration;
  *pass = 1 + static_cast<uint32_t>(std::floor(over / length));
  *intoPass = timeline.restartSeconds + std::fmod(over, length);
}

void FreeTimeline(SongTimeline* timeline) {
  if (timeline == nullptr) return;
  if (timeline->walkerExt != nullptr) openmpt_module_ext_destroy(timeline->walkerExt);
  if (timeline->seeker != nullptr) openmpt_module_destroy(timeline->seeker);
  delete timeline;
}

namespace {

SongTimeline* OpenTimeline(const void* data, size_t size) {
  auto* timeline = new (std::nothrow) SongTimeline;
  if (timeline == nullptr) return nullptr;
  timeline->walkerExt = OpenWalker(data, size);
  if (timeline->walkerExt != nullptr)
    timeline->walker = openmpt_module_ext_get_module(timeline->walkerExt);
  timeline->seeker = OpenSeeker(data, size);
  if (timeline->walker == nullptr || timeline->seeker == nullptr) {
    FreeTimeline(timeline);
    return nullptr;
  }
  openmpt_module_set_repeat_count(timeline->walker, -1);
  timeline->duration = openmpt_module_get_duration_seconds(timeline->seeker);
  return timeline;
}

}  // namespace

int LoadModuleFile(const char* fileName, openmpt_module_ext** moduleExt, SongTimeline** timeline) {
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
    // The kit plays the first subsong only, from its start: the scan of
    // every subsong that libopenmpt makes at load (playing the whole song
    // through) is left out. A length asked for later is measured then.
    static const openmpt_module_initial_ctl Controls[] = {{"load.skip_subsongs_init", "1"},
                                                          {nullptr, nullptr}};
    *moduleExt = openmpt_module_ext_create_from_memory(
        data, static_cast<size_t>(size), openmpt_log_func_silent, nullptr,
        openmpt_error_func_ignore, nullptr, nullptr, nullptr, Controls);
    if (*moduleExt == nullptr) result = errInvalidModule;
  }
  if (result == errOK && timeline != nullptr) {
    *timeline = OpenTimeline(data, static_cast<size_t>(size));
    if (*timeline == nullptr) {
      FreeModule(*moduleExt);
      result = errOutOfMemory;
    }
  }
  if (data != nullptr) KitFree(data);
  return result;
}

void FreeModule(openmpt_module_ext* moduleExt) { openmpt_module_ext_destroy(moduleExt); }

}  // namespace Kit
