// Cells go into Console::TextMemory() and every operation refreshes the
// terminal at once, as writes to B800h showed at once.
#include "setup/textscreen.h"

#include <algorithm>

#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

namespace Setup {

namespace {

// Every caller stays inside the screen; a cell outside it is dropped
// rather than written past the text memory.
void PutCell(int x, int y, uint8_t character, uint8_t attribute) {
  if (x < 1 || x > Console::Columns || y < 1 || y > Console::Rows) {
    return;
  }
  Console::Cell& cell = Console::TextMemory()[(y - 1) * Console::Columns + (x - 1)];
  cell.character = character;
  cell.attribute = attribute;
}

}  // namespace

void WriteCoded(int x, int y, const char* coded) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(coded);
  uint8_t attribute = 0x07;
  for (size_t i = 0; bytes[i] != 0; ++i) {
    if (bytes[i] == CodedAttribute) {
      if (bytes[i + 1] == 0) break;
      attribute = bytes[++i];
    } else if (bytes[i] == CodedRepeat) {
      if (bytes[i + 1] == 0 || bytes[i + 2] == 0) break;
      int count = bytes[i + 1];
      uint8_t character = bytes[i + 2];
      i += 2;
      for (int n = 0; n < count; ++n) {
        PutCell(x++, y, character, attribute);
      }
    } else {
      PutCell(x++, y, bytes[i], attribute);
    }
  }
  Console::Refresh();
}

void WritePadded(int x, int y, std::string_view text, uint8_t attribute, int width) {
  for (int n = 0; n < width; ++n) {
    uint8_t character = n < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[n]) : 0x20;
    PutCell(x + n, y, character, attribute);
  }
  Console::Refresh();
}

void WriteChar(int x, int y, uint8_t character, uint8_t attribute) {
  PutCell(x, y, character, attribute);
  Console::Refresh();
}

void WriteRepeated(int x, int y, uint8_t character, uint8_t attribute, int count) {
  for (int n = 0; n < count; ++n) {
    PutCell(x + n, y, character, attribute);
  }
  Console::Refresh();
}

void FillBox(int x1, int y1, int x2, int y2, uint8_t attribute) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      PutCell(x, y, 0x20, attribute);
    }
  }
  Console::Refresh();
}

void SetScreenMode(uint8_t mode) {
  Vga::SetVideoMode(mode);
  Console::Refresh();
}

void PlaceCursor(int x, int y) {
  Console::SetCursor(std::max(x - 1, 0), std::max(y - 1, 0));
  Console::Refresh();
}

int ReadKeyCode() {
  uint8_t code = Keyboard::ReadKey();
  if (code == 0) {
    return 256 + Keyboard::ReadKey();
  }
  return code;
}

}  // namespace Setup
