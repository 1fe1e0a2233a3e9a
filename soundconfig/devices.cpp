// The five sound-device records (a fixed initial table and the working
// copies the programs change), CurrentDevice, detection, and how the kit
// applies SoundConfig when it starts.
//
// On this machine there is no card to probe: a card is present when its
// environment variable says so ("ULTRASND" set, "BLASTER" parsing). Where
// its sound goes is the music kit's business; detection opens nothing.
#include "soundconfig/devices.h"

#include <cstdlib>

#include "kitcore/errors.h"
#include "soundconfig/soundconfig.h"

namespace Sound {

namespace {

int DetectUltraSound(SoundDevice* device, int* present);
int DetectProAudioSpectrum(SoundDevice* device, int* present);
int DetectWindowsSoundSystem(SoundDevice* device, int* present);
int DetectSoundBlaster(SoundDevice* device, int* present);
int DetectNoSound(SoundDevice* device, int* present);

constexpr std::array<SoundDevice, DeviceCount> InitialDeviceList = {{
    {17,
     0x220,
     0,
     0,
     1,
     1,
     11,
     "Gravis Ultrasound Sound Device v3.53",
     {"Gravis UltraSound (GF1 hardware mixing)"},
     6,
     {0x210, 0x220, 0x230, 0x240, 0x250, 0x260},
     DetectUltraSound},
    {63,
     0x388,
     15,
     5,
     0,
     3,
     15,
     "Pro Audio Spectrum series Sound Device v1.22",
     {"Pro Audio Spectrum", "Pro Audio Spectrum plus", "Pro Audio Spectrum 16"},
     4,
     {0x388, 0x384, 0x38C, 0x288},
     DetectProAudioSpectrum},
    {63,
     0x530,
     9,
     3,
     1,
     1,
     15,
     "Windows Sound System Sound Device v1.22",
     {"Windows Sound System (Crystal/Analog CODEC)"},
     4,
     {0x530, 0x604, 0xE80, 0xF40},
     DetectWindowsSoundSystem},
    {63,
     0x220,
     5,
     1,
     0,
     5,
     15,
     "Sound Blaster series Sound Device v2.15",
     {"Sound Blaster 1.0 or clone (DSP v1.xx)", "Sound Blaster 1.5 (DSP v2.00)",
      "Sound Blaster 2.0 (DSP v2.01)", "Sound Blaster Pro (DSP v3.xx)",
      "Sound Blaster 16 (DSP v4.00+)"},
     6,
     {0x210, 0x220, 0x230, 0x240, 0x250, 0x260},
     DetectSoundBlaster},
    {0, 0, 0, 0, 1, 1, 0, "No Sound Sound Device v1.22", {"No Sound"}, 0, {}, DetectNoSound},
}};

std::array<SoundDevice, DeviceCount> deviceList = InitialDeviceList;
SoundDevice* currentDevice = nullptr;
int16_t detectedDeviceNumber = 0;

// Output modes of the Sound Blaster card types 1..5.
constexpr std::array<uint16_t, 5> BlasterOutputModes = {5, 5, 5, 7, 15};

std::string_view Environment(const char* name, bool& isSet) {
  const char* value = std::getenv(name);
  isSet = value != nullptr;
  return isSet ? std::string_view(value) : std::string_view();
}

int DetectUltraSound(SoundDevice* device, int* present) {
  bool isSet = false;
  std::string_view value = Environment("ULTRASND", isSet);
  *present = isSet ? 1 : 0;
  device->port = *present ? ParseUltrasndPort(value) : 0;
  return Kit::errOK;
}

int DetectProAudioSpectrum(SoundDevice*, int* present) {
  // No resident driver answers the multiplex interrupt here.
  *present = 0;
  return Kit::errOK;
}

int DetectWindowsSoundSystem(SoundDevice*, int* present) {
  *present = 0;
  return Kit::errOK;
}

int DetectSoundBlaster(SoundDevice* device, int* present) {
  *present = 0;
  bool isSet = false;
  std::string_view value = Environment("BLASTER", isSet);
  if (!isSet) {
    return Kit::errOK;
  }
  BlasterSettings settings = ParseBlaster(value);
  if (!settings.valid) {
    return Kit::errOK;
  }
  device->port = settings.port;
  device->irq = settings.irq;
  device->dma = settings.dma;
  if (device->cardType == 0) {
    int version = DspVersionFromType(settings.dspType);
    if (version < 200) {
      device->cardType = 1;
    } else if (version == 200) {
      device->cardType = 2;
    } else if (version < 300) {
      device->cardType = 3;
    } else if (version < 400) {
      device->cardType = 4;
    } else {
      device->cardType = 5;
    }
  }
  if (device->cardType >= 1 && device->cardType <= 5) {
    device->outputModes = BlasterOutputModes[device->cardType - 1];
  }
  *present = 1;
  return Kit::errOK;
}

int DetectNoSound(SoundDevice*, int* present) {
  *present = 1;
  return Kit::errOK;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

SoundDevice* SoundDeviceList() { return deviceList.data(); }

void ResetDeviceList() { deviceList = InitialDeviceList; }

SoundDevice*& CurrentDevice() { return currentDevice; }

int16_t& DetectedDeviceNumber() { return detectedDeviceNumber; }

void DetectSoundDevice() {
  currentDevice = nullptr;
  for (int i = 0; i < DeviceCount && currentDevice == nullptr; ++i) {
    int present = 0;
    int error = deviceList[i].Detect(&deviceList[i], &present);
    if (error != Kit::errOK) {
      Kit::FatalKitError(error);
    }
    if (present) {
      SoundConfig().deviceNumber = static_cast<int16_t>(i);
      currentDevice = &deviceList[i];
    }
  }
}

SoundDevice* ApplySoundConfig() {
  SoundConfigRecord& config = SoundConfig();
  // A deviceNumber that names no device of the list (a damaged or foreign
  // MIDAS.CFG) is taken as not set, so detection chooses the device.
  if (config.deviceNumber < 0 || config.deviceNumber >= DeviceCount) {
    DetectSoundDevice();
    if (currentDevice == nullptr) {
      Kit::FatalKitError(Kit::errSDFailure);
    }
  } else {
    currentDevice = &deviceList[config.deviceNumber];
    if (config.port == -1 && config.irq == -1 && config.dma == -1) {
      int present = 0;
      int error = currentDevice->Detect(currentDevice, &present);
      if (error != Kit::errOK) {
        Kit::FatalKitError(error);
      }
    }
  }
  if (config.port != -1) {
    currentDevice->port = static_cast<uint16_t>(config.port);
  }
  if (config.irq != -1) {
    currentDevice->irq = static_cast<uint8_t>(config.irq & 0xFF);
  }
  if (config.dma != -1) {
    currentDevice->dma = static_cast<uint8_t>(config.dma & 0xFF);
  }
  if (config.cardType != -1) {
    currentDevice->cardType = static_cast<uint16_t>(config.cardType);
  }
  return currentDevice;
}

BlasterSettings ParseBlaster(std::string_view value) {
  BlasterSettings settings = {false, 0, 0, 0, 0};
  bool havePort = false, haveIrq = false, haveDma = false, haveHighDma = false;
  uint8_t lowDma = 0, highDma = 0;
  size_t i = 0;
  while (i < value.size()) {
    char letter = Upper(value[i++]);
    if (letter == 'A') {
      int port = 0;
      size_t digits = 0;
      while (digits < 3 && i < value.size() && IsHexDigit(value[i])) {
        port = port * 16 + HexValue(value[i++]);
        ++digits;
      }
      // One to three digits, then a blank or the end; anything else (a
      // fourth digit) names no port the card can have.
      if (digits == 0 || (i < value.size() && value[i] != ' ')) {
        return settings;
      }
      settings.port = static_cast<uint16_t>(port);
      havePort = true;
    } else if (letter == 'I') {
      int irq = 0;
      size_t digits = 0;
      while (digits < 2 && i < value.size() && IsDecimalDigit(value[i])) {
        irq = irq * 10 + (value[i++] - '0');
        ++digits;
      }
      if (digits > 0) {
        settings.irq = static_cast<uint8_t>(irq);
        haveIrq = true;
      }
    } else if (letter == 'D' || letter == 'H' || letter == 'T') {
      if (i < value.size() && IsDecimalDigit(value[i])) {
        uint8_t digit = static_cast<uint8_t>(value[i++] - '0');
        if (letter == 'D') {
          lowDma = digit;
          haveDma = true;
        } else if (letter == 'H') {
          highDma = digit;
          haveHighDma = true;
        } else {
          settings.dspType = digit;
        }
      }
    }
  }
  if (haveHighDma) {
    settings.dma = highDma;
  } else if (haveDma) {
    settings.dma = lowDma;
  }
  settings.valid = havePort && haveIrq && (haveDma || haveHighDma);
  return settings;
}

uint16_t ParseUltrasndPort(std::string_view value) {
  // Kept from the original kit, so that a ULTRASND value gives the same port
  // as on the original: every character counts as its code minus 48, and
  // only the digits 0-9 give the port they spell ("2A0" gives 310h).
  unsigned port = 0;
  for (size_t i = 0; i < value.size() && i < 3; ++i) {
    port = port * 16 + static_cast<unsigned>(static_cast<unsigned char>(value[i]) - 48);
  }
  return static_cast<uint16_t>(port);
}

int DspVersionFromType(uint8_t type) {
  switch (type) {
    case 1:
      return 105;
    case 3:
      return 201;
    case 2:
    case 4:
    case 5:
      return 302;
    default:
      return 405;
  }
}

}  // namespace Sound
