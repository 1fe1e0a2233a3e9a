// The song's score: one pattern for each of the 66 song positions
// that the show waits for, written to fit the scenes that play beside it.
// D minor, speed 6, tempo 135 (four rows to a beat, a bar of 16 rows, four
// bars to a pattern; a pause of the show plays one or two bars).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/songmaker/s3mfile.h"

namespace SongMaker::Score {

inline constexpr int PositionCount = 66;
inline constexpr uint8_t Speed = 6;
inline constexpr uint8_t Tempo = 135;

enum Channel : int {
  ChKick,
  ChSnare,
  ChHat,
  ChBass,
  ChPad1,
  ChPad2,
  ChPad3,
  ChLead,
  ChArp,
  ChFx,
  ChCrash,
  ChDrone,
  ChChoir,
  ChannelCount
};

// Instrument numbers as the patterns use them (1-based, in file order).
enum Instrument : uint8_t {
  InKick = 1,
  InSnare,
  InClosedHat,
  InOpenHat,
  InTom,
  InCrash,
  InImpact,
  InRiser,
  InClick,
  InBass,
  InPad,
  InChoir,
  InLead,
  InPluck,
  InBell,
  InDrone,
  InstrumentCount = InDrone
};

// Panning of each channel, 0 (left) to 15 (right).
std::vector<uint8_t> ChannelPanning();

// The patterns, pattern n played at song position n.
std::vector<S3m::Pattern> Compose();

}  // namespace SongMaker::Score
