// The window's picture scaled on the processor straight into the
// window's surface, where the renderer at hand draws in software (SDL's
// own, or OpenGL on llvmpipe or softpipe): framebuffer acceleration off,
// the X11 shared-memory image. The CRT look, when on, is drawn here too
// (Crt::CrtScaler).
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "host/sdl/internal.h"

namespace SdlWindow::Surface {
namespace {

// The surface last drawn into: its bars are cleared when it is new (a
// new size).
SDL_Surface* lastSurface = nullptr;
int lastSurfaceWidth = 0;
int lastSurfaceHeight = 0;
Crt::CrtScaler scaler;

}  // namespace

// Draws the last picture into the window's surface: scaled here, straight
// into it, where its pixels are 32-bit RGB; the bars are cleared when the
// surface is new (a new size).
void Draw() {
  if (window == nullptr || pixels.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
  const bool fresh =
      surface != lastSurface || surface->w != lastSurfaceWidth || surface->h != lastSurfaceHeight;
  if (fresh) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    lastSurface = surface;
    lastSurfaceWidth = surface->w;
    lastSurfaceHeight = surface->h;
  }
  const SDL_Rect target = PictureRect(surface->w, surface->h);
  if (target.w <= 0 || target.h <= 0) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const Uint32 format = surface->format->format;
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    auto* base = static_cast<uint8_t*>(surface->pixels) +
                 static_cast<size_t>(target.y) * surface->pitch + static_cast<size_t>(target.x) * 4;
    scaler.ScaleInto(pixels.data(), pixelsWidth, pixelsHeight, target.w, target.h, crtLook,
                     reinterpret_cast<uint32_t*>(base), static_cast<size_t>(surface->pitch) / 4);
  } else {
    const uint32_t* scaled =
        scaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, target.w, target.h, crtLook);
    auto* at = static_cast<uint8_t*>(surface->pixels) +
               static_cast<size_t>(target.y) * surface->pitch +
               static_cast<size_t>(target.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(target.w, target.h, SDL_PIXELFORMAT_ARGB8888, scaled, target.w * 4, format,
                      at, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (fresh) {
    SDL_UpdateWindowSurface(window);
  } else {
    SDL_UpdateWindowSurfaceRects(window, &target, 1);
  }
}

void Forget() { lastSurface = nullptr; }

}  // namespace SdlWindow::Surface
