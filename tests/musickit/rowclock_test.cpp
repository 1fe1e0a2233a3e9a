// The row clock on its own: the stamp ring's lookups and its wrap, the
// hand-over clock and its log, and both read by one thread while another
// writes, which must never give a reader a torn or misplaced record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "musickit/internal.h"

namespace {

// A state that names its stamp's index in every field, so that a state
// read half from one stamp and half from another does not pass as either.
uint64_t StateOf(uint64_t index) {
  return Kit::Pack({static_cast<uint16_t>(index), static_cast<uint16_t>(index >> 16),
                    static_cast<uint16_t>(index * 7), static_cast<uint8_t>(index * 3),
                    static_cast<uint8_t>(~index)});
}

// The index a state of StateOf names, or -1 when its fields disagree.
int64_t IndexOf(uint64_t state) {
  const Kit::SongState s = Kit::Unpack(state);
  const uint64_t index = uint64_t{s.position} | uint64_t{s.row} << 16;
  return StateOf(index) == state ? static_cast<int64_t>(index) : -1;
}

TEST(SongState, PackKeepsEveryFieldApart) {
  for (const Kit::SongState& state :
       {Kit::SongState{0, 0, 0, 0, 0}, Kit::SongState{65535, 0, 0, 0, 0},
        Kit::SongState{0, 65535, 0, 0, 0}, Kit::SongState{0, 0, 65535, 0, 0},
        Kit::SongState{0, 0, 0, 255, 0}, Kit::SongState{0, 0, 0, 0, 255},
        Kit::SongState{66, 63, 41, 6, 125}}) {
    const Kit::SongState back = Kit::Unpack(Kit::Pack(state));
    EXPECT_EQ(back.position, state.position);
    EXPECT_EQ(back.row, state.row);
    EXPECT_EQ(back.pattern, state.pattern);
    EXPECT_EQ(back.speed, state.speed);
    EXPECT_EQ(back.tempo, state.tempo);
  }
}

class StampRing : public testing::Test {
 protected:
  // Stamps 0..count-1 at samples 0, spacing, 2 spacing, ...
  void PushStamps(uint64_t count, uint64_t spacing) {
    for (uint64_t i = 0; i < count; ++i) Kit::PushStamp(*ring, i * spacing, StateOf(i));
  }
  // The index of the stamp in force at sample, or -1 when none is held.
  int64_t IndexAt(int64_t sample) {
    uint64_t state = 0;
    return Kit::StateAt(*ring, sample, &state) ? IndexOf(state) : -1;
  }
  std::unique_ptr<Kit::StampRing> ring = std::make_unique<Kit::StampRing>();
};

TEST_F(StampRing, TheNewestStampAtOrBeforeTheSampleHolds) {
  EXPECT_EQ(IndexAt(0), -1);  // empty
  PushStamps(3, 100);
  struct Case {
    int64_t sample;
    int64_t index;
  };
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{99, 0}, Case{100, 1}, Case{199, 1},
                        Case{200, 2}, Case{1'000'000, 2}}) {
    EXPECT_EQ(IndexAt(c.sample), c.index) << "sample " << c.sample;
  }
  Kit::ClearStamps(*ring);
  EXPECT_EQ(IndexAt(1'000'000), -1);
  EXPECT_TRUE(Kit::HeldStamps(*ring).empty());
}

// A ring gone round holds the newest StampRingSize - 1 stamps (the slot
// of the one before them is the writer's next) and answers for its oldest
// at once, also when no writer runs.
TEST_F(StampRing, WrapsKeepingTheNewest) {
  const uint64_t count = Kit::StampRingSize + 10;
  PushStamps(count, 10);
  const uint64_t oldest = count - (Kit::StampRingSize - 1);       // 11
  EXPECT_EQ(IndexAt(static_cast<int64_t>(oldest * 10) - 1), -1);  // stamp 10, gone
  EXPECT_EQ(IndexAt(static_cast<int64_t>(oldest * 10)), static_cast<int64_t>(oldest));
  EXPECT_EQ(IndexAt(static_cast<int64_t>(count * 10)), static_cast<int64_t>(count - 1));
  const std::vector<Kit::Playback::RowStamp> held = Kit::HeldStamps(*ring);
  ASSERT_EQ(held.size(), Kit::StampRingSize - 1);
  for (size_t i = 0; i < held.size(); ++i) {
    ASSERT_EQ(held[i].sample, (i + oldest) * 10) << i;
    ASSERT_EQ(held[i].position, static_cast<uint16_t>(i + oldest)) << i;
  }
  uint64_t next = 0;
  ASSERT_TRUE(Kit::FirstStampAfter(*ring, 0, &next));
  EXPECT_EQ(next, oldest * 10);
}

TEST_F(StampRing, FirstStampAfterASample) {
  uint64_t next = 0;
  EXPECT_FALSE(Kit::FirstStampAfter(*ring, 0, &next));
  PushStamps(4, 100);
  struct Case {
    int64_t sample;
    bool found;
    uint64_t next;
  };
  for (const Case& c : {Case{-1, true, 0}, Case{0, true, 100}, Case{150, true, 200},
                        Case{299, true, 300}, Case{300, false, 0}}) {
    next = 0;
    EXPECT_EQ(Kit::FirstStampAfter(*ring, c.sample, &next), c.found) << "sample " << c.sample;
    if (c.found) {
      EXPECT_EQ(next, c.next) << "sample " << c.sample;
    }
  }
}

// A reader looks up samples of stamps already pushed, the oldest of them
// among the slots the writer is rewriting, while the writer goes round the
// ring many times: each answer is the stamp of that sample, whole, or
// none when it has gone.
TEST_F(StampRing, ReaderBesideTheWriterGetsWholeStamps) {
  constexpr uint64_t Spacing = 4;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread writer([&] {
    uint64_t index = 0;
    while (index < 8 * Kit::StampRingSize || reads.load() < 20000) {
      Kit::PushStamp(*ring, index * Spacing, StateOf(index));
      ++index;
    }
    done.store(true);
  });
  std::mt19937_64 random(13);
  uint64_t found = 0;
  uint64_t wrong = 0;
  while (!done.load()) {
    const uint64_t count = ring->count.load();
    if (count == 0) continue;
    // Half of the looks go to the oldest slots, which the writer rewrites.
    const uint64_t back =
        random() % 2 == 0 ? random() % Kit::StampRingSize : Kit::StampRingSize - 32 + random() % 64;
    if (back >= count) continue;
    const uint64_t index = count - 1 - back;
    const int64_t sample = static_cast<int64_t>(index * Spacing + random() % Spacing);
    uint64_t state = 0;
    if (Kit::StateAt(*ring, sample, &state)) {
      ++found;
      if (IndexOf(state) != static_cast<int64_t>(index)) ++wrong;
    }
    reads.fetch_add(1);
  }
  writer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(found, 1000u);
}

class HandOverClock : public testing::Test {
 protected:
  std::unique_ptr<Kit::HandOverClock> clock = std::make_unique<Kit::HandOverClock>();
};

TEST_F(HandOverClock, LatestAndTheLog) {
  EXPECT_EQ(Kit::LatestHandOver(*clock).frames, 0u);
  EXPECT_TRUE(Kit::HeldHandOvers(*clock).empty());
  const uint64_t count = Kit::HandOverLogSize + 44;
  for (uint64_t i = 0; i < count; ++i) {
    Kit::PublishHandOver(*clock, {i * 512, 512, static_cast<int64_t>(i) * 1'000'000});
  }
  const Kit::HandOver latest = Kit::LatestHandOver(*clock);
  EXPECT_EQ(latest.firstSample, (count - 1) * 512);
  EXPECT_EQ(latest.frames, 512u);
  EXPECT_EQ(latest.timeNs, static_cast<int64_t>(count - 1) * 1'000'000);
  const std::vector<Kit::Playback::CallbackRecord> log = Kit::HeldHandOvers(*clock);
  ASSERT_EQ(log.size(), Kit::HandOverLogSize);
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(log[i].firstSample, (i + 44) * 512) << i;
    ASSERT_EQ(log[i].frames, 512u) << i;
    ASSERT_DOUBLE_EQ(log[i].time, (i + 44) * 1e-3) << i;
  }
  Kit::ClearHandOvers(*clock);
  EXPECT_EQ(Kit::LatestHandOver(*clock).frames, 0u);
  EXPECT_TRUE(Kit::HeldHandOvers(*clock).empty());
}

// Every hand-over read beside the writer is one that was published, whole,
// and none is older than one read before it.
TEST_F(HandOverClock, ReaderBesideTheWriterGetsWholeHandOvers) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread writer([&] {
    for (uint64_t i = 1; i < 200000 || reads.load() < 20000; ++i) {
      Kit::PublishHandOver(*clock, {i * 1024, 1024 + i % 7, static_cast<int64_t>(i) * 3});
    }
    done.store(true);
  });
  uint64_t torn = 0;
  uint64_t backwards = 0;
  uint64_t lastFirst = 0;
  while (!done.load()) {
    const Kit::HandOver read = Kit::LatestHandOver(*clock);
    reads.fetch_add(1);
    if (read.frames == 0) continue;
    const uint64_t i = read.firstSample / 1024;
    if (read.firstSample % 1024 != 0 || read.frames != 1024 + i % 7 ||
        read.timeNs != static_cast<int64_t>(i) * 3) {
      ++torn;
    }
    if (read.firstSample < lastFirst) ++backwards;
    lastFirst = read.firstSample;
  }
  writer.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
}

}  // namespace
