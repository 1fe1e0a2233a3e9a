// The police report of part three: a report and a virus scan typed line by
// line over data03.dat with font data22, an underscore cursor riding along.
// Each text is drawn complete on WorkPage and revealed column by column on
// Screen.
#pragma once

#include <cstdint>

#include "graphics/pages.h"

namespace Effects {

// Positions 45 to 48; ends faded out with the font freed.
void PoliceReport();

// Columns x0..x1 of rows y0..y0+15 copied from WorkPage to Screen, one
// column at a time, the cursor "_" drawn on Screen at (x + 1, cy) after
// each pixel; about one column per millisecond.
void RevealLine(int16_t x0, int16_t x1, int16_t y0, int16_t cy);

// The 8 x 8 block at (x, y) of the page set to colour 0.
void ClearCursorBlock(int16_t x, int16_t y, Graphics::Page page);

// DAC entries 47..60, the text colours, taken to black one after the
// other with 20 ms between them.
void FadeOutTextColours();

}  // namespace Effects
