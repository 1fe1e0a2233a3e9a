// The last effect of the show: the hand-timed sprite animation of data33
// over data18.dat across positions 62 to 64, every frame drawn on a freshly
// restored background.
#pragma once

namespace Effects {

// Positions 62 to 65; the screen is faded to black after row 17 of
// position 64 and the scene returns when position 65 begins.
void ClosingSpriteScene();

}  // namespace Effects
