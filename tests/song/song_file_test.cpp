// The song file as a whole: its size and determinism, how the kit
// identifies and measures it, its layout and its samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "musickit/kit.h"
#include "tests/song/module_reader.h"
#include "tools/songmaker/songmaker.h"

namespace {

using SongTest::Song;

TEST(SongFile, HasTheExactSizeAndTheSameBytesOnEveryCall) {
  const std::vector<uint8_t>& first = Song().bytes;
  EXPECT_EQ(first.size(), SongMaker::SongFileSize);
  EXPECT_EQ(SongMaker::MakeSong(), first);
}

TEST(SongFile, IsIdentifiedAsS3MByTheKitOnly) {
  const std::vector<uint8_t>& bytes = Song().bytes;
  ASSERT_GE(bytes.size(), size_t{Kit::ModuleHeaderSize});
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + Kit::ModuleHeaderSize);
  for (int i = 0; i < Kit::PlayerCount; ++i) {
    int recognised = -1;
    ASSERT_EQ(Kit::PlayerTable()[i]->IdentifyModule(header.data(), &recognised), 0);
    EXPECT_EQ(recognised, i == 0 ? 1 : 0) << Kit::PlayerTable()[i]->name;
  }
}

TEST(SongFile, PlaysBetweenSixAndNineMinutesOverAtLeast66OrdersWithoutClipping) {
  const std::vector<uint8_t>& bytes = Song().bytes;
  std::FILE* file = std::fopen("MUSIC.DAT", "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);

  Kit::ModuleFacts facts{};
  ASSERT_EQ(Kit::ProbeModule("MUSIC.DAT", true, &facts), 0);
  EXPECT_GE(facts.orderCount, 66);
  EXPECT_GE(facts.durationSeconds, 360.0);
  EXPECT_LE(facts.durationSeconds, 540.0);
  EXPECT_GT(facts.peakLevel, 0.1);  // it does make sound
  EXPECT_LT(facts.peakLevel, 1.0);
  std::remove("MUSIC.DAT");
}

// Every position plays its whole 64-row pattern, but where the show is
// black or holds one picture and waits for no row (the dissolved first
// card, the last frame of part one, the two pauses): there a break to the
// next position's first row ends it after one or two bars, and nothing is
// written after the break.
TEST(SongFile, OrderListPlaysSixtySixPatternsThenEndsShortOnlyWhereTheShowIsStill) {
  const std::map<int, int> shortPositions = {{4, 32},  {5, 16},  {25, 16}, {26, 16},
                                             {27, 16}, {36, 16}, {37, 16}, {38, 16},
                                             {39, 16}, {53, 16}, {54, 16}, {55, 16}};
  const SongTest::Module& m = Song();
  ASSERT_GE(m.orders.size(), size_t{67});
  for (int position = 0; position < 66; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    const uint8_t pattern = m.orders[position];
    ASSERT_LT(pattern, m.patternCount);
    int rows = 0;
    const std::vector<SongTest::Event> events = SongTest::UnpackPattern(m, pattern, &rows);
    EXPECT_EQ(rows, 64);
    int played = 64;
    for (const SongTest::Event& e : events) {
      EXPECT_LT(e.channel, m.channelCount);
      EXPECT_LE(e.instrument, m.instrumentCount);
      EXPECT_NE(e.command, 'B' - '@') << "no position jump";
      if (e.command == 'C' - '@') {
        EXPECT_EQ(e.info, 0) << "a break goes to the next position's first row";
        played = std::min(played, e.row + 1);
      }
    }
    const auto it = shortPositions.find(position);
    EXPECT_EQ(played, it == shortPositions.end() ? 64 : it->second);
    for (const SongTest::Event& e : events) EXPECT_LT(e.row, played) << "written after the break";
  }
  EXPECT_EQ(m.orders[66], 255);
}

TEST(SongFile, SampleDataFillsTheFileToItsLastByte) {
  const SongTest::Module& m = Song();
  EXPECT_EQ(m.sampleFormat, 2);  // unsigned 8-bit samples
  ASSERT_FALSE(m.samples.empty());
  std::set<std::string> names;
  size_t end = 0;
  for (const SongTest::SampleInfo& s : m.samples) {
    EXPECT_EQ(s.type, 1) << s.name;
    EXPECT_EQ(s.flags & ~1, 0) << s.name;  // mono 8-bit, maybe looped
    EXPECT_EQ(s.offset % 16, 0u) << s.name;
    EXPECT_GE(s.offset, end) << s.name << " overlaps the block before it";
    EXPECT_GT(s.length, 0u) << s.name;
    EXPECT_LT(s.rate, 65536u) << s.name;
    end = s.offset + s.length;
    names.insert(s.name);
  }
  EXPECT_EQ(end, m.bytes.size());
  EXPECT_EQ(names.size(), m.samples.size());
  for (const char* required : {"Kick", "Snare", "Closed hat", "Open hat", "Bass", "Pad", "Lead"}) {
    EXPECT_EQ(names.count(required), 1u) << required;
  }
}

// A loop joins its last sample to its first no harder than any step inside
// the loop, so it does not click; a one-shot sound ends on silence.
TEST(SongFile, LoopsAreSeamlessAndOneShotsEndOnSilence) {
  const SongTest::Module& m = Song();
  int loops = 0;
  for (const SongTest::SampleInfo& s : m.samples) {
    const uint8_t* data = m.bytes.data() + s.offset;
    if (s.flags & 1) {
      ++loops;
      ASSERT_LT(s.loopStart, s.loopEnd) << s.name;
      ASSERT_LE(s.loopEnd, s.length) << s.name;
      int largestStep = 0;
      for (uint32_t i = s.loopStart; i + 1 < s.loopEnd; ++i) {
        largestStep = std::max(largestStep, std::abs(data[i + 1] - data[i]));
      }
      EXPECT_LE(std::abs(data[s.loopStart] - data[s.loopEnd - 1]), largestStep) << s.name;
    } else {
      EXPECT_EQ(data[s.length - 1], 128) << s.name;
    }
    EXPECT_GT(*std::max_element(data, data + s.length) - *std::min_element(data, data + s.length),
              200)
        << s.name << " does not use the 8-bit range";
  }
  EXPECT_GE(loops, 5);
}

}  // namespace
