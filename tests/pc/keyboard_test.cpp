// The keyboard buffer: order, extended keys, the break rule, and the
// hosts' events pulled into it.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/console.h"
#include "pc/events.h"
#include "pc/internal.h"
#include "pc/keyboard.h"
#include "pc/keys.h"
#include "pc/runtime.h"
#include "pc/timing.h"

namespace {

TEST(KeyboardBuffer, KeysComeOutInOrderWithExtendedKeysAsZeroThenScanCode) {
  Keyboard::Clear();
  Keyboard::PushKey('a');
  Keyboard::PushExtendedKey(72);
  Keyboard::PushKey(13);
  Keyboard::PushExtendedKey(80);
  Keyboard::PushKey(27);
  const uint8_t expected[] = {'a', 0, 72, 13, 0, 80, 27};
  for (uint8_t code : expected) {
    ASSERT_TRUE(Keyboard::KeyWaiting());
    EXPECT_EQ(Keyboard::ReadKey(), code);
  }
  EXPECT_FALSE(Keyboard::KeyWaiting());
}

TEST(KeyboardBuffer, ClearEmptiesTheBufferAndTheBreakFlag) {
  Keyboard::PushKey('x');
  Keyboard::SignalBreak();
  EXPECT_TRUE(Keyboard::BreakPending());
  Keyboard::Clear();
  EXPECT_FALSE(Keyboard::BreakPending());
  EXPECT_FALSE(Keyboard::KeyWaiting());
}

void SayRestored() { std::fputs("restored\n", stderr); }

TEST(KeyboardBreakDeathTest, NextKeyTestOrReadEndsTheProgramWith255AfterRestoring) {
  const struct {
    const char* name;
    bool read;
  } cases[] = {{"KeyWaiting", false}, {"ReadKey", true}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          Timing::UseClock(Timing::ClockKind::Virtual);
          Runtime::AddRestoreStep(SayRestored);
          Keyboard::PushKey('q');
          Keyboard::SignalBreak();
          if (c.read)
            Keyboard::ReadKey();
          else
            Keyboard::KeyWaiting();
          std::fputs("went on\n", stderr);
          Runtime::Exit(0);
        },
        ::testing::ExitedWithCode(255), "^restored\n$")
        << c.name;
  }
}

}  // namespace

// Keys from a pipe that ends: what was sent comes through, then every
// further read is Esc, so a key wait never hangs on ended input.
TEST(KeyboardEndedInputDeathTest, KeysFromAPipeThenEscOnceTheInputHasEnded) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(2);
        if (write(fds[1], "a\r", 2) != 2) std::_Exit(3);
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        Timing::UseClock(Timing::ClockKind::Virtual);
        Console::EnterRawKeyboard();
        const uint8_t first = Keyboard::ReadKey();
        const uint8_t second = Keyboard::ReadKey();
        const uint8_t third = Keyboard::ReadKey();
        const uint8_t fourth = Keyboard::ReadKey();
        std::_Exit(first == 'a' && second == 13 && third == 27 && fourth == 27 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The hosts' events reach the buffer only when the PC pulls them: keys in
// order, a key that types nothing dropped, a break as the break flag.
TEST(KeyboardEvents, PostedEventsReachTheBufferAtTheNextKeyTest) {
  Keyboard::Clear();
  Events::Clear();
  Events::Post({Events::Kind::Key, 'a'});
  Events::Post({Events::Kind::OtherKey, 0});
  Events::Post({Events::Kind::ExtendedKey, Keys::Scan::Up});
  Events::Post({Events::Kind::Key, Keys::Enter});
  const uint8_t expected[] = {'a', 0, Keys::Scan::Up, Keys::Enter};
  for (uint8_t code : expected) {
    ASSERT_TRUE(Keyboard::KeyWaiting());
    EXPECT_EQ(Keyboard::ReadKey(), code);
  }
  EXPECT_FALSE(Keyboard::KeyWaiting());
  Events::Post({Events::Kind::Break, 0});
  EXPECT_FALSE(Keyboard::BreakPending());
  Keyboard::Internal::ServeEvents();
  EXPECT_TRUE(Keyboard::BreakPending());
  Keyboard::Clear();
}

// Pause holds the show clock until the next key, which is consumed with
// what it typed; the keys after it are the buffer's again.
std::string holds;
void NoteHold(bool held) { holds += held ? "hold " : "release "; }

TEST(KeyboardEvents, PauseHoldsTheClockUntilTheNextKeyWhichIsConsumed) {
  Keyboard::Clear();
  Events::Clear();
  Timing::UseClock(Timing::ClockKind::Real);
  holds.clear();
  Timing::SetHoldHook(NoteHold);
  Events::Post({Events::Kind::Pause, 0});
  Events::Post({Events::Kind::OtherKey, 0});
  Events::Post({Events::Kind::Key, 'p'});
  Keyboard::Internal::ServeEvents();
  Timing::SetHoldHook(nullptr);
  EXPECT_EQ(holds, "hold release ");
  EXPECT_FALSE(Timing::Held());
  EXPECT_FALSE(Keyboard::KeyWaiting());
  Events::Post({Events::Kind::Key, 'k'});
  ASSERT_TRUE(Keyboard::KeyWaiting());
  EXPECT_EQ(Keyboard::ReadKey(), 'k');
}

// Closing the display ends the program as Ctrl-Break does, at once and
// with every restore step; during a pause too.
TEST(KeyboardEventsDeathTest, CloseEndsTheProgramWith255AfterRestoring) {
  for (const bool paused : {false, true}) {
    EXPECT_EXIT(
        {
          Timing::UseClock(Timing::ClockKind::Virtual);
          Runtime::AddRestoreStep(SayRestored);
          if (paused) Events::Post({Events::Kind::Pause, 0});
          Events::Post({Events::Kind::Close, 0});
          Keyboard::Internal::ServeEvents();
          std::fputs("went on\n", stderr);
          Runtime::Exit(0);
        },
        ::testing::ExitedWithCode(Runtime::BreakExitCode), "restored")
        << (paused ? "paused" : "running");
  }
}
