// Reading the 80 x 25 text cells back in the setup tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console.h"

namespace SetupTest {

inline const Console::Cell& CellAt(int x, int y) {
  return Console::TextMemory()[(y - 1) * Console::Columns + (x - 1)];
}

// The characters of count cells from (x, y).
inline std::string TextAt(int x, int y, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(CellAt(x + i, y).character));
  return text;
}

// count cells from (x, y) hold the character with the attribute.
inline ::testing::AssertionResult RunIs(int x, int y, int count, uint8_t character,
                                        uint8_t attribute) {
  for (int i = 0; i < count; ++i) {
    const Console::Cell& cell = CellAt(x + i, y);
    if (cell.character != character || cell.attribute != attribute) {
      return ::testing::AssertionFailure()
             << "cell (" << x + i << ", " << y << ") holds " << std::hex << int(cell.character)
             << "/" << int(cell.attribute) << ", expected " << int(character) << "/"
             << int(attribute);
    }
  }
  return ::testing::AssertionSuccess();
}

// The text from (x, y), then blanks up to width, all with the attribute.
inline ::testing::AssertionResult PaddedIs(int x, int y, std::string_view text, uint8_t attribute,
                                           int width) {
  for (int i = 0; i < width; ++i) {
    uint8_t expected = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : 0x20;
    ::testing::AssertionResult cell = RunIs(x + i, y, 1, expected, attribute);
    if (!cell) return cell << " in \"" << text << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace SetupTest
