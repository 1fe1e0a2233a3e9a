// The dialog in the colour text screen: a raised light-grey panel holding
// a sunken list area, lists that scroll in 14 rows, and a cyan entry box
// drawn over the list when a number must be typed.
#include "setup/dialog.h"

#include <array>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "kitcore/errors.h"
#include "setup/textscreen.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"

namespace Setup {

namespace {

// Attributes: background * 16 + foreground.
constexpr uint8_t ScreenAttribute = 0x10;
constexpr uint8_t TitleAttribute = 0x13;
constexpr uint8_t ListAttribute = 0x70;
constexpr uint8_t HighlightAttribute = 0x07;
constexpr uint8_t EntryLit = 0x3B;
constexpr uint8_t EntryShade = 0x38;
constexpr uint8_t EntryText = 0x30;

constexpr std::string_view DialogTitle = "MIDAS Sound System v 0.50 configuration";
constexpr std::string_view HelpLine = "Use arrows to select, Enter to confirm or Esc to cancel";

// The panel, one coded string per row, from column 7.
constexpr const char* PanelTop = "\xFF\x1F\x7F\x43\xDC\xFF\x18\xDC";
constexpr const char* PanelTitleRow = "\xFF\x7F\xDB\x7F\x42\x20\xFF\x78\xDB";
constexpr const char* PanelFrameTop =
    "\xFF\x7F\xDB\x20\xFF\x78\xDA\x7F\x3E\xC4\xFF\x7F\xBF\x20\xFF\x78\xDB";
constexpr const char* PanelListRow =
    "\xFF\x7F\xDB\x20\xFF\x78\xB3\x7F\x3E\x20\xFF\x7F\xB3\x20\xFF\x78\xDB";
constexpr const char* PanelFrameBottom =
    "\xFF\x7F\xDB\x20\xFF\x78\xC0\xFF\x7F\x7F\x3E\xC4\xD9\x20\xFF\x78\xDB";
constexpr const char* PanelBottom = "\xFF\x1F\xDF\xFF\x18\x7F\x43\xDF";
constexpr const char* TitleUnderline = "\xFF\x13\x7F\x27\xC4";

// The two-cell ends of the entry box rows 11 to 14.
constexpr const char* EntryLeftEdge = "\xFF\x3B\xDB\x20";
constexpr const char* EntryPromptRightEdge = "\xFF\x38\x20\xDB";
constexpr const char* EntryRightEdge = "\xFF\x3B\x20\xFF\x38\xDB";

constexpr std::string_view PortPrompt = "Enter Sound Card I/O Port Address (in HEXADECIMAL)";
constexpr std::string_view RatePrompt = "Enter Mixing Rate (in DECIMAL)";
constexpr int PortLength = 3;
constexpr int RateLength = 5;

constexpr std::array<std::string_view, 10> IrqTexts = {"2", "3",  "4",  "5",  "7",
                                                       "9", "10", "11", "12", "15"};
constexpr std::array<std::string_view, 6> DmaTexts = {"0", "1", "3", "5", "6", "7"};
constexpr std::array<std::string_view, 8> MixingRateTexts = {
    "8000Hz", "11025Hz", "16000Hz", "22050Hz", "32000Hz", "38000Hz", "44100Hz", "Other"};
constexpr int MixingRatePreselected = 6;  // 44100Hz, whatever mixingRate holds
static_assert(IrqTexts.size() == Sound::IrqChoices.size());
static_assert(DmaTexts.size() == Sound::DmaChoices.size());
static_assert(MixingRateTexts.size() == Sound::MixingRateChoices.size() + 1);

[[noreturn]] void OutOfMemory() { Kit::FatalKitError(Kit::errOutOfMemory); }

void DetectOrFail(Sound::SoundDevice* device) {
  int present = 0;
  int error = device->Detect(device, &present);
  if (error != Kit::errOK) {
    Kit::FatalKitError(error);
  }
}

// Asks for a number until it parses and is at most limit; false when the
// user pressed Esc in the box.
bool AskNumber(std::string_view prompt, int maxLength, int32_t (*parse)(std::string_view),
               int32_t limit, int32_t& value) {
  std::string text;
  for (;;) {
    if (!EntryBox(prompt, maxLength, text)) {
      return false;
    }
    int32_t parsed = parse(text);
    if (parsed != -1 && parsed <= limit) {
      value = parsed;
      return true;
    }
  }
}

int32_t ParseDigits(std::string_view text, int32_t base) {
  int32_t value = 0;
  for (char c : text) {
    int32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return -1;
    }
    constexpr int32_t Largest = std::numeric_limits<int32_t>::max();
    value = value > (Largest - digit) / base ? Largest : value * base + digit;
  }
  return value;
}

}  // namespace

void DrawDialogScreen() {
  SetScreenMode(3);
  PlaceCursor(0, 26);
  FillBox(1, 1, 80, 25, ScreenAttribute);
  WritePadded(21, 1, DialogTitle, TitleAttribute, static_cast<int>(DialogTitle.size()));
  WriteCoded(21, 2, TitleUnderline);
  WritePadded(13, 24, HelpLine, TitleAttribute, static_cast<int>(HelpLine.size()));
  WriteCoded(7, 4, PanelTop);
  WriteCoded(7, 5, PanelTitleRow);
  WriteCoded(7, 6, PanelFrameTop);
  for (int y = 7; y <= 20; ++y) {
    WriteCoded(7, y, PanelListRow);
  }
  WriteCoded(7, 21, PanelFrameBottom);
  WriteCoded(7, 22, PanelBottom);
}

int ListMenu(std::string_view title, const std::string_view* items, int count, int preselected) {
  WritePadded(8, 5, "", ListAttribute, 66);
  int length = static_cast<int>(title.size());
  if (length > 0) {
    WritePadded(40 - length / 2, 5, title, ListAttribute, length);
  }
  int selected = preselected;
  // Kept: the window always opens at the first item, even when the
  // preselected one lies below it (no list here has more than 14 items).
  int top = 0;
  for (;;) {
    for (int i = 0; i < ListRows; ++i) {
      int y = 7 + i;
      if (i < count - top) {
        uint8_t attribute = top + i == selected ? HighlightAttribute : ListAttribute;
        WriteChar(10, y, 0x20, attribute);
        WritePadded(11, y, items[top + i], attribute, 61);
      } else {
        WritePadded(10, y, "", ListAttribute, 62);
      }
    }
    switch (ReadKeyCode()) {
      case KeyEnter:
        // A list without items has nothing to choose.
        if (count > 0) {
          return selected;
        }
        break;
      case KeyEsc:
        return -1;
      case KeyUp:
        if (selected > 0) {
          --selected;
        }
        if (selected < top) {
          top = selected;
        }
        break;
      case KeyDown:
        if (selected < count - 1) {
          ++selected;
        }
        if (top + (ListRows - 1) < selected) {
          top = selected - (ListRows - 1);
        }
        break;
      default:
        break;
    }
  }
}

int EntryBox(std::string_view prompt, int maxLength, std::string& text) {
  const int promptLength = static_cast<int>(prompt.size());
  const int width = promptLength + 2;
  const int left = 40 - (promptLength + 3) / 2;
  const int right = left + width + 1;

  WriteChar(left, 10, 0xDB, EntryLit);
  WriteRepeated(left + 1, 10, 0xDF, EntryLit, width);
  WriteChar(right, 10, 0xDB, EntryShade);

  WriteCoded(left, 11, EntryLeftEdge);
  WritePadded(left + 2, 11, prompt, EntryText, promptLength);
  WriteCoded(left + width, 11, EntryPromptRightEdge);

  WriteCoded(left, 12, EntryLeftEdge);
  WriteChar(left + 2, 12, 0xDA, EntryShade);
  WriteRepeated(left + 3, 12, 0xC4, EntryShade, width - 4);
  WriteChar(left + width - 1, 12, 0xBF, EntryLit);
  WriteCoded(left + width, 12, EntryRightEdge);

  WriteCoded(left, 13, EntryLeftEdge);
  WriteChar(left + 2, 13, 0xB3, EntryShade);
  WritePadded(left + 3, 13, "", EntryText, width - 4);
  WriteChar(left + width - 1, 13, 0xB3, EntryLit);
  WriteCoded(left + width, 13, EntryRightEdge);

  WriteCoded(left, 14, EntryLeftEdge);
  WriteChar(left + 2, 14, 0xC0, EntryShade);
  WriteRepeated(left + 3, 14, 0xC4, EntryLit, width - 4);
  WriteChar(left + width - 1, 14, 0xD9, EntryLit);
  WriteCoded(left + width, 14, EntryRightEdge);

  WriteChar(left, 15, 0xDB, EntryLit);
  WriteRepeated(left + 1, 15, 0xDC, EntryShade, width);
  WriteChar(right, 15, 0xDB, EntryShade);

  text.clear();
  int accepted = -1;
  while (accepted < 0) {
    WritePadded(left + 3, 13, text, EntryText, maxLength);
    PlaceCursor(left + 3 + static_cast<int>(text.size()), 13);
    int key = ReadKeyCode();
    if (key == KeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
      }
    } else if (key == KeyEnter) {
      accepted = 1;
    } else if (key == KeyEsc) {
      accepted = 0;
    } else if (key >= 32 && key <= 255 && static_cast<int>(text.size()) < maxLength) {
      // Kept from the original: any character is taken, not only digits;
      // the number is checked when the box is left.
      text.push_back(static_cast<char>(key));
    }
  }
  PlaceCursor(1, 26);
  return accepted;
}

void AskSoundCard(int& result) {
  Sound::SoundDevice* list = Sound::SoundDeviceList();
  std::vector<std::string_view> names;
  std::vector<int> devices;
  std::vector<int> cardTypes;
  try {
    for (int device = 0; device < Sound::DeviceCount; ++device) {
      for (int type = 1; type <= list[device].cardTypeCount; ++type) {
        names.push_back(list[device].cardTypeNames[type - 1]);
        devices.push_back(device);
        cardTypes.push_back(type);
      }
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }

  Sound::DetectSoundDevice();
  Sound::SoundConfigRecord& config = Sound::SoundConfig();
  Sound::DetectedDeviceNumber() = config.deviceNumber;

  int preselected = 0;
  const Sound::SoundDevice* current = Sound::CurrentDevice();
  if (config.deviceNumber != -1 && current != nullptr) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (devices[i] == config.deviceNumber && cardTypes[i] == current->cardType) {
        preselected = static_cast<int>(i);
      }
    }
  }

  int chosen =
      ListMenu("Select Sound Card", names.data(), static_cast<int>(names.size()), preselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  config.deviceNumber = static_cast<int16_t>(devices[chosen]);
  config.cardType = static_cast<int16_t>(cardTypes[chosen]);
  Sound::CurrentDevice() = &list[devices[chosen]];
  result = 1;
}

void AskPort(int& result) {
  Sound::SoundConfigRecord& config = Sound::SoundConfig();
  Sound::SoundDevice* device = Sound::CurrentDevice();
  // Another device than the detected one: its Detect fills its record with
  // its own values first (whether it is found does not matter).
  if (config.deviceNumber != Sound::DetectedDeviceNumber()) {
    DetectOrFail(device);
  }
  const int portCount = device->portCount;
  std::vector<std::string> texts;
  std::vector<std::string_view> items;
  try {
    for (int i = 0; i < portCount; ++i) {
      char text[8];
      std::snprintf(text, sizeof text, "%03Xh", static_cast<unsigned>(device->ports[i] & 0xFFF));
      texts.emplace_back(text);
    }
    texts.emplace_back("Other");
    for (const std::string& text : texts) {
      items.push_back(text);
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  int preselected = 0;
  for (int i = 0; i < portCount; ++i) {
    if (device->ports[i] == device->port) {
      preselected = i;
    }
  }
  int chosen =
      ListMenu("Select Sound Card I/O Port Address", items.data(), portCount + 1, preselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  result = 1;
  if (chosen < portCount) {
    config.port = static_cast<int16_t>(device->ports[chosen]);
    return;
  }
  // Kept from the original dialog, whose users knew it: Esc in the box is
  // no cancel; the dialog goes on with the next question, port not set.
  int32_t value = 0;
  if (AskNumber(PortPrompt, PortLength, ParseHex, std::numeric_limits<int32_t>::max(), value)) {
    config.port = static_cast<int16_t>(value);
  }
}

void AskIrq(int& result) {
  const Sound::SoundDevice* device = Sound::CurrentDevice();
  int preselected = 0;
  for (size_t i = 0; i < Sound::IrqChoices.size(); ++i) {
    if (Sound::IrqChoices[i] == device->irq) {
      preselected = static_cast<int>(i);
    }
  }
  int chosen = ListMenu("Select Sound Card IRQ Number", IrqTexts.data(),
                        static_cast<int>(IrqTexts.size()), preselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  Sound::SoundConfig().irq = static_cast<int16_t>(Sound::IrqChoices[chosen]);
  result = 1;
}

void AskDma(int& result) {
  const Sound::SoundDevice* device = Sound::CurrentDevice();
  int preselected = 0;
  for (size_t i = 0; i < Sound::DmaChoices.size(); ++i) {
    if (Sound::DmaChoices[i] == device->dma) {
      preselected = static_cast<int>(i);
    }
  }
  int chosen = ListMenu("Select Sound Card DMA Channel Number", DmaTexts.data(),
                        static_cast<int>(DmaTexts.size()), preselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  Sound::SoundConfig().dma = static_cast<int16_t>(Sound::DmaChoices[chosen]);
  result = 1;
}

void AskMixingRate(int& result) {
  int chosen = ListMenu("Select mixing rate", MixingRateTexts.data(),
                        static_cast<int>(MixingRateTexts.size()), MixingRatePreselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  result = 1;
  if (chosen < static_cast<int>(Sound::MixingRateChoices.size())) {
    Sound::SoundConfig().mixingRate = Sound::MixingRateChoices[chosen];
    return;
  }
  // As for the port: Esc in the box goes on, the rate as it was.
  int32_t value = 0;
  if (AskNumber(RatePrompt, RateLength, ParseDecimal, 65535, value)) {
    Sound::SoundConfig().mixingRate = static_cast<uint16_t>(value);
  }
}

void AskOutputMode(int& result) {
  const Sound::SoundDevice* device = Sound::CurrentDevice();
  std::array<std::string_view, Sound::OutputModeChoices.size()> texts;
  std::array<int16_t, Sound::OutputModeChoices.size()> modes;
  int count = 0;
  int preselected = -1;
  for (const Sound::OutputModeChoice& choice : Sound::OutputModeChoices) {
    if ((device->outputModes & choice.bits) == choice.bits) {
      if (choice.bits & Sound::ModeMono) {
        preselected = count;
      }
      texts[count] = choice.text;
      modes[count] = choice.bits;
      ++count;
    }
  }
  // A device that supports none of the modes gets no empty list: the mode
  // stays not chosen and the device's own applies.
  if (count == 0) {
    result = 1;
    return;
  }
  if (preselected < 0) {
    preselected = 0;
  }
  int chosen = ListMenu("Select output mode", texts.data(), count, preselected);
  if (chosen < 0) {
    result = 0;
    return;
  }
  Sound::SoundConfig().outputMode = modes[chosen];
  result = 1;
}

int32_t ParseHex(std::string_view text) { return ParseDigits(text, 16); }

int32_t ParseDecimal(std::string_view text) { return ParseDigits(text, 10); }

int RunConfigDialog() {
  int result = 0;
  DrawDialogScreen();
  AskSoundCard(result);
  const uint16_t questions = result == 1 ? Sound::CurrentDevice()->questions : 0;
  if (result == 1 && (questions & 1)) AskPort(result);
  if (result == 1 && (questions & 2)) AskIrq(result);
  if (result == 1 && (questions & 4)) AskDma(result);
  if (result == 1 && (questions & 8)) AskMixingRate(result);
  if (result == 1 && (questions & 16)) AskOutputMode(result);
  return result;
}

}  // namespace Setup
