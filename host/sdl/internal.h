// What the parts of the show's window share: the window, the picture
// last shown and the CRT look in force (window.cpp), the two present paths that draw that picture
// without the shader (present_surface.cpp, present_renderer.cpp), the
// screenshot (screenshot.cpp) and the key map (keymap.cpp).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/sdl/crt.h"

namespace SdlWindow {

// The window (window.cpp); null while none is open.
extern SDL_Window* window;
// The CRT look in force (crt.h): Off unless asked for.
extern Crt::Look crtLook;
// F10: the look on or off (on as it was last asked: scan lines or the
// grille too), and the picture drawn again.
void ToggleCrt();
// The picture last shown: the converted Screen (320 x 200) in graphics
// mode, the text screen (640 x 400) in text mode.
extern std::vector<uint32_t> pixels;
extern int pixelsWidth;
extern int pixelsHeight;
// On the OpenGL path pixels is not kept for Screen: the Screen and the
// DAC last shown are converted when a screenshot asks.
extern bool pixelsFromScreen;

// The 4:3 picture inside an output of the given size, letterboxed.
SDL_Rect PictureRect(int outWidth, int outHeight);
// Whether an OpenGL renderer (GL_RENDERER) is a software rasteriser.
bool SoftwareGl(const std::string& drawer);
void ToggleFullScreen();

// The picture scaled on the processor straight into the window's surface
// (present_surface.cpp). Draw shows pixels; Forget drops what it knew of
// the surface when the window closes.
namespace Surface {
void Draw();
void Forget();
}  // namespace Surface

// The picture through SDL's renderer, scaled on the GPU
// (present_renderer.cpp).
namespace Renderer {
// Whether the renderer draws in software, and its name for the log.
bool DrawsInSoftware(SDL_Renderer* probe, std::string& name);
// The window's renderer (waiting for the vertical blank when vsync), or
// SDL's software one where that cannot be had. False when neither.
bool Open(bool vsync);
bool IsOpen();
// The name of the open renderer and whether it draws in software.
bool InSoftware(std::string& name);
void Close();
// Uploads pixels and draws them.
void Show();
// Draws the picture last uploaded again.
void Draw();
}  // namespace Renderer

// F12: the picture last shown into the pictures folder (screenshot.cpp).
void TakeScreenshot();

// SDL's keys and text as the PC's keys and events (keymap.cpp).
void KeyDown(const SDL_KeyboardEvent& key);
void PushCharacters(const char* text);

}  // namespace SdlWindow
