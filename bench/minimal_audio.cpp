// The simplest audio client anyone would write, for scale: an SDL2 audio
// device of 16-bit samples whose callback fills each buffer with a tone,
// nothing else. minimal_audio RATE CHANNELS BUFFER_FRAMES SECONDS; prints
// the driver and the buffers filled.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> buffers{0};
int channels = 2;
double phase = 0.0;
double step = 0.0;

void Fill(void*, Uint8* bytes, int length) {
  auto* out = reinterpret_cast<Sint16*>(bytes);
  const int frames = length / (2 * channels);
  for (int i = 0; i < frames; ++i) {
    const auto value = static_cast<Sint16>(std::sin(phase) * 8000.0);
    for (int c = 0; c < channels; ++c) *out++ = value;
    phase = std::fmod(phase + step, 2.0 * M_PI);
  }
  ++buffers;
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 44100;
  channels = argc > 2 ? std::atoi(argv[2]) : 2;
  const int bufferFrames = argc > 3 ? std::atoi(argv[3]) : 1024;
  const double seconds = argc > 4 ? std::atof(argv[4]) : 60.0;
  if (rate <= 0 || channels < 1 || channels > 2 || bufferFrames <= 0 || seconds <= 0.0) {
    std::fprintf(stderr, "usage: minimal_audio RATE CHANNELS BUFFER_FRAMES SECONDS\n");
    return 2;
  }
  step = 2.0 * M_PI * 440.0 / rate;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "minimal_audio: %s\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = Fill;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::fprintf(stderr, "minimal_audio: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  SDL_Delay(static_cast<Uint32>(seconds * 1000.0));
  SDL_CloseAudioDevice(device);
  std::printf("%s: %ld buffers of %d frames in %.1f s\n", SDL_GetCurrentAudioDriver(),
              buffers.load(), have.samples, seconds);
  SDL_Quit();
  return 0;
}
