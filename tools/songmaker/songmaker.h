// The stand-in song: an original Scream Tracker 3 module built entirely by
// code (synthesised instruments, patterns and order list), written as the
// bytes of MUSIC.DAT. The same bytes come out on every run and machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SongMaker {

// The exact size of MUSIC.DAT that the data-file checker expects.
inline constexpr size_t SongFileSize = 996830;

// Builds the whole song file; always SongFileSize bytes.
std::vector<uint8_t> MakeSong();

}  // namespace SongMaker
