// The per-frame poll and the waits. The polled player and the copy of its
// play information live here; the key rule is the show's (a hook).
#include "songclock/songclock.h"

#include <vector>

#include "kitcore/errors.h"
#include "musickit/playback.h"
#include "pc/keyboard.h"
#include "pc/timing.h"
#include "pc/vga.h"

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

double KitFirstPlayed(uint32_t pass, uint16_t position, uint16_t row) {
  return Kit::Playback::FirstPlayedInPass(pass, position, row);
}
bool KitHeard(uint32_t* pass, double* seconds) { return Kit::Playback::HeardInPass(pass, seconds); }
const Timeline kitTimeline = {KitFirstPlayed, KitHeard};
const Timeline* timeline = &kitTimeline;

// The moments already placed on the timeline (asking the kit's walks the
// song's play order): a scene asks about the same few moments every poll.
struct Placed {
  Moment moment;
  double seconds;
};
std::vector<Placed> placed;

double FirstPlayed(const Moment& moment) {
  for (const Placed& known : placed) {
    if (known.moment.pass == moment.pass && known.moment.position == moment.position &&
        known.moment.row == moment.row)
      return known.seconds;
  }
  const double seconds = timeline->FirstPlayed(moment.pass, moment.position, moment.row);
  placed.push_back({moment, seconds});
  return seconds;
}

// The song's time in the pass as of the last poll (known: the timeline
// had it then).
bool timeKnown = false;
double heardSeconds = 0.0;

}  // namespace

const Kit::PlayInfo& PlayInfo() { return playInfo; }

void SetKeyHook(KeyHook hook) { keyHook = hook; }

void NewSong() {
  polledOnce = false;
  placed.clear();
  playInfo = Kit::PlayInfo{};
}

void UseTimeline(const Timeline* newTimeline) {
  timeline = newTimeline != nullptr ? newTimeline : &kitTimeline;
  placed.clear();
}

// A new player plays a new song.
void FollowPlayer(Kit::ModulePlayer* player) {
  polledPlayer = polledOverride != nullptr ? polledOverride : player;
  NewSong();
}

void UsePolledPlayer(Kit::ModulePlayer* player) {
  polledOverride = player;
  polledPlayer = player;
  if (player == nullptr) UseTimeline(nullptr);
  NewSong();
}

// One waiting key at most, then the player's position and row; the
// scenes' busy loops cost little, as a poll that can find nothing new
// first gives the processor away.
namespace {

// The retrace that the show clock stood at when PlayInfo was read.
uint64_t readAtRetrace = 0;

// Refreshes PlayInfo from the player, and the pass and the song's time
// from the timeline (without one, a new pass when the position went back).
void ReadPlayInfo(Kit::ModulePlayer* player) {
  const uint16_t lastPosition = playInfo.position;
  const int code = player->GetPlayInfo(&playInfo);
  if (code != Kit::errOK) Kit::FatalKitError(code);
  uint32_t timelinePass = 0;
  timeKnown = timeline->Heard(&timelinePass, &heardSeconds);
  if (timeKnown) {
    pass = timelinePass;
  } else if (polledOnce && playInfo.position < lastPosition) {
    ++pass;
  }
  polledOnce = true;
  readAtRetrace = Vga::RetraceCount();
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

  // The play information is the sound of the coming frame, which moves on
  // only from retrace to retrace: with no key and no retrace since the
  // last poll nothing can have changed, and the processor is given away
  // until the next moment something can (the next retrace, or a key).
  if (!keyRead && polledOnce && Vga::RetraceCount() == readAtRetrace) Timing::Idle();
  ReadPlayInfo(player);
}

Moment InThisPass(uint16_t position, uint16_t row) { return {pass, position, row}; }

bool Reached(const Moment& moment) {
  if (timeKnown) {
    // A later pass plays the moment again: it is met there.
    // The song at the moment's own position needs no timeline; only a
    // song elsewhere is judged by it.
    if (pass < moment.pass) return false;
    if (playInfo.position == moment.position && playInfo.row >= moment.row) return true;
    const double first = FirstPlayed({pass, moment.position, moment.row});
    return first >= 0.0 && heardSeconds >= first;
  }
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
  do {
    PollFrame();
  } while (playInfo.row < row);
}

}  // namespace SongClock
