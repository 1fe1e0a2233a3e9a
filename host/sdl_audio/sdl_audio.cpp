// The audio device of the desktop: an SDL audio device, whose thread asks
// for each buffer through the stream's fill callback, with what it knows
// of the latency from a buffer's hand-over to its sound (its driver's
// buffering, and on a sound server the server's own answers). ALSA's own
// error lines are silenced where SDL loads it.
#include <SDL.h>
#include <dlfcn.h>

#include <string>
#include <string_view>

#include "host/pulse/server_latency.h"
#include "pc/audio.h"

namespace {

SDL_AudioDeviceID audioDevice = 0;
Audio::Client client{};
int channels = 2;

// ALSA's error handler (snd_lib_error_handler_t) that says nothing.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA driver loads libasound, which writes "ALSA lib ..." lines to
// standard error where a device or its configuration is missing, before
// the driver reports its failure. The library is loaded here first (SDL's
// load then gets the same one, kept loaded for the program's life) with
// its error handler set to say nothing; the failure still comes back
// from SDL, and the kit writes its own one line. Nothing where the
// library is not installed.
void SilenceAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(QuietAlsa);
}

void AudioCallback(void*, Uint8* bytes, int length) {
  const size_t frames = static_cast<size_t>(length) / (2 * channels);
  client.Fill(client.user, reinterpret_cast<int16_t*>(bytes), frames);
}

bool Open(const Audio::Format& format, const Audio::Client& stream, Audio::Opened* opened,
          std::string* failure) {
  client = stream;
  channels = format.channels;
  SilenceAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *failure = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = static_cast<Uint16>(format.bufferFrames);
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audioDevice == 0) {
    *failure = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  const int bufferFrames = have.samples;
  opened->bufferFrames = bufferFrames;
  // The dummy and disk drivers play a buffer while they wait after its
  // hand-over; other outputs hold one more buffer. A sound server holds up
  // to one buffer (SDL asks it for a target length of one, and writes the
  // next as it drains), and its sink adds the latency it reports; the
  // server's answers for the stream itself take over within a second.
  const char* driver = SDL_GetCurrentAudioDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  const bool server = name == "pulseaudio" || name == "pipewire";
  int latency = (name == "dummy" || name == "disk") ? 0 : bufferFrames;
  if (server) {
    latency = bufferFrames;
    const int64_t sinkUs = Pulse::SinkLatencyUs();
    if (sinkUs > 0 && sinkUs < 1000000) {
      latency += static_cast<int>(sinkUs * format.rate / 1000000);
    }
  }
  opened->latencyFrames = latency;
  opened->asksLatency = server && Pulse::StartLatencyWatch();
  // The dummy driver's sound goes nowhere.
  opened->discards = name == "dummy";
  return true;
}

void Start() { SDL_PauseAudioDevice(audioDevice, 0); }

void Close() {
  SDL_CloseAudioDevice(audioDevice);
  Pulse::StopLatencyWatch();
  audioDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const Audio::Device device = {"SDL audio device",      false,  false, Open, Start, nullptr, Close,
                              Pulse::AskStreamLatency, nullptr};

// Linked in, the device is the program's.
struct Registration {
  Registration() { Audio::UseDevice(&device); }
} registration;

}  // namespace
