// The dialog: the frame, lists and entry boxes cell by cell, and the
// questions driven by key scripts in the keyboard buffer.
#include "setup/dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "screen_helpers.h"
#include "setup/textscreen.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"

using SetupTest::CellAt;
using SetupTest::PaddedIs;
using SetupTest::RunIs;
using SetupTest::TextAt;
using Sound::SoundConfigRecord;

namespace {

// A key script: characters, and the arrows as extended keys.
enum : int { Up = 1000, Down, Left };

void Push(std::initializer_list<int> keys) {
  for (int key : keys) {
    if (key == Up) {
      Keyboard::PushExtendedKey(72);
    } else if (key == Down) {
      Keyboard::PushExtendedKey(80);
    } else if (key == Left) {
      Keyboard::PushExtendedKey(75);
    } else {
      Keyboard::PushKey(static_cast<uint8_t>(key));
    }
  }
}

void PushText(std::string_view text) {
  for (char c : text) Keyboard::PushKey(static_cast<uint8_t>(c));
}

void PushRepeated(int key, int count) {
  for (int i = 0; i < count; ++i) Push({key});
}

constexpr int Enter = 13;
constexpr int Esc = 27;
constexpr int Backspace = 8;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A script that runs out of keys would wait for ever.
    alarm(20);
    unsetenv("BLASTER");
    unsetenv("ULTRASND");
    Keyboard::Clear();
    Sound::ResetDeviceList();
    Sound::ResetSoundConfig();
  }
  void TearDown() override {
    EXPECT_FALSE(Keyboard::KeyWaiting()) << "the script was not used up";
    Keyboard::Clear();
    unsetenv("BLASTER");
    unsetenv("ULTRASND");
    alarm(0);
  }
};

::testing::AssertionResult ConfigIs(const SoundConfigRecord& expected) {
  const SoundConfigRecord& c = Sound::SoundConfig();
  if (c.deviceNumber == expected.deviceNumber && c.port == expected.port && c.irq == expected.irq &&
      c.dma == expected.dma && c.cardType == expected.cardType &&
      c.mixingRate == expected.mixingRate && c.outputMode == expected.outputMode) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "SoundConfig is {" << c.deviceNumber << ", " << c.port << ", " << c.irq << ", " << c.dma
         << ", " << c.cardType << ", " << c.mixingRate << ", " << c.outputMode << "}";
}

// The list rows as shown: item texts from column 11, and which row has the
// highlight (-1 for none).
std::vector<std::string> ShownItems(int& highlightedRow) {
  std::vector<std::string> items;
  highlightedRow = -1;
  for (int y = 7; y <= 20; ++y) {
    std::string text = TextAt(11, y, 61);
    text.erase(text.find_last_not_of(' ') + 1);
    items.push_back(text);
    if (CellAt(10, y).attribute == 0x07) highlightedRow = y - 7;
  }
  while (!items.empty() && items.back().empty()) items.pop_back();
  return items;
}

}  // namespace

TEST_F(DialogTest, FrameCellByCell) {
  Setup::DrawDialogScreen();
  struct Run {
    int x, y, count;
    uint8_t character, attribute;
  };
  std::vector<Run> runs = {
      {1, 3, 80, 0x20, 0x10},   {1, 1, 20, 0x20, 0x10},  {60, 1, 21, 0x20, 0x10},
      {21, 2, 39, 0xC4, 0x13},  {1, 23, 80, 0x20, 0x10}, {1, 25, 80, 0x20, 0x10},
      {7, 4, 67, 0xDC, 0x1F},   {74, 4, 1, 0xDC, 0x18},  {7, 5, 1, 0xDB, 0x7F},
      {8, 5, 66, 0x20, 0x7F},   {74, 5, 1, 0xDB, 0x78},  {7, 6, 1, 0xDB, 0x7F},
      {8, 6, 1, 0x20, 0x7F},    {9, 6, 1, 0xDA, 0x78},   {10, 6, 62, 0xC4, 0x78},
      {72, 6, 1, 0xBF, 0x7F},   {73, 6, 1, 0x20, 0x7F},  {74, 6, 1, 0xDB, 0x78},
      {7, 21, 1, 0xDB, 0x7F},   {8, 21, 1, 0x20, 0x7F},  {9, 21, 1, 0xC0, 0x78},
      {10, 21, 62, 0xC4, 0x7F}, {72, 21, 1, 0xD9, 0x7F}, {73, 21, 1, 0x20, 0x7F},
      {74, 21, 1, 0xDB, 0x78},  {7, 22, 1, 0xDF, 0x1F},  {8, 22, 67, 0xDF, 0x18},
  };
  for (int y = 4; y <= 22; ++y) {
    runs.push_back({1, y, 6, 0x20, 0x10});
    runs.push_back({75, y, 6, 0x20, 0x10});
  }
  for (int y = 7; y <= 20; ++y) {
    runs.push_back({7, y, 1, 0xDB, 0x7F});
    runs.push_back({8, y, 1, 0x20, 0x7F});
    runs.push_back({9, y, 1, 0xB3, 0x78});
    runs.push_back({10, y, 62, 0x20, 0x78});
    runs.push_back({72, y, 1, 0xB3, 0x7F});
    runs.push_back({73, y, 1, 0x20, 0x7F});
    runs.push_back({74, y, 1, 0xDB, 0x78});
  }
  for (const Run& r : runs) {
    EXPECT_TRUE(RunIs(r.x, r.y, r.count, r.character, r.attribute));
  }
  EXPECT_TRUE(PaddedIs(21, 1, "MIDAS Sound System v 0.50 configuration", 0x13, 39));
  EXPECT_TRUE(
      PaddedIs(13, 24, "Use arrows to select, Enter to confirm or Esc to cancel", 0x13, 55));
  EXPECT_TRUE(RunIs(1, 24, 12, 0x20, 0x10));
  EXPECT_TRUE(RunIs(68, 24, 13, 0x20, 0x10));
}

TEST_F(DialogTest, ListCellByCell) {
  Setup::DrawDialogScreen();
  const std::string_view items[] = {
      "first", "second",
      std::string_view("a text of seventy characters that the list cuts after sixty-one ones..")};
  Push({Down, Enter});
  EXPECT_EQ(Setup::ListMenu("Select It", items, 3, 0), 1);
  EXPECT_TRUE(RunIs(8, 5, 28, 0x20, 0x70));
  EXPECT_TRUE(PaddedIs(36, 5, "Select It", 0x70, 9));  // 40 - 9 div 2
  EXPECT_TRUE(RunIs(45, 5, 29, 0x20, 0x70));
  EXPECT_TRUE(RunIs(10, 7, 1, 0x20, 0x70));
  EXPECT_TRUE(PaddedIs(11, 7, "first", 0x70, 61));
  EXPECT_TRUE(RunIs(10, 8, 1, 0x20, 0x07));
  EXPECT_TRUE(PaddedIs(11, 8, "second", 0x07, 61));
  EXPECT_TRUE(PaddedIs(11, 9, items[2].substr(0, 61), 0x70, 61));
  for (int y = 10; y <= 20; ++y) EXPECT_TRUE(RunIs(10, y, 62, 0x20, 0x70)) << y;
  EXPECT_TRUE(RunIs(72, 9, 1, 0xB3, 0x7F));  // the frame is untouched
}

TEST_F(DialogTest, ListKeys) {
  Setup::DrawDialogScreen();
  const std::string_view items[] = {"a", "b", "c"};
  struct Case {
    std::vector<int> keys;
    int preselected, chosen;
  };
  const Case cases[] = {
      {{Up, Enter}, 0, 0},
      {{Down, Down, Down, Down, Enter}, 0, 2},
      {{'x', Left, ' ', Backspace, Enter}, 1, 1},
      {{Down, Up, Esc}, 0, -1},
      {{Enter}, 2, 2},
  };
  for (const Case& c : cases) {
    for (int key : c.keys) Push({key});
    EXPECT_EQ(Setup::ListMenu("T", items, 3, c.preselected), c.chosen);
  }
}

TEST_F(DialogTest, LongListScrolls) {
  Setup::DrawDialogScreen();
  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back("item " + std::to_string(i));
  std::vector<std::string_view> items(texts.begin(), texts.end());
  int highlighted = 0;

  PushRepeated(Down, 14);
  Push({Enter});
  EXPECT_EQ(Setup::ListMenu("Long", items.data(), 20, 0), 14);
  std::vector<std::string> shown = ShownItems(highlighted);
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown.front(), "item 1");
  EXPECT_EQ(highlighted, 13);

  // Down to 15 (top 2), back up to 2 (still the top), one more up: top 1.
  PushRepeated(Down, 15);
  PushRepeated(Up, 14);
  Push({Enter});
  EXPECT_EQ(Setup::ListMenu("Long", items.data(), 20, 0), 1);
  shown = ShownItems(highlighted);
  EXPECT_EQ(shown.front(), "item 1");
  EXPECT_EQ(highlighted, 0);

  // The window opens at the first item even when the choice lies below it.
  PushRepeated(Down, 30);
  Push({Enter});
  EXPECT_EQ(Setup::ListMenu("Long", items.data(), 20, 16), 19);
  shown = ShownItems(highlighted);
  EXPECT_EQ(shown.front(), "item 6");
  EXPECT_EQ(highlighted, 13);

  Push({Enter});
  EXPECT_EQ(Setup::ListMenu("Long", items.data(), 20, 16), 16);
  shown = ShownItems(highlighted);
  EXPECT_EQ(shown.front(), "item 0");
  EXPECT_EQ(highlighted, -1);
}

TEST_F(DialogTest, EntryBoxCellByCell) {
  Setup::DrawDialogScreen();
  const std::string_view prompt = "Enter Sound Card I/O Port Address (in HEXADECIMAL)";
  std::string text;
  PushText("2f");
  Push({Enter});
  EXPECT_EQ(Setup::EntryBox(prompt, 3, text), 1);
  EXPECT_EQ(text, "2f");
  // L 50, W 52, left 14: columns 14 to 67.
  const int left = 14, w = 52;
  EXPECT_TRUE(RunIs(left, 10, 1, 0xDB, 0x3B));
  EXPECT_TRUE(RunIs(left + 1, 10, w, 0xDF, 0x3B));
  EXPECT_TRUE(RunIs(left + w + 1, 10, 1, 0xDB, 0x38));
  for (int y = 11; y <= 14; ++y) {
    EXPECT_TRUE(RunIs(left, y, 1, 0xDB, 0x3B)) << y;
    EXPECT_TRUE(RunIs(left + 1, y, 1, 0x20, 0x3B)) << y;
    EXPECT_TRUE(RunIs(left + w + 1, y, 1, 0xDB, 0x38)) << y;
  }
  EXPECT_TRUE(PaddedIs(left + 2, 11, prompt, 0x30, 50));
  EXPECT_TRUE(RunIs(left + w, 11, 1, 0x20, 0x38));
  EXPECT_TRUE(RunIs(left + 2, 12, 1, 0xDA, 0x38));
  EXPECT_TRUE(RunIs(left + 3, 12, w - 4, 0xC4, 0x38));
  EXPECT_TRUE(RunIs(left + w - 1, 12, 1, 0xBF, 0x3B));
  EXPECT_TRUE(RunIs(left + w, 12, 1, 0x20, 0x3B));
  EXPECT_TRUE(RunIs(left + 2, 13, 1, 0xB3, 0x38));
  EXPECT_TRUE(PaddedIs(17, 13, "2f", 0x30, w - 4));
  EXPECT_TRUE(RunIs(left + w - 1, 13, 1, 0xB3, 0x3B));
  EXPECT_TRUE(RunIs(left + w, 13, 1, 0x20, 0x3B));
  EXPECT_TRUE(RunIs(left + 2, 14, 1, 0xC0, 0x38));
  EXPECT_TRUE(RunIs(left + 3, 14, w - 4, 0xC4, 0x3B));
  EXPECT_TRUE(RunIs(left + w - 1, 14, 1, 0xD9, 0x3B));
  EXPECT_TRUE(RunIs(left + w, 14, 1, 0x20, 0x3B));
  EXPECT_TRUE(RunIs(left, 15, 1, 0xDB, 0x3B));
  EXPECT_TRUE(RunIs(left + 1, 15, w, 0xDC, 0x38));
  EXPECT_TRUE(RunIs(left + w + 1, 15, 1, 0xDB, 0x38));
  // Outside the box the list area is as it was; the rate box is narrower.
  EXPECT_TRUE(RunIs(13, 12, 1, 0x20, 0x78));
  EXPECT_TRUE(RunIs(68, 12, 1, 0x20, 0x78));
  EXPECT_TRUE(RunIs(14, 16, 54, 0x20, 0x78));

  PushText("9");
  Push({Esc});
  EXPECT_EQ(Setup::EntryBox("Enter Mixing Rate (in DECIMAL)", 5, text), 0);
  EXPECT_TRUE(RunIs(24, 10, 1, 0xDB, 0x3B));
  EXPECT_TRUE(RunIs(57, 10, 1, 0xDB, 0x38));
  EXPECT_TRUE(PaddedIs(27, 13, "9", 0x30, 28));
}

TEST_F(DialogTest, EntryBoxEditing) {
  Setup::DrawDialogScreen();
  struct Case {
    std::vector<int> keys;
    int maxLength;
    std::string text;
  };
  const Case cases[] = {
      {{Backspace, Left, Up, '2', '4', '0', Backspace, '5', Enter}, 3, "245"},
      {{'2', '2', '0', '1', Enter}, 3, "220"},
      {{'1', '2', '3', '4', '5', '6', Enter}, 5, "12345"},
      {{'g', ' ', 0xE9, 7, Enter}, 3, "g \xE9"},
      {{Enter}, 3, ""},
  };
  for (const Case& c : cases) {
    for (int key : c.keys) Push({key});
    std::string text = "left over";
    EXPECT_EQ(Setup::EntryBox("Prompt", c.maxLength, text), 1);
    EXPECT_EQ(text, c.text);
  }
}

TEST(NumberParsing, HexAndDecimal) {
  const std::pair<std::string_view, int32_t> hex[] = {{"", 0},
                                                      {"220", 0x220},
                                                      {"e80", 0xE80},
                                                      {"FfF", 0xFFF},
                                                      {"G", -1},
                                                      {"2 0", -1},
                                                      {"-1", -1},
                                                      {"7FFFFFFF", 0x7FFFFFFF},
                                                      {"80000000", 0x7FFFFFFF},
                                                      {"FFFFFFFFFFFF", 0x7FFFFFFF}};
  for (auto [text, value] : hex) EXPECT_EQ(Setup::ParseHex(text), value) << text;
  const std::pair<std::string_view, int32_t> decimal[] = {{"", 0},
                                                          {"44100", 44100},
                                                          {"65536", 65536},
                                                          {"4a", -1},
                                                          {" 1", -1},
                                                          {"2147483647", 2147483647},
                                                          {"2147483648", 2147483647},
                                                          {"99999999999999999999", 2147483647}};
  for (auto [text, value] : decimal) EXPECT_EQ(Setup::ParseDecimal(text), value) << text;
}

TEST_F(DialogTest, EscInTheFirstListCancels) {
  Push({Esc});
  EXPECT_EQ(Setup::RunConfigDialog(), 0);
  EXPECT_EQ(TextAt(32, 5, 17), "Select Sound Card");
  EXPECT_EQ(Sound::SoundConfig().cardType, -1);
}

TEST_F(DialogTest, SoundCardListWithNothingDetected) {
  Push({Enter});
  EXPECT_EQ(Setup::RunConfigDialog(), 1);
  EXPECT_TRUE(ConfigIs({4, -1, -1, -1, 1, 44100, 0}));
  int highlighted = 0;
  const std::vector<std::string> expected = {"Gravis UltraSound (GF1 hardware mixing)",
                                             "Pro Audio Spectrum",
                                             "Pro Audio Spectrum plus",
                                             "Pro Audio Spectrum 16",
                                             "Windows Sound System (Crystal/Analog CODEC)",
                                             "Sound Blaster 1.0 or clone (DSP v1.xx)",
                                             "Sound Blaster 1.5 (DSP v2.00)",
                                             "Sound Blaster 2.0 (DSP v2.01)",
                                             "Sound Blaster Pro (DSP v3.xx)",
                                             "Sound Blaster 16 (DSP v4.00+)",
                                             "No Sound"};
  EXPECT_EQ(ShownItems(highlighted), expected);
  EXPECT_EQ(highlighted, 10);  // "No Sound", the detected device
  EXPECT_EQ(Sound::DetectedDeviceNumber(), Sound::NoSoundDevice);
}

TEST_F(DialogTest, UltraSoundAsksPortAndOutputModeOnly) {
  PushRepeated(Up, 12);  // to the first entry, and once more at the top
  Push({Enter, Down, Enter, Enter});
  EXPECT_EQ(Setup::RunConfigDialog(), 1);
  // Its Detect ran (another device than the detected one) and, finding no
  // ULTRASND, left port 0: the port list opened on its first entry.
  EXPECT_TRUE(ConfigIs({0, 0x220, -1, -1, 1, 44100, 9}));
  EXPECT_EQ(TextAt(31, 5, 18), "Select output mode");
  int highlighted = 0;
  EXPECT_EQ(ShownItems(highlighted), (std::vector<std::string>{"16-bit mono", "16-bit stereo"}));
  EXPECT_EQ(highlighted, 0);
}

TEST_F(DialogTest, PortListTexts) {
  Sound::CurrentDevice() = &Sound::SoundDeviceList()[2];
  Sound::SoundConfig().deviceNumber = 2;
  Sound::DetectedDeviceNumber() = 2;
  Sound::SoundDeviceList()[2].port = 0xE80;
  Push({Enter});
  int result = 0;
  Setup::AskPort(result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Sound::SoundConfig().port, 0xE80);
  int highlighted = 0;
  EXPECT_EQ(ShownItems(highlighted),
            (std::vector<std::string>{"530h", "604h", "E80h", "F40h", "Other"}));
  EXPECT_EQ(highlighted, 2);
  EXPECT_EQ(TextAt(23, 5, 34), "Select Sound Card I/O Port Address");
}

TEST_F(DialogTest, ProAudioSpectrum16WithNothingDetected) {
  PushRepeated(Up, 7);
  Push({Enter, Enter, Enter, Enter, Enter, Enter});
  EXPECT_EQ(Setup::RunConfigDialog(), 1);
  EXPECT_TRUE(ConfigIs({1, 0x388, 15, 5, 3, 44100, 9}));
  int highlighted = 0;
  EXPECT_EQ(ShownItems(highlighted), (std::vector<std::string>{"8-bit mono", "8-bit stereo",
                                                               "16-bit mono", "16-bit stereo"}));
  EXPECT_EQ(highlighted, 2);
}

TEST_F(DialogTest, ScriptsThroughTheSoundBlasterQuestions) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    SoundConfigRecord expected;
    int result = 1;
  };
  std::vector<Case> cases = {
      // Five Downs go from 220h to "Other".
      {"Esc in the port box",
       {Up, Enter, Down, Down, Down, Down, Down, Enter, Esc, Enter, Enter, Enter, Down, Enter},
       {3, -1, 5, 1, 5, 44100, 10}},
      {"Esc in the rate box",
       {Up, Enter, Enter, Enter, Enter, Down, Enter, Esc, Enter},
       {3, 0x220, 5, 1, 5, 44100, 9}},
      {"empty fields",
       {Up, Enter, Down, Down, Down, Down, Down, Enter, Enter, Enter, Enter, Down, Enter, Enter,
        Enter},
       {3, 0, 5, 1, 5, 0, 9}},
      {"bad characters and the largest rate",
       {Up,  Enter, Down,  Down,  Down, Down,  Down,  Enter, 'G',   Enter, ' ', Enter,
        'e', '8',   '0',   Enter, Down, Enter, Enter, Down,  Enter, '6',   '5', '5',
        '3', '6',   Enter, '9',   '9',  '9',   '9',   '9',   Enter, '6',   '5', '5',
        '3', 'a',   Enter, '6',   '5',  '5',   '3',   '5',   Enter, Enter},
       {3, 0xE80, 7, 1, 5, 65535, 9}},
      {"Esc in the IRQ list", {Up, Enter, Enter, Esc}, {3, 0x220, -1, -1, 5, 44100, 0}, 0},
  };
  for (const Case& c : cases) {
    Sound::ResetDeviceList();
    Sound::ResetSoundConfig();
    for (int key : c.keys) Push({key});
    EXPECT_EQ(Setup::RunConfigDialog(), c.result) << c.name;
    EXPECT_TRUE(ConfigIs(c.expected)) << c.name;
    EXPECT_FALSE(Keyboard::KeyWaiting()) << c.name;
    Keyboard::Clear();
  }
}

TEST_F(DialogTest, BlasterPreselectsItsCardAndValues) {
  struct Case {
    const char* blaster;
    SoundConfigRecord expected;
    int cardRow;
  };
  const Case cases[] = {
      {"A240 I7 D3 T6", {3, 0x240, 7, 3, 5, 44100, 9}, 9},
      {"A280 I6 D2 T6", {3, 0x210, 2, 0, 5, 44100, 9}, 9},  // none among the choices
      {"a220 i5 d1 t3", {3, 0x220, 5, 1, 3, 44100, 5}, 7},  // 8-bit mono only
  };
  for (const Case& c : cases) {
    setenv("BLASTER", c.blaster, 1);
    Sound::ResetDeviceList();
    Sound::ResetSoundConfig();
    Push({Enter, Enter, Enter, Enter, Enter, Enter});
    EXPECT_EQ(Setup::RunConfigDialog(), 1) << c.blaster;
    EXPECT_TRUE(ConfigIs(c.expected)) << c.blaster;
    EXPECT_EQ(Sound::DetectedDeviceNumber(), 3) << c.blaster;
    // Back to the card list alone to see where it opens.
    Push({Esc});
    Sound::ResetDeviceList();
    EXPECT_EQ(Setup::RunConfigDialog(), 0);
    int highlighted = 0;
    ShownItems(highlighted);
    EXPECT_EQ(highlighted, c.cardRow) << c.blaster;
  }
}

TEST_F(DialogTest, MixingRateListAlwaysOpensOn44100) {
  Sound::SoundConfig().mixingRate = 8000;
  Push({Enter});
  int result = 0;
  Setup::AskMixingRate(result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Sound::SoundConfig().mixingRate, 44100);
  int highlighted = 0;
  EXPECT_EQ(ShownItems(highlighted),
            (std::vector<std::string>{"8000Hz", "11025Hz", "16000Hz", "22050Hz", "32000Hz",
                                      "38000Hz", "44100Hz", "Other"}));
  EXPECT_EQ(highlighted, 6);
}

TEST_F(DialogTest, IrqAndDmaLists) {
  Sound::CurrentDevice() = &Sound::SoundDeviceList()[2];  // IRQ 9, DMA 3
  int result = 0;
  Push({Enter});
  Setup::AskIrq(result);
  EXPECT_EQ(Sound::SoundConfig().irq, 9);
  int highlighted = 0;
  EXPECT_EQ(ShownItems(highlighted),
            (std::vector<std::string>{"2", "3", "4", "5", "7", "9", "10", "11", "12", "15"}));
  EXPECT_EQ(highlighted, 5);
  Push({Up, Enter});
  Setup::AskDma(result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Sound::SoundConfig().dma, 1);
  EXPECT_EQ(ShownItems(highlighted), (std::vector<std::string>{"0", "1", "3", "5", "6", "7"}));
  Push({Esc});
  Setup::AskDma(result);
  EXPECT_EQ(result, 0);
}

TEST_F(DialogTest, DeviceWithoutOutputModesGetsNoEmptyList) {
  Sound::SoundDeviceList()[3].outputModes = 0;
  Sound::CurrentDevice() = &Sound::SoundDeviceList()[3];
  Push({'z'});
  int result = 0;
  Setup::AskOutputMode(result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Sound::SoundConfig().outputMode, 0);
  EXPECT_EQ(Setup::ReadKeyCode(), 'z');  // no list read a key
}

// Detection opens no audio output: with none to open, the Sound Blaster
// that BLASTER names is still the card the dialog finds.
TEST_F(DialogTest, BlasterWithoutAudioOutputIsFound) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  setenv("BLASTER", "A220 I5 D1 T6", 1);
  Push({Esc});
  EXPECT_EQ(Setup::RunConfigDialog(), 0);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(Sound::DetectedDeviceNumber(), 3);
  int highlighted = 0;
  ShownItems(highlighted);
  EXPECT_EQ(highlighted, 9);  // Sound Blaster 16
}
