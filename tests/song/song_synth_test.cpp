// The deterministic arithmetic under the instruments and the note mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/songmaker/s3mfile.h"
#include "tools/songmaker/synth.h"

namespace {

using SongMaker::Synth::Exp;
using SongMaker::Synth::Sin;

TEST(SongSynth, OwnSineAndExponentialMatchTheLibraryOnes) {
  for (double x = -300.0; x <= 300.0; x += 0.37) {
    EXPECT_NEAR(Sin(x), std::sin(x), 1e-9) << x;
  }
  for (double x = -60.0; x <= 12.0; x += 0.11) {
    EXPECT_NEAR(Exp(x) / std::exp(x), 1.0, 1e-12) << x;
  }
  EXPECT_EQ(Exp(-800.0), 0.0);
}

TEST(SongSynth, EightBitConversionScalesToFullRangeAroundSilence) {
  struct Case {
    std::vector<double> in;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {{0.0, 0.0}, {128, 128}},
      {{1.0, -1.0, 0.5, 0.0}, {255, 1, 192, 128}},
      {{0.25, -0.125}, {255, 65}},  // halves round up
  };
  for (const Case& c : cases) EXPECT_EQ(SongMaker::Synth::ToUnsigned8(c.in), c.out);
}

TEST(SongSynth, NotesMapConcertC2ToTheFilesMiddleC) {
  struct Case {
    int midi;
    uint8_t note;
  };
  const Case cases[] = {{36, 0x40}, {38, 0x42}, {33, 0x39}, {60, 0x60}, {83, 0x7B}, {24, 0x30}};
  for (const Case& c : cases) EXPECT_EQ(SongMaker::S3m::NoteByte(c.midi), c.note) << c.midi;
  // A waveform repeating every 256 samples plays concert C2 on C-4.
  EXPECT_NEAR(SongMaker::Synth::TunedRate(256) / 256.0, 65.406, 0.01);
}

}  // namespace
