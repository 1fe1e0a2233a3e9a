// The sharp scaler of the show's window: taps per axis, the pixel blend,
// and the row blend in fixed-length runs that the compiler vectorises.
#include "host/sdl/scaler.h"

#include <algorithm>
#include <cstring>

namespace Scaler {
namespace {

// One channel of Blend: (x * inverse + y * weight) / 256, where inverse
// + weight = 256, so the sum fits 16 bits.
inline uint8_t MixChannel(uint8_t x, uint8_t y, uint16_t inverse, uint16_t weight) {
  // With x 200, y 100 and weight 64 this is (200 * 192 + 100 * 64) / 256 = 175. The casts cut each
  // step back to 16 bits after C++ widens it to int.
  return static_cast<uint8_t>(static_cast<uint16_t>(static_cast<uint16_t>(x * inverse) +
                                                    static_cast<uint16_t>(y * weight)) >>
                              8);
}

// Channel by channel over bytes, in fixed-length runs so that the
// compiler turns them into vectors at any optimisation level. Kept out of
// line: the rows' independence is known only here.
[[gnu::noinline]] void MixRows(const uint32_t* __restrict a, const uint32_t* __restrict b,
                               uint32_t* __restrict out, int count, uint32_t weight) {
  constexpr int Run = 64;
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  auto* o = reinterpret_cast<uint8_t*>(out);
  const auto w = static_cast<uint16_t>(weight);
  const auto inverse = static_cast<uint16_t>(256 - weight);
  // Alpha is mixed like any colour byte, and 0xFF with 0xFF stays 0xFF. A row of 70 pixels is 280
  // bytes: four runs take 256 and the loop after them the last 24.
  const int bytes = count * 4;
  int i = 0;
  for (; i + Run <= bytes; i += Run) {
    for (int k = 0; k < Run; ++k) o[i + k] = MixChannel(x[i + k], y[i + k], inverse, w);
  }
  for (; i < bytes; ++i) o[i] = MixChannel(x[i], y[i], inverse, w);
}

}  // namespace

// Maps each output pixel's centre into the picture enlarged by factor, then divides by factor to
// get back to source pixels. From 320 to 800 the factor is 2: output pixel 1 lands at 0.7, between
// two copies of source pixel 0, and stays pure; pixel 2 lands at 1.5, between copies of pixels 0
// and 1, and mixes them half and half (weight 128). source must be above zero.
void SharpTaps(int source, int output, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(output));
  int factor = std::max(1, output / source);
  double prescaled = static_cast<double>(source) * factor;
  for (int o = 0; o < output; ++o) {
    double p = (o + 0.5) * prescaled / output - 0.5;
    // When enlarging, the first centres can fall below 0 (-0.1 in that example) and the last ones
    // past the end.
    p = std::clamp(p, 0.0, prescaled - 1.0);
    int i = static_cast<int>(p);
    int next = std::min(i + 1, static_cast<int>(prescaled) - 1);
    auto weight = static_cast<uint16_t>((p - i) * 256.0 + 0.5);
    Tap tap{static_cast<uint16_t>(i / factor), static_cast<uint16_t>(next / factor), weight};
    if (tap.first == tap.second || tap.weight == 0) tap = {tap.first, tap.first, 0};
    // A fraction just under 1 rounds up to 256, which is the second pixel alone; stored as weight
    // 0, it takes the plain copy.
    if (tap.weight >= 256) tap = {tap.second, tap.second, 0};
    taps[static_cast<size_t>(o)] = tap;
  }
}

uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight) {
  if (weight == 0 || a == b) return a;
  uint32_t inverse = 256 - weight;
  // Red and blue share one multiplication: blue's product stays below bit 16, so it cannot carry
  // into red, and the mask drops the fractions.
  uint32_t rb = (((a & 0xFF00FFu) * inverse + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  uint32_t g = (((a & 0x00FF00u) * inverse + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// out must not overlap a or b, since MixRows declares them __restrict.
void BlendRows(const uint32_t* a, const uint32_t* b, uint32_t* out, int count, uint32_t weight) {
  MixRows(a, b, out, count, weight);
}

const uint32_t* SharpScaler::Scale(const uint32_t* source, int sourceWidth, int sourceHeight,
                                   int width, int height) {
  pixels_.resize(static_cast<size_t>(width) * height);
  ScaleInto(source, sourceWidth, sourceHeight, width, height, pixels_.data(),
            static_cast<size_t>(width));
  return pixels_.data();
}

void SharpScaler::ScaleInto(const uint32_t* source, int sourceWidth, int sourceHeight, int width,
                            int height, uint32_t* pixels, size_t pitch) {
  // Taps depend on the four sizes alone, so a new picture of the same size reuses them.
  if (sourceWidth != sourceWidth_ || sourceHeight != sourceHeight_ || width != width_ ||
      height != height_) {
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    width_ = width;
    height_ = height;
    SharpTaps(sourceWidth, width, columnTaps_);
    SharpTaps(sourceHeight, height, rowTaps_);
    wideRows_.resize(static_cast<size_t>(width) * sourceHeight);
  }
  // Widening comes first, once per source row, because several output rows may draw on the same
  // one.
  for (int y = 0; y < sourceHeight; ++y) {
    const uint32_t* in = &source[static_cast<size_t>(y) * sourceWidth];
    uint32_t* out = &wideRows_[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const Tap& tap = columnTaps_[static_cast<size_t>(x)];
      out[x] = tap.weight == 0 ? in[tap.first] : Blend(in[tap.first], in[tap.second], tap.weight);
    }
  }
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rowTaps_[static_cast<size_t>(y)];
    const uint32_t* a = &wideRows_[static_cast<size_t>(tap.first) * width];
    const uint32_t* b = &wideRows_[static_cast<size_t>(tap.second) * width];
    uint32_t* out = &pixels[static_cast<size_t>(y) * pitch];
    if (tap.weight == 0) {
      // Only width pixels are written, so whatever lies between width and pitch is left as it was.
      std::memcpy(out, a, sizeof(uint32_t) * static_cast<size_t>(width));
    } else {
      MixRows(a, b, out, width, tap.weight);
    }
  }
}

}  // namespace Scaler
