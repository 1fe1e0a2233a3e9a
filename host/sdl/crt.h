// The window's CRT look, off unless asked for: the picture as a VGA
// monitor drew it. Each output row belongs to one scan line (a beam) of
// the picture; across the beam the light falls off, less for a bright
// channel than for a dark one (the beam widens with brightness); along
// the row a slight blur of three taps, and optionally a soft aperture
// grille (three columns of red, green and blue emphasis). All of it in
// linear light: levels are decoded with a gamma of 2.2, mixed, encoded.
//
// The cost is kept in tables: the blur and the grille act once per source
// row on the row sharp-scaled across (Scaler::SharpTaps), and every output
// row has a table of 256 levels that maps the blurred level to the level
// at that row's place in its beam. The OpenGL shader takes the same row
// tables as a texture, so that both paths draw the same picture.
//
// A picture of 200 rows (Screen) is drawn with 200 beams, or 400 (the VGA's
// double scan shown) once each beam has three rows or more; the text
// screen's 400 rows with 400. Where the beams would have less than three
// rows each the look gives way to the plain sharp picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sdl/scaler.h"

namespace Crt {

enum class Look { Off, ScanLines, Grille };

// The fewest output rows a beam has for the look to be drawn.
inline constexpr int MinimumRowsPerBeam = 3;

// The beams for a picture of sourceHeight rows drawn height rows high; 0
// where the look gives way to sharp pixels.
int Beams(int sourceHeight, int height);

// The beam that output row y of height rows belongs to (of beams).
inline int BeamOfRow(int y, int beams, int height) {
  return static_cast<int>((static_cast<int64_t>(2 * y + 1) * beams) / (2 * int64_t{height}));
}

// A level 0..255 as linear light 0..65535, and back (rounded).
uint16_t ToLinear(uint8_t level);
uint8_t FromLinear(uint16_t linear);

// The grille's gain of a channel (0 red, 1 green, 2 blue) in the output
// column x, out of 256.
uint16_t GrilleGain(int x, int channel);

// The 256 levels of every output row of height rows in beams beams, row
// after row: what a blurred level becomes at that row's place in its beam.
void RowTables(int beams, int height, std::vector<uint8_t>& tables);

// A source picture drawn with the look at one output size; where the look
// gives way (Beams is 0) the picture is the sharp scaler's. The tables and
// buffers are kept while the sizes stay.
class CrtScaler {
 public:
  // Returns width x height pixels, row after row, valid until the next
  // call.
  const uint32_t* Scale(const uint32_t* source, int sourceWidth, int sourceHeight, int width,
                        int height, Look look);
  // The same, straight into out: rows pitch pixels apart.
  void ScaleInto(const uint32_t* source, int sourceWidth, int sourceHeight, int width, int height,
                 Look look, uint32_t* out, size_t pitch);

 private:
  Scaler::SharpScaler sharp_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  int beams_ = 0;
  std::vector<Scaler::Tap> columnTaps_;
  std::vector<uint8_t> rowTables_;
  std::vector<uint32_t> sharpRow_;
  std::vector<uint32_t> blurredRows_;  // every source row, across, blurred
  std::vector<uint32_t> pixels_;
};

}  // namespace Crt
