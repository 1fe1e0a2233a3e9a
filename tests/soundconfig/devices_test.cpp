// The device list, the environment parsers, detection and how the kit
// applies SoundConfig.
#include "soundconfig/devices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "soundconfig/soundconfig.h"

using Sound::BlasterSettings;
using Sound::SoundDevice;

namespace {

class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BLASTER");
    unsetenv("ULTRASND");
    Sound::ResetDeviceList();
    Sound::ResetSoundConfig();
  }
  void TearDown() override {
    unsetenv("BLASTER");
    unsetenv("ULTRASND");
    Sound::ResetDeviceList();
  }
  static SoundDevice& Device(int n) { return Sound::SoundDeviceList()[n]; }
};

}  // namespace

TEST(DeviceList, InitialRecords) {
  Sound::ResetDeviceList();
  struct Expected {
    uint16_t questions, port;
    uint8_t irq, dma;
    uint16_t cardType, cardTypeCount, outputModes;
    std::string_view idText;
    uint16_t portCount;
  };
  const Expected expected[Sound::DeviceCount] = {
      {17, 0x220, 0, 0, 1, 1, 11, "Gravis Ultrasound Sound Device v3.53", 6},
      {63, 0x388, 15, 5, 0, 3, 15, "Pro Audio Spectrum series Sound Device v1.22", 4},
      {63, 0x530, 9, 3, 1, 1, 15, "Windows Sound System Sound Device v1.22", 4},
      {63, 0x220, 5, 1, 0, 5, 15, "Sound Blaster series Sound Device v2.15", 6},
      {0, 0, 0, 0, 1, 1, 0, "No Sound Sound Device v1.22", 0},
  };
  for (int i = 0; i < Sound::DeviceCount; ++i) {
    const SoundDevice& d = Sound::SoundDeviceList()[i];
    const Expected& e = expected[i];
    EXPECT_EQ(d.questions, e.questions) << i;
    EXPECT_EQ(d.port, e.port) << i;
    EXPECT_EQ(d.irq, e.irq) << i;
    EXPECT_EQ(d.dma, e.dma) << i;
    EXPECT_EQ(d.cardType, e.cardType) << i;
    EXPECT_EQ(d.cardTypeCount, e.cardTypeCount) << i;
    EXPECT_EQ(d.outputModes, e.outputModes) << i;
    EXPECT_EQ(d.idText, e.idText) << i;
    EXPECT_EQ(d.portCount, e.portCount) << i;
    EXPECT_NE(d.Detect, nullptr) << i;
  }
  const SoundDevice* list = Sound::SoundDeviceList();
  EXPECT_EQ(list[1].cardTypeNames[2], "Pro Audio Spectrum 16");
  EXPECT_EQ(list[3].cardTypeNames[0], "Sound Blaster 1.0 or clone (DSP v1.xx)");
  EXPECT_EQ(list[3].cardTypeNames[4], "Sound Blaster 16 (DSP v4.00+)");
  EXPECT_EQ(list[2].ports[2], 0xE80);
  EXPECT_EQ(list[1].ports[3], 0x288);
}

TEST(DeviceList, ResetRestoresTheWorkingCopies) {
  SoundDevice& blaster = Sound::SoundDeviceList()[3];
  blaster.port = 0x280;
  blaster.cardType = 4;
  blaster.outputModes = 7;
  Sound::ResetDeviceList();
  EXPECT_EQ(blaster.port, 0x220);
  EXPECT_EQ(blaster.cardType, 0);
  EXPECT_EQ(blaster.outputModes, 15);
}

TEST(BlasterParser, Cases) {
  struct Case {
    std::string value;
    bool valid;
    uint16_t port;
    uint8_t irq, dma, dspType;
  };
  const Case cases[] = {
      {"A220 I5 D1 T6", true, 0x220, 5, 1, 6},
      {"A220 I5 D1 H5 P330 T6", true, 0x220, 5, 5, 6},
      {"A220 I5 H7 D1", true, 0x220, 5, 7, 0},  // H wins in either order
      {"a240 i10 d3 t4", true, 0x240, 10, 3, 4},
      {"A2e0 I7 D0", true, 0x2E0, 7, 0, 0},
      {"I5 D1 A220", true, 0x220, 5, 1, 0},  // the port at the very end
      {"x=A22,I5;D1", false, 0, 0, 0, 0},    // a comma after the digits
      {"junk A230 ,,I11 ?? D3 #", true, 0x230, 11, 3, 0},
      {"A2201 I5 D1", false, 0, 0, 0, 0},  // a fourth port character
      {"A I5 D1", false, 0, 0, 0, 0},
      {"A220 D1", false, 0, 0, 0, 0},
      {"A220 I5", false, 0, 0, 0, 0},
      {"A220 I5 Dx", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"garbage", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BlasterSettings s = Sound::ParseBlaster(c.value);
    EXPECT_EQ(s.valid, c.valid) << c.value;
    if (c.valid && s.valid) {
      EXPECT_EQ(s.port, c.port) << c.value;
      EXPECT_EQ(s.irq, c.irq) << c.value;
      EXPECT_EQ(s.dma, c.dma) << c.value;
      EXPECT_EQ(s.dspType, c.dspType) << c.value;
    }
  }
}

TEST(BlasterParser, SixtyFourKilobyteValues) {
  std::string padded = "A220 I5 D1 " + std::string(65536, 'x');
  EXPECT_TRUE(Sound::ParseBlaster(padded).valid);
  std::string garbage(65536, 'Q');
  EXPECT_FALSE(Sound::ParseBlaster(garbage).valid);
  // The port's digits run up to the last byte of the value.
  std::string tail = std::string(65536 - 13, ' ') + "I5 D1 T3 A22f";
  ASSERT_EQ(tail.size(), 65536u);
  BlasterSettings s = Sound::ParseBlaster(std::string_view(tail.data(), tail.size()));
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.port, 0x22F);
}

TEST(UltrasndParser, EachCharacterIsItsCodeMinus48) {
  const std::pair<std::string_view, uint16_t> cases[] = {
      {"220,1,1,11,7", 0x220}, {"240", 0x240}, {"2A0", 0x310}, {"26", 0x26}, {"", 0}};
  for (auto [value, port] : cases) {
    EXPECT_EQ(Sound::ParseUltrasndPort(value), port) << value;
  }
}

TEST(DspVersion, FromTheTField) {
  const int expected[] = {405, 105, 302, 201, 302, 302, 405, 405};
  for (uint8_t t = 0; t < 8; ++t) {
    EXPECT_EQ(Sound::DspVersionFromType(t), expected[t]) << int(t);
  }
}

TEST_F(DetectionTest, NothingSetFindsNoSound) {
  Sound::DetectSoundDevice();
  EXPECT_EQ(Sound::SoundConfig().deviceNumber, Sound::NoSoundDevice);
  EXPECT_EQ(Sound::CurrentDevice(), &Device(Sound::NoSoundDevice));
}

TEST_F(DetectionTest, BlasterSetsPortIrqDmaAndCardType) {
  struct Case {
    const char* value;
    uint16_t cardType, outputModes;
  };
  const Case cases[] = {{"A240 I7 D3 T1", 1, 5},     {"A240 I7 D3 T3", 3, 5},
                        {"A240 I7 D3 T2", 4, 7},     {"A240 I7 D3 T4", 4, 7},
                        {"A240 I7 D3 H6 T6", 5, 15}, {"A240 I7 D3", 5, 15}};
  for (const Case& c : cases) {
    Sound::ResetDeviceList();
    setenv("BLASTER", c.value, 1);
    Sound::DetectSoundDevice();
    EXPECT_EQ(Sound::SoundConfig().deviceNumber, 3) << c.value;
    EXPECT_EQ(Device(3).port, 0x240) << c.value;
    EXPECT_EQ(Device(3).irq, 7) << c.value;
    EXPECT_EQ(Device(3).dma, std::string(c.value).find("H6") != std::string::npos ? 6 : 3);
    EXPECT_EQ(Device(3).cardType, c.cardType) << c.value;
    EXPECT_EQ(Device(3).outputModes, c.outputModes) << c.value;
  }
}

TEST_F(DetectionTest, CardTypeAlreadyKnownIsKept) {
  Device(3).cardType = 2;
  setenv("BLASTER", "A220 I5 D1 T6", 1);
  int present = 0;
  EXPECT_EQ(Device(3).Detect(&Device(3), &present), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(Device(3).cardType, 2);
  EXPECT_EQ(Device(3).outputModes, 5);
}

TEST_F(DetectionTest, BlasterThatDoesNotParseIsAbsent) {
  for (const char* value : {"A2201 I5 D1", "A220 I5", "", "nonsense"}) {
    setenv("BLASTER", value, 1);
    Sound::ResetDeviceList();
    Sound::DetectSoundDevice();
    EXPECT_EQ(Sound::SoundConfig().deviceNumber, Sound::NoSoundDevice) << value;
    EXPECT_EQ(Device(3).port, 0x220) << value;
  }
}

TEST_F(DetectionTest, SixtyFourKilobyteBlasterVariable) {
  std::string value = "A260 I9 D0 " + std::string(65536, 'z');
  setenv("BLASTER", value.c_str(), 1);
  Sound::DetectSoundDevice();
  EXPECT_EQ(Sound::SoundConfig().deviceNumber, 3);
  EXPECT_EQ(Device(3).port, 0x260);
}

TEST_F(DetectionTest, UltrasoundComesFirst) {
  setenv("ULTRASND", "240,1,1,11,7", 1);
  setenv("BLASTER", "A220 I5 D1", 1);
  Sound::DetectSoundDevice();
  EXPECT_EQ(Sound::SoundConfig().deviceNumber, 0);
  EXPECT_EQ(Device(0).port, 0x240);
}

TEST_F(DetectionTest, AbsentDevicesAreNotFound) {
  int present = 1;
  EXPECT_EQ(Device(0).Detect(&Device(0), &present), 0);  // no ULTRASND
  EXPECT_EQ(present, 0);
  EXPECT_EQ(Device(0).port, 0);
  for (int n : {1, 2}) {
    int present = 1;
    EXPECT_EQ(Device(n).Detect(&Device(n), &present), 0);
    EXPECT_EQ(present, 0);
  }
  EXPECT_EQ(Device(1).port, 0x388);
  EXPECT_EQ(Device(1).irq, 15);
  EXPECT_EQ(Device(1).dma, 5);
}

// Detection opens no audio output: a card is there when its variable says
// so, whether or not the machine has an audio output to play it on (an
// audio driver that does not exist here). Nothing is written.
TEST_F(DetectionTest, CardsWithoutAudioOutputArePresent) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        setenv("BLASTER", "A220 I5 D1 T6", 1);
        Sound::DetectSoundDevice();
        if (Sound::SoundConfig().deviceNumber != 3 || Device(3).cardType != 5) std::_Exit(3);
        setenv("ULTRASND", "240,1,1,11,7", 1);
        Sound::DetectSoundDevice();
        std::_Exit(Sound::SoundConfig().deviceNumber == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(DetectionTest, ApplyDetectsWhenNoDeviceIsSet) {
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  EXPECT_EQ(device, &Device(Sound::NoSoundDevice));
  EXPECT_EQ(Sound::SoundConfig().deviceNumber, Sound::NoSoundDevice);
}

TEST_F(DetectionTest, ApplyTakesBlasterFromDetection) {
  setenv("BLASTER", "A240 I7 D3 T2", 1);
  Sound::SoundConfig().mixingRate = 22050;
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  EXPECT_EQ(device, &Device(3));
  EXPECT_EQ(device->port, 0x240);
  EXPECT_EQ(device->cardType, 4);
}

TEST_F(DetectionTest, ApplyWithOnlyPortUnsetKeepsTheListPort) {
  setenv("BLASTER", "A240 I7 D3 T6", 1);  // would give 240h if Detect ran
  Sound::SoundConfig() = {3, -1, 5, 1, 5, 44100, 10};
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  EXPECT_EQ(device, &Device(3));
  EXPECT_EQ(device->port, 0x220);
  EXPECT_EQ(device->irq, 5);
  EXPECT_EQ(device->dma, 1);
  EXPECT_EQ(device->cardType, 5);
}

TEST_F(DetectionTest, ApplyRunsDetectWhenPortIrqAndDmaAreUnset) {
  setenv("BLASTER", "A240 I7 D3 T6", 1);
  Sound::SoundConfig() = {3, -1, -1, -1, 2, 44100, 10};
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  EXPECT_EQ(device->port, 0x240);
  EXPECT_EQ(device->irq, 7);
  EXPECT_EQ(device->dma, 3);
  EXPECT_EQ(device->cardType, 2);  // the file's card type wins over the DSP
}

TEST_F(DetectionTest, ApplyOverridesWithLowBytes) {
  Sound::SoundConfig() = {2, 0x604, 0x10B, 0x201, 1, 44100, 9};
  Sound::SoundDevice* device = Sound::ApplySoundConfig();
  EXPECT_EQ(device, &Device(2));
  EXPECT_EQ(device->port, 0x604);
  EXPECT_EQ(device->irq, 0x0B);
  EXPECT_EQ(device->dma, 0x01);
}

TEST_F(DetectionTest, ApplyTreatsAnUnknownDeviceNumberAsNotSet) {
  for (int16_t number : {int16_t{5}, int16_t{-2}, int16_t{32767}, int16_t{-32768}}) {
    Sound::ResetSoundConfig();
    Sound::SoundConfig().deviceNumber = number;
    Sound::SoundConfig().port = 0x300;
    Sound::SoundDevice* device = Sound::ApplySoundConfig();
    EXPECT_EQ(device, &Device(Sound::NoSoundDevice)) << number;
    EXPECT_EQ(Sound::SoundConfig().deviceNumber, Sound::NoSoundDevice) << number;
  }
}
