// The show's music control: the frame poll with its key handling and
// Esc abort, the waits, the song load and its error reports.
#include "demo/music.h"
#include "songclock/songclock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/scripted_clock.h"
#include "tests/support/song_builder.h"

namespace {

constexpr const char* AbortLine = "(^|\n)You pressed \"Esc\" , you Suck!\n";

void JoinOutputToError() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

class MusicPoll : public testing::Test {
 protected:
  void SetUp() override {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Headless);
    Keyboard::Clear();
    Kit::Scripted::SetSteps({{0, 0}});
    SongClock::UsePolledPlayer(Kit::Scripted::Player());
    Music::SetFirstArgument("");
  }
  void TearDown() override {
    Keyboard::Clear();
    SongClock::UsePolledPlayer(nullptr);
  }
};

// Esc is consumed and ignored unless the first argument is exactly /e or /E.
class EscIgnored : public MusicPoll, public testing::WithParamInterface<const char*> {};

TEST_P(EscIgnored, KeyIsConsumedAndTheShowGoesOn) {
  Music::SetFirstArgument(GetParam());
  Keyboard::PushKey(27);
  SongClock::PollFrame();
  EXPECT_FALSE(Keyboard::KeyWaiting());
  Keyboard::PushExtendedKey(27);
  SongClock::PollFrame();
  SongClock::PollFrame();
  EXPECT_FALSE(Keyboard::KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(Arguments, EscIgnored,
                         testing::Values("", "/ex", "/Ex", "-e", "e", "/", " /e", "/e ", "//e"));

class EscAborts : public MusicPoll, public testing::WithParamInterface<const char*> {};

TEST_P(EscAborts, PlainEsc) {
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Music::SetFirstArgument(GetParam());
        Keyboard::PushKey(27);
        SongClock::PollFrame();
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), AbortLine);
}

// An extended key comes over two polls; its scan code 27 is taken as Esc.
TEST_P(EscAborts, ScanCode27OnTheSecondPoll) {
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Music::SetFirstArgument(GetParam());
        Keyboard::PushExtendedKey(27);
        SongClock::PollFrame();
        if (!Keyboard::KeyWaiting()) std::_Exit(3);
        std::fputs("first poll passed\n", stderr);
        SongClock::PollFrame();
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), std::string("first poll passed\n(.|\n)*") + (AbortLine + 5));
}

INSTANTIATE_TEST_SUITE_P(Arguments, EscAborts, testing::Values("/e", "/E"));

TEST_F(MusicPoll, OtherKeysAreReadOnePerPoll) {
  Music::SetFirstArgument("/e");
  for (uint8_t key : {'a', '\r', ' '}) Keyboard::PushKey(key);
  Keyboard::PushExtendedKey(72);
  for (int remaining = 5; remaining > 0; --remaining) {
    ASSERT_TRUE(Keyboard::KeyWaiting()) << remaining;
    SongClock::PollFrame();
  }
  EXPECT_FALSE(Keyboard::KeyWaiting());
}

TEST_F(MusicPoll, PlayInfoFollowsThePlayerAndChangesOnlyAtThePoll) {
  Kit::Scripted::SetSteps({{0, 5}, {2, 17}});
  SongClock::PollFrame();
  const Kit::PlayInfo& info = SongClock::PlayInfo();
  EXPECT_EQ(info.row, 5);
  Kit::PlayInfo scratch{};
  Kit::Scripted::Player()->GetPlayInfo(&scratch);  // the player moves on
  EXPECT_EQ(info.row, 5);
  SongClock::PollFrame();
  EXPECT_EQ(info.position, 2);
  EXPECT_EQ(info.row, 17);
}

// A poll with no key and no retrace since the last one gives the
// processor away first (the virtual clock moves on), then reads; after a
// retrace that a wait served, or with a key, it reads at once. Every poll
// calls the player once, after its idle.
TEST_F(MusicPoll, IdlesOnlyWhenNothingCanHaveChanged) {
  Kit::Scripted::SetSteps({{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 3}});
  SongClock::PollFrame();
  double before = Timing::Now();
  SongClock::PollFrame();  // nothing since: the idle stops before the retrace
  EXPECT_GT(Timing::Now(), before);
  EXPECT_EQ(Vga::RetraceCount(), 0u);
  SongClock::PollFrame();  // and the next one serves it, then reads
  EXPECT_EQ(Vga::RetraceCount(), 1u);
  EXPECT_EQ(SongClock::PlayInfo().row, 2);
  Vga::WaitRetrace();
  before = Timing::Now();
  SongClock::PollFrame();  // a retrace came
  EXPECT_EQ(Timing::Now(), before);
  Keyboard::PushKey('x');
  SongClock::PollFrame();  // a key read
  EXPECT_EQ(Timing::Now(), before);
  EXPECT_EQ(Kit::Scripted::PollCount(), 5u);
  EXPECT_EQ(SongClock::PlayInfo().row, 3);
}

// A position wait ends at its position, or at once when the song is
// already past it in the pass that played when the wait began; a restart
// (the position going back) begins a new pass. The poll comes first, so a
// wait always polls at least once.
TEST_F(MusicPoll, WaitPositionEndsAtItsPositionOrOnceItIsPast) {
  struct Case {
    const char* name;
    std::vector<Kit::Scripted::Step> before;  // polled before the wait
    std::vector<Kit::Scripted::Step> during;
    uint16_t position;
    uint64_t polls;  // polls of the wait
  };
  const Case cases[] = {
      {"reaches it", {{0, 0}}, {{0, 9}, {1, 0}, {1, 5}, {2, 0}}, 2, 4},
      {"already playing it", {{28, 5}}, {{28, 6}, {29, 0}}, 28, 1},
      {"entered at its first row", {{27, 63}}, {{28, 0}, {28, 1}}, 28, 1},
      {"already past it", {{30, 0}}, {{30, 1}, {31, 0}}, 28, 1},
      {"skipped while the show was busy", {{45, 40}}, {{45, 41}, {49, 3}, {49, 4}}, 48, 2},
      {"restart during the wait", {{63, 0}}, {{64, 0}, {0, 0}, {0, 1}}, 65, 2},
      {"ahead in the pass after a restart", {{65, 0}, {0, 0}}, {{0, 1}, {1, 0}, {2, 0}}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Kit::Scripted::Step> steps = c.before;
    steps.insert(steps.end(), c.during.begin(), c.during.end());
    // A wait that would go on past the script fails instead of hanging.
    Kit::Scripted::SetFunction([steps](uint64_t i) {
      if (i >= steps.size() + 100) throw std::runtime_error("the wait did not end");
      return steps[std::min<size_t>(i, steps.size() - 1)];
    });
    for (size_t i = 0; i < c.before.size(); ++i) SongClock::PollFrame();
    SongClock::WaitPosition(c.position);
    EXPECT_EQ(Kit::Scripted::PollCount() - c.before.size(), c.polls);
  }
}

// A moment (a row of a position) is reached at that row or any later point
// of the same pass; the first end of several is the one ahead of the song.
TEST_F(MusicPoll, MomentsAreReachedAtOrAfterTheirRowInTheirPass) {
  // Positions 0 to 44 played before the first poll.
  std::vector<Kit::Scripted::Step> steps;
  for (uint16_t position = 0; position < 45; ++position)
    steps.push_back({position, 0, false, true});
  steps.insert(steps.end(), {{45, 20}, {45, 41}, {46, 0}, {3, 0, true}, {45, 42}});
  Kit::Scripted::SetTimelineSteps(steps);
  SongClock::PollFrame();
  const SongClock::Moment moment = SongClock::InThisPass(45, 42);
  EXPECT_FALSE(SongClock::Reached(moment));
  EXPECT_EQ(SongClock::NextEnd({7, 45, 50}).position, 45);
  EXPECT_EQ(SongClock::NextEnd({7, 11}).position, 11);
  SongClock::PollFrame();
  EXPECT_FALSE(SongClock::Reached(moment));
  SongClock::PollFrame();
  EXPECT_TRUE(SongClock::Reached(moment)) << "a later position";
  SongClock::PollFrame();
  EXPECT_FALSE(SongClock::Reached(moment)) << "the song started again: met in the new pass";
  EXPECT_FALSE(SongClock::Reached(SongClock::InThisPass(45, 42))) << "in the new pass";
  SongClock::PollFrame();
  EXPECT_TRUE(SongClock::Reached(moment)) << "met again in the new pass";
}

// The waits judge a moment by the song's play order (its timeline), not by
// its numbers: a jump in the order list, back or forward, stays in the
// pass; a restart begins the next one, which plays the moment again. Each
// wait ends at the first poll at or after the awaited moment.
TEST_F(MusicPoll, WaitsFollowTheSongsOwnTimeline) {
  using Kit::Scripted::Step;
  struct Case {
    const char* name;
    std::vector<Step> before;  // polled before the wait
    std::vector<Step> during;
    uint16_t position;
    uint16_t row;
    uint64_t polls;  // polls of the wait
  };
  std::vector<Step> stall = {{2, 1}};
  for (uint16_t position = 3; position < 33; ++position) {
    stall.push_back({position, 0, false, true});  // thirty seconds unseen
  }
  stall.push_back({33, 0});
  const Case cases[] = {
      {"a jump back", {{9, 0}}, {{10, 0}, {8, 0}, {9, 0}, {10, 1}, {11, 0}, {12, 0}}, 12, 0, 6},
      {"a jump forward over the target",
       {{10, 0}},
       {{10, 1}, {20, 0}, {21, 0}, {0, 0, true}, {5, 0}, {12, 0}},
       12,
       0,
       6},
      {"forward, then back before it", {{10, 0}}, {{20, 0}, {11, 0}, {11, 1}, {12, 0}}, 12, 0, 4},
      {"a pattern break before the row", {{5, 0}}, {{5, 20}, {5, 30}, {6, 0}, {6, 1}}, 5, 40, 3},
      {"a restart just before the wait",
       {{63, 0}, {0, 0, true}},
       {{0, 1}, {1, 0}, {2, 0}},
       2,
       0,
       3},
      {"a restart during the wait",
       {{63, 0}},
       {{63, 10}, {0, 0, true}, {0, 1}, {63, 40}},
       63,
       40,
       4},
      {"a stall of thirty seconds", {{2, 0}}, stall, 12, 0, 2},
      {"already past it in this pass",
       {{28, 0, false, true}, {29, 0, false, true}, {30, 0}},
       {{30, 1}, {31, 0}},
       28,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = c.before;
    steps.insert(steps.end(), c.during.begin(), c.during.end());
    // A wait that outlasts the script ends at the next restart's moment
    // instead of hanging, and fails.
    steps.push_back({0, 0, true});
    steps.push_back({c.position, c.row});
    Kit::Scripted::SetTimelineSteps(steps);
    uint64_t seenBefore = 0;
    for (const Step& step : c.before) seenBefore += step.unseen ? 0 : 1;
    for (uint64_t i = 0; i < seenBefore; ++i) SongClock::PollFrame();
    SongClock::WaitFor(SongClock::InThisPass(c.position, c.row));
    EXPECT_EQ(Kit::Scripted::PollCount() - seenBefore, c.polls);
  }
}

// A row wait ends at the first poll that finds a row at or above its row,
// in whatever pattern; a later position with a lower row does not end it.
TEST_F(MusicPoll, WaitRowEndsAtTheFirstRowAtOrAboveInWhateverPattern) {
  Kit::Scripted::SetSteps({{0, 10}, {0, 20}, {1, 5}, {1, 40}, {1, 45}, {2, 3}, {2, 63}});
  SongClock::WaitRow(15);
  EXPECT_EQ(Kit::Scripted::PollCount(), 2u);
  SongClock::WaitRow(30);
  EXPECT_EQ(Kit::Scripted::PollCount(), 4u);
  EXPECT_EQ(SongClock::PlayInfo().position, 1);
  SongClock::WaitRow(50);
  EXPECT_EQ(Kit::Scripted::PollCount(), 7u);
  EXPECT_EQ(SongClock::PlayInfo().row, 63);
  SongClock::WaitRow(10);
  EXPECT_EQ(Kit::Scripted::PollCount(), 8u) << "polls once, however far the row is";
}

TEST_F(MusicPoll, PollWithoutASongIsAKitError) {
  if (Kit::CurrentPlayer() != nullptr) GTEST_SKIP() << "a song played earlier in this process";
  EXPECT_EXIT(
      {
        JoinOutputToError();
        SongClock::UsePolledPlayer(nullptr);
        SongClock::PollFrame();
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "(^|\n)MIDAS Error: Sound Device channels not open\n");
}

TEST_F(MusicPoll, FailingPlayerEndsThroughTheFatalReport) {
  static Kit::ModulePlayer failing = {
      "failing", nullptr, [](Kit::PlayInfo*) { return static_cast<int>(Kit::errInvalidModule); }};
  EXPECT_EXIT(
      {
        JoinOutputToError();
        SongClock::UsePolledPlayer(&failing);
        SongClock::PollFrame();
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "(^|\n)MIDAS Error: Invalid module file\n");
}

// --- loading the song ----------------------------------------------------

class MusicLoad : public testing::Test {
 protected:
  void SetUp() override {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Display::Use(Display::Backend::Headless);
  }
  void TearDown() override {
    Music::StopMusic();
    SongClock::UsePolledPlayer(nullptr);
  }
  TestSong::ScratchDirectory scratch;
};

struct LoadFailure {
  const char* name;
  std::vector<uint8_t> bytes;  // empty: no file
  const char* line;
};

void PrintTo(const LoadFailure& c, std::ostream* out) { *out << c.name; }

class MusicLoadFailure : public MusicLoad, public testing::WithParamInterface<LoadFailure> {};

TEST_P(MusicLoadFailure, EndsWithItsLineAndExitCodeZero) {
  const LoadFailure& c = GetParam();
  if (!c.bytes.empty()) TestSong::WriteFile("MUSIC.DAT", c.bytes);
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Music::LoadModule("music.dat");
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), std::string("(^|\n)") + c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, MusicLoadFailure,
    testing::Values(LoadFailure{"Missing", {}, "MIDAS Error: File does not exist"},
                    LoadFailure{"Short", TestSong::HeaderWith({{44, "SCRM"}}, 1083),
                                "MIDAS Error: Unexpected end of file"},
                    LoadFailure{"UnknownHeader", TestSong::HeaderWith({{1080, "XXXX"}}, 4000),
                                "Error: Unknown module format"},
                    LoadFailure{"S3MSignatureButNoSong", TestSong::HeaderWith({{44, "SCRM"}}, 1084),
                                "MIDAS Error: Invalid module file"}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

TEST_F(MusicLoad, UnknownFormatLineHasNoKitPrefix) {
  TestSong::WriteFile("music.dat", TestSong::HeaderWith({}, 2000));
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Music::LoadModule("music.dat");
      },
      testing::ExitedWithCode(0), "^(Error: Unknown module format\n)$");
}

void WriteConfig(int16_t deviceNumber) {
  Sound::SoundConfigRecord config = {deviceNumber, 0x220, 5, 1, -1, 44100, 0};
  uint8_t bytes[Sound::ConfigFileSize];
  Sound::EncodeConfig(config, bytes);
  TestSong::WriteFile("MIDAS.CFG", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

TEST_F(MusicLoad, StartMusicPlaysTheSongAndStopMusicEndsIt) {
  WriteConfig(Sound::NoSoundDevice);
  TestSong::WriteFile("MUSIC.DAT", TestSong::BuildMod({}));
  Music::StartMusic("music.dat");
  EXPECT_EQ(Kit::SongPlaying(), 1);
  EXPECT_EQ(Kit::CurrentPlayer(), Kit::PlayerTable()[1]);  // the MOD player
  SongClock::WaitRow(3);
  EXPECT_EQ(SongClock::PlayInfo().row, 3);
  SongClock::WaitPosition(1);
  EXPECT_EQ(SongClock::PlayInfo().row, 0);
  Music::StopMusic();
  EXPECT_EQ(Kit::SongPlaying(), 0);
}

// A card whose sound has no audio output to go to (an audio driver that
// does not exist here) plays in silence on the timer of No Sound, with the
// same format and timing as No Sound, and says so in one line.
TEST_F(MusicLoad, OutputThatCannotOpenPlaysInSilence) {
  Sound::SoundConfigRecord config = {3, 0x220, 5, 1, 5, 22050, 0};  // Sound Blaster 16
  uint8_t bytes[Sound::ConfigFileSize];
  Sound::EncodeConfig(config, bytes);
  TestSong::WriteFile("MIDAS.CFG", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  TestSong::WriteFile("MUSIC.DAT", TestSong::BuildMod({}));
  EXPECT_EXIT(
      {
        JoinOutputToError();
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        Timing::UseClock(Timing::ClockKind::Real);
        Music::StartMusic("music.dat");
        const Kit::Playback::OutputFormat format = Kit::Playback::CurrentOutput();
        if (Kit::SongPlaying() != 1 || format.audioDevice) std::_Exit(3);
        // No Sound's buffer at 22050 Hz, and no latency.
        if (format.rate != 22050 || format.bufferFrames != 512 || format.latencyFrames != 0) {
          std::_Exit(4);
        }
        SongClock::WaitRow(3);  // in real time: rows of 60 ms
        std::_Exit(SongClock::PlayInfo().row == 3 ? 0 : 5);
      },
      testing::ExitedWithCode(0),
      "^Sound Blaster 16 \\(DSP v4\\.00\\+\\): no audio output opens \\(Audio target "
      "'no-such-driver' not available\\); the song plays in silence\n$");
}

TEST_F(MusicLoad, AbortStopsThePlayingSong) {
  WriteConfig(Sound::NoSoundDevice);
  TestSong::WriteFile("MUSIC.DAT", TestSong::BuildMod({}));
  EXPECT_EXIT(
      {
        JoinOutputToError();
        Music::StartMusic("music.dat");
        if (Kit::SongPlaying() != 1) std::_Exit(3);
        Music::SetFirstArgument("/E");
        Keyboard::PushKey(27);
        SongClock::PollFrame();
      },
      testing::ExitedWithCode(0), AbortLine);
}

}  // namespace
