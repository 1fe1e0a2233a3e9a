// The picture of the screen at the end of a capture.
#include "tools/capture/picture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix/png.h"
#include "host/sdl/scaler.h"
#include "pc/vga.h"
#include "tools/capture/output_file.h"

namespace Picture {

namespace {

constexpr int BlockWidth = Width / Vga::ScreenWidth;     // 5
constexpr int BlockHeight = Height / Vga::ScreenHeight;  // 6
// A remainder here would leave columns or rows of the picture that OfGraphics never fills.
static_assert(BlockWidth * Vga::ScreenWidth == Width && BlockHeight * Vga::ScreenHeight == Height);

// A single write may take only part of the bytes, so the rest is offered again from done; an
// interrupted call is repeated. After a failed write, errno is left for the caller to read.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::vector<uint32_t> OfGraphics(const uint8_t* screen, const uint8_t* dac) {
  uint32_t colours[Vga::DacEntries];
  for (int i = 0; i < Vga::DacEntries; ++i) {
    // Each DAC entry is three levels, red first: index 2 takes dac[6], dac[7] and dac[8]. The top
    // byte is always 0xFF, opaque.
    colours[i] = 0xFF000000u | uint32_t{Vga::DacLevelTo8Bit(dac[i * 3] & 63)} << 16 |
                 uint32_t{Vga::DacLevelTo8Bit(dac[i * 3 + 1] & 63)} << 8 |
                 uint32_t{Vga::DacLevelTo8Bit(dac[i * 3 + 2] & 63)};
  }
  std::vector<uint32_t> pixels(size_t{Width} * Height);
  for (int y = 0; y < Vga::ScreenHeight; ++y) {
    uint32_t* row = &pixels[size_t{Width} * y * BlockHeight];
    for (int x = 0; x < Vga::ScreenWidth; ++x) {
      const uint32_t colour = colours[screen[y * Vga::ScreenWidth + x]];
      for (int i = 0; i < BlockWidth; ++i) row[x * BlockWidth + i] = colour;
    }
    // The block's other five rows are copies of the finished first one.
    for (int j = 1; j < BlockHeight; ++j) std::memcpy(row + size_t{Width} * j, row, Width * 4);
  }
  return pixels;
}

std::vector<uint32_t> OfPixels(const uint32_t* pixels, int width, int height) {
  Scaler::SharpScaler scaler;
  const uint32_t* scaled = scaler.Scale(pixels, width, height, Width, Height);
  // The pixels are copied into the result while scaler, a local, still exists.
  return {scaled, scaled + size_t{Width} * Height};
}

bool Write(const std::string& path, const std::vector<uint32_t>& pixels, FreshFile fresh,
           std::string& error) {
  // pixels must hold Width x Height entries, since Encode is given that fixed size.
  std::vector<uint8_t> samples(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    samples[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
    samples[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    samples[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  // Encoded before any file is created, so a failure here leaves nothing to remove.
  const std::string file = Png::Encode(samples.data(), Width, Height, false, Png::Packing::Small);
  if (file.empty()) {
    error = "cannot compress the picture";
    return false;
  }
  std::string temporary;
  const int fd = OutputFile::CreateBeside(path, temporary, error);
  if (fd < 0) return false;
  // Announced before the first byte is written, so that an interrupted write can be cleaned up
  // too.
  fresh(temporary.c_str());
  const bool written = WriteAll(fd, file);
  // Saved because close may change errno.
  const int writeError = errno;
  const bool closed = close(fd) == 0;
  bool committed = false;
  if (!written || !closed) {
    error = std::strerror(written ? errno : writeError);
  } else {
    committed = OutputFile::Commit(temporary, path, error);
  }
  // Commit leaves the temporary in place when it fails, so both kinds of failure are cleaned up
  // here.
  if (!committed) unlink(temporary.c_str());
  fresh(nullptr);
  return committed;
}

}  // namespace Picture
