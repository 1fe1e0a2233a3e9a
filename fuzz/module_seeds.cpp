// module_seeds IN OUT: a seed for the module fuzzer made from a real song.
// module_seeds --test-songs DIR: the songs the kit's tests write
// (tests/support/song_builder.h) as seeds in DIR.
// Loading a song plays it through once to measure it and reads every
// pattern, so a long song costs an input milliseconds: the seed keeps the
// song's header and instruments and the patterns of its first orders only
// (a MOD's song length cut and those patterns moved to the front, an
// S3M's later orders turned into its end mark and its pattern count cut),
// and the file is cut to a size where most of the bytes are structure
// rather than sample data. Files of other kinds are only cut.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/song_builder.h"

namespace {

constexpr size_t SeedBytes = 16384;
constexpr uint8_t SeedOrders = 2;
// MOD: the song length byte, the order table, the signature.
constexpr size_t ModLength = 950;
constexpr size_t ModOrders = 952;
constexpr size_t ModOrderSlots = 128;
constexpr size_t ModSignature = 1080;
constexpr size_t ModPatterns = 1084;
constexpr size_t ModRowsPerPattern = 64;
// S3M: the order count, the signature, the order list; 255 ends the song.
constexpr size_t S3mOrderCount = 0x20;
constexpr size_t S3mPatternCount = 0x24;
constexpr size_t S3mSignature = 0x2C;
constexpr size_t S3mOrders = 0x60;
constexpr uint8_t S3mEndOfSong = 255;

bool HasAt(const std::vector<uint8_t>& bytes, size_t at, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (at + i >= bytes.size() || bytes[at + i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// The channels of a MOD by its signature, 0 for no MOD.
size_t ModChannels(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < ModPatterns) return 0;
  for (const char* signature : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
    if (HasAt(bytes, ModSignature, signature)) return 4;
  }
  if (HasAt(bytes, ModSignature, "6CHN")) return 6;
  if (HasAt(bytes, ModSignature, "8CHN") || HasAt(bytes, ModSignature, "FLT8")) return 8;
  // "10CH" .. "32CH"
  const uint8_t tens = bytes[ModSignature];
  const uint8_t ones = bytes[ModSignature + 1];
  if (HasAt(bytes, ModSignature + 2, "CH") && tens >= '1' && tens <= '3' && ones >= '0' &&
      ones <= '9') {
    return static_cast<size_t>((tens - '0') * 10 + (ones - '0'));
  }
  return 0;
}

// The first orders' patterns as patterns 0, 1, ..., then the samples.
std::vector<uint8_t> TrimMod(const std::vector<uint8_t>& bytes, size_t channels) {
  const size_t patternBytes = ModRowsPerPattern * channels * 4;
  size_t patterns = 0;
  for (size_t i = 0; i < ModOrderSlots; ++i) {
    patterns = std::max<size_t>(patterns, size_t{bytes[ModOrders + i]} + 1);
  }
  const size_t length = std::min<size_t>(std::max<uint8_t>(bytes[ModLength], 1), SeedOrders);
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + ModPatterns);
  out[ModLength] = static_cast<uint8_t>(length);
  std::fill(out.begin() + ModOrders, out.begin() + ModOrders + ModOrderSlots, 0);
  for (size_t i = 0; i < length; ++i) {
    out[ModOrders + i] = static_cast<uint8_t>(i);
    const size_t from = ModPatterns + bytes[ModOrders + i] * patternBytes;
    for (size_t b = 0; b < patternBytes; ++b) {
      out.push_back(from + b < bytes.size() ? bytes[from + b] : 0);
    }
  }
  const size_t samples = ModPatterns + patterns * patternBytes;
  if (samples < bytes.size()) out.insert(out.end(), bytes.begin() + samples, bytes.end());
  return out;
}

bool Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "module_seeds: cannot write %s\n", name.c_str());
  return static_cast<bool>(out);
}

// The kit tests' M.K. song: as most tests load it, and as the restart test
// does (three orders, restart at 1, a row a tick).
bool WriteTestSongs(const std::string& dir) {
  TestSong::SongShape restart;
  restart.orders = 3;
  restart.restart = 1;
  restart.speed = 1;
  return Write(dir + "/test-song-mk", TestSong::BuildMod({})) &&
         Write(dir + "/test-song-restart", TestSong::BuildMod(restart));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--test-songs") return WriteTestSongs(argv[2]) ? 0 : 1;
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_seeds IN OUT | module_seeds --test-songs DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "module_seeds: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (const size_t channels = ModChannels(bytes); channels != 0) {
    bytes = TrimMod(bytes, channels);
  } else if (HasAt(bytes, S3mSignature, "SCRM") && bytes.size() > S3mOrders) {
    const size_t orders = bytes[S3mOrderCount] | (size_t{bytes[S3mOrderCount + 1]} << 8);
    size_t patterns = 1;
    for (size_t i = 0; i < orders && S3mOrders + i < bytes.size(); ++i) {
      uint8_t& order = bytes[S3mOrders + i];
      if (i >= SeedOrders) order = S3mEndOfSong;
      if (order < 254) patterns = std::max<size_t>(patterns, size_t{order} + 1);
    }
    const size_t given = bytes[S3mPatternCount] | (size_t{bytes[S3mPatternCount + 1]} << 8);
    if (patterns < given) {
      bytes[S3mPatternCount] = static_cast<uint8_t>(patterns);
      bytes[S3mPatternCount + 1] = 0;
    }
  }
  if (bytes.size() > SeedBytes) bytes.resize(SeedBytes);
  return Write(argv[2], bytes) ? 0 : 1;
}
