// The keyboard buffer: order, extended keys, and the break rule.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <cstdlib>

#include "pc/console.h"
#include "pc/keyboard.h"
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
