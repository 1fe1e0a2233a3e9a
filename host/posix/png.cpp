// The PNG encoder: RGB rows with filter 0 (none), deflated by zlib.
#include "host/posix/png.h"

#include <zlib.h>

#include <vector>

#include "host/posix/user_dirs.h"

namespace Png {
namespace {

void AppendBigEndian(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  AppendBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

std::string Encode(const uint32_t* pixels, int width, int height) {
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header += '\x08';                // 8 bits per sample
  header += '\x02';                // RGB
  header += std::string(3, '\0');  // deflate, adaptive filters, no interlace

  const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
  std::vector<Bytef> raw(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    Bytef* row = raw.data() + rowBytes * y;
    row[0] = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      row[1 + x * 3] = static_cast<Bytef>(pixel >> 16);
      row[2 + x * 3] = static_cast<Bytef>(pixel >> 8);
      row[3 + x * 3] = static_cast<Bytef>(pixel);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
            static_cast<uLong>(raw.size()), Z_BEST_SPEED);
  packed.resize(packedSize);

  std::string out = "\x89PNG\r\n\x1a\n";
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", std::string());
  return out;
}

bool Write(const std::string& path, const uint32_t* pixels, int width, int height,
           std::string& reason) {
  return UserDirs::WriteFileSafely(path, Encode(pixels, width, height), reason);
}

}  // namespace Png
