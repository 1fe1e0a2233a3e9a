// The shaders of the window's present on a GPU (gl_present.cpp), and of
// the page's CRT look through WebGL (host/web/canvas.cpp): one source,
// compiled with a prefix for the language and the defines that choose the
// program.
#pragma once

namespace GlPresent {

// One source of both shaders; a prefix names the language version (and
// the precision of OpenGL ES), PALETTE makes the palette program and CRT
// the look's; RGBA_BYTES takes pixels as red, green, blue and alpha bytes
// (the page's) rather than 0xAARRGGBB words.
//
// Each axis of the output takes the taps of Scaler::SharpTaps: the output
// pixel's centre in a picture scaled up to the largest integer multiple
// not above the output size, the nearest two of its pixels there and the
// weight of the second out of 256; the two source pixels under those.
// The mix rounds as Scaler::Blend does, across first, then down, in whole
// levels, so that the picture is the window surface's to the level.
inline constexpr const char* VertexSource = R"(
attribute vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }
)";

inline constexpr const char* FragmentSource = R"(
uniform sampler2D picture;
uniform sampler2D palette;
uniform vec2 sourceSize;
// The picture in the drawable: left, bottom (OpenGL's rows count upwards),
// width, height, in pixels.
uniform vec4 place;
uniform vec2 factor;

// The levels (0..255) of source pixel at, its column and row.
vec3 Texel(vec2 at) {
  vec4 texel = texture2D(picture, (at + 0.5) / sourceSize);
#ifdef PALETTE
  float index = floor(texel.r * 255.0 + 0.5);
  return floor(texture2D(palette, vec2((index + 0.5) / 256.0, 0.5)).rgb * 255.0 + 0.5);
#elif defined(RGBA_BYTES)
  // Red, green, blue, alpha in memory (the page's frames).
  return floor(texel.rgb * 255.0 + 0.5);
#else
  // 0xAARRGGBB in memory is blue, green, red, alpha.
  return floor(texel.bgr * 255.0 + 0.5);
#endif
}

// One axis: the first source pixel, the second and the second's weight,
// for the output pixel whose centre lies at centre.
vec3 Tap(float centre, float source, float size, float multiple) {
  float prescaled = source * multiple;
  float p = clamp(centre * prescaled / size - 0.5, 0.0, prescaled - 1.0);
  float i = floor(p);
  float next = min(i + 1.0, prescaled - 1.0);
  float weight = floor((p - i) * 256.0 + 0.5);
  float first = floor((i + 0.5) / multiple);
  float second = floor((next + 0.5) / multiple);
  if (first == second || weight == 0.0) return vec3(first, first, 0.0);
  if (weight >= 256.0) return vec3(second, second, 0.0);
  return vec3(first, second, weight);
}

vec3 Mix(vec3 a, vec3 b, float weight) {
  return floor((a * (256.0 - weight) + b * weight) / 256.0);
}

#ifdef CRT
// The row tables: 256 levels for every row of the picture, top first.
uniform sampler2D rowTables;
// The beams, and the beams per source row (1 or 2).
uniform vec2 beams;
uniform float grille;

// The source row scaled across, at the output column whose centre lies at
// centre (clamped to the picture), as levels.
vec3 Across(float centre, float row) {
  vec3 across = Tap(clamp(centre, 0.5, place.z - 0.5), sourceSize.x, place.z, factor.x);
  vec3 level = Texel(vec2(across.x, row));
  if (across.z > 0.0) level = Mix(level, Texel(vec2(across.y, row)), across.z);
  return level;
}

vec3 Linear(vec3 level) { return floor(pow(level / 255.0, vec3(2.2)) * 65535.0 + 0.5); }

void main() {
  float column = gl_FragCoord.x - place.x;
  float y = place.y + place.w - gl_FragCoord.y;
  float row = floor(floor(y * beams.x / place.w) / beams.y);
  vec3 sum = Linear(Across(column - 1.0, row)) + 2.0 * Linear(Across(column, row)) +
             Linear(Across(column + 1.0, row));
  vec3 light = floor((sum + 2.0) / 4.0);
  if (grille > 0.0) {
    float phase = mod(floor(column), 3.0);
    vec3 gain = vec3(218.0);
    if (phase == 0.0) gain.r = 294.0;
    if (phase == 1.0) gain.g = 294.0;
    if (phase == 2.0) gain.b = 294.0;
    light = min(vec3(65535.0), floor(light * gain / 256.0));
  }
  vec3 level = floor(pow(light / 65535.0, vec3(1.0 / 2.2)) * 255.0 + 0.5);
  float t = (floor(y) + 0.5) / place.w;
  gl_FragColor = vec4(texture2D(rowTables, vec2((level.r + 0.5) / 256.0, t)).r,
                      texture2D(rowTables, vec2((level.g + 0.5) / 256.0, t)).r,
                      texture2D(rowTables, vec2((level.b + 0.5) / 256.0, t)).r, 1.0);
}
#else
void main() {
  vec3 across = Tap(gl_FragCoord.x - place.x, sourceSize.x, place.z, factor.x);
  vec3 down = Tap(place.y + place.w - gl_FragCoord.y, sourceSize.y, place.w, factor.y);
  vec3 top = Texel(vec2(across.x, down.x));
  if (across.z > 0.0) top = Mix(top, Texel(vec2(across.y, down.x)), across.z);
  vec3 level = top;
  if (down.z > 0.0) {
    vec3 bottom = Texel(vec2(across.x, down.y));
    if (across.z > 0.0) bottom = Mix(bottom, Texel(vec2(across.y, down.y)), across.z);
    level = Mix(top, bottom, down.z);
  }
  gl_FragColor = vec4(level / 255.0, 1.0);
}
#endif
)";

inline constexpr const char* DesktopPrefix = "#version 110\n";
inline constexpr const char* EsPrefix =
    "#version 100\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n";

}  // namespace GlPresent
