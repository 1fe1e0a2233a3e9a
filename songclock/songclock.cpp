// The per-frame poll and the waits. The polled player and the copy of its
// play information live here; the key rule is the show's (a hook).
#include "songclock/songclock.h"

#include "kitcore/errors.h"
#include "pc/keyboard.h"
#include "pc/timing.h"

namespace SongClock {

namespace {

Kit::PlayInfo playInfo{};
Kit::ModulePlayer* polledPlayer = nullptr;
// A player chosen by UsePolledPlayer; FollowPlayer leaves it in place.
Kit::ModulePlayer* polledOverride = nullptr;
bool polledOnce = false;
uint32_t pass = 0;
KeyHook keyHook = nullptr;
int waitedPosition = -1;

}  // namespace

const Kit::PlayInfo& PlayInfo() { return playInfo; }

void SetKeyHook(KeyHook hook) { keyHook = hook; }

void NewSong() { polledOnce = false; }

// A new player plays a new song.
void FollowPlayer(Kit::ModulePlayer* player) {
  polledPlayer = polledOverride != nullptr ? polledOverride : player;
  NewSong();
}

void UsePolledPlayer(Kit::ModulePlayer* player) {
  polledOverride = player;
  polledPlayer = player;
  NewSong();
}

// One waiting key at most, then the player's position and row. When
// nothing changed since the last poll the processor is given away until
// the next moment something can change, so the scenes' busy loops cost
// little.
namespace {

// Refreshes PlayInfo from the player (a new pass when the position went
// back); true when the song moved to another position or row.
bool ReadPlayInfo(Kit::ModulePlayer* player) {
  const uint16_t lastPosition = playInfo.position;
  const uint16_t lastRow = playInfo.row;
  const int code = player->GetPlayInfo(&playInfo);
  if (code != Kit::errOK) Kit::FatalKitError(code);
  if (polledOnce && playInfo.position < lastPosition) ++pass;
  const bool songMoved =
      !polledOnce || playInfo.position != lastPosition || playInfo.row != lastRow;
  polledOnce = true;
  return songMoved;
}

}  // namespace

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

  // An idle moment that ran into a retrace served it: the frame the scene
  // draws now is shown at the retrace after that one, which the play
  // information read before the idle moment does not reach.
  if (!ReadPlayInfo(player) && !keyRead && Timing::Idle()) ReadPlayInfo(player);
}

Moment InThisPass(uint16_t position, uint16_t row) { return {pass, position, row}; }

bool Reached(const Moment& moment) {
  if (pass != moment.pass) return pass > moment.pass;
  if (playInfo.position != moment.position) return playInfo.position > moment.position;
  return playInfo.row >= moment.row;
}

Moment NextEnd(std::initializer_list<uint16_t> positions) {
  uint16_t end = 0;
  for (const uint16_t position : positions) {
    end = position;
    if (!Reached(InThisPass(static_cast<uint16_t>(position + 1)))) break;
  }
  return InThisPass(end);
}

void WaitFor(const Moment& moment) {
  waitedPosition = moment.position;
  do {
    PollFrame();
  } while (!Reached(moment));
  waitedPosition = -1;
}

int WaitedPosition() { return waitedPosition; }

void WaitPosition(uint16_t position) { WaitFor(InThisPass(position)); }

void WaitRow(uint16_t row) {
  PollFrame();
  const Moment moment = InThisPass(playInfo.position, row);
  while (!Reached(moment)) PollFrame();
}

}  // namespace SongClock
