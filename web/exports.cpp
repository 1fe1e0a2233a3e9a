// What the page asks the running show: the song's position and row.
#include "musickit/kit.h"

// The position and row being heard, as position * 65536 + row; -1 while no
// song plays (the opening, the credits) or the player cannot tell.
// Kept and exported by the web build's linker (what EMSCRIPTEN_KEEPALIVE says).
extern "C" __attribute__((used)) int morbid_play_info() {
  Kit::ModulePlayer* player = Kit::CurrentPlayer();
  if (player == nullptr || Kit::SongPlaying() != 1) return -1;
  Kit::PlayInfo info{};
  if (player->GetPlayInfo(&info) != 0) return -1;
  return info.position * 65536 + info.row;
}
