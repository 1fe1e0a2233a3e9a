// The five sound devices the kit can drive, the fixed choice tables of the
// dialog, and detection.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Sound {

struct SoundDevice;
// Looks for the hardware; sets present to 1 or 0; returns a kit error code.
using DetectFunction = int (*)(SoundDevice* device, int* present);

struct SoundDevice {
  uint16_t questions;  // 1 port, 2 IRQ, 4 DMA, 8 mixing rate, 16 output mode
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
  uint16_t cardType;  // 0 = not yet determined
  uint16_t cardTypeCount;
  uint16_t outputModes;
  std::string_view idText;
  std::array<std::string_view, 5> cardTypeNames;
  uint16_t portCount;
  std::array<uint16_t, 6> ports;
  DetectFunction Detect;
};

inline constexpr int DeviceCount = 5;
inline constexpr int NoSoundDevice = 4;

// The working copies of the five records (fresh at program start).
SoundDevice* SoundDeviceList();
// Restores the working copies to the initial values.
void ResetDeviceList();

SoundDevice*& CurrentDevice();
// setup: the deviceNumber that detection produced for the card question.
int16_t& DetectedDeviceNumber();

// First present device becomes CurrentDevice, its index deviceNumber.
void DetectSoundDevice();

// Applies SoundConfig to the device list as the kit does when it starts
// (detection when deviceNumber is -1, Detect when port, irq and dma are
// all -1, overrides) and returns the device to start.
SoundDevice* ApplySoundConfig();

inline constexpr std::array<uint16_t, 10> IrqChoices = {2, 3, 4, 5, 7, 9, 10, 11, 12, 15};
inline constexpr std::array<uint16_t, 6> DmaChoices = {0, 1, 3, 5, 6, 7};
inline constexpr std::array<uint16_t, 7> MixingRateChoices = {8000,  11025, 16000, 22050,
                                                              32000, 38000, 44100};
struct OutputModeChoice {
  int16_t bits;
  std::string_view text;
};
inline constexpr std::array<OutputModeChoice, 4> OutputModeChoices = {
    {{5, "8-bit mono"}, {6, "8-bit stereo"}, {9, "16-bit mono"}, {10, "16-bit stereo"}}};

// The environment parsers behind detection (exposed for tests).
struct BlasterSettings {
  bool valid;
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
  uint8_t dspType;  // the T field, 0 when absent
};
BlasterSettings ParseBlaster(std::string_view value);
// The port of "ULTRASND": its first three characters as hex digits
// (character code minus 48 each).
uint16_t ParseUltrasndPort(std::string_view value);
// The virtual DSP version from the T field: T1 1.05, T3 2.01,
// T2/T4/T5 3.02, T6 or none 4.05; as major * 100 + minor.
int DspVersionFromType(uint8_t type);

}  // namespace Sound
