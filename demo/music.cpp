// The show's side of the music: the Esc rule, the song start, the stop
// and the Esc abort. The song handle lives here.
#include "demo/music.h"

#include <string>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "kitcore/errors.h"
#include "kitcore/kitfile.h"
#include "pc/console.h"
#include "pc/runtime.h"
#include "songclock/songclock.h"
#include "soundconfig/soundconfig.h"

namespace Music {

namespace {

constexpr uint8_t EscKey = 27;

std::string firstArgument;
Kit::Song* loadedModule = nullptr;

void Check(int code) {
  if (code != Kit::errOK) Kit::FatalKitError(code);
}

bool EscEndsShow() { return firstArgument == "/e" || firstArgument == "/E"; }

// Kept from the original: a scan code of 27 is taken as Esc too, as its
// plain character test does.
void OnKey(uint8_t key) {
  if (key == EscKey && EscEndsShow()) AbortDemo();
}

}  // namespace

// The first command-line argument; only "/e" and "/E" change anything.
void SetFirstArgument(std::string_view argument) {
  firstArgument = argument;
  SongClock::SetKeyHook(OnKey);
}

// Sound configuration, kit start, song load; returns with the song playing.
void StartMusic(std::string_view fileName) {
  Sound::ResetSoundConfig();
  Sound::LoadSoundConfig("MIDAS.CFG");
  Check(Kit::InitSound());
  // The show's texts are at most 255 characters long.
  const std::string name(fileName.substr(0, 255));
  loadedModule = LoadModule(name.c_str());
  SongClock::FollowPlayer(Kit::CurrentPlayer());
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
  // Kept from the original: the line as it was written, blank before the
  // comma included.
  Console::WriteLn("You pressed \"Esc\" , you Suck!");
  Runtime::Exit(0);
}

}  // namespace Music
