// The Scream Tracker 3 module file: the song record (order list, 64-row
// patterns, 8-bit sample instruments) and its layout as bytes: the
// 96-byte header with "SCRM" at byte 44, the order list, the instrument and
// pattern parapointers, the panning table, the 80-byte instrument records,
// the packed patterns and the sample data, each block on a 16-byte
// boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songmaker/synth.h"

namespace SongMaker::S3m {

inline constexpr int Rows = 64;
inline constexpr int MaxChannels = 16;
inline constexpr size_t HeaderSize = 96;
inline constexpr size_t InstrumentSize = 80;

inline constexpr uint8_t NoNote = 255;
inline constexpr uint8_t NoteCut = 254;
inline constexpr uint8_t NoVolume = 255;
inline constexpr uint8_t EndOfSong = 255;

// Effect letters as the file numbers them (A = 1).
inline constexpr uint8_t EffectPatternBreak = 'C' - '@';
inline constexpr uint8_t EffectVolumeSlide = 'D' - '@';
inline constexpr uint8_t EffectFineVibrato = 'U' - '@';
inline constexpr uint8_t EffectOffset = 'O' - '@';
inline constexpr uint8_t EffectSpecial = 'S' - '@';

// One cell of a pattern. note: high nibble octave, low nibble semitone.
struct Cell {
  uint8_t note = NoNote;
  uint8_t instrument = 0;  // 1-based, 0 = none
  uint8_t volume = NoVolume;
  uint8_t command = 0;
  uint8_t info = 0;
};

struct Pattern {
  std::array<std::array<Cell, MaxChannels>, Rows> cells{};
};

struct Song {
  std::string title;  // at most 27 characters
  uint8_t initialSpeed = 6;
  uint8_t initialTempo = 125;
  uint8_t globalVolume = 64;
  uint8_t masterVolume = 48;            // mixing volume, 16..127 (stereo is added)
  std::vector<uint8_t> channelPanning;  // one per channel, 0 (left)..15
  std::vector<uint8_t> orders;          // pattern numbers, without end marker
  std::vector<Pattern> patterns;
  std::vector<Synth::Sample> samples;
};

// The module note byte for a MIDI-style note number (60 = concert C4);
// concert C2 (36) is the file's C-4.
uint8_t NoteByte(int midiNote);

// One pattern in the file's packed form, with its leading length word.
std::vector<uint8_t> PackPattern(const Pattern& pattern, int channelCount);

// Where the last sample's data starts in the file; nothing before it
// depends on that sample's length, so it can be sized to fill the file.
size_t LastSampleOffset(const Song& song);

// The whole module file.
std::vector<uint8_t> WriteModule(const Song& song);

}  // namespace SongMaker::S3m
