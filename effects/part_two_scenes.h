// The scenes of part two: sprites rising through data17.dat every 16 rows,
// and the blink scene over data15.dat whose top place blinks on the frame
// counter BlinkCounter while sprites slide with the rows.
#pragma once

#include <cstdint>

namespace Effects {

// Positions 28 to 31; fades in at 29, fades out at row 49 of position 31.
void RisingSpritesScene();
// Positions 32 to 36; fades in at 32, fades out when position 36 begins.
void BlinkScene();

// One more frame of the blink place at (126, 47) on WorkPage: "E", and
// "G", "F", "H" over it on their counts of BlinkCounter.
void BlinkOverlay();

// BlinkCounter as the program starts it (0), for a show started again.
void ResetBlinkCounter();

}  // namespace Effects
