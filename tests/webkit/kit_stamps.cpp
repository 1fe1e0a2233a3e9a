// kit_stamps SONG SECONDS RATE CHANNELS [silent]: renders the song as the
// kit's outputs do (buffers of the kit's size, slices, a stamp at every
// change of position or row) and prints the stamps, "stamp SAMPLE POSITION
// ROW", then "sound FRAMES HASH" (FNV-1a of the samples, undithered). Built for this
// machine and for the browser, so that the two renders can be compared; a
// song that does not load prints "error CODE MESSAGE" and ends with 1.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "silent")) {
    std::fputs("usage: kit_stamps SONG SECONDS RATE CHANNELS [silent]\n", stderr);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const int rate = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  const bool silent = argc == 6;
  if (seconds <= 0.0 || rate < 8000 || (channels != 1 && channels != 2)) {
    std::fputs("kit_stamps: bad seconds, rate or channels\n", stderr);
    return 2;
  }
  Kit::Song song{};
  const int result = Kit::OpenSongApart(argv[1], silent, &song);
  if (result != Kit::errOK) {
    std::printf("error %d %.*s\n", result, static_cast<int>(Kit::KitErrorMessages[result].size()),
                Kit::KitErrorMessages[result].data());
    return 1;
  }
  // Without the library's random dither, so that the sound is the same on
  // every run.
  Kit::SetDither(song, false);
  auto stamps = std::make_unique<Kit::StampRing>();
  Kit::Renderer renderer;
  renderer.song = &song;
  renderer.rate = rate;
  renderer.channels = channels;
  renderer.silent = silent;
  renderer.stamps = stamps.get();
  renderer.lastState = Kit::Pack({0, 0, 0, 0, 0});
  Kit::PushStamp(*stamps, 0, Kit::Pack(Kit::CurrentState(song.module)));

  const int bufferFrames = rate <= 24000 ? 512 : 1024;
  std::vector<int16_t> buffer(static_cast<size_t>(bufferFrames) * channels);
  const auto total = static_cast<uint64_t>(seconds * rate);
  uint64_t hash = 1469598103934665603ULL;
  uint64_t printed = 0;
  while (renderer.frontier < total) {
    Kit::Render(renderer, buffer.data(), bufferFrames);
    for (int16_t value : buffer) {
      for (int shift = 0; shift < 16; shift += 8) {
        hash = (hash ^ ((static_cast<uint16_t>(value) >> shift) & 0xFF)) * 1099511628211ULL;
      }
    }
    // Printed as they come, so the ring never wraps under them.
    const std::vector<Kit::Playback::RowStamp> held = Kit::HeldStamps(*stamps);
    for (; printed < stamps->count.load(); ++printed) {
      const Kit::Playback::RowStamp& stamp = held[held.size() - (stamps->count.load() - printed)];
      std::printf("stamp %llu %u %u\n", static_cast<unsigned long long>(stamp.sample),
                  stamp.position, stamp.row);
    }
  }
  std::printf("sound %llu %016llx\n", static_cast<unsigned long long>(renderer.frontier),
              static_cast<unsigned long long>(hash));
  Kit::FreeModule(song.moduleExt);
  return 0;
}
