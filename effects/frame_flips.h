// The frame-flip scenes of the final part: one sprite place at (169, 61)
// over data07.dat flips through the frames of data24 on fixed rows.
#pragma once

namespace Effects {

// Position 57 (already reached when called); returns when 58 begins, the
// last frame on the screen.
void FlipSceneA();
// Position 59 (already reached when called); ends faded out when 60
// begins.
void FlipSceneB();

}  // namespace Effects
