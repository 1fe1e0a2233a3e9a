// The picture scenes of part three: the panel that fades in after the rest
// of its picture, the sprites seen through white flashes, the frame runs
// of one sprite place forward and back, and the staged sprites with their
// two red dots.
#pragma once

namespace Effects {

// Position 41: data13.dat fades in without its panel, then the panel alone
// at row 20; faded out at row 40.
void PanelFadeScene();
// Positions 42 to 44: sprites of data29 over data06.dat, shown in flashes;
// faded out at row 32 of position 44.
void FlashScene();
// Position 50: the frames "B".."I" of data37 over data21.dat, drawn over
// each other on their rows; returns after the frame of row 47.
void FrameRunForward();
// Positions 50 and 51: the sprites of data30 over data12.dat in three
// groups, the red dots on the screen in between.
void StagedSpritesScene();
// Position 52: the frames of data37 back from "J" to "B", then the clean
// picture; faded out at row 48.
void FrameRunBackward();

// Colour 254 at (152, 185) and (153, 185), on Screen only.
void PlotRedDots();

}  // namespace Effects
