// The "PART" title cards that open the first three parts, and the page
// clears the sequences run between their scenes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace Show {

struct CardLine {
  int16_t x;
  int16_t y;
  std::string_view text;
};

// The title palette to the DAC and saved as the fade-in's target, the DAC
// black, the title font loaded, and "PART", the part's number and its
// title lines drawn on WorkPage. The font stays loaded.
void DrawTitleCard(std::string_view number, std::initializer_list<CardLine> lines);

// The 33 passes of the rising blur that dissolve a card on the screen.
void DissolveTitleCard();

// Screen, WorkPage, PicturePage to colour 0, in that order.
void ClearAllPages();
// WorkPage, PicturePage, Screen to colour 0, in that order (before a
// title card or the final part's first picture).
void ClearPagesForCard();
// WorkPage and PicturePage to colour 0; the screen keeps its picture.
void ClearOffscreenPages();

}  // namespace Show
