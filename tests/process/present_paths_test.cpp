// The window shows the same picture whichever way it presents: through
// the window surface, scaled on the processor, or through OpenGL, the
// palette and the sharp scale in a shader (under Xvfb Mesa's llvmpipe
// runs that shader on the processor), on desktop OpenGL and on OpenGL ES.
// Each run holds the show (Pause) and takes an F12 screenshot of the frame;
// the window on the X screen must be that frame sharp-scaled by
// Scaler::SharpScaler into its 4:3 rectangle, black bars around (with the
// CRT look on: drawn by Crt::CrtScaler, the large F12 image too). Where
// OpenGL cannot start, the GPU path presents through SDL's renderer and
// the verbose line says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/crt.h"
#include "host/sdl/scaler.h"
#include "tests/support/programs.h"
#include "tests/support/show_in_window.h"
#include "tests/support/terminal_session.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace Hardening;

// Pixels 0xFFRRGGBB, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// A PNG file, or the part width x height at (x, y) of it, decoded by
// ImageMagick; empty when it is not that size.
Picture Decode(const fs::path& png, int width, int height, int x = -1, int y = -1) {
  const std::string crop = x < 0
                               ? std::string()
                               : " -crop " + std::to_string(width) + "x" + std::to_string(height) +
                                     "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage";
  const std::string bytes = Shell("convert '" + png.string() + "'" + crop + " -depth 8 rgb:-");
  Picture picture;
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + i * 3;
    picture.pixels[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return picture;
}

struct Rect {
  int x, y, width, height;
};

// The 4:3 rectangle the window draws its picture in.
Rect PictureRect(int width, int height) {
  const int w = std::min(width, height * 4 / 3);
  const int h = std::min(height, w * 3 / 4);
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The window of the given size as it should be: the frame sharp-scaled
// (or with the look) into the 4:3 rectangle, black around it.
Picture Expected(const Picture& frame, int width, int height, Crt::Look look) {
  Picture window;
  window.width = width;
  window.height = height;
  window.pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  const Rect rect = PictureRect(width, height);
  Crt::CrtScaler scaler;
  const uint32_t* scaled =
      scaler.Scale(frame.pixels.data(), frame.width, frame.height, rect.width, rect.height, look);
  for (int y = 0; y < rect.height; ++y) {
    std::copy(scaled + static_cast<size_t>(y) * rect.width,
              scaled + static_cast<size_t>(y + 1) * rect.width,
              window.pixels.begin() + static_cast<ptrdiff_t>((rect.y + y) * width + rect.x));
  }
  return window;
}

struct Difference {
  int most = 0;       // the largest difference of a channel, in levels
  size_t pixels = 0;  // the pixels that differ at all
};

Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i]) continue;
    ++d.pixels;
    for (int shift : {0, 8, 16}) {
      const int x = static_cast<int>((a.pixels[i] >> shift) & 0xFF);
      const int y = static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      d.most = std::max(d.most, std::abs(x - y));
    }
  }
  return d;
}

// The mean level (0..255) of a picture's pixels, all channels.
double Mean(const Picture& picture) {
  double sum = 0;
  for (uint32_t p : picture.pixels) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
  return picture.pixels.empty() ? 0.0 : sum / (3.0 * static_cast<double>(picture.pixels.size()));
}

// How a case presents and what it must look like.
struct Case {
  const char* name;
  std::vector<std::string> environment;  // MORBIDARIUM_PRESENT and the like
  int scale;                             // --scale
  int resizeWidth, resizeHeight;         // the window resized to this, 0: kept
  const char* line;                      // in the --verbose line "Presenting through ..."
  // The most a channel may differ from the processor's scale, and in how
  // many pixels per thousand (0, 0: exactly the same).
  int mostLevels;
  int perThousand;
  const char* key = nullptr;        // pressed first (F11: full screen, F10: the look)
  Crt::Look look = Crt::Look::Off;  // what the window must show
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A screen large enough for 1600 x 1200, the smallest 4:3 window where
// 320 x 200 is an exact multiple (5 x 6).
constexpr const char* ScreenSize = "1664x1248x24";

class PresentPaths : public ShowInWindow {
 protected:
  void SetUp() override {
    if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || !Have("convert") ||
        !Have("xwininfo")) {
      GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo and ImageMagick (import, convert)";
    }
    ASSERT_TRUE(HaveStandInData());
    display_ = std::make_unique<VirtualDisplay>(ScreenSize);
    ASSERT_TRUE(display_->Ready());
  }
  void Start(const fs::path& dir, std::vector<std::string> arguments,
             const std::vector<std::string>& environment) {
    StartShow(dir, dir, std::move(arguments), environment);
  }
  // The two files of one F12 in the pictures folder, the frame first.
  static std::vector<fs::path> Shots(const fs::path& dir) {
    std::vector<fs::path> names;
    if (!fs::exists(dir / "pictures")) return names;
    for (const auto& entry : fs::directory_iterator(dir / "pictures")) {
      if (entry.path().extension() == ".png") names.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // F12 on what the window shows; then the X screen, with the window's
  // part of it against the frame sharp-scaled as the processor does.
  void CheckWindowAgainstShot(const Case& c, const fs::path& dir, int frameWidth, int frameHeight) {
    Key("F12");
    ASSERT_TRUE(WaitUntil([&] { return Shots(dir).size() == 2; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path screen = dir / (std::string(c.name) + ".png");
    X("import -window root '" + screen.string() + "'");
    const Geometry g = WindowGeometry();
    ASSERT_GT(g.width, 0);
    const Picture frame = Decode(Shots(dir)[0], frameWidth, frameHeight);
    ASSERT_EQ(frame.width, frameWidth)
        << "the F12 frame is not " << frameWidth << "x" << frameHeight;
    const Picture window = Decode(screen, g.width, g.height, g.x, g.y);
    ASSERT_EQ(window.width, g.width);
    // The picture shows (not a black or a missing window).
    EXPECT_GT(Mean(window), 0.2);
    if (c.perThousand < 0) return;
    const Difference d = Compare(window, Expected(frame, g.width, g.height, c.look));
    EXPECT_LE(d.most, c.mostLevels) << "at " << g.width << "x" << g.height;
    EXPECT_LE(d.pixels, static_cast<size_t>(g.width) * g.height * c.perThousand / 1000)
        << "at " << g.width << "x" << g.height;
    // The large image of F12 is drawn as the window draws.
    const Picture large = Decode(Shots(dir)[1], 1280, 960);
    ASSERT_EQ(large.width, 1280);
    const Difference l = Compare(large, Expected(frame, 1280, 960, c.look));
    EXPECT_EQ(l.pixels, 0u);
  }
};

const std::vector<std::string> Surface = {"MORBIDARIUM_PRESENT=surface"};
const std::vector<std::string> Gpu = {"MORBIDARIUM_PRESENT=gpu"};
// Mesa's own switches: desktop OpenGL says 1.4 (too old), so OpenGL ES
// is tried; with OpenGL ES said to be 1.1 as well, no context is made.
const std::vector<std::string> GpuEs = {"MORBIDARIUM_PRESENT=gpu", "MESA_GL_VERSION_OVERRIDE=1.4"};
const std::vector<std::string> GpuNone = {"MORBIDARIUM_PRESENT=gpu", "MESA_GL_VERSION_OVERRIDE=1.4",
                                          "MESA_GLES_VERSION_OVERRIDE=1.1"};

const std::vector<std::string> SurfaceCrt = {"MORBIDARIUM_PRESENT=surface", "MORBIDARIUM_CRT=1"};
const std::vector<std::string> GpuCrt = {"MORBIDARIUM_PRESENT=gpu", "MORBIDARIUM_CRT=1"};
const std::vector<std::string> GpuGrille = {"MORBIDARIUM_PRESENT=gpu", "MORBIDARIUM_CRT=grille"};

const char* const OnSurface = "Presenting through the window surface, scaled on the processor";
const char* const InShader = "Presenting through the GPU, palette and scale in a shader";

// The same steps for every case: the window, resized where the case
// says, its picture against the F12 frame.
class Paths : public PresentPaths, public ::testing::WithParamInterface<Case> {
 protected:
  // A run of the show in a directory of its own, without MIDAS.CFG where
  // noConfig (the sound dialog it then asks first is the text screen;
  // Esc there leads to its message, held in the window until endKey).
  Outcome Run(bool noConfig, int frameWidth, int frameHeight, int holdMs, const char* endKey) {
    const Case& c = GetParam();
    CaseDir dir("present_paths");
    CopyDataSet(dir.Path());
    if (noConfig) fs::remove(dir.Path() / "MIDAS.CFG");
    fs::create_directories(dir.Path() / "pictures");
    Start(dir.Path(), {"--verbose", "--scale", std::to_string(c.scale)}, c.environment);
    EXPECT_TRUE(WaitUntil([&] { return !WindowId().empty() || !Running(); }, 20) &&
                !WindowId().empty())
        << "no window";
    if (c.resizeWidth > 0) {
      X("xdotool windowsize " + WindowId() + " " + std::to_string(c.resizeWidth) + " " +
        std::to_string(c.resizeHeight));
      EXPECT_TRUE(WaitUntil(
          [&] {
            const Geometry g = WindowGeometry();
            return g.width == c.resizeWidth && g.height == c.resizeHeight;
          },
          5));
    }
    if (c.key != nullptr && std::string(c.key) == "F11") {
      const Geometry before = WindowGeometry();
      Key(c.key);
      EXPECT_TRUE(WaitUntil([&] { return WindowGeometry().width != before.width; }, 5));
    } else if (c.key != nullptr) {
      Key(c.key);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (!noConfig) {
      Key("Pause");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    CheckWindowAgainstShot(c, dir.Path(), frameWidth, frameHeight);
    if (noConfig) {
      Key("Escape");
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    if (endKey != nullptr) {
      // The key again until the show has ended: one sent while the
      // message still fades in (slow under the sanitizers) is not the one
      // its hold waits for.
      for (int tries = 0; tries < 20 && Running(); ++tries) {
        Key(endKey);
        WaitUntil([&] { return !Running(); }, 1);
      }
    } else {
      CloseWindow();
    }
    const Outcome outcome = Finish();
    EXPECT_NE(outcome.output.find(c.line), std::string::npos) << outcome.output;
    return outcome;
  }
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
  }
  return name;
}

// The opening picture, held by Pause: the window at an exact multiple
// (nearest), at sizes that are none (sharp), letterboxed in windows of no
// 4:3 size; by either path. The shader's taps are the processor's up to
// the rounding of a weight in a rare pixel. Full screen without a window
// manager: the whole screen is the window.
class ScreenPicture : public Paths {};

TEST_P(ScreenPicture, IsTheFrameSharplyScaled) {
  EXPECT_EQ(Run(false, 320, 200, 2000, nullptr).code, 255);
}

const Case ScreenCases[] = {
    {"surface exact", Surface, 5, 0, 0, OnSurface, 0, 0},
    {"gpu exact", Gpu, 5, 0, 0, InShader, 0, 0},
    {"surface 960x720", Surface, 3, 0, 0, OnSurface, 0, 0},
    {"gpu 960x720", Gpu, 3, 0, 0, InShader, 2, 1},
    {"surface 1001x703", Surface, 3, 1001, 703, OnSurface, 0, 0},
    {"gpu 1001x703", Gpu, 3, 1001, 703, InShader, 2, 1},
    {"gpu 620x850", Gpu, 2, 620, 850, InShader, 2, 1},
    {"gpu es 1001x703", GpuEs, 3, 1001, 703, InShader, 2, 1},
    {"gpu full screen", Gpu, 2, 0, 0, InShader, 2, 1, "F11"},
    // The CRT look, asked by the environment: the shader draws the
    // processor's picture within two levels in a pixel in a thousand.
    {"surface crt 960x720", SurfaceCrt, 3, 0, 0, OnSurface, 0, 0, nullptr, Crt::Look::ScanLines},
    {"gpu crt 960x720", GpuCrt, 3, 0, 0, InShader, 2, 1, nullptr, Crt::Look::ScanLines},
    {"surface crt 1280x960", SurfaceCrt, 4, 0, 0, OnSurface, 0, 0, nullptr, Crt::Look::ScanLines},
    {"gpu crt 1280x960", GpuCrt, 4, 0, 0, InShader, 2, 1, nullptr, Crt::Look::ScanLines},
    {"gpu grille 1280x960", GpuGrille, 4, 0, 0, InShader, 2, 1, nullptr, Crt::Look::Grille},
    // F10 turns it off: sharp pixels again, to the byte.
    {"surface crt off by F10", SurfaceCrt, 4, 0, 0, OnSurface, 0, 0, "F10"},
    {"gpu crt off by F10", GpuCrt, 4, 0, 0, InShader, 2, 1, "F10"},
    // The shader left out on purpose (a driver that draws it wrong).
    {"renderer exact",
     {"MORBIDARIUM_PRESENT=renderer"},
     5,
     0,
     0,
     "no shader: MORBIDARIUM_PRESENT=renderer",
     0,
     0},
};
INSTANTIATE_TEST_SUITE_P(Paths, ScreenPicture, ::testing::ValuesIn(ScreenCases), CaseName);

// The text screen (640 x 400 pixels, no palette) goes through the same
// scale: the sound dialog of a show without its configuration.
class TextPicture : public Paths {};

TEST_P(TextPicture, IsTheTextScreenSharplyScaled) {
  EXPECT_EQ(Run(true, 640, 400, 1000, "x").code, 0);
}

const Case TextCases[] = {
    {"text surface", Surface, 3, 0, 0, OnSurface, 0, 0},
    {"text gpu", Gpu, 3, 0, 0, InShader, 2, 1},
    {"text gpu 1001x703", Gpu, 3, 1001, 703, InShader, 2, 1},
};
INSTANTIATE_TEST_SUITE_P(Paths, TextPicture, ::testing::ValuesIn(TextCases), CaseName);

// Without a context of OpenGL 2 or OpenGL ES 2 the GPU path is SDL's
// renderer, and the verbose line says why; the picture still shows.
class NoOpenGl : public Paths {};

TEST_P(NoOpenGl, TheRendererPresentsAndTheLineSaysWhy) {
  const Outcome outcome = Run(false, 320, 200, 2000, nullptr);
  EXPECT_EQ(outcome.code, 255) << outcome.output;
  for (const char* part :
       {"no shader: ", "OpenGL 2.1: OpenGL 1.4", "2.0 or later needed", "OpenGL ES 2.0: "}) {
    EXPECT_NE(outcome.output.find(part), std::string::npos) << part << "\n" << outcome.output;
  }
}

const Case NoOpenGlCases[] = {
    {"gpu without OpenGL", GpuNone, 3, 0, 0, "Presenting through the GPU, scaled by SDL's renderer",
     0, -1},
};
INSTANTIATE_TEST_SUITE_P(Paths, NoOpenGl, ::testing::ValuesIn(NoOpenGlCases), CaseName);

// Left to choose, under Xvfb (OpenGL there is llvmpipe) the window takes
// the surface, asked in a child of its own: the show itself has no GL
// library mapped and no GL thread.
TEST_F(PresentPaths, TheSurfaceKeepsNoGlLibraryOrThread) {
  CaseDir dir("present_paths");
  CopyDataSet(dir.Path());
  // Under a heavy load the X server may refuse a connection for a moment:
  // a run that ended without a window is started once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Start(dir.Path(), {"--verbose", "--scale", "2"}, {});
    if (WaitUntil([&] { return !WindowId().empty() || !Running(); }, 20) && !WindowId().empty())
      break;
    Key("ctrl+c");
    const Outcome ended = Finish();
    ASSERT_EQ(attempt, 0) << "no window: " << ended.output;
  }
  const std::string pid = X("xdotool getwindowpid " + WindowId());
  ASSERT_FALSE(pid.empty());
  const fs::path process = fs::path("/proc") / pid.substr(0, pid.find_first_of("\n "));
  std::ifstream mapsFile(process / "maps");
  std::stringstream maps;
  maps << mapsFile.rdbuf();
  ASSERT_FALSE(maps.str().empty());
  for (const char* library : {"libGL", "libEGL", "libLLVM", "swrast", "_dri.so"}) {
    EXPECT_EQ(maps.str().find(library), std::string::npos) << library << " is mapped";
  }
  for (const auto& task : fs::directory_iterator(process / "task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name.find("llvmpipe"), std::string::npos) << "thread " << name;
  }
  CloseWindow();
  const Outcome outcome = Finish();
  EXPECT_NE(outcome.output.find(OnSurface), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("llvmpipe"), std::string::npos) << outcome.output;
}

}  // namespace
