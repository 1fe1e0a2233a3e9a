// The song's instruments, synthesised from nothing: drums, bass, pads, a
// choir, a lead, a pluck, a bell, effects and the long drone. Every sound
// comes out as 8-bit unsigned PCM, ready for the module file.
//
// The bytes must be the same on every machine, so the synthesis uses only
// the four IEEE operations and sqrt, floor, fabs, fmod and ldexp (all
// exact or exactly rounded), its own sine and exponential, and fixed-seed
// xorshift noise; the library is built with floating-point contraction off.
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

// The length of the pad's swell before its loop, a whole number of the
// 256-sample steps of the sample-offset effect.
inline constexpr uint32_t PadHead = 8192;

// One instrument as the module file holds it.
struct Sample {
  std::string name;           // at most 27 characters
  std::vector<uint8_t> data;  // 8-bit unsigned PCM, 128 = silence
  bool loop = false;
  uint32_t loopStart = 0;    // in samples
  uint32_t loopEnd = 0;      // one past the last looped sample
  uint8_t volume = 64;       // default volume 0..64
  uint32_t rate = DrumRate;  // playback rate on C-4
};

// Deterministic sine and exponential (about 1e-9 relative accuracy over the
// ranges the instruments use).
double Sin(double x);
double Exp(double x);

// Scales to the full 8-bit range (peak 127) and rounds each sample.
std::vector<uint8_t> ToUnsigned8(const std::vector<double>& signal);

// Drums, one-shot at DrumRate: a pitch-swept sine kick with a click, a
// snare of tone and filtered noise, closed and open hats and a crash of
// metallic squares and noise, a low tom.
Sample MakeKick();
Sample MakeSnare();
Sample MakeClosedHat();
Sample MakeOpenHat();
Sample MakeTom();
Sample MakeCrash();
// A sub-bass drop with rumble for the openings of sections.
Sample MakeImpact();
// A noise sweep that builds for `seconds` and stops dead at its peak.
Sample MakeRiser(double seconds);
// A typewriter key, for the typed report.
Sample MakeTypeClick();
// Saw and square through a closing resonant low-pass, looped sustain.
Sample MakeBass();
// Detuned saws with a sub-octave, looped; swells in over PadHead samples.
Sample MakePad();
// An "ah" ensemble with breath, looped.
Sample MakeChoir();
// Two pulse waves with a slow width sweep, looped.
Sample MakeLead();
// A plucked saw whose filter closes as it decays.
Sample MakePluck();
// An FM bell.
Sample MakeBell();
// The low D drone with wind, exactly `length` samples long, looped after a
// two-second swell.
Sample MakeDrone(uint32_t length);

}  // namespace SongMaker::Synth
