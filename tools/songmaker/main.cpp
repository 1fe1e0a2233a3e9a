// songmaker [FILE]: writes the stand-in song (default MUSIC.DAT).
#include <cstdio>
#include <string>

#include "tools/songmaker/songmaker.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs("usage: songmaker [FILE]\n", stderr);
    return 2;
  }
  const std::string name = argc == 2 ? argv[1] : "MUSIC.DAT";
  const std::vector<uint8_t> song = SongMaker::MakeSong();
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "songmaker: cannot create %s\n", name.c_str());
    return 1;
  }
  const size_t written = std::fwrite(song.data(), 1, song.size(), file);
  const bool closed = std::fclose(file) == 0;
  if (written != song.size() || !closed) {
    std::fprintf(stderr, "songmaker: cannot write %s\n", name.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", name.c_str(), song.size());
  return 0;
}
