// The module players (S3M, MOD, MTM): each identifies its format from the
// first 1084 bytes of a file by the system's own rules (libopenmpt loads
// what they accept), and reports the play information of the sound heard.
#include <cstring>
#include <string_view>

#include "kitcore/errors.h"
#include "musickit/internal.h"

namespace Kit {

namespace {

bool BytesAt(const uint8_t* header, int offset, std::string_view text) {
  return std::memcmp(header + offset, text.data(), text.size()) == 0;
}

int IdentifyS3M(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  *recognised = BytesAt(header, 44, "SCRM") ? 1 : 0;
  return errOK;
}

int IdentifyMOD(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  const bool known = BytesAt(header, 1080, "M.K.") || BytesAt(header, 1080, "M!K!") ||
                     BytesAt(header, 1080, "FLT4") || BytesAt(header, 1080, "OCTA") ||
                     BytesAt(header, 1081, "CHN") || BytesAt(header, 1082, "CH") ||
                     BytesAt(header, 1080, "TDZ");
  *recognised = known ? 1 : 0;
  return errOK;
}

int IdentifyMTM(const uint8_t* header, int* recognised) {
  if (header == nullptr || recognised == nullptr) return errInvalidArguments;
  *recognised = BytesAt(header, 0, "MTM") ? 1 : 0;
  return errOK;
}

ModulePlayer s3mPlayer = {"Scream Tracker 3 Module Player", IdentifyS3M, GetPlayInfoOfSong};
ModulePlayer modPlayer = {"Protracker Module Player", IdentifyMOD, GetPlayInfoOfSong};
ModulePlayer mtmPlayer = {"Multitracker Module Player", IdentifyMTM, GetPlayInfoOfSong};
ModulePlayer* const playerTable[PlayerCount] = {&s3mPlayer, &modPlayer, &mtmPlayer};

}  // namespace

// S3M, MOD, MTM.
ModulePlayer* const* PlayerTable() { return playerTable; }

}  // namespace Kit
