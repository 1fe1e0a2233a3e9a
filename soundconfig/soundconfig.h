// The sound configuration shared by setup and demo, and its file
// MIDAS.CFG: seven little-endian 16-bit words, 14 bytes.
#pragma once

#include <cstdint>

namespace Sound {

struct SoundConfigRecord {
  int16_t deviceNumber;  // -1 = not set
  int16_t port;
  int16_t irq;
  int16_t dma;
  int16_t cardType;     // 1-based within the device
  uint16_t mixingRate;  // Hz
  int16_t outputMode;   // bits: 1 mono, 2 stereo, 4 8-bit, 8 16-bit
};

inline constexpr int ConfigFileSize = 14;

// Output-mode bits and the four modes in dialog order.
inline constexpr int16_t ModeMono = 1, ModeStereo = 2, Mode8Bit = 4, Mode16Bit = 8;

SoundConfigRecord& SoundConfig();

// Every field to its initial value, CurrentDevice to none, the kit's
// start-up options and its record of what it started back to the start.
void ResetSoundConfig();
// Fill SoundConfig from the file; every failure is the kit's fatal report.
void LoadSoundConfig(const char* fileName);
// Writes SoundConfig to the file: a bare name in the current directory,
// a path in its directory. Only a regular file (found without regard to
// case) is written; every failure is the kit's fatal report.
void SaveSoundConfig(const char* fileName);

// The kit's own start-up options and its record of what it started live in
// the kit; it hands ResetSoundConfig the operation that resets them.
using KitOptionsReset = void (*)();
void SetKitOptionsReset(KitOptionsReset reset);

// The 14 bytes of the file for a record, and back (no checks).
void EncodeConfig(const SoundConfigRecord& config, uint8_t bytes[ConfigFileSize]);
SoundConfigRecord DecodeConfig(const uint8_t bytes[ConfigFileSize]);

}  // namespace Sound
