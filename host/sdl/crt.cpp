// The CRT look: the beam's profile, the linear-light tables, the row
// tables and the scaler that draws with them.
#include "host/sdl/crt.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Crt {
namespace {

constexpr double Gamma = 2.2;
// The beam's width (the standard deviation of its profile, in beams) for
// a black and for a full channel; between them by the square root of the
// linear level, so that mid tones are already well widened.
constexpr double ThinBeam = 0.22;
constexpr double WideBeam = 0.45;
// Light lost between the beams made up (the mean of a beam of mid grey
// stays near the flat level); what goes above full is clipped.
constexpr double Gain = 1.35;
// The grille: the column's own channel a little up, the others down.
constexpr uint16_t GrilleOwn = 294;
constexpr uint16_t GrilleOther = 218;

const std::array<uint16_t, 256>& LinearTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int level = 0; level < 256; ++level) {
      t[static_cast<size_t>(level)] =
          static_cast<uint16_t>(std::lround(std::pow(level / 255.0, Gamma) * 65535.0));
    }
    return t;
  }();
  return table;
}

const std::vector<uint8_t>& EncodeTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (int linear = 0; linear < 65536; ++linear) {
      t[static_cast<size_t>(linear)] =
          static_cast<uint8_t>(std::lround(std::pow(linear / 65535.0, 1.0 / Gamma) * 255.0));
    }
    return t;
  }();
  return table;
}

// The sharp scale of one source row across, as Scaler::SharpScaler's.
void SharpRow(const uint32_t* in, const std::vector<Scaler::Tap>& taps, uint32_t* out) {
  for (size_t x = 0; x < taps.size(); ++x) {
    const Scaler::Tap& tap = taps[x];
    out[x] =
        tap.weight == 0 ? in[tap.first] : Scaler::Blend(in[tap.first], in[tap.second], tap.weight);
  }
}

// Three taps (1, 2, 1) in linear light along a row, the grille where
// asked, encoded again.
void BlurRow(const uint32_t* in, int width, bool grille, uint32_t* out) {
  const std::array<uint16_t, 256>& linear = LinearTable();
  const std::vector<uint8_t>& encode = EncodeTable();
  for (int x = 0; x < width; ++x) {
    const uint32_t a = in[std::max(0, x - 1)];
    const uint32_t b = in[x];
    const uint32_t c = in[std::min(width - 1, x + 1)];
    // Inside a run of one colour the blur keeps it (every level of the
    // DAC comes back from linear light as it was).
    if (a == b && b == c && !grille) {
      out[x] = b;
      continue;
    }
    uint32_t pixel = 0xFF000000u;
    for (int channel = 0; channel < 3; ++channel) {
      const int shift = 16 - 8 * channel;
      uint32_t sum = linear[(a >> shift) & 0xFF] + 2u * linear[(b >> shift) & 0xFF] +
                     linear[(c >> shift) & 0xFF];
      uint32_t level = (sum + 2) >> 2;
      if (grille) level = std::min<uint32_t>(65535, (level * GrilleGain(x, channel)) >> 8);
      pixel |= uint32_t{encode[level]} << shift;
    }
    out[x] = pixel;
  }
}

}  // namespace

int Beams(int sourceHeight, int height) {
  if (sourceHeight <= 0) return 0;
  if (sourceHeight < 400 && height >= 2 * sourceHeight * MinimumRowsPerBeam)
    return 2 * sourceHeight;
  return height >= sourceHeight * MinimumRowsPerBeam ? sourceHeight : 0;
}

uint16_t ToLinear(uint8_t level) { return LinearTable()[level]; }

uint8_t FromLinear(uint16_t linear) { return EncodeTable()[linear]; }

uint16_t GrilleGain(int x, int channel) { return x % 3 == channel ? GrilleOwn : GrilleOther; }

void RowTables(int beams, int height, std::vector<uint8_t>& tables) {
  tables.resize(static_cast<size_t>(height) * 256);
  for (int y = 0; y < height; ++y) {
    // The row's centre from its beam's centre, in beams: -0.5 to 0.5.
    const double place = (y + 0.5) * beams / height;
    const double distance = place - BeamOfRow(y, beams, height) - 0.5;
    uint8_t* table = &tables[static_cast<size_t>(y) * 256];
    for (int level = 0; level < 256; ++level) {
      const double light = ToLinear(static_cast<uint8_t>(level)) / 65535.0;
      const double width = ThinBeam + (WideBeam - ThinBeam) * std::sqrt(light);
      const double weight = std::exp(-0.5 * (distance / width) * (distance / width));
      const double shown = std::min(1.0, Gain * light * weight);
      table[level] = static_cast<uint8_t>(std::lround(std::pow(shown, 1.0 / Gamma) * 255.0));
    }
  }
}

const uint32_t* CrtScaler::Scale(const uint32_t* source, int sourceWidth, int sourceHeight,
                                 int width, int height, Look look) {
  pixels_.resize(static_cast<size_t>(width) * height);
  ScaleInto(source, sourceWidth, sourceHeight, width, height, look, pixels_.data(),
            static_cast<size_t>(width));
  return pixels_.data();
}

void CrtScaler::ScaleInto(const uint32_t* source, int sourceWidth, int sourceHeight, int width,
                          int height, Look look, uint32_t* out, size_t pitch) {
  const int beams = look == Look::Off ? 0 : Beams(sourceHeight, height);
  if (beams == 0) {
    sharp_.ScaleInto(source, sourceWidth, sourceHeight, width, height, out, pitch);
    return;
  }
  if (sourceWidth != sourceWidth_ || sourceHeight != sourceHeight_ || width != width_ ||
      height != height_ || beams != beams_) {
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    width_ = width;
    height_ = height;
    beams_ = beams;
    Scaler::SharpTaps(sourceWidth, width, columnTaps_);
    RowTables(beams, height, rowTables_);
    sharpRow_.resize(static_cast<size_t>(width));
    blurredRows_.resize(static_cast<size_t>(width) * sourceHeight);
  }
  const bool grille = look == Look::Grille;
  for (int y = 0; y < sourceHeight; ++y) {
    SharpRow(&source[static_cast<size_t>(y) * sourceWidth], columnTaps_, sharpRow_.data());
    BlurRow(sharpRow_.data(), width, grille, &blurredRows_[static_cast<size_t>(y) * width]);
  }
  for (int y = 0; y < height; ++y) {
    const int row = BeamOfRow(y, beams, height) * sourceHeight / beams;
    const uint32_t* in = &blurredRows_[static_cast<size_t>(row) * width];
    const uint8_t* table = &rowTables_[static_cast<size_t>(y) * 256];
    uint32_t* line = &out[static_cast<size_t>(y) * pitch];
    // A pixel like the one before it (the runs of a scaled-up source
    // pixel) is drawn as that one was.
    uint32_t last = ~in[0];
    uint32_t drawn = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      if (p != last) {
        drawn = 0xFF000000u | uint32_t{table[(p >> 16) & 0xFF]} << 16 |
                uint32_t{table[(p >> 8) & 0xFF]} << 8 | table[p & 0xFF];
        last = p;
      }
      line[x] = drawn;
    }
  }
}

}  // namespace Crt
