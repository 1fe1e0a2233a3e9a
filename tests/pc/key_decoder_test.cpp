// The key decoder on its own: terminal bytes to keyboard-buffer codes and
// the bytes used, without a terminal.
#include "host/terminal/key_decoder.h"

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
      {"\x1b[A", {0, 72}},    {"\x1b[B", {0, 80}},  {"\x1b[D", {0, 75}},   {"\x1b[C", {0, 77}},
      {"\x1bOA", {0, 72}},    {"\x1b[H", {0, 71}},  {"\x1b[F", {0, 79}},   {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},   {"\x1b[5~", {0, 73}}, {"\x1b[6~", {0, 81}},  {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},   {"\x1bOP", {0, 59}},  {"\x1b[15~", {0, 63}}, {"\x1b[21~", {0, 68}},
      {"\x1b[1;5A", {0, 72}}, {"\x7f", {8}},        {"\x08", {8}},         {"\r", {13}},
      {"\n", {13}},           {"\t", {9}},          {"aZ", {'a', 'Z'}},    {"\xc3\xa9", {0x82}},
      {"\x1b", {27}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

// The function keys and the editing keys in each form terminals send them
// (xterm's SS3 and CSI, VT220's numbered, the Linux console's own), F11
// and F12 as the enhanced keyboard's scan codes.
TEST(KeyDecoder, FunctionKeysInEveryForm) {
  const struct {
    const char* bytes;
    uint8_t scanCode;
  } cases[] = {
      {"\x1bOP", 59},    {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},   {"\x1b[11~", 59},
      {"\x1b[12~", 60},  {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[15~", 63}, {"\x1b[17~", 64},
      {"\x1b[18~", 65},  {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68}, {"\x1b[23~", 133},
      {"\x1b[24~", 134}, {"\x1b[[A", 59},  {"\x1b[[B", 60},  {"\x1b[[E", 63},  {"\x1b[7~", 71},
      {"\x1b[8~", 79},   {"\x1bOH", 71},   {"\x1bOF", 79},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), (std::vector<uint8_t>{0, c.scanCode}))
        << testing::PrintToString(c.bytes);
  }
}

// Only a lone Esc is Esc: every other sequence a terminal sends is read
// whole and gives nothing, whatever follows it.
TEST(KeyDecoder, SequencesOfNoKeyAreReadWholeAndIgnored) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Alt+a",
       "\x1b"
       "a"},
      {"Alt+Shift+P", "\x1bP"},
      {"Alt+Enter", "\x1b\r"},
      {"Alt+Backspace", "\x1b\x7f"},
      {"Alt+e acute", "\x1b\xc3\xa9"},
      {"mouse report", "\x1b[M !!"},
      {"mouse report of high bytes", "\x1b[M\xe0\xff\xff"},
      {"SGR mouse press", "\x1b[<0;12;5M"},
      {"SGR mouse release", "\x1b[<0;12;5m"},
      {"urxvt mouse", "\x1b[32;12;5M"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"bracketed paste", "\x1b[200~pasted \x1b[A text\r\x1b[201~"},
      {"device attributes", "\x1b[?62;22c"},
      {"late colour reply", "\x1b]4;1;rgb:aaaa/0000/0000\x07"},
      {"late colour reply ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"unknown key", "\x1b[99~"},
      {"SS3 of no key", "\x1bOx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), std::vector<uint8_t>{}) << c.name;
    Console::DecodedKey key = Console::DecodeKey(c.bytes, false);
    EXPECT_EQ(key.used, c.bytes.size()) << c.name;
    // What follows is a key of its own.
    EXPECT_EQ(DecodeAll(c.bytes + "\x1b[B"), (std::vector<uint8_t>{0, 80})) << c.name;
    EXPECT_EQ(DecodeAll(c.bytes + "z"), std::vector<uint8_t>{'z'}) << c.name;
  }
}

TEST(KeyDecoder, ReportsTheBytesUsedAndWaitsForTheRestOfASequence) {
  const struct {
    const char* bytes;
    bool final;
    size_t used;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"\x1b", false, 0, {}},  // a lone Esc may start a sequence
      {"\x1b", true, 1, {27}},
      {"\x1b[", false, 0, {}},
      {"\x1b[1;5", false, 0, {}},
      {"\x1b[1;5", true, 5, {}},  // cut short: dropped whole
      {"\x1b[Ax", false, 3, {0, 72}},
      {"\x1b[[B", false, 4, {0, 60}},  // Linux console F2
      {"\x1b[99~", false, 5, {}},      // no key of the PC
      {"\x1b"
       "a",
       false,
       2,
       {}},                        // Alt+a
      {"\x1b\x1b", false, 1, {}},  // the second Esc may stand alone
      {"\x1b\x1b", true, 1, {}},
      {"\x1b[200~abc", false, 0, {}},  // a paste waits for its end
      {"\x1b[200~abc", true, 9, {}},
      {"\x1b[M a", false, 0, {}},  // a mouse report waits for its three bytes
      {"\x1b]4;1;rgb:", false, 0, {}},
      {"\x1bO", false, 0, {}},
      {"\r\nx", false, 2, {13}},  // CR LF is one Enter
      {"\xe2\x96", false, 0, {}},
      {"\xe2\x96", true, 2, {}},
      {"\xe2\x96\x88", false, 3, {0xDB}},  // a glyph of the code page comes back as its byte
      {"\xe2\x82\xac", false, 3, {}},      // the euro sign has none
      {"\xc3"
       "a",
       false,
       1,
       {}},  // a broken sequence ends at the first stray byte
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
  Console::DecodedKey key = Console::DecodeKey(
      "\x03"
      "a",
      false);
  EXPECT_TRUE(key.ctrlBreak);
  EXPECT_EQ(key.used, 1u);
  EXPECT_EQ(key.count, 0u);
}

TEST(KeyDecoder, EmptyInputUsesNothing) { EXPECT_EQ(Console::DecodeKey("", true).used, 0u); }

TEST(KeyDecoder, AnyLengthOfDigitsIsOneSequence) {
  const std::string sequence = "\x1b[" + std::string(400, '9') + "~";
  Console::DecodedKey key = Console::DecodeKey(sequence, false);
  EXPECT_EQ(key.used, sequence.size());
  EXPECT_EQ(key.count, 0u);
}

}  // namespace
