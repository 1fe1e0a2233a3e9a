// The text-screen layer: cells and attributes as written, coded strings,
// key codes.
#include "setup/textscreen.h"

#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "pc/vga.h"
#include "screen_helpers.h"

using SetupTest::CellAt;
using SetupTest::PaddedIs;
using SetupTest::RunIs;

namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Setup::SetScreenMode(3);
    Keyboard::Clear();
  }
};

}  // namespace

TEST_F(TextScreenTest, ModeSetClearsToGreyBlanks) {
  Setup::FillBox(1, 1, 80, 25, 0x4E);
  Setup::SetScreenMode(3);
  EXPECT_TRUE(RunIs(1, 1, 80, 0x20, 0x07));
  EXPECT_TRUE(RunIs(1, 25, 80, 0x20, 0x07));
}

TEST_F(TextScreenTest, CodedStringSwitchesAttributesAndRepeats) {
  Setup::WriteCoded(5, 3,
                    "ab\xFF\x1F\x7F\x04\xDC"
                    "c\xFF\x78\x7F\x02\x7F"
                    "d");
  EXPECT_TRUE(RunIs(5, 3, 1, 'a', 0x07));  // every coded string starts at 07h
  EXPECT_TRUE(RunIs(6, 3, 1, 'b', 0x07));
  EXPECT_TRUE(RunIs(7, 3, 4, 0xDC, 0x1F));
  EXPECT_TRUE(RunIs(11, 3, 1, 'c', 0x1F));
  EXPECT_TRUE(RunIs(12, 3, 2, 0x7F, 0x78));  // the repeated character may be 7Fh itself
  EXPECT_TRUE(RunIs(14, 3, 1, 'd', 0x78));
  EXPECT_TRUE(RunIs(15, 3, 1, 0x20, 0x07));
  EXPECT_TRUE(RunIs(4, 3, 1, 0x20, 0x07));
}

TEST_F(TextScreenTest, PaddedTextIsCutOrFilledToTheWidth) {
  Setup::WritePadded(10, 2, "Sound", 0x70, 8);
  EXPECT_TRUE(PaddedIs(10, 2, "Sound", 0x70, 8));
  EXPECT_TRUE(RunIs(18, 2, 1, 0x20, 0x07));
  Setup::WritePadded(10, 4, "Sound Blaster", 0x13, 5);
  EXPECT_TRUE(PaddedIs(10, 4, "Sound", 0x13, 5));
  EXPECT_TRUE(RunIs(15, 4, 1, 0x20, 0x07));
}

TEST_F(TextScreenTest, CharRepeatAndBox) {
  Setup::WriteChar(80, 25, 0xDB, 0x3B);
  EXPECT_TRUE(RunIs(80, 25, 1, 0xDB, 0x3B));
  Setup::WriteRepeated(3, 6, 0xC4, 0x38, 5);
  EXPECT_TRUE(RunIs(3, 6, 5, 0xC4, 0x38));
  EXPECT_TRUE(RunIs(8, 6, 1, 0x20, 0x07));
  Setup::FillBox(2, 10, 4, 12, 0x30);
  for (int y = 10; y <= 12; ++y) {
    EXPECT_TRUE(RunIs(2, y, 3, 0x20, 0x30)) << y;
    EXPECT_TRUE(RunIs(1, y, 1, 0x20, 0x07)) << y;
    EXPECT_TRUE(RunIs(5, y, 1, 0x20, 0x07)) << y;
  }
  EXPECT_TRUE(RunIs(2, 9, 3, 0x20, 0x07));
  EXPECT_TRUE(RunIs(2, 13, 3, 0x20, 0x07));
}

TEST_F(TextScreenTest, CellsOffTheScreenAreDropped) {
  Setup::WriteRepeated(78, 25, 'x', 0x4F, 10);
  EXPECT_TRUE(RunIs(78, 25, 3, 'x', 0x4F));
  EXPECT_TRUE(RunIs(1, 1, 8, 0x20, 0x07));  // nothing wrapped round
  Setup::FillBox(79, 24, 90, 30, 0x1F);
  EXPECT_TRUE(RunIs(79, 24, 2, 0x20, 0x1F));
}

TEST_F(TextScreenTest, KeyCodes) {
  Keyboard::PushKey('a');
  Keyboard::PushKey(13);
  Keyboard::PushExtendedKey(72);
  Keyboard::PushExtendedKey(80);
  Keyboard::PushKey(8);
  Keyboard::PushKey(255);
  const int expected[] = {'a', Setup::KeyEnter, Setup::KeyUp, Setup::KeyDown, Setup::KeyBackspace,
                          255};
  for (int code : expected) {
    EXPECT_EQ(Setup::ReadKeyCode(), code);
  }
  EXPECT_FALSE(Keyboard::KeyWaiting());
}
