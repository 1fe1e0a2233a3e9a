// The kit on the PC's sound output (pc/audio.h), through a stand-in device
// and timer that the test drives itself: which output a card and No Sound
// get from what the program links, the hand-overs of a device's fill
// callback and its hold, the sample heard on a device's own play clock, and
// a start at a later moment handed from the virtual clock to such a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kitcore/errors.h"
#include "musickit/internal.h"
#include "musickit/kit.h"
#include "musickit/playback.h"
#include "pc/audio.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/song_builder.h"

namespace {

// What the stand-ins were asked, and what they answer.
struct Stand {
  std::vector<bool> asks;  // AskLatency's calls: true where it was to wait for an answer
  bool openFails = false;
  Audio::Opened answer;
  int opens = 0;
  int starts = 0;
  int closes = 0;
  std::vector<bool> holds;
  Audio::Format format{};
  Audio::Client client{};
  Audio::PlayClock clock{};
  int timerStarts = 0;
  int timerStops = 0;
  Audio::Timer::Tick tick = nullptr;
};
Stand stand;

bool StandOpen(const Audio::Format& format, const Audio::Client& client, Audio::Opened* opened,
               std::string* failure) {
  ++stand.opens;
  stand.format = format;
  stand.client = client;
  if (stand.openFails) {
    *failure = "no card in this slot";
    return false;
  }
  *opened = stand.answer;
  return true;
}
void StandStart() { ++stand.starts; }
void StandHold(bool held) { stand.holds.push_back(held); }
void StandClose() { ++stand.closes; }
void StandReadClock(Audio::PlayClock* clock) { *clock = stand.clock; }
bool StandAskLatency(int64_t, Audio::LatencyAnswer* answer) {
  stand.asks.push_back(answer != nullptr);
  return answer == nullptr;
}

// The sound server's device, tried before the program's.
struct ServerStand {
  bool openFails = false;
  int opens = 0;
  int starts = 0;
  int closes = 0;
};
ServerStand serverStand;
bool ServerOpen(const Audio::Format&, const Audio::Client&, Audio::Opened* opened,
                std::string* failure) {
  ++serverStand.opens;
  if (serverStand.openFails) {
    *failure = "no server in this slot";
    return false;
  }
  opened->bufferFrames = 1024;
  return true;
}
void ServerStart() { ++serverStand.starts; }
void ServerClose() { ++serverStand.closes; }
const Audio::Device serverDevice = {"server stand-in", false,       false,
                                    ServerOpen,        ServerStart, nullptr,
                                    ServerClose,       nullptr,     nullptr};
void StandTimerStart(Audio::Timer::Tick tick, void*) {
  ++stand.timerStarts;
  stand.tick = tick;
}
void StandTimerStop() { ++stand.timerStops; }

// A device that hands over as its fill callback returns, and one with a
// play clock of its own that keeps the time of a silent card.
const Audio::Device handOverDevice = {
    "hand-over stand-in", false,   false,  StandOpen, StandStart, StandHold,
    StandClose,           nullptr, nullptr};
const Audio::Device askingDevice = {"asking stand-in", false,           false,
                                    StandOpen,         StandStart,      StandHold,
                                    StandClose,        StandAskLatency, nullptr};
const Audio::Device clockDevice = {
    "play-clock stand-in", true, true, StandOpen, StandStart, StandHold, StandClose, nullptr,
    StandReadClock};
const Audio::Timer standTimer = {StandTimerStart, StandTimerStop};

constexpr int16_t Card = 3;

class AudioDevice : public testing::Test {
 protected:
  void SetUp() override {
    Display::Use(Display::Backend::Headless);
    Timing::UseClock(Timing::ClockKind::Real);
    linkedDevice = Audio::LinkedDevice();
    linkedServerDevice = Audio::LinkedServerDevice();
    linkedTimer = Audio::LinkedTimer();
    stand = Stand{};
    stand.answer.bufferFrames = 1024;
    serverStand = ServerStand{};
  }
  void TearDown() override {
    if (song != nullptr) Kit::ReleaseModule(song);
    Kit::CloseSound();
    Kit::Playback::SetLiveLater(false);
    Kit::Playback::SetAudioSink(nullptr);
    Kit::Playback::SetAudioOffsetMs(0);
    Kit::Playback::SetBufferFrames(0);
    Audio::UseDevice(linkedDevice);
    Audio::UseServerDevice(linkedServerDevice);
    Audio::UseTimer(linkedTimer);
  }
  // The kit started for device on what the program links (the sound
  // server's device too, if any); the warning on standard error, if any.
  std::string Start(int16_t device, const Audio::Device* audio, const Audio::Timer* timer,
                    const Audio::Device* server = nullptr) {
    Audio::UseDevice(audio);
    Audio::UseServerDevice(server);
    Audio::UseTimer(timer);
    Sound::ResetSoundConfig();
    Sound::ResetDeviceList();
    Sound::SoundConfig() = {device, 0x220, 5, 1, -1, 44100, 0};
    testing::internal::CaptureStderr();
    started = Kit::InitSound();
    return testing::internal::GetCapturedStderr();
  }
  const Audio::Device* linkedDevice = nullptr;
  const Audio::Device* linkedServerDevice = nullptr;
  const Audio::Timer* linkedTimer = nullptr;
  int started = -1;
  Kit::Song* song = nullptr;
};

enum class Linked { Nothing, HandOver, HandOverFailing, Clock, ClockFailing };

struct ChoiceCase {
  const char* name;
  int16_t device;
  Linked linked;
  bool timer;
  int opens;  // the device opened (and started, unless it failed)
  bool timerStarts;
  bool audioDevice;     // CurrentOutput says an audio device plays
  const char* warning;  // in the line on standard error ("": no line)
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class OutputChoice : public AudioDevice, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(OutputChoice, FromWhatTheProgramLinks) {
  const ChoiceCase& c = GetParam();
  stand.openFails = c.linked == Linked::HandOverFailing || c.linked == Linked::ClockFailing;
  const Audio::Device* audio = c.linked == Linked::Nothing ? nullptr
                               : c.linked == Linked::HandOver || c.linked == Linked::HandOverFailing
                                   ? &handOverDevice
                                   : &clockDevice;
  const std::string warning = Start(c.device, audio, c.timer ? &standTimer : nullptr);
  ASSERT_EQ(started, Kit::errOK);
  EXPECT_EQ(stand.opens, c.opens);
  EXPECT_EQ(stand.starts, stand.openFails ? 0 : c.opens);
  EXPECT_EQ(stand.timerStarts, c.timerStarts ? 1 : 0);
  EXPECT_EQ(Kit::Playback::CurrentOutput().audioDevice, c.audioDevice);
  if (c.warning[0] == '\0') {
    EXPECT_EQ(warning, "");
  } else {
    EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    EXPECT_NE(warning.find("the song plays in silence"), std::string::npos) << warning;
  }
  if (c.opens != 0) {
    EXPECT_EQ(stand.format.rate, 44100);
    EXPECT_EQ(stand.format.channels, Kit::Playback::CurrentOutput().channels);
    EXPECT_EQ(stand.format.bufferFrames, 1024);
  }
  Kit::CloseSound();
  EXPECT_EQ(stand.closes, stand.openFails ? 0 : c.opens);
  EXPECT_EQ(stand.timerStops, c.timerStarts ? 1 : 0);
}

constexpr int16_t NoSound = Sound::NoSoundDevice;

INSTANTIATE_TEST_SUITE_P(
    Links, OutputChoice,
    testing::Values(
        ChoiceCase{"card_on_the_device", Card, Linked::HandOver, true, 1, false, true, ""},
        ChoiceCase{"no_sound_on_the_timer", NoSound, Linked::HandOver, true, 0, true, false, ""},
        ChoiceCase{"no_sound_on_a_device_that_keeps_silent_time", NoSound, Linked::Clock, true, 1,
                   false, false, ""},
        ChoiceCase{"card_whose_device_fails_on_the_timer", Card, Linked::HandOverFailing, true, 1,
                   true, false, "no card in this slot"},
        ChoiceCase{"card_whose_device_fails_without_a_timer", Card, Linked::ClockFailing, false, 1,
                   false, false, "no card in this slot"},
        ChoiceCase{"card_without_a_device", Card, Linked::Nothing, true, 0, true, false,
                   "this program has no audio device"},
        ChoiceCase{"card_with_nothing_linked", Card, Linked::Nothing, false, 0, false, false,
                   "this program has no audio device"},
        ChoiceCase{"no_sound_with_nothing_linked", NoSound, Linked::Nothing, false, 0, false, false,
                   ""}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The sound server's device goes first; where it does not open, the
// program's device plays, and where neither does, the card plays in
// silence with the reason of the last one tried.
struct ServerCase {
  const char* name;
  bool serverFails;
  const Audio::Device* device;  // the program's
  bool deviceFails;
  int deviceOpens;
  bool serverPlays;
  bool devicePlays;
  const char* warning;  // "": no line
};

void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }

class ServerDeviceChoice : public AudioDevice, public testing::WithParamInterface<ServerCase> {};

TEST_P(ServerDeviceChoice, TheServersDeviceFirst) {
  const ServerCase& c = GetParam();
  serverStand.openFails = c.serverFails;
  stand.openFails = c.deviceFails;
  const std::string warning = Start(Card, c.device, &standTimer, &serverDevice);
  ASSERT_EQ(started, Kit::errOK);
  EXPECT_EQ(serverStand.opens, 1);
  EXPECT_EQ(serverStand.starts, c.serverPlays ? 1 : 0);
  EXPECT_EQ(stand.opens, c.deviceOpens);
  EXPECT_EQ(stand.starts, c.devicePlays ? 1 : 0);
  EXPECT_EQ(Kit::Playback::CurrentOutput().audioDevice, c.serverPlays || c.devicePlays);
  EXPECT_STREQ(Kit::Playback::CurrentOutput().deviceName, c.serverPlays   ? "server stand-in"
                                                          : c.devicePlays ? "hand-over stand-in"
                                                                          : "");
  EXPECT_EQ(stand.timerStarts, c.serverPlays || c.devicePlays ? 0 : 1);
  if (c.warning[0] == '\0') {
    EXPECT_EQ(warning, "");
  } else {
    EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
  }
  Kit::CloseSound();
  EXPECT_EQ(serverStand.closes, c.serverPlays ? 1 : 0);
  EXPECT_EQ(stand.closes, c.devicePlays ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ServerDeviceChoice,
    testing::Values(ServerCase{"server_opens", false, &handOverDevice, false, 0, true, false, ""},
                    ServerCase{"server_fails_device_opens", true, &handOverDevice, false, 1, false,
                               true, ""},
                    ServerCase{"neither_opens", true, &handOverDevice, true, 1, false, false,
                               "no card in this slot"},
                    ServerCase{"server_alone_fails", true, nullptr, false, 0, false, false,
                               "no server in this slot"},
                    ServerCase{"server_alone_opens", false, nullptr, false, 0, true, false, ""}),
    [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// A device asked for the server's latency waits for the answer before the
// hand-over; one whose server answers later is only asked, and its answer,
// for the last sample handed over, sets the latency when it comes.
TEST_F(AudioDevice, ServerAnswersTakenAsTheDeviceGivesThem) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "answers later" : "answers at once");
    stand = Stand{};
    stand.answer = {1024, 300, false, true, later};
    Start(Card, &askingDevice, &standTimer);
    ASSERT_EQ(started, Kit::errOK);
    std::vector<int16_t> buffer(1024 * static_cast<size_t>(stand.format.channels));
    stand.client.Fill(stand.client.user, buffer.data(), 1024);
    const std::vector<bool> asked =
        later ? std::vector<bool>{false} : std::vector<bool>{false, true};
    EXPECT_EQ(stand.asks, asked);
    // Asked again only when the next question is due.
    stand.client.Fill(stand.client.user, buffer.data(), 1024);
    EXPECT_EQ(stand.asks.size(), later ? 1u : 2u);
    if (later) {
      // 2048 frames from the end of the second buffer (46440 us), at a
      // moment before the hand-overs, which puts the sample handed over
      // then at the second buffer's first: 1024 frames before its end.
      ASSERT_NE(stand.client.Answered, nullptr);
      stand.client.Answered(stand.client.user, {46440, 0, 0});
      EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, 2048 - 1024);
    } else {
      EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, 300);
    }
    Kit::CloseSound();
  }
}

// Each fill hands over the buffer after the last, on the device's own
// buffer size, with the latency it knows and the audio offset; held, a
// fill is silence and hands over nothing, and the device is told.
TEST_F(AudioDevice, FillsHandOverInTurnAndHoldInSilence) {
  stand.answer = {512, 300, false, false};
  Kit::Playback::SetAudioOffsetMs(10);
  Start(Card, &handOverDevice, &standTimer);
  ASSERT_EQ(started, Kit::errOK);
  EXPECT_EQ(Kit::Playback::CurrentOutput().bufferFrames, 512);
  EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, 300 + 441);
  ASSERT_NE(stand.client.Fill, nullptr);
  const size_t values = 512 * static_cast<size_t>(stand.format.channels);
  std::vector<int16_t> buffer(values);
  const auto fill = [&] {
    std::fill(buffer.begin(), buffer.end(), int16_t{0x1234});
    stand.client.Fill(stand.client.user, buffer.data(), 512);
  };
  for (int i = 0; i < 3; ++i) fill();
  Kit::HeardDeviceOutput.Hold(true);
  fill();
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v == 0; }));
  Kit::HeardDeviceOutput.Hold(false);
  fill();
  std::vector<uint64_t> firsts;
  for (const Kit::Playback::CallbackRecord& record : Kit::Playback::CallbackRecords())
    firsts.push_back(record.firstSample);
  // The release republishes the latest hand-over, moved on by the time
  // held.
  EXPECT_EQ(firsts, (std::vector<uint64_t>{0, 512, 1024, 1024, 1536}));
  EXPECT_EQ(stand.holds, (std::vector<bool>{true, false}));
}

// On a play clock of its own, the sample heard is the placed block's
// first sample plus the time since it sounds, and the latency is the time
// from the speaker to the block; held, the sample at the hold stands still
// until the device places a block again, and it never passes the end of
// the block placed last.
TEST_F(AudioDevice, PlayClockPlacesTheSampleHeard) {
  stand.answer = {1024, 2048, false, false};
  Start(Card, &clockDevice, nullptr);
  ASSERT_EQ(started, Kit::errOK);
  EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, 2048);
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), -1);  // nothing placed yet
  std::vector<int16_t> buffer(1024 * static_cast<size_t>(stand.format.channels));
  stand.client.Fill(stand.client.user, buffer.data(), 1024);
  // currentTime less both latencies: the speaker at 1.9 s.
  stand.clock = {1.95, 0.03, 0.02, false, 0.0, 0.0};
  stand.client.Placed(stand.client.user, {0, 4096, 2000000000, 2.0});
  EXPECT_EQ(Kit::Playback::CurrentOutput().latencyFrames, 4410);
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), -1);  // before the block sounds
  // A timestamp 1/64 s old of the frame at 2.0 s: 689.06 samples on.
  stand.clock = {2.1, 0.03, 0.02, true, 2.0, 0.015625};
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), 689);
  Kit::HeardDeviceOutput.Hold(true);
  EXPECT_EQ(stand.holds, std::vector<bool>{true});
  stand.clock = {2.1, 0.03, 0.02, true, 2.0, 0.03125};
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), 689);
  Kit::HeardDeviceOutput.Hold(false);
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), 689);
  stand.client.Placed(stand.client.user, {0, 4096, 2000000000, 2.0});
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), 1378);
  // Never past the block placed last.
  stand.clock = {3.5, 0.03, 0.02, true, 2.0, 1.0};
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), 4095);
  EXPECT_EQ(stand.holds, (std::vector<bool>{true, false}));
}

// Every sample the virtual clock rendered, from the first.
std::vector<int16_t> virtualSound;

// A start at a later moment on a device with a play clock: nothing opens
// while the virtual clock runs; at the take-over the device opens, its
// first fill is the sound the virtual run rendered from the sample heard
// at the coming retrace on (then the song rendered on from there), and
// the blocks it places are numbered from that sample, so the sample heard
// goes on from it.
TEST_F(AudioDevice, LiveStartOnAPlayClockGoesOnFromTheLiveSample) {
  stand.answer = {1024, 2048, false, false};
  TestSong::ScratchDirectory scratch;
  TestSong::WriteFile("song.mod", TestSong::BuildMod({}));
  Timing::UseClock(Timing::ClockKind::Virtual);
  virtualSound.clear();
  Kit::Playback::SetAudioSink([](const int16_t* samples, size_t frames, int channels, int) {
    virtualSound.insert(virtualSound.end(), samples, samples + frames * channels);
  });
  Kit::Playback::SetLiveLater(true);
  Start(Card, &clockDevice, nullptr);
  ASSERT_EQ(started, Kit::errOK);
  ASSERT_EQ(Kit::ReadModule("song.mod", Kit::PlayerTable()[1], &song), 0);
  ASSERT_EQ(Kit::PlaySong(song, 0), 0);
  Timing::SleepUntil(Timing::Now() + 1.5);
  EXPECT_EQ(stand.opens, 0);
  const double retrace = Timing::NextRetraceTime();

  double secondsUntil = 0.0;
  ASSERT_EQ(Kit::Playback::TakeOverLive(&secondsUntil), Kit::errOK);
  ASSERT_EQ(stand.opens, 1);
  EXPECT_EQ(stand.starts, 1);
  EXPECT_DOUBLE_EQ(secondsUntil, 2048.0 / 44100);
  const size_t channels = static_cast<size_t>(stand.format.channels);
  const size_t rendered = virtualSound.size() / channels;
  std::vector<int16_t> buffer(1024 * channels, 0);
  stand.client.Fill(stand.client.user, buffer.data(), 1024);
  stand.clock = {2.0, 0.0, 0.0, false, 0.0, 0.0};
  stand.client.Placed(stand.client.user, {0, 1024, 2000000000, 2.0});
  const uint64_t live = Kit::Playback::CallbackRecords().back().firstSample;
  // The sample heard at the coming retrace: the song began some retraces
  // after the clock's start, so it lies before the retrace's sample.
  EXPECT_LE(live, static_cast<uint64_t>(retrace * 44100) + 1);
  EXPECT_GT(live, static_cast<uint64_t>((retrace - 0.5) * 44100));
  ASSERT_LT(live, rendered);
  const size_t lead = std::min<size_t>(rendered - live, 1024);
  const std::vector<int16_t> kept(
      virtualSound.begin() + static_cast<std::ptrdiff_t>(live * channels),
      virtualSound.begin() + static_cast<std::ptrdiff_t>((live + lead) * channels));
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), buffer.begin()));
  EXPECT_EQ(Kit::HeardDeviceOutput.SampleHeard(), static_cast<int64_t>(live));
}

// No Sound's timer renders a block when it is due and says when to look
// again: one buffer ahead without a song, handed over where the last ends.
TEST_F(AudioDevice, TimerTickHandsOverBlocksEndToEnd) {
  Kit::Playback::SetBufferFrames(8192);
  Start(NoSound, &handOverDevice, &standTimer);
  ASSERT_EQ(started, Kit::errOK);
  ASSERT_NE(stand.tick, nullptr);
  const int64_t before = Audio::SteadyNs();
  const int64_t wake = stand.tick(nullptr);
  const std::vector<Kit::Playback::CallbackRecord> records = Kit::Playback::CallbackRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].firstSample, 0u);
  EXPECT_EQ(records[0].frames, 8192u);
  // It looks again 40 ms before the block ends, to hand the next one over
  // while the play information's look-ahead still lies in this one.
  const int64_t blockNs = int64_t{8192} * 1000000000 / 44100;
  const int64_t leadNs = 40000000;
  EXPECT_GE(wake, before + blockNs - leadNs);
  EXPECT_LE(wake, Audio::SteadyNs() + blockNs - leadNs);
  // Called again before then, it renders nothing and waits.
  EXPECT_EQ(stand.tick(nullptr), wake);
  EXPECT_EQ(Kit::Playback::CallbackRecords().size(), 1u);
}

}  // namespace
