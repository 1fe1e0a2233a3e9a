// The show's side of the music: the song start, the per-frame poll that
// gives every scene its clock (and carries the Esc abort), the waits built
// on it, and the stop. The song handle, the polled player and the copy of
// its play information live here.
#include "demo/music.h"

#include <string>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "musickit/errors.h"
#include "musickit/kitfile.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "soundconfig/soundconfig.h"

namespace Music {

namespace {

constexpr uint8_t EscKey = 27;

std::string firstArgument;
Kit::PlayInfo playInfo{};
Kit::Song* loadedModule = nullptr;
Kit::ModulePlayer* polledPlayer = nullptr;
// A player chosen by UsePolledPlayer; StartMusic leaves it in place.
Kit::ModulePlayer* polledOverride = nullptr;
bool polledOnce = false;

void Check(int code) {
  if (code != Kit::errOK) Kit::FatalKitError(code);
}

bool EscEndsShow() { return firstArgument == "/e" || firstArgument == "/E"; }

}  // namespace

// The first command-line argument; only "/e" and "/E" change anything.
void SetFirstArgument(std::string_view argument) { firstArgument = argument; }

// The play information copied at the last poll.
const Kit::PlayInfo& PlayInfo() { return playInfo; }

// Poll this player instead of the kit's (tests); null returns to the kit's.
void UsePolledPlayer(Kit::ModulePlayer* player) {
  polledOverride = player;
  polledPlayer = player;
}

// Sound configuration, kit start, song load; returns with the song playing.
void StartMusic(std::string_view fileName) {
  Sound::ResetSoundConfig();
  Sound::LoadSoundConfig("MIDAS.CFG");
  Check(Kit::InitSound());
  // The show's texts are at most 255 characters long.
  const std::string name(fileName.substr(0, 255));
  loadedModule = LoadModule(name.c_str());
  polledPlayer = polledOverride != nullptr ? polledOverride : Kit::CurrentPlayer();
}

// Identifies the song from its header, loads it and starts it at position 0.
Kit::Song* LoadModule(const char* fileName) {
  void* header = nullptr;
  Check(Kit::KitAlloc(Kit::ModuleHeaderSize, &header));
  Kit::KitFile* file = nullptr;
  Check(Kit::KitOpenFile(fileName, &file));
  Check(Kit::KitReadFile(file, header, Kit::ModuleHeaderSize));
  Check(Kit::KitCloseFile(file));

  Kit::ModulePlayer* chosen = nullptr;
  Kit::ModulePlayer* const* players = Kit::PlayerTable();
  for (int i = 0; i < Kit::PlayerCount && chosen == nullptr; ++i) {
    int recognised = 0;
    Check(players[i]->IdentifyModule(static_cast<const uint8_t*>(header), &recognised));
    if (recognised == 1) chosen = players[i];
  }
  Check(Kit::KitFree(header));

  if (chosen == nullptr) {
    Check(Kit::CloseSound());
    Kit::FatalExit("Error: Unknown module format");
  }

  Kit::Song* song = nullptr;
  Check(Kit::ReadModule(fileName, chosen, &song));
  Check(Kit::PlaySong(song, 0));
  return song;
}

// One waiting key at most (Esc ends the show with "/e"), then the player's
// position and row. When nothing changed since the last poll the processor
// is given away for a moment, so the scenes' busy loops cost little.
void PollFrame() {
  bool keyRead = false;
  if (Keyboard::KeyWaiting()) {
    // An extended key arrives as 0 and then its scan code, one per poll;
    // a scan code of 27 is taken as Esc, as the original's plain character
    // test does.
    const uint8_t key = Keyboard::ReadKey();
    keyRead = true;
    if (key == EscKey && EscEndsShow()) AbortDemo();
  }

  Kit::ModulePlayer* player = polledPlayer != nullptr ? polledPlayer : Kit::CurrentPlayer();
  // Polling before a song plays has no clock to read.
  if (player == nullptr) Kit::FatalKitError(Kit::errNoChannels);

  const uint16_t lastPosition = playInfo.position;
  const uint16_t lastRow = playInfo.row;
  Check(player->GetPlayInfo(&playInfo));
  const bool songMoved =
      !polledOnce || playInfo.position != lastPosition || playInfo.row != lastRow;
  polledOnce = true;
  if (!songMoved && !keyRead) Timing::Idle();
}

// Polls until the song plays position n (a position already passed waits
// for the song to come round to it again).
void WaitPosition(uint16_t position) {
  do {
    PollFrame();
  } while (playInfo.position != position);
}

// Polls until the row is n or later, in whatever pattern.
void WaitRow(uint16_t row) {
  do {
    PollFrame();
  } while (playInfo.row < row);
}

// Stops and frees the song and shuts the kit down.
void StopMusic() {
  if (loadedModule != nullptr) {
    Check(Kit::StopSong(loadedModule));
    Check(Kit::ReleaseModule(loadedModule));
    loadedModule = nullptr;
  }
  Check(Kit::CloseSound());
}

// The Esc exit: fade, free, stop, text mode, the line, exit code 0.
void AbortDemo() {
  Graphics::FadeOut();
  Graphics::FreePages();
  if (Graphics::FontLoaded()) Graphics::FreeFont();
  if (Kit::SongPlaying() == 1) StopMusic();
  Graphics::SetTextMode();
  // Kept as the original wrote it, blank before the comma included.
  Console::WriteLn("You pressed \"Esc\" , you Suck!");
  Runtime::Exit(0);
}

}  // namespace Music
