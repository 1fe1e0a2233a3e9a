// The simplest present anyone would write, for scale: a 320 x 200
// texture uploaded every frame (a fade: every pixel changes) and scaled
// by the renderer to the whole window, paced at 70.086 frames a second.
// minimal_present WIDTH HEIGHT SECONDS; prints the frames presented.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 960;
  const int height = argc > 2 ? std::atoi(argv[2]) : 720;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 60.0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer != nullptr
                             ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, 320, 200)
                             : nullptr;
  if (texture == nullptr) return 1;
  std::vector<uint32_t> pixels(320 * 200);
  const auto start = std::chrono::steady_clock::now();
  long frames = 0;
  for (;;) {
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(frames / 70.086));
    std::this_thread::sleep_until(due);
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
    const uint32_t level = static_cast<uint32_t>(frames % 64) * 4;
    for (int i = 0; i < 320 * 200; ++i) {
      const uint32_t v = (level + static_cast<uint32_t>(i % 320) / 2) & 0xFF;
      pixels[i] = 0xFF000000u | v << 16 | ((v * 3 / 4) << 8) | (v / 2);
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
    ++frames;
  }
  std::printf("%ld frames in %.1f s\n", frames, seconds);
  SDL_Quit();
  return 0;
}
