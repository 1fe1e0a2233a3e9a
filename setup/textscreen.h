// The text-screen layer of the setup dialog: character cells written
// straight into the 80 x 25 colour text memory (the console's cell
// surface), the video mode and the hardware cursor, and key codes.
// Positions are 1-based: column x 1..80, row y 1..25.
#pragma once

#include <cstdint>
#include <string_view>

namespace Setup {

// Key codes: a character gives its code 1..255, an extended key 256 + its
// scan code.
inline constexpr int KeyBackspace = 8;
inline constexpr int KeyEnter = 13;
inline constexpr int KeyEsc = 27;
inline constexpr int KeyUp = 256 + 72;
inline constexpr int KeyDown = 256 + 80;

// Coded strings: FFh then an attribute byte for the cells after it; 7Fh
// then a count and a character for that many copies; any other byte is
// one character. Zero ends the string; the attribute starts as 07h.
inline constexpr uint8_t CodedAttribute = 0xFF;
inline constexpr uint8_t CodedRepeat = 0x7F;

// Writes the cells of a coded string from (x, y) to the right.
void WriteCoded(int x, int y, const char* coded);
// Writes exactly width cells: the text cut after width, then blanks.
void WritePadded(int x, int y, std::string_view text, uint8_t attribute, int width);
// Writes one cell.
void WriteChar(int x, int y, uint8_t character, uint8_t attribute);
// Writes count cells of one character from (x, y) to the right.
void WriteRepeated(int x, int y, uint8_t character, uint8_t attribute, int count);
// Blanks with the attribute in every cell of the rectangle, corners included.
void FillBox(int x1, int y1, int x2, int y2, uint8_t attribute);
// Sets the video mode (3 clears the text screen and loads the text palette).
void SetScreenMode(uint8_t mode);
// Moves the hardware cursor to column x - 1, row y - 1; row 26 hides it.
void PlaceCursor(int x, int y);

// The next key, waiting for one; no echo.
int ReadKeyCode();

}  // namespace Setup
