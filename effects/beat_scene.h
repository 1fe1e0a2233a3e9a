// The beat-table sprite scene of part one: sprites "B" and "E" of font
// data31 jump between fixed poses over the picture data14.dat, the pose
// pair looked up by the song's row in a beat table.
#pragma once

#include <cstdint>

namespace Effects {

// Loads font and picture, runs the loop of the variant (1: beat table A
// until position 7 or 11; 2: beat table B until position 17; any other
// value no loop), frees the font.
void BeatScene(int16_t variant);

// One frame: the clean background, "B" at pose bPose (1..4), "E" at pose
// ePose (1..2), "C" during position 10 from row 34 on; then shown. A pose
// outside its range draws nothing for that sprite.
void DrawBeatFrame(uint8_t bPose, uint8_t ePose);

}  // namespace Effects
