// The music kit's playback side: sound start and shutdown, the module
// players (S3M, MOD, MTM, asked in that order), loading, playing and the
// play information that the show polls.
#pragma once

#include <cstdint>

namespace Kit {

// The play-information record; the show reads position and row.
struct PlayInfo {
  uint16_t channelCount;
  uint16_t newRow;
  uint16_t speed;
  uint16_t tempo;
  uint16_t position;  // index in the order list, from 0
  uint16_t pattern;
  uint16_t row;  // 0..63
  uint16_t playerValue;
};

struct Song;

struct ModulePlayer {
  const char* name;
  // header: the first 1084 bytes of the file; recognised := 1 or 0.
  int (*IdentifyModule)(const uint8_t* header, int* recognised);
  // Fills info with the position and row being heard now.
  int (*GetPlayInfo)(PlayInfo* info);
};

inline constexpr int PlayerCount = 3;
inline constexpr int ModuleHeaderSize = 1084;
// S3M, MOD, MTM.
ModulePlayer* const* PlayerTable();

// Starts the device that SoundConfig selects (applying it to the device
// list) and the player's clock. A card whose sound has no audio output to
// go to plays in silence on the timer of No Sound, with one line on
// standard error that says why.
int InitSound();
// Undoes whatever the kit started; safe at any time, idempotent.
int CloseSound();

int ReadModule(const char* fileName, ModulePlayer* player, Song** song);
int PlaySong(Song* song, int extraChannels);
int StopSong(Song* song);
int ReleaseModule(Song* song);

ModulePlayer* CurrentPlayer();
int SongPlaying();

// What the module library makes of a song file (tools and tests): its
// order count, its length in seconds when played once from position 0,
// its channel count, and the peak sample level of a render (0..1).
struct ModuleFacts {
  int orderCount;
  double durationSeconds;
  int channelCount;
  double peakLevel;
};
int ProbeModule(const char* fileName, bool measurePeak, ModuleFacts* facts);

}  // namespace Kit
