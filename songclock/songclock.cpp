// The per-frame poll and the waits. The polled player and the copy of its
// play information live here; the key rule is the show's (a hook).
#include "songclock/songclock.h"

#include "kitcore/errors.h"
#include "platform/keyboard.h"
#include "platform/timing.h"

namespace SongClock {

namespace {

Kit::PlayInfo playInfo{};
Kit::ModulePlayer* polledPlayer = nullptr;
// A player chosen by UsePolledPlayer; FollowPlayer leaves it in place.
Kit::ModulePlayer* polledOverride = nullptr;
bool polledOnce = false;
KeyHook keyHook = nullptr;
int waitedPosition = -1;

}  // namespace

const Kit::PlayInfo& PlayInfo() { return playInfo; }

void SetKeyHook(KeyHook hook) { keyHook = hook; }

void FollowPlayer(Kit::ModulePlayer* player) {
  polledPlayer = polledOverride != nullptr ? polledOverride : player;
}

void UsePolledPlayer(Kit::ModulePlayer* player) {
  polledOverride = player;
  polledPlayer = player;
}

// One waiting key at most, then the player's position and row. When
// nothing changed since the last poll the processor is given away until
// the next moment something can change, so the scenes' busy loops cost
// little.
void PollFrame() {
  bool keyRead = false;
  if (Keyboard::KeyWaiting()) {
    // An extended key arrives as 0 and then its scan code, one per poll.
    const uint8_t key = Keyboard::ReadKey();
    keyRead = true;
    if (keyHook != nullptr) keyHook(key);
  }

  Kit::ModulePlayer* player = polledPlayer != nullptr ? polledPlayer : Kit::CurrentPlayer();
  // Polling before a song plays has no clock to read.
  if (player == nullptr) Kit::FatalKitError(Kit::errNoChannels);

  const uint16_t lastPosition = playInfo.position;
  const uint16_t lastRow = playInfo.row;
  const int code = player->GetPlayInfo(&playInfo);
  if (code != Kit::errOK) Kit::FatalKitError(code);
  const bool songMoved =
      !polledOnce || playInfo.position != lastPosition || playInfo.row != lastRow;
  polledOnce = true;
  if (!songMoved && !keyRead) Timing::Idle();
}

void WaitPosition(uint16_t position) {
  waitedPosition = position;
  do {
    PollFrame();
  } while (playInfo.position != position);
  waitedPosition = -1;
}

int WaitedPosition() { return waitedPosition; }

void WaitRow(uint16_t row) {
  do {
    PollFrame();
  } while (playInfo.row < row);
}

}  // namespace SongClock
