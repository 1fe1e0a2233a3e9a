// The window's picture through SDL's renderer, where a GPU draws and the
// shader (gl_present.cpp) cannot start or is refused: the converted
// picture as a texture, 4:3 and letterboxed, nearest to an integer
// multiple in a target, then linear to the window. The CRT look, when on,
// is drawn on the processor (Crt::CrtScaler) and copied.
#include <SDL.h>

#include <algorithm>
#include <string>

#include "host/sdl/internal.h"

namespace SdlWindow::Renderer {
namespace {

SDL_Renderer* renderer = nullptr;
SDL_Texture* frame = nullptr;  // SDL renderer's picture, at its own size
int frameWidth = 0;
int frameHeight = 0;

// The window-sized picture for sizes that are no exact multiple, scaled
// here so that the renderer only copies it (a second scaled pass through
// the renderer costs far more under software rendering).
SDL_Texture* sharp = nullptr;
int sharpWidth = 0;
int sharpHeight = 0;
Crt::CrtScaler scaler;

void ScaleSharp(int width, int height, Crt::Look look) {
  if (sharp == nullptr || width != sharpWidth || height != sharpHeight) {
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              width, height);
    sharpWidth = width;
    sharpHeight = height;
  }
  const uint32_t* scaled =
      scaler.Scale(pixels.data(), pixelsWidth, pixelsHeight, width, height, look);
  if (sharp != nullptr) SDL_UpdateTexture(sharp, nullptr, scaled, width * 4);
}

// The size to draw at: the renderer's output, which follows the
// drawable (pixels, not points, where the desktop scales).
bool OutputSize(int& width, int& height) {
  width = 0;
  height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return false;
  return width > 0 && height > 0;
}

// The picture nearest-scaled to an integer multiple for the GPU's linear
// pass to the window.
SDL_Texture* multiple = nullptr;
int multipleWidth = 0;
int multipleHeight = 0;

}  // namespace

// Whether the renderer draws in software, and its name for the log.
bool DrawsInSoftware(SDL_Renderer* probe, std::string& name) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(probe, &info) != 0) return false;
  name = info.name != nullptr ? info.name : "?";
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || name == "software") return true;
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* glRenderer =
      getString != nullptr ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (glRenderer == nullptr) return false;
  const std::string drawer = reinterpret_cast<const char*>(glRenderer);
  name += ", " + drawer;
  return SoftwareGl(drawer);
}

bool Open(bool vsync) {
  renderer = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer != nullptr;
}

bool IsOpen() { return renderer != nullptr; }

bool InSoftware(std::string& name) {
  return renderer != nullptr && DrawsInSoftware(renderer, name);
}

void Close() {
  if (multiple != nullptr) SDL_DestroyTexture(multiple);
  multiple = nullptr;
  multipleWidth = 0;
  multipleHeight = 0;
  if (sharp != nullptr) SDL_DestroyTexture(sharp);
  if (frame != nullptr) SDL_DestroyTexture(frame);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  sharp = nullptr;
  frame = nullptr;
  renderer = nullptr;
  sharpWidth = 0;
  sharpHeight = 0;
  frameWidth = 0;
  frameHeight = 0;
}

// Draws the last picture through the renderer, 4:3 and letterboxed:
// nearest in one pass where the picture is an exact multiple of the
// source; otherwise nearest into a target of the next integer multiple,
// then linear to the window; without targets, sharp-scaled here and
// copied unscaled.
void Draw() {
  if (renderer == nullptr || frame == nullptr || pixels.empty()) return;
  int outWidth = 0;
  int outHeight = 0;
  if (!OutputSize(outWidth, outHeight)) return;
  const SDL_Rect target = PictureRect(outWidth, outHeight);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (crtLook != Crt::Look::Off && Crt::Beams(pixelsHeight, target.h) > 0) {
    ScaleSharp(target.w, target.h, crtLook);
    if (sharp != nullptr) SDL_RenderCopy(renderer, sharp, nullptr, &target);
    SDL_RenderPresent(renderer);
    return;
  }
  const bool exact = target.w % pixelsWidth == 0 && target.h % pixelsHeight == 0;
  if (exact) {
    SDL_RenderCopy(renderer, frame, nullptr, &target);
    SDL_RenderPresent(renderer);
    return;
  }
  const int factor = std::max((target.w + pixelsWidth - 1) / pixelsWidth,
                              (target.h + pixelsHeight - 1) / pixelsHeight);
  const int wantWidth = pixelsWidth * factor;
  const int wantHeight = pixelsHeight * factor;
  if (multiple == nullptr || wantWidth != multipleWidth || wantHeight != multipleHeight) {
    if (multiple != nullptr) SDL_DestroyTexture(multiple);
    multiple = SDL_RenderTargetSupported(renderer)
                   ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       wantWidth, wantHeight)
                   : nullptr;
    if (multiple != nullptr) SDL_SetTextureScaleMode(multiple, SDL_ScaleModeLinear);
    multipleWidth = wantWidth;
    multipleHeight = wantHeight;
  }
  if (multiple != nullptr && SDL_SetRenderTarget(renderer, multiple) == 0) {
    SDL_RenderCopy(renderer, frame, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderCopy(renderer, multiple, nullptr, &target);
  } else {
    ScaleSharp(target.w, target.h, Crt::Look::Off);
    SDL_RenderCopy(renderer, sharp != nullptr ? sharp : frame, nullptr, &target);
  }
  SDL_RenderPresent(renderer);
}

void Show() {
  if (renderer == nullptr) return;
  if (frame == nullptr || pixelsWidth != frameWidth || pixelsHeight != frameHeight) {
    if (frame != nullptr) SDL_DestroyTexture(frame);
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              pixelsWidth, pixelsHeight);
    if (frame == nullptr) return;
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    frameWidth = pixelsWidth;
    frameHeight = pixelsHeight;
  }
  SDL_UpdateTexture(frame, nullptr, pixels.data(), pixelsWidth * 4);
  Draw();
}

}  // namespace SdlWindow::Renderer
