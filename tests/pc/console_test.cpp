// The text mode on the terminal: code page 437 out, the Crt layer on the
// cells, the flush of changed cells through a pseudo terminal, the plain
// output without one, and the raw keyboard's reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>  // also the terminal modes and window size of the pseudo terminal
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pc/console.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"

namespace {

// Checks the console's output byte for byte and its keyboard input key by key, with pipes and
// pseudo terminals in place of the process's standard descriptors. StdoutTo swaps standard output
// for a scope and Drain then collects what arrived at the other end. Screen, palette and clock are
// state of the whole process, so the fixtures set them again before each test. Tests that replace
// standard input run as death tests, where a child reports by exit code and standard error. Utf8
// encodes the expected glyphs apart from the console's own table, for code points up to U+FFFF.
std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Control codes have glyphs here too: 0x0A must come out as U+25D9, not as a line feed. 0x41 stays
// a single ASCII byte, and 0xFF is the no-break space, so that it differs from 0x20.
TEST(Cp437, BytesMapToTheirGlyphs) {
  const struct {
    uint8_t byte;
    uint32_t codePoint;
  } cases[] = {{0x01, 0x263A}, {0x0A, 0x25D9}, {0x1B, 0x2190}, {0x41, 0x41},   {0x7F, 0x2302},
               {0x80, 0x00C7}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xDF, 0x2580},
               {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
  for (const auto& c : cases) {
    // The cast to int makes a failure print the byte as a hex number; a uint8_t would print as a
    // character.
    EXPECT_EQ(Console::Cp437ToUtf8(c.byte), Utf8(c.codePoint)) << std::hex << int(c.byte);
  }
}

// Byte 0 is left out, so 255 distinct glyphs are expected. A set drops duplicates: two bytes with
// one glyph would leave its size at 254 or less.
TEST(Cp437, NoByteReachesTheTerminalAsAControlByteAndNoTwoShareAGlyph) {
  std::set<std::string> glyphs;
  for (int byte = 1; byte < 256; ++byte) {
    std::string glyph(Console::Cp437ToUtf8(static_cast<uint8_t>(byte)));
    ASSERT_FALSE(glyph.empty()) << byte;
    // The bytes are taken as unsigned char because the UTF-8 bytes from 0x80 up could be negative
    // as plain char and fail the comparison with 0x20.
    for (unsigned char c : glyph) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << byte;
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 255u);
}

// A path's UTF-8 shown on the text screen: what code page 437 has becomes
// its byte, the rest and every broken sequence one '?', control codes too.
TEST(Cp437, Utf8TextBecomesItsBytesAndWhatTheCodePageLacksAQuestionMark) {
  // Some literals below are split because a hex escape takes in every hex digit after it: the b
  // after \xAC would otherwise become part of the escape. A four-byte sequence gives one '?', not
  // four.
  const struct {
    const char* name;
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"plain", "/home/ann/demo", "/home/ann/demo"},
      {"accents", "/home/J\xC3\xBCrgen/\xC3\xA9t\xC3\xA9", "/home/J\x81rgen/\x82t\x82"},
      {"a box and a block", "\xE2\x94\x82\xE2\x96\x88", "\xB3\xDB"},
      {"outside the code page",
       "a\xE2\x82\xAC"
       "b\xF0\x9F\x98\x80"
       "c",
       "a?b?c"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"a sequence cut short", "a\xC3", "a?"},
      {"a lead byte with no continuation",
       "\xE2"
       "(b",
       "?(b"},
      {"a control code", "a\tb", "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Console::Utf8ToCp437(c.utf8), c.cp437) << c.name;
}

// Standard output redirected to a descriptor for the life of the object.
class StdoutTo {
 public:
  // Flushing first sends text already buffered to the old output; after dup2 it would land in fd.
  // The descriptor fd stays the caller's to close.
  explicit StdoutTo(int fd) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  // The flush has to come before dup2, while descriptor 1 still points to the target; otherwise
  // the last buffered output would go to the restored output and be missing from what the test
  // reads.
  ~StdoutTo() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Reads until nothing has come for 20 ms, so it also ends on a descriptor whose other side is
// still open. A pipe with its write end closed and its data read reports POLLHUP without POLLIN,
// which ends the loop at once.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

// Runs without a window and on the virtual clock. Mode 3 with colour 7 on 0 gives the tests a
// common start, and TearDown returns to Stream so that a cell surface doesn't outlast its test.
class TextMode : public ::testing::Test {
 protected:
  void SetUp() override {
    Display::Use(Display::Backend::Headless);
    Timing::UseClock(Timing::ClockKind::Virtual);
    Console::UseSurface(Console::Surface::Stream);
    Vga::SetVideoMode(3);
    Console::TextBackground(0);
    Console::TextColor(7);
  }
  void TearDown() override { Console::UseSurface(Console::Surface::Stream); }
};

// Takes Crt coordinates, which count from 1, and reads the row-major cells, which count from 0:
// column 80 of row 24 is index 23 * 80 + 79 = 1919. There is no range check.
Console::Cell At(int column, int row) {
  return Console::TextMemory()[(row - 1) * 80 + (column - 1)];
}

// Row 25 has room for "ab" from column 79, so "c" wraps and scrolls the screen: "top" moves from
// row 24 to 23 and "ab" from 25 to 24. Attribute 0x1E is background 1 in the high four bits and
// colour 14 in the low four.
TEST_F(TextMode, CrtWritesWrapAtColumn80AndScrollAtTheBottom) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Only the switch of surface and the clear write into the pipe; the redirection ends before the
  // checks, so that their messages reach the real output.
  auto redirect = std::make_unique<StdoutTo>(pipeFds[1]);
  Console::UseSurface(Console::Surface::NormalScreen);
  Console::ClrScr();
  redirect.reset();
  Console::GotoXY(1, 24);
  Console::TextColor(14);
  Console::Write("top");
  Console::GotoXY(79, 25);
  Console::TextBackground(1);
  Console::Write("abc");
  EXPECT_EQ(At(1, 23).character, 't');  // scrolled up by one
  EXPECT_EQ(At(79, 24).character, 'a');
  EXPECT_EQ(At(80, 24).character, 'b');
  EXPECT_EQ(At(80, 24).attribute, 0x1E);
  EXPECT_EQ(At(1, 25).character, 'c');
  EXPECT_EQ(At(2, 25).character, ' ');
  EXPECT_EQ(At(2, 25).attribute, 0x1E);  // the new row takes the text attribute
  Console::GotoXY(81, 1);                // outside the screen: ignored
  Console::WriteLn("d");                 // the line end scrolls once more
  EXPECT_EQ(At(1, 24).character, 'c');
  EXPECT_EQ(At(2, 24).character, 'd');
  EXPECT_EQ(At(2, 25).character, ' ');
  EXPECT_EQ(At(1, 22).character, 't');
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// The colour leaves no escape sequence in the result. The carriage return inside the text is
// written as its glyph, U+266A, while the line ends of WriteLn are real line feeds.
TEST_F(TextMode, StreamWithoutTerminalWritesPlainMappedText) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    // The inner scope makes the destructor flush into the pipe before its write end is closed and
    // read.
    StdoutTo redirect(pipeFds[1]);
    Console::TextColor(14);
    Console::Write("\xB3x\x01");
    Console::WriteLn("end\r");
    Console::WriteLn();
  }
  close(pipeFds[1]);
  EXPECT_EQ(Drain(pipeFds[0]),
            "\xE2\x94\x82x\xE2\x98\xBA"
            "end\xE2\x99\xAA\n\n");
  close(pipeFds[0]);
}

// The row comes out from column 1, so starting at column 3 gives two leading spaces, and the
// blanks after "ok" are dropped. The second Refresh finds no change and must add nothing.
TEST_F(TextMode, CellsWithoutTerminalWriteTheirChangedRowsAsLines) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    StdoutTo redirect(pipeFds[1]);
    Console::UseSurface(Console::Surface::NormalScreen);
    Console::ClrScr();
    Console::Refresh();
    // Throws away what the cleared screen wrote, so that the final comparison sees only the row
    // changed afterwards.
    Drain(pipeFds[0]);
    Console::GotoXY(3, 2);
    Console::Write("\xDB\xDB ok");
    Console::Refresh();
    Console::Refresh();
  }
  close(pipeFds[1]);
  EXPECT_EQ(Drain(pipeFds[0]), "  \xE2\x96\x88\xE2\x96\x88 ok\n");
  close(pipeFds[0]);
}

// A pseudo terminal, 80 x 25; On runs console operations with it as
// standard output and returns what they sent (the test's own output stays
// where it was).
class TerminalOutput : public TextMode {
 protected:
  // winsize takes rows before columns. OPOST is switched off because the terminal would otherwise
  // turn a line feed into CR LF and alter the bytes compared. The base set-up runs inside On, so
  // its output goes to the pseudo terminal and is drained before the test begins.
  void SetUp() override {
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    termios modes{};
    tcgetattr(slave_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &modes);
    On([this] { TextMode::SetUp(); });
  }
  // The base tear-down may still write to the terminal, so it runs before the descriptors are
  // closed.
  void TearDown() override {
    On([this] { TextMode::TearDown(); });
    close(slave_);
    close(master_);
  }
  template <typename Operations>
  std::string On(Operations operations) {
    {
      // The redirection ends before Drain, which flushes the output. Nothing reads the master
      // while the operations run, so the output of one call has to fit in the terminal's buffer.
      StdoutTo redirect(slave_);
      operations();
    }
    return Drain(master_);
  }
  int master_ = -1;
  int slave_ = -1;
};

// The steps build on each other, as each compares with what the terminal was last sent. Index 2 *
// 80 + 4 is row 3, column 5, hence "3;5H"; 0x1E gives yellow on blue. DAC levels run to 63, so
// raising entry 1 to 63 turns its blue from 170 into 255 and only X, the one cell using it, is
// sent again.
TEST_F(TerminalOutput, RefreshSendsOnlyChangedCellsAndCellsWhoseColourChanged) {
  std::string first = On([] {
    Console::UseSurface(Console::Surface::AlternateScreen);
    Console::ClrScr();
    Console::Refresh();
  });
  EXPECT_EQ(first.rfind("\x1b[?1049h", 0), 0u);
  EXPECT_NE(first.find("\x1b[1;1H\x1b[38;2;170;170;170m\x1b[48;2;0;0;0m    "), std::string::npos);

  EXPECT_EQ(On([] {
              Console::TextMemory()[2 * 80 + 4] = {'X', 0x1E};
              Console::Refresh();
            }),
            "\x1b[3;5H\x1b[38;2;255;255;85m\x1b[48;2;0;0;170mX\x1b[0m\x1b[1;1H");
  EXPECT_EQ(On([] { Console::Refresh(); }), "");
  // The background of X only; every wait serves text mode.
  EXPECT_EQ(On([] {
              Vga::WriteDac(1, 0, 0, 63);
              Timing::DelayMs(1);
            }),
            "\x1b[3;5H\x1b[38;2;255;255;85m\x1b[48;2;0;0;255mX\x1b[0m\x1b[1;1H");
  // This cursor position is off the screen, so the cursor is hidden; no cell changed and no other
  // byte may follow.
  EXPECT_EQ(On([] {
              Console::SetCursor(0, 25);
              Console::Refresh();
            }),
            "\x1b[?25l");
  EXPECT_EQ(On([] { Console::UseSurface(Console::Surface::Stream); }),
            "\x1b[0m\x1b[?25h\x1b[?1049l");
}

// The DAC entry changes after TextColor, yet the text comes out in the new red: 63 becomes 255.
// The background is the terminal's default, "49", not a black of its own.
TEST_F(TerminalOutput, StreamWritesColoursFromTheDac) {
  EXPECT_EQ(On([] {
              Console::TextColor(6);  // shows DAC entry 20
              Vga::WriteDac(20, 63, 0, 0);
              Console::Write("hi");
            }),
            "\x1b[38;2;255;0;0m\x1b[49mhi\x1b[0m");
}

TEST_F(TerminalOutput, TerminalSizeComesFromTheTerminal) {
  int columns = 0;
  int rows = 0;
  bool large = false;
  On([&] { large = Console::TerminalAtLeast(80, 25, columns, rows); });
  EXPECT_TRUE(large);
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 25);
  winsize small{20, 70, 0, 0};
  // The size must be read afresh on each call: after this change to 70 x 20 the same question has
  // to be answered with no.
  ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &small), 0);
  On([&] { large = Console::TerminalAtLeast(80, 25, columns, rows); });
  EXPECT_FALSE(large);
  EXPECT_EQ(columns, 70);
  EXPECT_EQ(rows, 20);
}

// With a pipe as output there is no size to ask for; the call still fills in columns and rows,
// here with 80 and 25.
TEST(TerminalSize, NoTerminalCountsAsLargeEnough) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int columns = 0;
  int rows = 0;
  bool large = false;
  {
    StdoutTo redirect(pipeFds[1]);
    large = Console::TerminalAtLeast(80, 25, columns, rows);
  }
  EXPECT_TRUE(large);
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 25);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Raw keyboard on a pseudo terminal as standard input; runs in a child so
// the process's own input stays as it was.
void DecodeKeysThroughATerminal() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Runtime::Exit(3);
  dup2(slave, STDIN_FILENO);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Console::EnterRawKeyboard();
  // The sequences themselves are the decoder's (key_decoder_test.cpp):
  // here they come through the terminal, a lone Esc after the wait for
  // the rest of a sequence.
  const struct {
    // An extended key is read as two bytes, 0 and then its code, so one sequence can need two
    // calls of ReadKey. A character outside ASCII arrives as its code page 437 byte: C3 A9 becomes
    // 0x82.
    const char* bytes;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"\x1b[A", {0, 72}},  {"\x1b[15~", {0, 63}}, {"\r", {13}},
      {"\xc3\xa9", {0x82}}, {"\x1b", {27}},
  };
  int failures = 0;
  for (const auto& c : cases) {
    if (write(master, c.bytes, std::strlen(c.bytes)) < 0) Runtime::Exit(3);
    std::vector<uint8_t> got;
    // Waits up to about 200 ms of real time per case, and calls ReadKey only when a key is
    // waiting.
    for (int tries = 0; tries < 200 && got.size() < c.keys.size(); ++tries) {
      if (Keyboard::KeyWaiting())
        got.push_back(Keyboard::ReadKey());
      else
        usleep(1000);
    }
    // A further pause and read pick up surplus keys, such as the rest of a sequence taken apart
    // wrongly, which would otherwise count towards the next case.
    usleep(5000);
    while (Keyboard::KeyWaiting()) got.push_back(Keyboard::ReadKey());
    if (got != c.keys) {
      ++failures;
      std::fprintf(stderr, "mismatch for %zu bytes starting %d\n", std::strlen(c.bytes),
                   c.bytes[0]);
    }
  }
  // Restoring is called explicitly here so that the modes can be checked before the process exits.
  Runtime::RestoreAll();
  termios now{};
  tcgetattr(STDIN_FILENO, &now);
  if ((now.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) {
    ++failures;
    std::fputs("terminal modes not restored\n", stderr);
  }
  if (failures == 0) std::fputs("decoded\n", stderr);
  Runtime::Exit(failures == 0 ? 0 : 1);
}

// The pattern covers the whole of standard error, so a mismatch message fails the test as well as
// a wrong exit code.
TEST(RawKeyboardDeathTest, EscapeSequencesBecomeExtendedKeysAndModesAreRestored) {
  EXPECT_EXIT(DecodeKeysThroughATerminal(), ::testing::ExitedWithCode(0), "^decoded\n$");
}

// The "a" before the Ctrl-C byte is never read, so the break has to work with a key still waiting.
// Exit code 0 would mean that KeyPressed returned without ending the program.
TEST(RawKeyboardDeathTest, CtrlCByteIsCtrlBreak) {
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Runtime::Exit(3);
        dup2(slave, STDIN_FILENO);
        Console::EnterRawKeyboard();
        if (write(master, "a\x03", 2) != 2) Runtime::Exit(3);
        usleep(5000);
        Console::KeyPressed();
        Runtime::Exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace

namespace {

// A terminal on the far side of a pseudo terminal that answers the colour
// queries (or stays silent) and records everything it is sent.
class FakeTerminal {
 public:
  FakeTerminal(int master, bool answers) : master_(master), answers_(answers) {
    thread_ = std::thread([this] { Run(); });
  }
  // The thread must be joined before the members it uses go away. Its poll lasts at most 5 ms, so
  // it soon sees stop_.
  ~FakeTerminal() {
    stop_ = true;
    thread_.join();
  }
  // Sleeps before taking the lock, so that the thread can store what is still on its way. The
  // result is everything since the start, not only what is new.
  std::string Received() {
    usleep(30000);
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    bool answered = false;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, static_cast<size_t>(got));
      if (answers_ && !answered && received_.find("\x1b[c") != std::string::npos) {
        answered = true;
        std::string answer;
        for (int i = 0; i < 16; ++i)
          answer += "\x1b]4;" + std::to_string(i) + ";rgb:c0c0/c0c0/c0c0\x1b\\";
        answer += "\x1b]10;rgb:dddd/dddd/dddd\x07\x1b]11;rgb:10/20/30\x07\x1b[?62;22c";
        if (write(master_, answer.data(), answer.size()) < 0) return;
      }
    }
  }
  int master_;
  bool answers_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// Level 21 is half of light grey's usual 42, so the reported colours are halved: c0 (192) becomes
// 60 (96), and the foreground's dd (221) becomes 6e (110). Entry 0 and the background didn't
// change and must not be sent.
void FollowTerminalPalette(bool answers) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Runtime::Exit(3);
  termios modes{};
  tcgetattr(slave, &modes);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &modes);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  // Starts listening before the first console call, so that a query finds its answer.
  FakeTerminal terminal(master, answers);
  Timing::UseClock(Timing::ClockKind::Virtual);
  Vga::SetVideoMode(3);
  Vga::WriteDac(7, 21, 21, 21);  // light grey at half its level
  Timing::DelayMs(1);
  std::string followed = terminal.Received();
  Vga::SetVideoMode(3);
  // Received returns the whole record, so the part already seen is cut off to leave what the
  // second mode set sent.
  std::string reset = terminal.Received().substr(followed.size());
  bool sentGrey = followed.find("\x1b]4;7;rgb:60/60/60\x07") != std::string::npos;
  bool sentForeground = followed.find("\x1b]10;rgb:6e/6e/6e\x07") != std::string::npos;
  bool sentOthers = followed.find("\x1b]4;0;rgb") != std::string::npos ||
                    followed.find("\x1b]11;rgb") != std::string::npos;
  bool sentReset = reset.find("\x1b]104\x07\x1b]110\x07\x1b]111\x07") != std::string::npos;
  std::fprintf(stderr, "grey %d foreground %d others %d reset %d\n", sentGrey, sentForeground,
               sentOthers, sentReset);
  Runtime::Exit(0);
}

TEST(TerminalPaletteDeathTest, DacChangesFollowTheReportedColoursAndAreResetByModeThree) {
  EXPECT_EXIT(FollowTerminalPalette(true), ::testing::ExitedWithCode(0),
              "^grey 1 foreground 1 others 0 reset 1\n$");
}

// Without reported colours there is nothing to scale, so no change is sent and no reset either.
TEST(TerminalPaletteDeathTest, ASilentTerminalGetsNoPaletteChanges) {
  EXPECT_EXIT(FollowTerminalPalette(false), ::testing::ExitedWithCode(0),
              "^grey 0 foreground 0 others 0 reset 0\n$");
}

}  // namespace
