// Sharp scaling of a picture to a size that is no exact multiple of it:
// nearest to the largest integer multiple not above the output size, then
// linear, axis by axis. Only pixels on the edges between source pixels
// mix, so the picture stays crisp at any window size. Pixels are
// 0xAARRGGBB with alpha 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Scaler {

// One output pixel of an axis: a blend of two source pixels, weight of
// the second out of 256 (0: the first alone).
struct Tap {
  uint16_t first;
  uint16_t second;
  uint16_t weight;
  bool operator==(const Tap&) const = default;
};

// The taps of every output pixel of one axis from source to output size.
void SharpTaps(int source, int output, std::vector<Tap>& taps);

// Two pixels blended by weight (0..256) of the second.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight);

// Two whole rows blended as Blend does, pixel by pixel.
void BlendRows(const uint32_t* a, const uint32_t* b, uint32_t* out, int count, uint32_t weight);

// A source picture scaled to one output size; the taps and buffers are
// kept while the sizes stay.
class SharpScaler {
 public:
  // Returns width x height pixels, row after row, valid until the next
  // call.
  const uint32_t* Scale(const uint32_t* source, int sourceWidth, int sourceHeight, int width,
                        int height);
  // The same, straight into out: width x height pixels, rows pitch pixels
  // apart (a window's surface).
  void ScaleInto(const uint32_t* source, int sourceWidth, int sourceHeight, int width, int height,
                 uint32_t* out, size_t pitch);

 private:
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> columnTaps_;
  std::vector<Tap> rowTaps_;
  std::vector<uint32_t> wideRows_;  // every source row scaled across
  std::vector<uint32_t> pixels_;
};

}  // namespace Scaler
