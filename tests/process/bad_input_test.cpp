// What the three programs do with the data directories and environments
// users point them at: every data file missing, empty, one byte short, one
// byte long or garbage of its size (datacheck); MIDAS.CFG, music.dat and
// the opening picture damaged, odd sound settings and no display (demo).
// Every case must end by itself, with its message and its exit code; a
// sound card with no audio output to play on plays in silence.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/terminal_session.h"

namespace {

using namespace Hardening;

// A module of a format the kit does not play: a valid one-pattern XM.
std::vector<uint8_t> XmModule() {
  std::vector<uint8_t> bytes(60 + 276, 0);
  auto put = [&](size_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text)); };
  auto put16 = [&](size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put(0, "Extended Module: ");
  put(17, "other format");
  bytes[37] = 0x1A;
  put(38, "hand made");
  put16(58, 0x0104);
  put16(60, 276);                                                     // header size
  put16(64, 1);                                                       // song length
  put16(68, 4);                                                       // channels
  put16(70, 1);                                                       // patterns
  put16(72, 0);                                                       // instruments
  put16(74, 1);                                                       // linear frequencies
  put16(76, 6);                                                       // tempo
  put16(78, 125);                                                     // BPM
  const std::vector<uint8_t> pattern = {9, 0, 0, 0, 0, 64, 0, 0, 1};  // 64 rows, 256 bytes
  bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  bytes.insert(bytes.end(), 256, 0x80);  // every note empty
  bytes.resize(1200, 0);                 // past the 1084 bytes the kit reads
  return bytes;
}

const std::vector<uint8_t> SoundBlasterConfig = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                 0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

std::vector<uint8_t> ConfigWords(std::initializer_list<int> words) {
  std::vector<uint8_t> bytes;
  for (int word : words) {
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>((word >> 8) & 0xFF));
  }
  return bytes;
}

// A 64 KiB environment value that begins with a valid setting.
std::string Huge(const std::string& start) {
  std::string value = start;
  while (value.size() < 65536) value += " Z9,";
  value.resize(65536);
  return value;
}

// --- datacheck ------------------------------------------------------------

const std::vector<std::string>& DataFileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {"MUSIC.DAT"};
    for (int i = 1; i <= 42; ++i)
      list.push_back((i < 10 ? "DATA0" : "DATA") + std::to_string(i) + ".DAT");
    return list;
  }();
  return names;
}

class DatacheckDamage : public ::testing::TestWithParam<Damage> {};

// Each of the 43 files damaged in turn, the others intact: missing,
// unreadable and directories are "File missing", a wrong size is "File
// damaged"; garbage of the right size passes (only sizes are checked).
TEST_P(DatacheckDamage, EveryFileInTurn) {
  ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set";
  const Damage damage = GetParam();
  CaseDir dir("datacheck");
  CopyDataSet(dir.Path(), false);
  for (const std::string& name : DataFileNames()) {
    DamageFile(dir.Path(), name, damage);
    Launch run;
    run.input = "x";
    run.seconds = 10;
    run.asNobody = damage == Damage::Unreadable;
    run.terminal = true;
    run.environment = {"TERM=vt100"};
    const Outcome outcome = RunProgram(DatacheckProgram, dir.Path(), run);
    EXPECT_TRUE(outcome.exited) << name << ": " << outcome.output;
    EXPECT_EQ(outcome.code, 0) << name;
    std::string expected;
    switch (damage) {
      case Damage::Missing:
      case Damage::Directory:
      case Damage::Unreadable:
        expected = "\nFile missing: " + name + "\n";
        break;
      case Damage::Empty:
      case Damage::OneByteShort:
      case Damage::OneByteLong:
        expected = "\nFile damaged: " + name + "\n";
        break;
      case Damage::Garbage:
        expected = " Memory Available: ";
        break;
    }
    EXPECT_NE(outcome.output.find(expected), std::string::npos) << name << ":\n" << outcome.output;
    if (damage != Damage::Garbage) {
      EXPECT_EQ(outcome.output.find("Memory Available"), std::string::npos) << name;
    }
    std::error_code ignored;
    fs::permissions(dir / name, fs::perms::all, ignored);
    fs::remove_all(dir / name);
    fs::copy_file(StandInData() / name, dir / name);
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DatacheckDamage,
                         ::testing::Values(Damage::Missing, Damage::Empty, Damage::OneByteShort,
                                           Damage::OneByteLong, Damage::Garbage, Damage::Directory,
                                           Damage::Unreadable),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name = DamageName(info.param);
                           std::erase(name, ' ');
                           return name;
                         });

// --- demo -----------------------------------------------------------------

struct DemoCase {
  const char* name;
  void (*prepare)(const fs::path& dir);
  std::vector<std::string> environment;
  const char* output;  // the whole of what the program writes
  int code;
  bool asNobody = false;
  bool realClock = false;  // the case needs the real clock (and sound device)
};

void PrintTo(const DemoCase& c, std::ostream* out) { *out << c.name; }

void WithXmSong(const fs::path& dir) { WriteBytes(dir / "MUSIC.DAT", XmModule()); }

const DemoCase DemoCases[] = {
    {"ConfigMissing",
     [](const fs::path& d) { fs::remove(d / "MIDAS.CFG"); },
     {},
     "\nConfiguration file not found - please run SETUP.EXE\n",
     0},
    {"ConfigEmpty",
     [](const fs::path& d) { WriteBytes(d / "MIDAS.CFG", {}); },
     {},
     "MIDAS Error: Unexpected end of file\n",
     0},
    {"Config13Bytes",
     [](const fs::path& d) { WriteBytes(d / "MIDAS.CFG", std::vector<uint8_t>(13, 0x04)); },
     {},
     "MIDAS Error: Unexpected end of file\n",
     0},
    // The kit starts on these settings, then refuses the song: the
    // message shows the start got that far.
    {"Config14BytesOfFF",
     [](const fs::path& d) {
       WriteBytes(d / "MIDAS.CFG", std::vector<uint8_t>(14, 0xFF));
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"ConfigDeviceOutOfRange",
     [](const fs::path& d) {
       WriteBytes(d / "MIDAS.CFG", ConfigWords({9, 99, 0x7FFF, 200, -5, 1, 0x7FFF}));
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"ConfigNegativeDevice",
     [](const fs::path& d) {
       WriteBytes(d / "MIDAS.CFG", ConfigWords({-32768, -2, 0, 0, 0, 0, -1}));
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"SongMissing",
     [](const fs::path& d) { DamageFile(d, "MUSIC.DAT", Damage::Missing); },
     {},
     "MIDAS Error: File does not exist\n",
     0},
    {"SongEmpty",
     [](const fs::path& d) { DamageFile(d, "MUSIC.DAT", Damage::Empty); },
     {},
     "MIDAS Error: Unexpected end of file\n",
     0},
    {"SongOf1083Bytes",
     [](const fs::path& d) { fs::resize_file(d / "MUSIC.DAT", 1083); },
     {},
     "MIDAS Error: Unexpected end of file\n",
     0},
    {"SongGarbage",
     [](const fs::path& d) { DamageFile(d, "MUSIC.DAT", Damage::Garbage); },
     {},
     "Error: Unknown module format\n",
     0},
    {"SongIsADirectory",
     [](const fs::path& d) { DamageFile(d, "MUSIC.DAT", Damage::Directory); },
     {},
     "MIDAS Error: File does not exist\n",
     0},
    {"SongUnreadable",
     [](const fs::path& d) { DamageFile(d, "MUSIC.DAT", Damage::Unreadable); },
     {},
     "MIDAS Error: File does not exist\n",
     0,
     true},
    {"SongOfAnotherFormat", WithXmSong, {}, "Error: Unknown module format\n", 0},
    {"OpeningPictureMissing",
     [](const fs::path& d) { DamageFile(d, "DATA20.DAT", Damage::Missing); },
     {},
     "Runtime error 2 at LoadPicture(data20.dat)\n",
     2},
    {"OpeningPictureEmpty",
     [](const fs::path& d) { DamageFile(d, "DATA20.DAT", Damage::Empty); },
     {},
     "Runtime error 100 at LoadPicture(data20.dat)\n",
     100},
    {"OpeningPictureUnreadable",
     [](const fs::path& d) { DamageFile(d, "DATA20.DAT", Damage::Unreadable); },
     {},
     "Runtime error 5 at LoadPicture(data20.dat)\n",
     5,
     true},
    // A directory cannot be read as a file: access denied, as DOS has it.
    {"OpeningPictureIsADirectory",
     [](const fs::path& d) { DamageFile(d, "DATA20.DAT", Damage::Directory); },
     {},
     "Runtime error 5 at LoadPicture(data20.dat)\n",
     5},
    // A picture of another size or content still shows; the show goes on
    // to the song.
    {"OpeningPictureOneByteShort",
     [](const fs::path& d) {
       DamageFile(d, "DATA20.DAT", Damage::OneByteShort);
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"OpeningPictureOneByteLong",
     [](const fs::path& d) {
       DamageFile(d, "DATA20.DAT", Damage::OneByteLong);
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"OpeningPictureGarbage",
     [](const fs::path& d) {
       DamageFile(d, "DATA20.DAT", Damage::Garbage);
       WithXmSong(d);
     },
     {},
     "Error: Unknown module format\n",
     0},
    {"HugeBlaster",
     [](const fs::path& d) {
       WriteBytes(d / "MIDAS.CFG", std::vector<uint8_t>(14, 0xFF));
       WithXmSong(d);
     },
     {"BLASTER=" + Huge("A220 I5 D1 T6")},
     "Error: Unknown module format\n",
     0},
    {"HugeUltrasnd",
     [](const fs::path& d) {
       WriteBytes(d / "MIDAS.CFG", std::vector<uint8_t>(14, 0xFF));
       WithXmSong(d);
     },
     {"ULTRASND=" + Huge("240,1,1,5,5")},
     "Error: Unknown module format\n",
     0},
    // A frame log asked for where none can be written: nothing is shown.
    {"FrameLogUnwritable",
     [](const fs::path&) {},
     {"MORBIDARIUM_FRAME_LOG=missing/dir/frames.log"},
     "Cannot write the frame log missing/dir/frames.log\n",
     1},
};

class DemoBadInput : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoBadInput, EndsWithItsMessage) {
  ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set";
  const DemoCase& c = GetParam();
  CaseDir dir("demo");
  CopyDataSet(dir.Path());
  c.prepare(dir.Path());
  Launch run;
  // The messages and codes do not depend on time: the opening runs on the
  // virtual clock instead of taking its real nine seconds.
  run.environment = {c.realClock ? "MORBIDARIUM_CLOCK=" : "MORBIDARIUM_CLOCK=virtual"};
  run.environment.insert(run.environment.end(), c.environment.begin(), c.environment.end());
  run.seconds = 30;
  run.asNobody = c.asNobody;
  const Outcome outcome = RunProgram(DemoProgram, dir.Path(), run);
  EXPECT_FALSE(outcome.hung) << "still running after 30 s";
  EXPECT_TRUE(outcome.exited) << "ended by a signal: " << outcome.code;
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoBadInput, ::testing::ValuesIn(DemoCases),
                         [](const ::testing::TestParamInfo<DemoCase>& info) {
                           return std::string(info.param.name);
                         });

// demo's frame log is written in place for a reader that follows it: a
// link planted at its name (to a file of the user's, or a second name of
// one) or a FIFO nobody reads is refused at once with the line, and the
// file behind it stays as it was.
TEST(DemoFrameLog, NoLinkOrUnreadFifoAtItsNameIsWrittenThrough) {
  ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set";
  for (const char* kind : {"link", "hard link", "fifo"}) {
    SCOPED_TRACE(kind);
    CaseDir dir("framelog");
    CopyDataSet(dir.Path());
    const fs::path target = dir / "precious";
    WriteBytes(target, {'k', 'e', 'p', 't'});
    const fs::path log = dir / "frames.log";
    const std::string name = kind;
    if (name == "link") fs::create_symlink(target, log);
    if (name == "hard link") fs::create_hard_link(target, log);
    if (name == "fifo") {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    }
    Launch run;
    run.environment = {"MORBIDARIUM_CLOCK=virtual", "MORBIDARIUM_FRAME_LOG=frames.log"};
    run.seconds = 30;
    const Outcome outcome = RunProgram(DemoProgram, dir.Path(), run);
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.output, "Cannot write the frame log frames.log\n");
    EXPECT_EQ(ReadText(target), "kept");
  }
}

// A FIFO with a reader (the sync meter follows the log so) gets every line
// in order, the end line last.
TEST(DemoFrameLog, AFifoWithAReaderGetsTheWholeLog) {
  ASSERT_TRUE(HaveStandInData()) << "the data maker wrote no data set";
  CaseDir dir("framelogfifo");
  CopyDataSet(dir.Path());
  fs::remove(dir / "MIDAS.CFG");
  const fs::path log = dir / "frames.fifo";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = ReadText(log); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Launch run;
  run.environment = {"MORBIDARIUM_CLOCK=virtual", "MORBIDARIUM_FRAME_LOG=frames.fifo"};
  run.seconds = 30;
  const Outcome outcome = RunProgram(DemoProgram, dir.Path(), run);
  reader.join();
  EXPECT_EQ(outcome.code, 0) << outcome.output;
  EXPECT_EQ(read.rfind("# morbidarium capture log 1:", 0), 0u) << read;
  EXPECT_NE(read.find("\n# end: 0 frames, song not started, exit code 0"), std::string::npos)
      << read;
}

// A Sound Blaster 16 on a machine with no audio output to play it on (an
// audio driver that does not exist; ALSA without a configuration, which
// complains on standard error while SDL tries it): the song plays in
// silence (the Ctrl-C of the opening is served by the first poll, which
// comes when the song plays), and once the terminal is restored one line
// says so and why. Nothing of the audio library reaches the pane.
struct SilentCase {
  const char* name;
  const char* environment;
  const char* reason;  // how SDL's reason starts
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SoundCardWithoutAudioOutput : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SoundCardWithoutAudioOutput, PlaysInSilenceAndSaysWhyInOneLine) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(HaveStandInData());
  const SilentCase& c = GetParam();
  CaseDir dir("silent");
  CopyDataSet(dir.Path());
  WriteBytes(dir.Path() / "MIDAS.CFG", SoundBlasterConfig);
  TerminalSession session(dir.Path(), "'" + DemoProgram + "'", 80, 25,
                          std::string("BLASTER='A220 I5 D1 T6' ") + c.environment);
  ASSERT_TRUE(session.Started()) << session.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  session.SendKeys("C-c");
  ASSERT_EQ(session.WaitForExit(25), 255) << session.Capture();
  // The pane as one text: the line may wrap at 80 columns.
  std::string pane = session.Capture();
  std::erase(pane, '\n');
  if (pane.starts_with("^C")) pane.erase(0, 2);  // the terminal's echo
  const std::string start =
      std::string("Sound Blaster 16 (DSP v4.00+): no audio output opens (") + c.reason;
  const std::string end = "); the song plays in silence";
  EXPECT_TRUE(pane.starts_with(start) && pane.ends_with(end)) << session.Capture();
  EXPECT_EQ(pane.find("ALSA lib"), std::string::npos) << session.Capture();
  EXPECT_TRUE(session.TerminalModesKept());
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, SoundCardWithoutAudioOutput,
    ::testing::Values(SilentCase{"UnknownDriver", "SDL_AUDIODRIVER=no-such-driver",
                                 "Audio target 'no-such-driver' not available"},
                      SilentCase{"AlsaWithoutConfiguration",
                                 "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/dev/null", "ALSA: "}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// Without any display to show on, demo says so in one line and fails.
TEST(DemoWithoutDisplay, SaysSoInOneLine) {
  ASSERT_TRUE(HaveStandInData());
  CaseDir dir("demo");
  CopyDataSet(dir.Path());
  Launch run;
  run.environment = {"MORBIDARIUM_DISPLAY=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                     "XDG_RUNTIME_DIR=" + dir.Path().string()};
  run.seconds = 10;
  const Outcome outcome = RunProgram(DemoProgram, dir.Path(), run);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 1);
  ASSERT_FALSE(outcome.output.empty());
  EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
}

}  // namespace

namespace {

using namespace Hardening;

// Standard input at its end (a script, a pipe, no keyboard at all): the
// programs that wait for keys end instead of waiting for ever.
TEST(NoKeyboard, ProgramsThatWaitForKeysEnd) {
  ASSERT_TRUE(HaveStandInData());
  struct Case {
    const std::string* program;
    const char* lastLine;
  };
  const Case cases[] = {{&DatacheckProgram, "KBs\n"}, {&SetupProgram, "Configuration NOT saved\n"}};
  for (const Case& c : cases) {
    CaseDir dir("nokeys");
    CopyDataSet(dir.Path(), false);
    Launch run;
    run.seconds = 20;
    run.terminal = true;
    run.environment = {"TERM=vt100"};
    const Outcome outcome = RunProgram(*c.program, dir.Path(), run);
    EXPECT_TRUE(outcome.exited) << *c.program << (outcome.hung ? " hangs" : "");
    EXPECT_EQ(outcome.code, 0) << *c.program;
    EXPECT_TRUE(outcome.output.ends_with(c.lastLine)) << *c.program;
    EXPECT_FALSE(fs::exists(dir / "MIDAS.CFG")) << *c.program;
  }
}

}  // namespace
