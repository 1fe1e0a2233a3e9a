// The key decoder on its own: terminal bytes to keyboard-buffer codes and
// the bytes used, without a terminal.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Codes(const Console::DecodedKey& key) {
  return {key.codes.begin(), key.codes.begin() + static_cast<long>(key.count)};
}

// Every key of the input, decoded as the raw keyboard does once no more
// bytes follow.
std::vector<uint8_t> DecodeAll(std::string input) {
  std::vector<uint8_t> codes;
  while (!input.empty()) {
    Console::DecodedKey key = Console::DecodeKey(input, false);
    if (key.used == 0) key = Console::DecodeKey(input, true);
    if (key.used == 0) break;
    for (uint8_t code : Codes(key)) codes.push_back(code);
    input.erase(0, key.used);
  }
  return codes;
}

TEST(KeyDecoder, SequencesBecomeTheirKeys) {
  const struct {
    const char* bytes;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"\x1b[A", {0, 72}},   {"\x1b[B", {0, 80}},   {"\x1b[D", {0, 75}},   {"\x1b[C", {0, 77}},
      {"\x1bOA", {0, 72}},   {"\x1b[H", {0, 71}},   {"\x1b[F", {0, 79}},   {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},  {"\x1b[5~", {0, 73}},  {"\x1b[6~", {0, 81}},  {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},  {"\x1bOP", {0, 59}},   {"\x1b[15~", {0, 63}}, {"\x1b[21~", {0, 68}},
      {"\x1b[1;5A", {0, 72}}, {"\x7f", {8}},        {"\x08", {8}},         {"\r", {13}},
      {"\n", {13}},          {"\t", {9}},           {"aZ", {'a', 'Z'}},    {"\xc3\xa9", {0x82}},
      {"\x1b", {27}},        {"\x1b" "x", {27, 'x'}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, ReportsTheBytesUsedAndWaitsForTheRestOfASequence) {
  const struct {
    const char* bytes;
    bool final;
    size_t used;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"\x1b", false, 0, {}},              // a lone Esc may start a sequence
      {"\x1b", true, 1, {27}},
      {"\x1b[", false, 0, {}},
      {"\x1b[1;5", false, 0, {}},
      {"\x1b[1;5", true, 5, {}},           // cut short: dropped whole
      {"\x1b[Ax", false, 3, {0, 72}},
      {"\x1b[[B", false, 4, {0, 60}},      // Linux console F2
      {"\x1b[99~", false, 5, {}},          // no key of the PC
      {"\r\nx", false, 2, {13}},           // CR LF is one Enter
      {"\xe2\x96", false, 0, {}},
      {"\xe2\x96", true, 2, {}},
      {"\xe2\x96\x88", false, 3, {0xDB}},  // a glyph of the code page comes back as its byte
      {"\xe2\x82\xac", false, 3, {}},      // the euro sign has none
      {"\xc3" "a", false, 1, {}},          // a broken sequence ends at the first stray byte
      {"\x80", false, 1, {}},
  };
  for (const auto& c : cases) {
    Console::DecodedKey key = Console::DecodeKey(c.bytes, c.final);
    EXPECT_EQ(key.used, c.used) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Codes(key), c.keys) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(key.ctrlBreak);
  }
}

TEST(KeyDecoder, CtrlCIsCtrlBreak) {
  Console::DecodedKey key = Console::DecodeKey("\x03" "a", false);
  EXPECT_TRUE(key.ctrlBreak);
  EXPECT_EQ(key.used, 1u);
  EXPECT_EQ(key.count, 0u);
}

TEST(KeyDecoder, EmptyInputUsesNothing) {
  EXPECT_EQ(Console::DecodeKey("", true).used, 0u);
}

TEST(KeyDecoder, AnyLengthOfDigitsIsOneSequence) {
  const std::string sequence = "\x1b[" + std::string(400, '9') + "~";
  Console::DecodedKey key = Console::DecodeKey(sequence, false);
  EXPECT_EQ(key.used, sequence.size());
  EXPECT_EQ(key.count, 0u);
}

}  // namespace
