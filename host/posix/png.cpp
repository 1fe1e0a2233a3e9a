// The PNG encoder: rows of samples behind filter 0 (none), deflated by
// zlib in one stream.
#include "host/posix/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "host/posix/user_dirs.h"

namespace Png {
namespace {

// Builds a whole PNG file in memory. Both Encode forms lay the pixels out as rows led by a filter
// byte and pass them to File, which deflates them and has AppendChunk wrap header, data and end
// mark. Numbers go out highest byte first, as PNG wants them. An empty string is the sign of
// failure, handed up from File through Encode to Write, which turns it into a reason.
void AppendBigEndian(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so its start is noted after the
  // length is out.
  const size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  AppendBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(4 + data.size()))));
}

// The file around raw: the rows, each behind its filter byte.
std::string File(const std::vector<Bytef>& raw, int width, int height, bool alpha,
                 Packing packing) {
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header += '\x08';                   // 8 bits per sample
  header += alpha ? '\x06' : '\x02';  // RGBA or RGB
  header += std::string(3, '\0');     // deflate, adaptive filters, no interlace

  // The worst-case size goes in as the room available; compress2 replaces it with the size used,
  // to which packed is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  // The values of Packing are zlib's own compression levels, 1 and 6.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
                static_cast<uLong>(raw.size()), static_cast<int>(packing)) != Z_OK) {
    return {};
  }
  packed.resize(packedSize);

  std::string out = "\x89PNG\r\n\x1a\n";
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", std::string());
  return out;
}

}  // namespace

std::string Encode(const uint8_t* samples, int width, int height, bool alpha, Packing packing) {
  const size_t sampleBytes = (alpha ? 4 : 3) * static_cast<size_t>(width);
  // Two RGBA pixels make 8 sample bytes and a row of 9, so row 1 is read from offset 8 and written
  // at 9.
  const size_t rowBytes = 1 + sampleBytes;
  std::vector<Bytef> raw(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    Bytef* row = raw.data() + rowBytes * y;
    row[0] = 0;
    const uint8_t* from = samples + sampleBytes * y;
    std::copy(from, from + sampleBytes, row + 1);
  }
  return File(raw, width, height, alpha, packing);
}

std::string Encode(const uint32_t* pixels, int width, int height) {
  const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
  std::vector<Bytef> raw(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    Bytef* row = raw.data() + rowBytes * y;
    row[0] = 0;
    for (int x = 0; x < width; ++x) {
      // Widened before multiplying, so that a large picture's index does not overflow int.
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // 0xFF102030 becomes the bytes 10 20 30 in hex; the top byte is never read.
      row[1 + x * 3] = static_cast<Bytef>(pixel >> 16);
      row[2 + x * 3] = static_cast<Bytef>(pixel >> 8);
      row[3 + x * 3] = static_cast<Bytef>(pixel);
    }
  }
  return File(raw, width, height, false, Packing::Fast);
}

bool Write(const std::string& path, const uint32_t* pixels, int width, int height,
           std::string& reason) {
  const std::string file = Encode(pixels, width, height);
  if (file.empty()) {
    reason = "cannot compress the picture for " + path;
    return false;
  }
  return UserDirs::WriteFileSafely(path, file, reason);
}

}  // namespace Png
