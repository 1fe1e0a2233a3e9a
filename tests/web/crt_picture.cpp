// The window's picture with the CRT look for the page's test: a frame of
// RGBA bytes on standard input drawn by the surface path's scaler
// (Crt::CrtScaler) at an output size, RGBA bytes on standard output.
//
//   crt_picture WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT 1|grille|0 < frame > picture
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdl/crt.h"

namespace {

// Reads one raw RGBA frame from standard input, has the scaler draw it at the output size, and
// writes the result as raw RGBA. The arguments are checked before any input is read. Pixels pass
// through packed 32-bit words on both sides of the scaler, and output begins only once the whole
// picture is converted. Exit code 2 means bad arguments, 1 failed input or output.
constexpr int Largest = 8192;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "crt_picture: %s\n", why);
  std::fprintf(
      stderr,
      "usage: crt_picture WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT 1|grille|0 < frame > picture\n");
  std::exit(2);
}

int Size(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Empty text leaves end at the start and "12x" leaves it on the x, so both are refused. A number
  // too long for long comes back as the type's limit and fails the range test.
  if (end == text || *end != '\0' || value < 1 || value > Largest)
    Usage("each size is a whole number from 1 to 8192");
  return static_cast<int>(value);
}

// A pipe may hand over a frame in pieces, so the loop goes on from done. End of input before count
// bytes gives false; bytes beyond count stay unread.
bool ReadAll(uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read(STDIN_FILENO, bytes + done, count - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = write(STDOUT_FILENO, bytes + done, count - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) Usage("five arguments are needed");
  const int width = Size(argv[1]);
  const int height = Size(argv[2]);
  const int outWidth = Size(argv[3]);
  const int outHeight = Size(argv[4]);
  const std::string asked = argv[5];
  Crt::Look look = Crt::Look::Off;
  if (asked == "1") {
    look = Crt::Look::ScanLines;
  } else if (asked == "grille") {
    look = Crt::Look::Grille;
  } else if (asked != "0") {
    Usage("the look is 1, grille or 0");
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> bytes(count * 4);
  if (!ReadAll(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "crt_picture: standard input holds less than %dx%d RGBA pixels\n", width,
                 height);
    return 1;
  }
  std::vector<uint32_t> frame(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &bytes[i * 4];
    // Bytes 12 34 56 (hex) become 0xFF123456. The input's alpha byte is dropped and every pixel
    // goes in opaque.
    frame[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  Crt::CrtScaler scaler;
  const uint32_t* scaled = scaler.Scale(frame.data(), width, height, outWidth, outHeight, look);
  const size_t outCount = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);
  std::vector<uint8_t> out(outCount * 4);
  for (size_t i = 0; i < outCount; ++i) {
    const uint32_t pixel = scaled[i];
    out[i * 4] = static_cast<uint8_t>(pixel >> 16);
    out[i * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
    out[i * 4 + 2] = static_cast<uint8_t>(pixel);
    out[i * 4 + 3] = 0xFF;
  }
  // A write may take only part of the bytes, so WriteAll repeats until all are out.
  if (!WriteAll(out.data(), out.size())) {
    std::fprintf(stderr, "crt_picture: standard output could not be written\n");
    return 1;
  }
  return 0;
}
