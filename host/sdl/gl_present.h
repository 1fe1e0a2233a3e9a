// The window's present through OpenGL: Screen goes up as it is, one byte a
// pixel (only the rows that changed), the DAC as a 256 x 1 palette, and a
// fragment shader looks each pixel up and scales the picture sharply into
// the 4:3 letterboxed rectangle of the drawable (nearest where the size is
// an exact multiple, otherwise the taps of Scaler::SharpTaps, so that the
// picture is the one the window surface shows). The text screen goes up as
// RGBA pixels through the same scale. With the CRT look on (crt.h) the
// shader draws it: the blur and the grille on the row scaled across, the
// beam from the row tables of Crt::RowTables as a texture, so that the
// picture is the processor's to a level or two. OpenGL 2.1 (GLSL 1.10), or OpenGL ES
// 2.0 (GLSL ES 1.00) where desktop OpenGL is not there; every function is
// asked of SDL_GL_GetProcAddress.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/sdl/crt.h"
#include "pc/vga.h"

struct SDL_Window;

namespace GlPresent {

// What a present of Screen hands the GPU, found on the processor before
// any call of OpenGL: the palette's texels when the DAC changed, and the
// runs of neighbouring rows of Screen that changed.
class ScreenUpload {
 public:
  struct RowRun {
    int first;
    int count;
  };
  // rows: ScreenHeight flags, non-zero where a row changed since the last
  // call (Vga::Internal::PresentRows); nullptr for every row. After Reset
  // (and the first time) every row and the palette go up.
  void Prepare(const uint8_t* dac, const uint8_t* rows);
  void Reset() { valid_ = false; }
  bool PaletteChanged() const { return paletteChanged_; }
  // 256 texels of red, green, blue, 255: the colours of
  // Vga::Internal::ConvertFrame.
  const uint8_t* Palette() const { return palette_.data(); }
  int RunCount() const { return runCount_; }
  const RowRun& Run(int i) const { return runs_[static_cast<size_t>(i)]; }

 private:
  std::array<uint8_t, Vga::DacBytes> dac_{};
  std::array<uint8_t, Vga::DacEntries * 4> palette_{};
  // Runs are apart by at least one row.
  std::array<RowRun, (Vga::ScreenHeight + 1) / 2> runs_{};
  int runCount_ = 0;
  bool paletteChanged_ = false;
  bool valid_ = false;
};

class Presenter {
 public:
  Presenter();
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Makes an OpenGL context on window (made with SDL_WINDOW_OPENGL), its
  // shaders and textures; vsync sets the swap interval. False with the
  // reason when any of it fails, nothing left behind.
  bool Open(SDL_Window* window, bool vsync, std::string& reason);
  void Close();
  bool IsOpen() const;
  // The context's version and renderer ("4.5 (Compatibility Profile) Mesa
  // ..., llvmpipe (...)"), for the log and the software test.
  const std::string& Version() const;
  const std::string& Renderer() const;

  // Screen through the DAC: the changed rows (ScreenHeight flags, nullptr
  // for all) and the DAC where it changed are uploaded, then drawn.
  void PresentScreen(const uint8_t* screen, const uint8_t* dac, const uint8_t* rows);
  // width x height pixels 0xAARRGGBB (the text screen), then drawn.
  void PresentPixels(const uint32_t* pixels, int width, int height);
  // The last picture again (a new size, an exposed window).
  void Redraw();
  // The CRT look of the draws from now on (Off until set).
  void SetLook(Crt::Look look);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace GlPresent
