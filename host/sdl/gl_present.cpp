// The window's present through OpenGL: Screen's bytes and the DAC up as
// textures, the palette lookup and the sharp scale in a fragment shader,
// and the CRT look in a second pair of programs.
#include "host/sdl/gl_present.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/sdl/gl_shader.h"

namespace GlPresent {
namespace {

// The functions used, each asked of SDL by name.
struct Functions {
  // decltype takes only the type from the header's declaration and calls nothing, so these members
  // need no import from an OpenGL library. The later functions use the PFN types of the extension
  // header.
  decltype(&glGetString) GetString;
  decltype(&glGetError) GetError;
  decltype(&glViewport) Viewport;
  decltype(&glClearColor) ClearColor;
  decltype(&glClear) Clear;
  decltype(&glGenTextures) GenTextures;
  decltype(&glDeleteTextures) DeleteTextures;
  decltype(&glBindTexture) BindTexture;
  decltype(&glTexParameteri) TexParameteri;
  decltype(&glTexImage2D) TexImage2D;
  decltype(&glTexSubImage2D) TexSubImage2D;
  decltype(&glPixelStorei) PixelStorei;
  decltype(&glDrawArrays) DrawArrays;
  decltype(&glDisable) Disable;
  PFNGLACTIVETEXTUREPROC ActiveTexture;
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM1FPROC Uniform1f;
  PFNGLUNIFORM2FPROC Uniform2f;
  PFNGLUNIFORM4FPROC Uniform4f;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
};

// Sets function to what SDL finds, null included. missing keeps the first failing name, because a
// later failure finds it already filled.
template <typename Function>
bool LoadOne(Function& function, const char* name, std::string& missing) {
  function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

// False with the first missing function's name.
bool LoadFunctions(Functions& gl, std::string& missing) {
  // LoadOne writes only into an empty string, and the result below is read from it, so text left
  // by the caller would count as a failure.
  missing.clear();
  LoadOne(gl.GetString, "glGetString", missing);
  LoadOne(gl.GetError, "glGetError", missing);
  LoadOne(gl.Viewport, "glViewport", missing);
  LoadOne(gl.ClearColor, "glClearColor", missing);
  LoadOne(gl.Clear, "glClear", missing);
  LoadOne(gl.GenTextures, "glGenTextures", missing);
  LoadOne(gl.DeleteTextures, "glDeleteTextures", missing);
  LoadOne(gl.BindTexture, "glBindTexture", missing);
  LoadOne(gl.TexParameteri, "glTexParameteri", missing);
  LoadOne(gl.TexImage2D, "glTexImage2D", missing);
  LoadOne(gl.TexSubImage2D, "glTexSubImage2D", missing);
  LoadOne(gl.PixelStorei, "glPixelStorei", missing);
  LoadOne(gl.DrawArrays, "glDrawArrays", missing);
  LoadOne(gl.Disable, "glDisable", missing);
  LoadOne(gl.ActiveTexture, "glActiveTexture", missing);
  LoadOne(gl.CreateShader, "glCreateShader", missing);
  LoadOne(gl.ShaderSource, "glShaderSource", missing);
  LoadOne(gl.CompileShader, "glCompileShader", missing);
  LoadOne(gl.GetShaderiv, "glGetShaderiv", missing);
  LoadOne(gl.GetShaderInfoLog, "glGetShaderInfoLog", missing);
  LoadOne(gl.DeleteShader, "glDeleteShader", missing);
  LoadOne(gl.CreateProgram, "glCreateProgram", missing);
  LoadOne(gl.AttachShader, "glAttachShader", missing);
  LoadOne(gl.BindAttribLocation, "glBindAttribLocation", missing);
  LoadOne(gl.LinkProgram, "glLinkProgram", missing);
  LoadOne(gl.GetProgramiv, "glGetProgramiv", missing);
  LoadOne(gl.GetProgramInfoLog, "glGetProgramInfoLog", missing);
  LoadOne(gl.DeleteProgram, "glDeleteProgram", missing);
  LoadOne(gl.UseProgram, "glUseProgram", missing);
  LoadOne(gl.GetUniformLocation, "glGetUniformLocation", missing);
  LoadOne(gl.Uniform1i, "glUniform1i", missing);
  LoadOne(gl.Uniform1f, "glUniform1f", missing);
  LoadOne(gl.Uniform2f, "glUniform2f", missing);
  LoadOne(gl.Uniform4f, "glUniform4f", missing);
  LoadOne(gl.VertexAttribPointer, "glVertexAttribPointer", missing);
  LoadOne(gl.EnableVertexAttribArray, "glEnableVertexAttribArray", missing);
  return missing.empty();
}

// The major version in a GL_VERSION string: "4.5 (Compatibility ...)",
// "OpenGL ES 3.2 Mesa ..."; 0 when there is none.
int MajorVersion(const std::string& version) {
  // atoi starts at the first digit and stops at the point: "OpenGL ES 3.2 Mesa" is read from "3.2
  // Mesa" and gives 3.
  const size_t digit = version.find_first_of("0123456789");
  return digit == std::string::npos ? 0 : std::atoi(version.c_str() + digit);
}

// A program's uniforms.
struct Program {
  GLuint id = 0;
  // OpenGL silently ignores a uniform set at location -1, so a uniform the program does not have
  // needs no test before it is set.
  GLint sourceSize = -1;
  GLint place = -1;
  GLint factor = -1;
  GLint beams = -1;  // the look's programs only
  GLint grille = -1;
};

// The 4:3 picture inside the drawable, letterboxed, as the window
// surface's (its top counted from the top).
struct Rect {
  int x, y, width, height;
};

// The width is cut to what the height allows, then the height follows from the width. 1920 x 1080
// gives 1440 x 1080 at x 240; 1280 x 1024 gives 1280 x 960 at y 32. A tiny drawable can give a
// height of 0 (1 x 1 does), which Draw has to check.
Rect PictureRect(int outWidth, int outHeight) {
  const int width = std::min(outWidth, outHeight * 4 / 3);
  const int height = std::min(outHeight, width * 3 / 4);
  return {(outWidth - width) / 2, (outHeight - height) / 2, width, height};
}

// The integer multiple of one axis, as Scaler::SharpTaps takes it.
int Multiple(int source, int output) { return std::max(1, output / source); }

// DacLevelTo8Bit of every 6-bit level.
constexpr std::array<uint8_t, 64> MakeLevels() {
  // Worked out at compile time, so a palette change costs Prepare one table read per colour
  // component.
  std::array<uint8_t, 64> levels{};
  for (int level = 0; level < 64; ++level) {
    levels[static_cast<size_t>(level)] = Vga::DacLevelTo8Bit(static_cast<uint8_t>(level));
  }
  return levels;
}
constexpr std::array<uint8_t, 64> Levels = MakeLevels();

// Link binds the shader's "corner" to this number and Build points the vertex array at it, so both
// must use the same one.
constexpr GLuint CornerAttribute = 0;
// Triangle strip order: bottom left, bottom right, top left, top right, covering the whole
// viewport. OpenGL keeps a pointer to this array and reads it at each draw, so it must outlive the
// context.
constexpr GLfloat Corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

// Compares with the copy kept from the last call and records what has to go up. It counts the
// result as uploaded, so the caller must send the palette and the runs before calling again.
void ScreenUpload::Prepare(const uint8_t* dac, const uint8_t* rows) {
  // Without valid_ an unchanged DAC would leave a newly made palette texture unfilled.
  paletteChanged_ = !valid_ || std::memcmp(dac_.data(), dac, Vga::DacBytes) != 0;
  if (paletteChanged_) {
    std::memcpy(dac_.data(), dac, Vga::DacBytes);
    for (int i = 0; i < Vga::DacEntries; ++i) {
      // The mask keeps the index inside the 64 levels whatever the upper two bits of the DAC byte
      // hold.
      palette_[i * 4 + 0] = Levels[dac[i * 3 + 0] & 63];
      palette_[i * 4 + 1] = Levels[dac[i * 3 + 1] & 63];
      palette_[i * 4 + 2] = Levels[dac[i * 3 + 2] & 63];
      palette_[i * 4 + 3] = 255;
    }
  }
  runCount_ = 0;
  const bool all = !valid_ || rows == nullptr;
  // Flags 0 1 1 0 1 give the runs {1, 2} and {4, 1}; with all set there is one run of the whole
  // height. A run ends only at an unchanged row or at the bottom, so there are at most
  // (ScreenHeight + 1) / 2 runs, which is the size of runs_.
  for (int y = 0; y < Vga::ScreenHeight;) {
    if (!all && rows[y] == 0) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < Vga::ScreenHeight && (all || rows[end] != 0)) ++end;
    runs_[static_cast<size_t>(runCount_++)] = {y, end - y};
    y = end;
  }
  valid_ = true;
}

// Everything that belongs to one context, plus the look. An object name of 0 means not made, which
// lets Release clean up after a Build that stopped halfway.
struct Presenter::State {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  Functions gl{};
  bool es = false;
  std::string version;
  std::string renderer;
  Program palettePicture;  // Screen through the palette
  Program pixelPicture;    // RGBA pixels
  Program paletteLook;     // the same two with the CRT look
  Program pixelLook;
  GLuint indices = 0;    // Screen, one byte a pixel
  GLuint palette = 0;    // 256 x 1
  GLuint pixels = 0;     // the text screen
  GLuint rowTables = 0;  // the look's, 256 x the picture's height
  int tablesBeams = 0;   // what rowTables was made for
  int tablesHeight = 0;
  // Kept between calls as the buffer that Crt::RowTables fills before the upload.
  std::vector<uint8_t> tables;
  // Release leaves this alone, so a look set before Open or before a Close still holds in the next
  // context.
  Crt::Look look = Crt::Look::Off;
  int pixelsWidth = 0;
  int pixelsHeight = 0;
  ScreenUpload upload;
  // Which texture Draw takes its picture from. Nothing makes Draw return, so a Redraw before the
  // first present shows no undefined texels.
  enum class Shown { Nothing, Screen, Pixels };
  Shown shown = Shown::Nothing;

  GLuint Compile(GLenum kind, const char* body, bool palette, bool crt, std::string& reason) {
    // The prefix comes first because #version must precede all other shader text; the defines must
    // stand before the body that tests them.
    const char* parts[4] = {es ? EsPrefix : DesktopPrefix, palette ? "#define PALETTE 1\n" : "",
                            crt ? "#define CRT 1\n" : "", body};
    const GLuint shader = gl.CreateShader(kind);
    if (shader == 0) {
      reason = "no shader object";
      return 0;
    }
    gl.ShaderSource(shader, 4, parts, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
      char log[512] = {};
      gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
      reason = std::string("shader did not compile: ") + log;
      gl.DeleteShader(shader);
      return 0;
    }
    return shader;
  }

  // On failure after the program is created, its id stays in program and Release deletes it.
  bool Link(Program& program, bool palette, bool crt, std::string& reason) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, VertexSource, palette, crt, reason);
    if (vertex == 0) return false;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource, palette, crt, reason);
    if (fragment == 0) {
      gl.DeleteShader(vertex);
      return false;
    }
    program.id = gl.CreateProgram();
    gl.AttachShader(program.id, vertex);
    gl.AttachShader(program.id, fragment);
    // A bound location takes effect only at the next link, so this must come before LinkProgram.
    gl.BindAttribLocation(program.id, CornerAttribute, "corner");
    gl.LinkProgram(program.id);
    // An attached shader is only marked here and goes when its program does, so deleting both now
    // leaves nothing more to track.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program.id, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      char log[512] = {};
      gl.GetProgramInfoLog(program.id, sizeof log, nullptr, log);
      reason = std::string("shaders did not link: ") + log;
      return false;
    }
    // Uniforms are set on the program in use. The sampler units are fixed here once and stay with
    // the program: 0 the picture, 1 the palette, 2 the row tables.
    gl.UseProgram(program.id);
    gl.Uniform1i(gl.GetUniformLocation(program.id, "picture"), 0);
    gl.Uniform1i(gl.GetUniformLocation(program.id, "palette"), 1);
    if (crt) gl.Uniform1i(gl.GetUniformLocation(program.id, "rowTables"), 2);
    program.beams = gl.GetUniformLocation(program.id, "beams");
    program.grille = gl.GetUniformLocation(program.id, "grille");
    program.sourceSize = gl.GetUniformLocation(program.id, "sourceSize");
    program.place = gl.GetUniformLocation(program.id, "place");
    program.factor = gl.GetUniformLocation(program.id, "factor");
    return true;
  }

  // A texture of nearest samples at the edge's texels, unit on the given
  // texture unit, contents from data (nullptr: undefined).
  GLuint MakeTexture(GLenum unit, GLenum format, int width, int height, const void* data) {
    // Leaves unit active and the new texture bound there; callers that go on with the picture must
    // select unit 0 again.
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Nearest samples also keep palette indices from being blended into unrelated
    // colours.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL ES 2.0 needs clamping for sizes that are not powers of two, such as 320 x 200.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The format is given both as the internal and as the client's one, since OpenGL ES 2.0
    // requires the two to match.
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                  GL_UNSIGNED_BYTE, data);
    return texture;
  }

  // The context's first steps: functions, version, programs, textures.
  bool Build(std::string& reason) {
    // Expects the context to be current. On false the caller must call Release, as functions,
    // programs and textures may be partly made.
    std::string missing;
    if (!LoadFunctions(gl, missing)) {
      reason = "no " + missing;
      return false;
    }
    const auto text = [this](GLenum name) {
      const GLubyte* value = gl.GetString(name);
      return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    version = text(GL_VERSION);
    renderer = text(GL_RENDERER);
    // The context may be older than the one asked for; a missing or unreadable version counts as 0
    // and is refused too.
    if (MajorVersion(version) < 2) {
      reason = "OpenGL " + (version.empty() ? std::string("without a version") : version) +
               ", 2.0 or later needed";
      return false;
    }
    // All four are built now, so a shader that fails shows up in Open and not when the look is
    // first switched on.
    if (!Link(palettePicture, true, false, reason) || !Link(pixelPicture, false, false, reason) ||
        !Link(paletteLook, true, true, reason) || !Link(pixelLook, false, true, reason))
      return false;
    // Rows of bytes follow each other without padding; the default alignment of 4 would misread
    // widths that are not a multiple of 4.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    indices = MakeTexture(GL_TEXTURE0, GL_LUMINANCE, Vga::ScreenWidth, Vga::ScreenHeight, nullptr);
    palette = MakeTexture(GL_TEXTURE1, GL_RGBA, Vga::DacEntries, 1, nullptr);
    gl.ActiveTexture(GL_TEXTURE0);
    // Nothing else changes the vertex array, so this setting serves every later draw.
    gl.VertexAttribPointer(CornerAttribute, 2, GL_FLOAT, GL_FALSE, 0, Corners);
    gl.EnableVertexAttribArray(CornerAttribute);
    // OpenGL holds an error until it is asked for, so this one check also covers the calls before
    // it.
    if (const GLenum error = gl.GetError(); error != GL_NO_ERROR || indices == 0 || palette == 0) {
      char code[32];
      std::snprintf(code, sizeof code, "0x%04X", error);
      reason = std::string("textures not made (OpenGL error ") + code + ")";
      return false;
    }
    // The new textures have no contents yet, so the first PresentScreen must send every row and
    // the palette, whatever its flags say.
    upload.Reset();
    return true;
  }

  // Works from any stage of Open and may be called twice: without a context only the fields are
  // reset.
  void Release() {
    if (context != nullptr) {
      // Deletes act on the current context, which may by now be another one.
      SDL_GL_MakeCurrent(window, context);
      // LoadFunctions may have failed, leaving this pointer null; deleting the context then has to
      // be enough.
      if (gl.DeleteTextures != nullptr) {
        for (GLuint* texture : {&indices, &palette, &pixels, &rowTables}) {
          if (*texture != 0) gl.DeleteTextures(1, texture);
          *texture = 0;
        }
      }
      if (gl.DeleteProgram != nullptr) {
        for (Program* program : {&palettePicture, &pixelPicture, &paletteLook, &pixelLook}) {
          if (program->id != 0) gl.DeleteProgram(program->id);
          *program = {};
        }
      }
      SDL_GL_DeleteContext(context);
    }
    context = nullptr;
    window = nullptr;
    // Function pointers may differ from one context to the next, so Build loads them afresh.
    gl = {};
    indices = palette = pixels = rowTables = 0;
    tablesBeams = tablesHeight = 0;
    palettePicture = {};
    pixelPicture = {};
    paletteLook = {};
    pixelLook = {};
    pixelsWidth = pixelsHeight = 0;
    shown = Shown::Nothing;
    version.clear();
    renderer.clear();
  }

  // The look's row tables on texture unit 2 for a picture height rows
  // high, made again when that or the beams change.
  void PrepareRowTables(int beams, int height) {
    // The tables depend only on these two numbers, so ordinary frames stop here; a resize that
    // changes the picture's height builds them again.
    if (rowTables != 0 && beams == tablesBeams && height == tablesHeight) return;
    Crt::RowTables(beams, height, tables);
    if (rowTables != 0) gl.DeleteTextures(1, &rowTables);
    rowTables = MakeTexture(GL_TEXTURE2, GL_LUMINANCE, 256, height, tables.data());
    // MakeTexture left unit 2 active. The tables stay bound there, so Draw never binds them
    // itself.
    gl.ActiveTexture(GL_TEXTURE0);
    tablesBeams = beams;
    tablesHeight = height;
  }

  // Draws from textures already uploaded, which is what lets Redraw work without the caller's
  // pixels.
  void Draw() {
    if (context == nullptr || shown == Shown::Nothing) return;
    int outWidth = 0;
    int outHeight = 0;
    // The size in pixels, which on a high-density display can be larger than the window's size.
    SDL_GL_GetDrawableSize(window, &outWidth, &outHeight);
    if (outWidth <= 0 || outHeight <= 0) return;
    gl.Viewport(0, 0, outWidth, outHeight);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The back buffer is undefined after a swap, so the black bars must be painted again for each
    // frame.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    const Rect rect = PictureRect(outWidth, outHeight);
    if (rect.width > 0 && rect.height > 0) {
      const bool screen = shown == Shown::Screen;
      const int width = screen ? Vga::ScreenWidth : pixelsWidth;
      const int height = screen ? Vga::ScreenHeight : pixelsHeight;
      // Zero beams means the plain programs below, whether the look is off or Crt::Beams gives
      // none.
      const int beams = look == Crt::Look::Off ? 0 : Crt::Beams(height, rect.height);
      if (beams > 0) PrepareRowTables(beams, rect.height);
      const Program& program =
          beams > 0 ? (screen ? paletteLook : pixelLook) : (screen ? palettePicture : pixelPicture);
      // rect.y counts from the top and OpenGL from the bottom. With an odd remainder the bars
      // differ: 1280 x 1025 gives y 32, height 960 and bottom 33.
      const int bottom = outHeight - rect.y - rect.height;
      gl.Viewport(rect.x, bottom, rect.width, rect.height);
      gl.UseProgram(program.id);
      gl.ActiveTexture(GL_TEXTURE0);
      gl.BindTexture(GL_TEXTURE_2D, screen ? indices : pixels);
      gl.Uniform2f(program.sourceSize, static_cast<float>(width), static_cast<float>(height));
      gl.Uniform4f(program.place, static_cast<float>(rect.x), static_cast<float>(bottom),
                   static_cast<float>(rect.width), static_cast<float>(rect.height));
      // The shader scales up by these whole multiples before it blends: 320 x 200 in 1440 x 1080
      // gives 4 and 5.
      gl.Uniform2f(program.factor, static_cast<float>(Multiple(width, rect.width)),
                   static_cast<float>(Multiple(height, rect.height)));
      if (beams > 0) {
        // Integer division on purpose: 400 beams for 200 source rows give 2 beams per row.
        gl.Uniform2f(program.beams, static_cast<float>(beams), static_cast<float>(beams / height));
        gl.Uniform1f(program.grille, look == Crt::Look::Grille ? 1.0f : 0.0f);
      }
      gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Outside the test above, so that a drawable too small for a picture still shows the cleared
    // frame.
    SDL_GL_SwapWindow(window);
  }
};

// The state lives as long as the Presenter, open or closed, so the methods use state_ without a
// test.
Presenter::Presenter() : state_(std::make_unique<State>()) {}

Presenter::~Presenter() { Close(); }

bool Presenter::Open(SDL_Window* window, bool vsync, std::string& reason) {
  // Opening again first gives up the previous context and its objects.
  Close();
  State& s = *state_;
  s.window = window;
  // Desktop OpenGL 2.1 first, then OpenGL ES 2.0; the attributes are
  // SDL's defaults again afterwards, for whatever makes a context next.
  reason.clear();
  for (const bool es : {false, true}) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 1);
    // Must be set before Build, because Compile picks the GLSL prefix from it.
    s.es = es;
    s.context = SDL_GL_CreateContext(window);
    std::string why;
    if (s.context == nullptr) {
      why = std::string("no context: ") + SDL_GetError();
    } else if (s.Build(why)) {
      break;
    }
    // Clears what the failed attempt left, and context with it, which is how the test after the
    // loop knows that both failed. It clears window too, hence the next line.
    s.Release();
    s.window = window;
    if (!reason.empty()) reason += "; ";
    reason += std::string(es ? "OpenGL ES 2.0: " : "OpenGL 2.1: ") + why;
  }
  SDL_GL_ResetAttributes();
  if (s.context == nullptr) {
    s.window = nullptr;
    return false;
  }
  // If only the second attempt worked, the first one's failure is still in here.
  reason.clear();
  // Applies to the current context, the one just made. The result is not looked at, so a refused
  // interval does not fail Open.
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
  return true;
}

void Presenter::Close() { state_->Release(); }

bool Presenter::IsOpen() const { return state_->context != nullptr; }

const std::string& Presenter::Version() const { return state_->version; }

const std::string& Presenter::Renderer() const { return state_->renderer; }

// Relies on the context Open left current. With no changed rows and the same DAC nothing is
// uploaded, but the picture is still drawn and swapped.
void Presenter::PresentScreen(const uint8_t* screen, const uint8_t* dac, const uint8_t* rows) {
  State& s = *state_;
  if (s.context == nullptr) return;
  s.upload.Prepare(dac, rows);
  if (s.upload.PaletteChanged()) {
    s.gl.ActiveTexture(GL_TEXTURE1);
    s.gl.BindTexture(GL_TEXTURE_2D, s.palette);
    s.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Vga::DacEntries, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                       s.upload.Palette());
    // The code that binds pictures expects unit 0 to be active.
    s.gl.ActiveTexture(GL_TEXTURE0);
  }
  if (s.upload.RunCount() > 0) {
    s.gl.ActiveTexture(GL_TEXTURE0);
    s.gl.BindTexture(GL_TEXTURE_2D, s.indices);
    for (int i = 0; i < s.upload.RunCount(); ++i) {
      const ScreenUpload::RowRun& run = s.upload.Run(i);
      // Texture row 0 is Screen's top row. A run {10, 3} starts 3200 bytes in and sends 960 bytes.
      s.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, run.first, Vga::ScreenWidth, run.count, GL_LUMINANCE,
                         GL_UNSIGNED_BYTE,
                         screen + static_cast<size_t>(run.first) * Vga::ScreenWidth);
    }
  }
  s.shown = State::Shown::Screen;
  s.Draw();
}

void Presenter::PresentPixels(const uint32_t* pixels, int width, int height) {
  State& s = *state_;
  if (s.context == nullptr || width <= 0 || height <= 0) return;
  s.gl.ActiveTexture(GL_TEXTURE0);
  // TexSubImage2D cannot change a texture's size, so a new size needs a new texture; the same size
  // reuses the old one.
  if (s.pixels == 0 || width != s.pixelsWidth || height != s.pixelsHeight) {
    if (s.pixels != 0) s.gl.DeleteTextures(1, &s.pixels);
    s.pixels = s.MakeTexture(GL_TEXTURE0, GL_RGBA, width, height, pixels);
    s.pixelsWidth = width;
    s.pixelsHeight = height;
  } else {
    s.gl.BindTexture(GL_TEXTURE_2D, s.pixels);
    // Sent as RGBA although the words are 0xAARRGGBB; the shader puts red and blue back in place,
    // so no conversion is needed here.
    s.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  s.shown = State::Shown::Pixels;
  s.Draw();
}

void Presenter::Redraw() { state_->Draw(); }

// Only stores the look; the picture on show changes at the next present or Redraw.
void Presenter::SetLook(Crt::Look look) { state_->look = look; }

}  // namespace GlPresent
