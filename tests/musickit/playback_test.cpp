// Playback: the output format chosen from the sound configuration, the
// song's rows on the virtual clock and on a real output, the restart at the
// song's end, the timeline of a song that stops early and of one that
// loops onto its last row, 8-bit and mono output, shutdown, and the
// module facts.
#include "musickit/kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "musickit/internal.h"
#include "musickit/playback.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/song_builder.h"
#include "tools/songmaker/songmaker.h"

namespace {

constexpr double RetraceSeconds = 1.0 / 70.086;
constexpr int SliceFrames = 32;

// The kit started on a configuration that names its device and port, IRQ
// and DMA (so no detection runs), with the song of shape loaded.
class Playback : public testing::Test {
 protected:
  void SetUp() override { Display::Use(Display::Backend::Headless); }
  void TearDown() override {
    if (song != nullptr) Kit::ReleaseModule(song);
    Kit::CloseSound();
    Kit::Playback::SetBufferFrames(0);
    Kit::Playback::SetAudioOffsetMs(0);
    Kit::Playback::SetAudioSink(nullptr);
    SongClock::UsePolledPlayer(nullptr);
  }
  void Start(int16_t device, uint16_t rate, int16_t mode) {
    Sound::ResetSoundConfig();
    Sound::ResetDeviceList();
    Sound::SoundConfig() = {device, 0x220, 5, 1, -1, rate, mode};
    ASSERT_EQ(Kit::InitSound(), 0);
  }
  void Load(const TestSong::SongShape& shape) {
    TestSong::WriteFile("song.mod", TestSong::BuildMod(shape));
    ASSERT_EQ(Kit::ReadModule("song.mod", Kit::PlayerTable()[1], &song), 0);
  }
  Kit::Song* song = nullptr;
  TestSong::ScratchDirectory scratch;
};

struct FormatCase {
  int16_t device;
  uint16_t mixingRate;
  int16_t outputMode;
  int rate;
  int channels;
  bool eightBit;
  int bufferFrames;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << "device " << c.device << " rate " << c.mixingRate << " mode " << c.outputMode;
}

class OutputFormat : public Playback, public testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormat, FromTheConfiguration) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  const FormatCase& c = GetParam();
  Start(c.device, c.mixingRate, c.outputMode);
  const Kit::Playback::OutputFormat format = Kit::Playback::CurrentOutput();
  EXPECT_EQ(format.rate, c.rate);
  EXPECT_EQ(format.channels, c.channels);
  EXPECT_EQ(format.eightBit, c.eightBit);
  EXPECT_EQ(format.bufferFrames, c.bufferFrames);
  EXPECT_FALSE(format.audioDevice);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputFormat,
                         testing::Values(FormatCase{3, 44100, 10, 44100, 2, false, 1024},
                                         FormatCase{3, 22050, 5, 22050, 1, true, 512},
                                         FormatCase{3, 11025, 6, 11025, 2, true, 512},
                                         FormatCase{3, 32000, 9, 32000, 1, false, 1024},
                                         // unset or unusable rates
                                         FormatCase{3, 0, 10, 44100, 2, false, 1024},
                                         FormatCase{3, 65535, 10, 44100, 2, false, 1024},
                                         FormatCase{3, 3000, 10, 8000, 2, false, 512},
                                         // missing mode bits: the device's best
                                         FormatCase{3, 44100, 0, 44100, 2, false, 1024},
                                         FormatCase{3, 44100, -1, 44100, 2, false, 1024},
                                         FormatCase{3, 44100, 4, 44100, 2, true, 1024},
                                         FormatCase{3, 44100, 1, 44100, 1, false, 1024},
                                         FormatCase{Sound::NoSoundDevice, 22050, 0, 22050, 2, false,
                                                    512}));

// On the virtual clock the song's first sample is heard at the first
// retrace after PlaySong, and a poll reports the row heard half a retrace
// after the coming retrace, the real clock's rule: every row is first
// shown at the retrace nearest its first sample, and polls that find
// nothing new take the clock on by retraces.
TEST_F(Playback, VirtualClockShowsEachRowAtTheRetraceNearestIt) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  const TestSong::SongShape shape{};
  Timing::SleepUntil(0.3);
  const double outputStart = Timing::Now();
  Start(3, 44100, 10);
  Load(shape);
  Timing::SleepUntil(0.5);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  const double retrace = 1 / Vga::RetraceHz;
  const double firstRetrace = std::ceil(0.5 * Vga::RetraceHz) / Vga::RetraceHz;
  const double start = outputStart + Kit::Playback::RowStamps().back().sample / 44100.0;
  EXPECT_GE(start, firstRetrace);
  EXPECT_LT(start, firstRetrace + 1.0 / 44100);
  SongClock::UsePolledPlayer(Kit::CurrentPlayer());
  const double rowSeconds = TestSong::RowFrames(shape, 44100) / 44100;

  int polls = 0;
  int changes = 0;
  uint16_t lastRow = 0;
  while (SongClock::PlayInfo().position < 2) {
    SongClock::PollFrame();
    ++polls;
    const Kit::PlayInfo& info = SongClock::PlayInfo();
    const int rowIndex = info.position * 64 + info.row;
    if (info.row != lastRow) {
      ++changes;
      EXPECT_EQ(info.row, (lastRow + 1) % 64);
      // What the poll finds is drawn now and shown at the coming retrace.
      const double shownAt = Timing::ComingRetraceTime();
      const double rowStart = start + rowIndex * rowSeconds;
      // Its stamp lies up to a slice before the row's first sample.
      EXPECT_LE(std::abs(shownAt - rowStart), retrace / 2 + SliceFrames / 44100.0) << rowIndex;
      lastRow = info.row;
    }
  }
  EXPECT_EQ(changes, 128);
  // A row of 60 ms spans 4.2 retraces, each passed in two idle polls (up
  // to the instant before it, then through it).
  EXPECT_LT(polls, changes * 12);
}

TEST_F(Playback, SongGoesOnAtItsRestartPosition) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  TestSong::SongShape shape;
  shape.orders = 3;
  shape.restart = 1;
  shape.speed = 1;
  Start(3, 22050, 10);
  Load(shape);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  std::vector<uint16_t> positions;
  Kit::PlayInfo info{};
  while (positions.size() < 7) {
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
    if (positions.empty() || positions.back() != info.position) positions.push_back(info.position);
    Timing::Idle();
  }
  EXPECT_EQ(positions, (std::vector<uint16_t>{0, 1, 2, 1, 2, 1, 2}));
}

struct SinkCase {
  int16_t outputMode;
  int channels;
  bool eightBit;
};

std::vector<int16_t> sunk;
int sunkChannels = 0;

void PrintTo(const SinkCase& c, std::ostream* out) { *out << "mode " << c.outputMode; }

class OutputSamples : public Playback, public testing::WithParamInterface<SinkCase> {};

TEST_P(OutputSamples, ChannelsAndQuantising) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  sunk.clear();
  Kit::Playback::SetAudioSink([](const int16_t* samples, size_t frames, int channels, int) {
    sunkChannels = channels;
    sunk.insert(sunk.end(), samples, samples + frames * channels);
  });
  Start(3, 22050, GetParam().outputMode);
  Load({});
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  Timing::SleepUntil(Timing::Now() + 0.5);
  Kit::PlayInfo info{};
  Kit::CurrentPlayer()->GetPlayInfo(&info);
  ASSERT_GE(sunk.size(), 11025u * GetParam().channels);
  EXPECT_EQ(sunkChannels, GetParam().channels);
  const auto offGrid =
      std::count_if(sunk.begin(), sunk.end(), [](int16_t v) { return v % 256 != 0; });
  const auto loud =
      std::count_if(sunk.begin(), sunk.end(), [](int16_t v) { return std::abs(v) > 512; });
  EXPECT_GT(loud, static_cast<long>(sunk.size() / 10));
  if (GetParam().eightBit) {
    EXPECT_EQ(offGrid, 0);
  } else {
    EXPECT_GT(offGrid, static_cast<long>(sunk.size() / 10));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputSamples,
                         testing::Values(SinkCase{5, 1, true}, SinkCase{6, 2, true},
                                         SinkCase{9, 1, false}, SinkCase{10, 2, false}));

TEST_F(Playback, CloseSoundIsIdempotentAndTheKitStartsAgain) {
  Timing::UseClock(Timing::ClockKind::Real);
  EXPECT_EQ(Kit::CloseSound(), 0);  // nothing started yet
  Start(Sound::NoSoundDevice, 44100, 0);
  Load({});
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  EXPECT_EQ(Kit::SongPlaying(), 1);
  EXPECT_EQ(Kit::CloseSound(), 0);
  EXPECT_EQ(Kit::CloseSound(), 0);
  EXPECT_EQ(Kit::SongPlaying(), 0);
  EXPECT_EQ(Kit::Playback::CurrentOutput().rate, 0);
  EXPECT_EQ(Kit::PlaySong(song, 0), 20);  // "Sound Device channels not open"
  Start(Sound::NoSoundDevice, 44100, 0);
  EXPECT_EQ(Kit::PlaySong(song, 0), 0);
  EXPECT_EQ(Kit::StopSong(song), 0);
  EXPECT_EQ(Kit::SongPlaying(), 0);
}

// No Sound opens no device, yet the song moves on in real time.
TEST_F(Playback, NoSoundPlaysOnATimer) {
  Timing::UseClock(Timing::ClockKind::Real);
  Start(Sound::NoSoundDevice, 44100, 0);
  EXPECT_FALSE(Kit::Playback::CurrentOutput().audioDevice);
  Load({});
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  Kit::PlayInfo info{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
  } while (info.row < 4 && std::chrono::steady_clock::now() < deadline);
  EXPECT_GE(info.row, 4);
}

// On a real output, the row reported is the one heard in the middle of the
// coming frame's time on the screen (half a retrace after the next retrace),
// within one retrace, but not past the sound rendered so far: so a row is
// shown at the retrace nearest to the moment its first sample reaches the
// output. The output's playback
// clock is read from its hand-overs: the dummy driver plays each buffer
// while it waits after taking it. Row starts come from the song's own
// timing (speed 3 at 125 BPM: 2646 frames at 44100 Hz), not from the kit.
class RealOutputSync : public Playback, public testing::WithParamInterface<int> {};

TEST_P(RealOutputSync, ReportedRowFollowsTheSoundWithinARetrace) {
  Timing::UseClock(Timing::ClockKind::Real);
  Kit::Playback::SetBufferFrames(GetParam());
  const TestSong::SongShape shape{};
  Start(3, 44100, 10);
  const Kit::Playback::OutputFormat format = Kit::Playback::CurrentOutput();
  ASSERT_TRUE(format.audioDevice);
  ASSERT_EQ(format.bufferFrames, GetParam());
  Load(shape);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);

  struct Poll {
    double before, after;
    int rowIndex;
  };
  std::vector<Poll> polls;
  Kit::PlayInfo info{};
  // The show clock's retraces on the hand-overs' clock.
  const double showToMonotonic = Kit::Playback::MonotonicSeconds() - Timing::Now();
  const auto presentAfter = [&](double t) {
    const double show = t - showToMonotonic;
    return (std::floor(show / RetraceSeconds) + 1.0) * RetraceSeconds + showToMonotonic;
  };
  const double end = Kit::Playback::MonotonicSeconds() + 1.0;
  while (Kit::Playback::MonotonicSeconds() < end) {
    const double before = Kit::Playback::MonotonicSeconds();
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
    polls.push_back({before, Kit::Playback::MonotonicSeconds(), info.position * 64 + info.row});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const std::vector<Kit::Playback::CallbackRecord> handOvers = Kit::Playback::CallbackRecords();
  const std::vector<Kit::Playback::RowStamp> stamps = Kit::Playback::RowStamps();
  ASSERT_GE(stamps.size(), 2u);
  const uint64_t songStart = stamps[1].sample;  // the stamp of PlaySong
  const double rowFrames = TestSong::RowFrames(shape, format.rate);

  // The stamps lie at most one slice before the song's own row starts.
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double rowStart = songStart + (stamps[i].position * 64 + stamps[i].row) * rowFrames;
    EXPECT_LE(stamps[i].sample, rowStart);
    EXPECT_GT(stamps[i].sample + SliceFrames, rowStart);
  }

  // The row heard at time t on the dummy driver's playback clock (a buffer
  // sounds from its hand-over on), or -1.
  const auto rowHeardAt = [&](double t) {
    const Kit::Playback::CallbackRecord* playing = nullptr;
    for (const auto& record : handOvers) {
      if (record.time <= t) playing = &record;
    }
    if (playing == nullptr) return -1;
    const double intoBuffer = std::min((t - playing->time) * format.rate, playing->frames - 1.0);
    const double sample = playing->firstSample + intoBuffer;
    if (sample < songStart) return 0;
    return static_cast<int>(std::floor((sample - songStart) / rowFrames));
  };

  // Under the sanitizers the same threads run, but slowed and preempted:
  // the row's timing is held in the plain build only (the real-clock
  // tests, run alone).
  const bool timed = std::getenv("MORBID_SANITIZED") == nullptr;
  int lastRow = -1;
  int rowsSeen = 0;
  for (const Poll& poll : polls) {
    ASSERT_GE(poll.rowIndex, lastRow);  // never backwards
    if (poll.rowIndex != lastRow) ++rowsSeen;
    lastRow = poll.rowIndex;
    if (!timed || poll.before < handOvers.front().time + RetraceSeconds) continue;
    bool heardNearby = false;
    // Never behind the sound heard at the poll; a device that holds less
    // sound than half a retrace cannot be asked ahead of what it rendered.
    const double from = poll.before - RetraceSeconds;
    const double to = presentAfter(poll.after) + RetraceSeconds / 2 + RetraceSeconds;
    for (double t = from; t <= to && !heardNearby; t += 0.0002) {
      heardNearby = rowHeardAt(t) == poll.rowIndex;
    }
    EXPECT_TRUE(heardNearby) << "row " << poll.rowIndex << " reported at " << poll.before
                             << ", heard at the coming frame: "
                             << rowHeardAt(presentAfter(poll.before) + RetraceSeconds / 2);
  }
  if (timed) {
    EXPECT_GE(rowsSeen, 12);  // one second of 60 ms rows
  }
}

INSTANTIATE_TEST_SUITE_P(Buffers, RealOutputSync, testing::Values(512, 1024));

// The silent mixing of No Sound against the heard one, over one whole
// pass of the stand-in song: the same stamps at the same samples.
struct SilentCase {
  int rate;
  int channels;
  bool eightBit;
};

void PrintTo(const SilentCase& c, std::ostream* out) {
  *out << c.rate << " Hz, " << c.channels << " channels" << (c.eightBit ? ", 8-bit" : "");
}

class SilentRender : public Playback, public testing::WithParamInterface<SilentCase> {
 protected:
  // Every stamp of seconds of the song from its start, rendered in buffers
  // of 1024 as an output renders them; and the samples of the first second.
  std::vector<Kit::Playback::RowStamp> Stamps(bool silent, double seconds,
                                              std::vector<int16_t>* firstSecond) {
    Kit::Song* loaded = nullptr;
    EXPECT_EQ(Kit::ReadModule("MUSIC.DAT", Kit::PlayerTable()[0], &loaded), 0);
    if (loaded == nullptr) return {};
    const SilentCase& c = GetParam();
    Kit::SetSilentMixing(*loaded, silent);
    auto ring = std::make_unique<Kit::StampRing>();
    Kit::Renderer renderer;
    renderer.song = loaded;
    renderer.rate = c.rate;
    renderer.channels = c.channels;
    renderer.eightBit = c.eightBit;
    renderer.silent = silent;
    renderer.stamps = ring.get();
    std::vector<Kit::Playback::RowStamp> stamps;
    std::vector<int16_t> buffer(1024 * c.channels, 0x55);
    const auto frames = static_cast<uint64_t>(seconds * c.rate);
    while (renderer.frontier < frames) {
      std::fill(buffer.begin(), buffer.end(), int16_t{0x55});
      Kit::Render(renderer, buffer.data(), 1024);
      if (renderer.frontier <= static_cast<uint64_t>(c.rate)) {
        firstSecond->insert(firstSecond->end(), buffer.begin(), buffer.end());
      }
      const std::vector<Kit::Playback::RowStamp> held = Kit::HeldStamps(*ring);
      stamps.insert(stamps.end(), held.begin(), held.end());
      Kit::ClearStamps(*ring);
    }
    Kit::ReleaseModule(loaded);
    return stamps;
  }
};

TEST_P(SilentRender, SameStampsAtTheSameSamples) {
  const std::vector<uint8_t> bytes = SongMaker::MakeSong();
  TestSong::WriteFile("MUSIC.DAT", bytes);
  Kit::ModuleFacts facts{};
  ASSERT_EQ(Kit::ProbeModule("MUSIC.DAT", false, &facts), 0);
  const double seconds = facts.durationSeconds + 1.0;
  std::vector<int16_t> heardSound;
  std::vector<int16_t> silentBuffer;
  const std::vector<Kit::Playback::RowStamp> heard = Stamps(false, seconds, &heardSound);
  const std::vector<Kit::Playback::RowStamp> silent = Stamps(true, seconds, &silentBuffer);
  // Every row of every order of the pass, each stamped once.
  ASSERT_GT(heard.size(), static_cast<size_t>(facts.orderCount) * 32);
  for (size_t i = 0; i < std::min(heard.size(), silent.size()); ++i) {
    ASSERT_EQ(heard[i].sample, silent[i].sample) << "stamp " << i;
    ASSERT_EQ(heard[i].position, silent[i].position) << "stamp " << i;
    ASSERT_EQ(heard[i].row, silent[i].row) << "stamp " << i;
  }
  ASSERT_EQ(heard.size(), silent.size());
  const auto last = std::max_element(heard.begin(), heard.end(), [](const auto& a, const auto& b) {
    return a.position < b.position;
  });
  EXPECT_GE(last->position + 2, facts.orderCount);
  // The heard render is sound; the silent one does not write its buffer.
  EXPECT_GT(std::count_if(heardSound.begin(), heardSound.end(),
                          [](int16_t v) { return std::abs(v) > 512; }),
            static_cast<long>(heardSound.size() / 20));
  EXPECT_TRUE(
      std::all_of(silentBuffer.begin(), silentBuffer.end(), [](int16_t v) { return v == 0x55; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, SilentRender,
                         testing::Values(SilentCase{44100, 2, false}, SilentCase{22050, 1, true}));

// The audio offset moves an audio device's latency, and with it the rows
// reported; it has no speaker to follow on No Sound.
TEST_F(Playback, AudioOffsetAddsToTheDeviceLatency) {
  Timing::UseClock(Timing::ClockKind::Real);
  const struct {
    int16_t device;
    double ms;
    int latency;
  } cases[] = {{3, 0, 0}, {3, 10, 441}, {3, -20, -882}, {Sound::NoSoundDevice, 10, 0}};
  for (const auto& c : cases) {
    Kit::Playback::SetAudioOffsetMs(c.ms);
    Start(c.device, 44100, 10);
    EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, c.latency) << c.device << " " << c.ms;
    Kit::CloseSound();
  }
}

TEST_F(Playback, LoadErrors) {
  Kit::Song* none = nullptr;
  EXPECT_EQ(Kit::ReadModule("missing.mod", Kit::PlayerTable()[1], &none), 23);
  TestSong::WriteFile("bad.s3m", TestSong::HeaderWith({{44, "SCRM"}}, 1200));
  EXPECT_EQ(Kit::ReadModule("bad.s3m", Kit::PlayerTable()[0], &none), 15);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Kit::PlaySong(nullptr, 0), 22);
}

// A song that the module library stops playing long before the length it
// measures for it (an S3M whose order list starts with the end mark: 13.9 s
// measured, 0.1 s played): the timeline's walk ends where the sound ends,
// so a moment the walk never met, or any later pass, is answered as never
// played instead of being walked for ever.
TEST_F(Playback, TimelineOfASongThatStopsBeforeItsLength) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Start(3, 8000, 10);
  std::ifstream fixture(
      std::string(MORBID_SOURCE_DIR) + "/tests/fixtures/musickit/end-mark-first.s3m",
      std::ios::binary);
  TestSong::WriteFile("song.s3m",
                      std::vector<uint8_t>(std::istreambuf_iterator<char>(fixture), {}));
  ASSERT_EQ(Kit::ReadModule("song.s3m", Kit::PlayerTable()[0], &song), 0);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  EXPECT_GE(Kit::Playback::FirstPlayedInPass(0, 0, 0), 0.0);
  EXPECT_LT(Kit::Playback::FirstPlayedInPass(0, 1, 0), 0.0);
  EXPECT_LT(Kit::Playback::FirstPlayedInPass(1, 0, 0), 0.0);
  // Past the measured length the pass stays 0.
  Timing::SleepUntil(Timing::Now() + 15.0);
  Kit::PlayInfo info{};
  ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
  uint32_t pass = 99;
  double seconds = -1.0;
  ASSERT_TRUE(Kit::Playback::HeardInPass(&pass, &seconds));
  EXPECT_EQ(pass, 0u);
  EXPECT_GE(seconds, 0.0);
}

// A song whose walk comes round to the very row it ended on, so that the
// walk never sees the row change (an S3M found by the module fuzzer: the
// walk from libopenmpt's start plays one row of 0.08 s for ever, while the
// song, started at position 0, goes on to other rows): past the song's
// length the pass and the time heard, and the first play of the row
// playing, are answered instead of being walked for ever.
TEST_F(Playback, TimelineOfASongThatLoopsOntoItsLastRow) {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Start(3, 8000, 10);
  std::ifstream fixture(
      std::string(MORBID_SOURCE_DIR) + "/tests/fixtures/musickit/one-row-loop.s3m",
      std::ios::binary);
  TestSong::WriteFile("song.s3m",
                      std::vector<uint8_t>(std::istreambuf_iterator<char>(fixture), {}));
  ASSERT_EQ(Kit::ReadModule("song.s3m", Kit::PlayerTable()[0], &song), 0);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  uint32_t pass = 0;
  for (int poll = 0; poll < 20; ++poll) {
    Timing::SleepUntil(Timing::Now() + 0.05);
    Kit::PlayInfo info{};
    ASSERT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
    double seconds = -1.0;
    ASSERT_TRUE(Kit::Playback::HeardInPass(&pass, &seconds));
    EXPECT_GE(seconds, 0.0);
    Kit::Playback::FirstPlayedInPass(pass, info.position, info.row);
  }
  // The walk's one row, position 4 row 0, is its restart point: it plays
  // in every pass, and position 5 in none.
  EXPECT_GE(pass, 1u);
  EXPECT_GE(Kit::Playback::FirstPlayedInPass(pass, 4, 0), 0.0);
  EXPECT_LT(Kit::Playback::FirstPlayedInPass(pass, 5, 0), 0.0);
}

TEST_F(Playback, ProbeModule) {
  TestSong::SongShape shape;
  shape.orders = 5;
  TestSong::WriteFile("song.mod", TestSong::BuildMod(shape));
  Kit::ModuleFacts facts{};
  ASSERT_EQ(Kit::ProbeModule("song.mod", true, &facts), 0);
  EXPECT_EQ(facts.orderCount, 5);
  EXPECT_EQ(facts.channelCount, 4);
  EXPECT_NEAR(facts.durationSeconds, 5 * 64 * TestSong::RowFrames(shape, 44100) / 44100, 0.01);
  EXPECT_GT(facts.peakLevel, 0.05);
  EXPECT_LE(facts.peakLevel, 1.0);
  ASSERT_EQ(Kit::ProbeModule("song.mod", false, &facts), 0);
  EXPECT_EQ(facts.peakLevel, 0.0);
  EXPECT_EQ(Kit::ProbeModule("missing.mod", false, &facts), 23);
}

}  // namespace

// The Pause key holds the show clock; the kit holds with it: on No Sound
// and on an audio device the row heard stands still and nothing more is
// rendered, and when released the song goes on from the very row, every
// row in turn, as if the held time had not been.
class PauseHold : public Playback, public testing::WithParamInterface<int16_t> {};

TEST_P(PauseHold, SongStandsStillAndGoesOnWithoutASkippedRow) {
  Timing::UseClock(Timing::ClockKind::Real);
  const TestSong::SongShape shape{};  // rows of 60 ms
  Start(GetParam(), 44100, 10);
  Load(shape);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  Kit::PlayInfo info{};
  const auto rowIndex = [&] {
    EXPECT_EQ(Kit::CurrentPlayer()->GetPlayInfo(&info), 0);
    return info.position * 64 + info.row;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (rowIndex() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<int> rows = {rowIndex()};
  Timing::Hold();
  const int held = rowIndex();
  const size_t stampsAtHold = Kit::Playback::RowStamps().size();
  const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < holdEnd) {
    EXPECT_EQ(rowIndex(), held) << "the song moved while held";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Rendering stopped with the hold: at most the one slice in progress.
  EXPECT_LE(Kit::Playback::RowStamps().size(), stampsAtHold + 1);
  Timing::Release();
  const auto runEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < runEnd) {
    const int now = rowIndex();
    if (now != rows.back()) rows.push_back(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], rows[i - 1] + 1) << "after row " << rows[i - 1];
  // 600 ms of 60 ms rows after the release: about ten more, not the
  // sixteen of a song that went on through the hold.
  EXPECT_GE(rows.back() - held, 8);
  EXPECT_LE(rows.back() - held, 12);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PauseHold, testing::Values(Sound::NoSoundDevice, int16_t{3}),
                         [](const auto& info) {
                           return info.param == 3 ? "AudioDevice" : "NoSound";
                         });
