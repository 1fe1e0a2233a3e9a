// The song's instruments, synthesised from nothing: drums, bass, pads, a
// choir, a lead, a pluck, a bell, effects and the long drone. Every sound
// comes out as 8-bit unsigned PCM, ready for the module file.
//
// The bytes must be the same on every machine, so the synthesis uses only
// the four IEEE operations, sqrt and floor (all exactly rounded), its own
// sine and exponential, and a fixed-seed xorshift noise; the library is
// built with floating-point contraction off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SongMaker::Synth {

inline constexpr double Pi = 3.14159265358979323846;

// The rate of the drums and effects; played on note C-4 they sound as made.
inline constexpr uint32_t DrumRate = 22050;

// Concert C2 (65.406 Hz) is the module's note C-4: a pitched sample whose
// waveform repeats every `period` samples is tuned by a C-4 rate of
// period x 65.406 Hz.
uint32_t TunedRate(int period);

// One instrument as the module file holds it.
struct Sample {
  std::string name;            // at most 27 characters
  std::vector<uint8_t> data;   // 8-bit unsigned PCM, 128 = silence
  bool loop = false;
  uint32_t loopStart = 0;      // in samples
  uint32_t loopEnd = 0;        // one past the last looped sample
  uint8_t volume = 64;         // default volume 0..64
  uint32_t rate = DrumRate;    // playback rate on C-4
};

// Deterministic sine and exponential (about 1e-9 relative accuracy over the
// ranges the instruments use).
double Sin(double x);
double Exp(double x);

// Scales to the full 8-bit range (peak 127) and rounds each sample.
std::vector<uint8_t> ToUnsigned8(const std::vector<double>& signal);

Sample MakeKick();
Sample MakeSnare();
Sample MakeClosedHat();
Sample MakeOpenHat();
Sample MakeTom();
Sample MakeCrash();
Sample MakeImpact();
// A noise sweep that builds for `seconds` and stops dead at its peak.
Sample MakeRiser(double seconds);
Sample MakeTypeClick();
Sample MakeBass();
Sample MakePad();
Sample MakeChoir();
Sample MakeLead();
Sample MakePluck();
Sample MakeBell();
// The low D drone with wind, exactly `length` samples long, looped after a
// two-second swell.
Sample MakeDrone(uint32_t length);

}  // namespace SongMaker::Synth
