// The closing of part one: the mod-16 sprite scene whose glyphs pile up,
// two slides, and the falling sprite that ends on a still frame.
#pragma once

namespace Effects {

// Mod-16 scene (positions 19, 20), slides data10.dat (21) and data08.dat
// (22), then FallingSpriteAnimation (23, 24); returns once the position
// has passed 27.
void PartOneClosing();

// Expects data11.dat in PicturePage and font data26 loaded. "G" falls one
// pixel per row during positions 23 and 24 while the other sprites change
// frames; then the final frame is held until the position passes 27.
void FallingSpriteAnimation();

}  // namespace Effects
