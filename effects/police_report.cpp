// The police report: PoliceReport with its typing layer RevealLine, the
// cursor eraser ClearCursorBlock and the text wipe FadeOutTextColours.
// Texts are drawn on WorkPage; the reveal and the erased cursors are on
// Screen only, so a whole-page show puts WorkPage's state back.
#include "effects/police_report.h"

#include <cstdint>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "graphics/picture.h"
#include "pc/timing.h"
#include "songclock/songclock.h"

namespace Effects {

namespace {

constexpr const char* Cursor = "_";

// Rows copied per column of a reveal.
constexpr int16_t RevealRows = 16;
// The reveal's pace: one column per millisecond, near the original's.
constexpr double RevealColumnSeconds = 0.001;

constexpr int16_t CursorBlockSize = 8;

// The text colours of font data22, wiped by FadeOutTextColours.
constexpr uint8_t FirstTextEntry = 47;
constexpr uint8_t LastTextEntry = 60;
constexpr unsigned TextFadePauseMs = 20;

// The entries of the background hidden until the fade-in.
constexpr uint8_t LastHiddenEntry = 30;
constexpr uint8_t HiddenExtraEntry = 254;

// Polls until the song is past the row of the position (row > n there,
// or a later position).
void WaitPastRow(uint16_t position, uint16_t row) {
  SongClock::WaitFor(SongClock::InThisPass(position, static_cast<uint16_t>(row + 1)));
}

void Text(int16_t x, int16_t y, const char* text) { Graphics::DrawText(x, y, text); }

void ClearWorkCursor(int16_t x, int16_t y) { ClearCursorBlock(x, y, Graphics::WorkPage()); }
void ClearScreenCursor(int16_t x, int16_t y) { ClearCursorBlock(x, y, Graphics::Screen()); }

// The report header and the name, age and sex lines (position 45).
void ReportPersonLines() {
  Text(10, 20, "POLICE REPORT:");
  Text(10, 40, Cursor);
  Graphics::ShowWorkPage();

  // Kept from the original: the label and the values are drawn over the
  // waiting cursor, which is never erased on WorkPage first.
  WaitPastRow(45, 7);
  Text(10, 40, "NAME:");
  Text(50, 40, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(45, 13);
  Text(50, 40, "VANTER, OLM");
  RevealLine(50, 130, 40, 40);

  Text(10, 50, Cursor);
  Graphics::ShowWorkPage();
  WaitPastRow(45, 20);
  Graphics::FadeIn();

  WaitPastRow(45, 27);
  ClearWorkCursor(10, 50);
  Text(10, 50, "AGE");
  Text(42, 50, ":");
  // Kept from the original: this cursor waits one pixel above its line.
  Text(50, 49, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(45, 32);
  Text(50, 50, "44");
  RevealLine(50, 65, 50, 50);

  Text(10, 60, Cursor);
  Graphics::ShowWorkPage();
  WaitPastRow(45, 36);
  ClearWorkCursor(10, 60);
  Text(10, 60, "SEX");
  Text(42, 60, ":");
  Text(50, 60, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(45, 41);
  Text(50, 60, "MALE");
  RevealLine(50, 80, 60, 60);
}

// The crimes, description and status lines, the wipe and the "d" glyph
// (position 46).
void ReportCaseLines() {
  Text(10, 75, Cursor);
  Graphics::ShowWorkPage();
  SongClock::WaitPosition(46);
  ClearWorkCursor(10, 75);
  Text(10, 75, "CRIMES:");
  Text(63, 75, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(46, 7);
  Text(63, 75, "640KB MEMORY");
  RevealLine(63, 154, 75, 75);

  WaitPastRow(46, 11);
  ClearScreenCursor(155, 75);
  Text(63, 85, "WINDOWS NT");
  RevealLine(63, 140, 80, 85);

  Text(10, 100, Cursor);
  Graphics::ShowWorkPage();
  WaitPastRow(46, 16);
  ClearWorkCursor(10, 100);
  Text(10, 100, "DESCRIPTION:");
  Text(10, 112, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(46, 19);
  Text(10, 112, "DIED WHILE WAITING");
  RevealLine(10, 148, 112, 112);
  ClearScreenCursor(149, 112);

  Text(10, 122, "FOR WINDOWS 95");
  RevealLine(10, 115, 122, 122);
  // Kept from the original: the block starts at the last revealed column,
  // not the one after it.
  ClearScreenCursor(115, 122);

  Text(10, 132, "TO LOAD.");
  // Kept from the original: the cursor rides one row below the text.
  RevealLine(10, 65, 132, 133);

  Text(10, 153, Cursor);
  Graphics::ShowWorkPage();
  // Kept from the original, as on the name line: drawn over the cursor.
  WaitPastRow(46, 31);
  Text(10, 153, "STATUS:");
  Text(63, 153, Cursor);
  Graphics::ShowWorkPage();

  WaitPastRow(46, 36);
  Text(63, 153, "DEAD");
  RevealLine(63, 95, 153, 153);

  WaitPastRow(46, 41);
  ClearScreenCursor(96, 153);
  Graphics::SavePalette();
  FadeOutTextColours();
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  Graphics::RestorePalette();

  WaitPastRow(46, 44);
  Text(150, 110, "d");
  Graphics::ShowWorkPage();
}

// The scan lines, typed on Screen over the background and the "d" glyph
// (position 47), then the wipe and the last line (position 48).
void VirusScanLines() {
  SongClock::WaitPosition(47);
  Text(10, 20, "ERROR WINCODE 1010011010");
  RevealLine(10, 199, 20, 20);
  ClearScreenCursor(200, 20);

  Text(10, 30, "NOT ENOUGH MEMORY");
  RevealLine(10, 150, 30, 30);
  ClearScreenCursor(151, 30);

  WaitPastRow(47, 15);
  Text(10, 45, "SCANNING FOR VIRUSES");
  RevealLine(10, 165, 45, 45);

  WaitPastRow(47, 31);
  ClearScreenCursor(166, 45);
  Text(10, 55, "FOUND 1 VIRUS");
  RevealLine(10, 140, 55, 55);
  ClearScreenCursor(141, 55);

  Text(10, 65, "RESURRECTION VIRUS");
  RevealLine(10, 150, 65, 65);
  ClearScreenCursor(151, 65);

  WaitPastRow(47, 47);
  Text(10, 80, "COULD NOT DELETE");
  RevealLine(10, 140, 80, 80);
  ClearScreenCursor(141, 80);

  Text(10, 90, "VIRUS OPERATED...");
  RevealLine(10, 140, 90, 90);
  ClearScreenCursor(141, 90);

  SongClock::WaitPosition(48);
  FadeOutTextColours();
  Graphics::PictureToWork();
  Graphics::ShowWorkPage();
  Graphics::RestorePalette();

  WaitPastRow(48, 15);
  Text(10, 20, "RESURRECTION IN PROGRESS...");
  RevealLine(10, 205, 20, 20);
  ClearScreenCursor(206, 20);
}

}  // namespace

// The whole text screen, positions 45 to 48, on pages cleared by the
// caller; ends faded out with the font freed.
void PoliceReport() {
  Graphics::LoadFont("data22");
  Graphics::LoadPicture("DATA03.DAT");
  Graphics::SavePalette();
  for (int entry = 0; entry <= LastHiddenEntry; ++entry) {
    Graphics::SetColor(static_cast<uint8_t>(entry), 0, 0, 0);
  }
  Graphics::SetColor(HiddenExtraEntry, 0, 0, 0);
  SongClock::WaitPosition(45);

  ReportPersonLines();
  ReportCaseLines();
  VirusScanLines();

  WaitPastRow(48, 47);
  Graphics::FadeOut();
  Graphics::FreeFont();
}

// Each column is copied pixel by pixel, the cursor drawn after every
// pixel, so it slides right over the new column's left edge; after the
// last column it stays at (x1 + 1, cy). After each column the reveal
// sleeps until that column's deadline, counted from the start, so the
// retraces show the typing and a sleep that overshoots (a loaded machine)
// is made up by the next columns instead of adding up.
void RevealLine(int16_t x0, int16_t x1, int16_t y0, int16_t cy) {
  const double start = Timing::Now();
  int columns = 0;
  for (int16_t x = x0; x <= x1; ++x) {
    for (int16_t y = y0; y < y0 + RevealRows; ++y) {
      Graphics::PutPixel(x, y, Graphics::GetPixel(x, y, Graphics::WorkPage()), Graphics::Screen());
      Graphics::DrawTextOnScreen(static_cast<int16_t>(x + 1), cy, Cursor);
    }
    ++columns;
    Timing::SleepUntil(start + columns * RevealColumnSeconds);
  }
}

// Colour 0 over x..x+7, y..y+7 of the page.
void ClearCursorBlock(int16_t x, int16_t y, Graphics::Page page) {
  for (int16_t row = y; row < y + CursorBlockSize; ++row) {
    for (int16_t column = x; column < x + CursorBlockSize; ++column) {
      Graphics::PutPixel(column, row, 0, page);
    }
  }
}

// Each text entry goes black at once, then a 20 ms pause before the next.
void FadeOutTextColours() {
  for (int entry = FirstTextEntry; entry <= LastTextEntry; ++entry) {
    Graphics::FadeOutColor(static_cast<uint8_t>(entry));
    Timing::DelayMs(TextFadePauseMs);
  }
}

}  // namespace Effects
