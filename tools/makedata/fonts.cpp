// The fonts of the stand-in data set: the title-card letters and their
// palette, the police-report typewriter, and the sprite sheets of the
// scenes, whose letters name animation frames drawn in the inks of the
// picture each scene loads.
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/makedata/designs.h"
#include "tools/makedata/figures.h"
#include "tools/makedata/inks.h"

namespace StandIn {

namespace {

using Art::Canvas;
using Art::Point;
using Figures::Body;
using Figures::Pose;

GlyphArt Glyph(char code, Canvas canvas) { return {code, std::move(canvas)}; }

// ---------------------------------------------------------------- letters

// The pixel widths of a block letter's columns of cells when the letter,
// with its margin of one pixel on each side, is to be width pixels wide.
// A column is 3 pixels wide; the difference is taken or given by the
// columns that hold no upright stroke (lit in fewer than four of the
// seven rows), in pairs mirrored about the middle and by the middle
// column for an odd difference, so that the upright strokes keep their
// weight and only the counters and the bars change.
std::vector<int> LetterColumnWidths(char c, int width) {
  const auto rows = Art::LetterRows(c);
  const Point columns = Art::LetterColumns(c);
  const int cols = columns.y - columns.x + 1;
  std::vector<int> widths(static_cast<size_t>(std::max(cols, 0)), 3);
  if (cols <= 0) return widths;
  auto open = [&](int k) {
    int lit = 0;
    for (uint8_t row : rows) lit += (row & (0x10 >> (k + columns.x))) != 0 ? 1 : 0;
    return lit < 4;
  };
  int change = width - 2 - 3 * cols;
  const int step = change > 0 ? 1 : -1;
  auto fits = [&](int k) { return widths[k] + step >= 1; };
  const int middle = (cols - 1) / 2;
  if (cols % 2 == 1 && change % 2 != 0 && open(middle)) {
    widths[middle] += step;
    change -= step;
  }
  bool moved = true;
  while (change != 0 && moved) {
    moved = false;
    for (int k = (cols - 1) / 2 - (cols % 2 == 1 ? 1 : 0); k >= 0 && change != 0; --k) {
      const int mirror = cols - 1 - k;
      if (!open(k) || !open(mirror) || !fits(k)) continue;
      if (std::abs(change) >= 2) {
        widths[k] += step;
        widths[mirror] += step;
        change -= 2 * step;
      } else {
        widths[k] += step;
        change -= step;
      }
      moved = true;
    }
    if (!moved && cols % 2 == 1 && open(middle) && fits(middle)) {
      widths[middle] += step;
      change -= step;
      moved = true;
    }
  }
  return widths;
}

// A block letter with columns of cells columnWidths[k] pixels wide and
// rows rowHeights[r] pixels high, its outer corners rounded: 1 where the
// letter is, 0 elsewhere, one pixel of margin on every side.
Canvas LetterMask(char c, const std::vector<int>& columnWidths,
                  const std::array<int, 7>& rowHeights) {
  const auto rows = Art::LetterRows(c);
  const Point columns = Art::LetterColumns(c);
  const int cols = columns.y - columns.x + 1;
  int height = 0;
  for (int h : rowHeights) height += h;
  int width = 0;
  for (int w : columnWidths) width += w;
  Canvas mask(width + 2, height + 2);
  auto cell = [&](int r, int k) {
    if (r < 0 || r > 6 || k < 0 || k >= cols) return false;
    return (rows[r] & (0x10 >> (k + columns.x))) != 0;
  };
  int top = 1;
  for (int r = 0; r < 7; ++r) {
    const int cellHeight = rowHeights[r];
    int left = 1;
    for (int k = 0; k < cols; ++k) {
      const int cellWidth = columnWidths[k];
      if (cell(r, k)) {
        for (int dy = 0; dy < cellHeight; ++dy)
          for (int dx = 0; dx < cellWidth; ++dx) {
            // Cut the outer corner pixel where both neighbours on that
            // corner's sides are empty, and the cell across the corner
            // too (a stroke that turns there keeps its joint).
            const bool above = dy == 0 && !cell(r - 1, k);
            const bool below = dy == cellHeight - 1 && !cell(r + 1, k);
            const bool leftEdge = dx == 0 && !cell(r, k - 1);
            const bool rightEdge = dx == cellWidth - 1 && !cell(r, k + 1);
            const int dr = above ? -1 : 1;
            const int dk = leftEdge ? -1 : 1;
            if ((above || below) && (leftEdge || rightEdge) && !cell(r + dr, k + dk) &&
                cellWidth > 1 && cellHeight > 1)
              continue;
            mask.Put(left + dx, top + dy, 1);
          }
      }
      left += cellWidth;
    }
    top += cellHeight;
  }
  return mask;
}

// A mask coloured: fill by row from the top colour to the bottom colour,
// a highlight on upper edges, a shade on lower edges, an outline round.
Canvas ColourLetter(const Canvas& mask, int top, int bottom, int highlight, int shade,
                    uint8_t outline) {
  Canvas glyph(mask.width, mask.height);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      if (mask.Get(x, y) == 0) continue;
      int colour = top + (bottom - top) * (y - 1) / std::max(1, mask.height - 3);
      if (mask.Get(x, y - 1) == 0)
        colour = highlight;
      else if (mask.Get(x, y + 1) == 0)
        colour = shade;
      glyph.Put(x, y, static_cast<uint8_t>(colour));
    }
  Art::Outline(glyph, outline);
  return glyph;
}

std::string LettersOf(std::initializer_list<std::string_view> texts) {
  std::string letters;
  for (std::string_view text : texts)
    for (char c : text)
      if (c != ' ' && letters.find(c) == std::string::npos) letters += c;
  return letters;
}

// The title cards' glyph widths, outline included. The cards are drawn
// at fixed places ("PART" at 95, the number at 185, the title lines at
// 15), so the widths centre them: every title line ends at x 304, 15
// columns from the right edge as it starts 15 from the left, and "PART"
// with its number spans 95..224. B and R take their width from wider
// bowls, A and E give theirs in narrower counters and arms; the numbers
// carry 13 empty columns at their left, the space between the word and
// its number.
constexpr std::pair<char, int> TitleWidths[] = {
    {'A', 15}, {'B', 20}, {'D', 17}, {'E', 15}, {'H', 17}, {'I', 11}, {'K', 16},
    {'L', 17}, {'N', 17}, {'O', 17}, {'P', 17}, {'R', 20}, {'S', 17}, {'T', 19},
    {'U', 17}, {'V', 17}, {'W', 21}, {'Y', 17}, {'1', 17}, {'2', 17}, {'3', 17},
};
constexpr int TitleNumberIndent = 13;

// DATA38: the title cards. Letters of 3-pixel cells (see TitleWidths), 21
// pixels high with their outline (the two lines of the second card are 21
// rows apart), in a fire ramp of the title palette, bright at the top;
// the rising blur averages indices, so the ramp makes the dissolve glow
// down through red into black.
FontArt TitleFont() {
  FontArt font;
  const std::string needed = LettersOf({"PART", "1:", "2:", "3:", "THE TORVAL BAND",
                                        "A POISON PER DAY", "KEEPS DEATH AWAY", "BURRIED WINDOWS"});
  constexpr std::array<int, 7> RowHeights = {3, 3, 2, 3, 3, 2, 3};
  auto make = [&](char c) {
    const Point columns = Art::LetterColumns(c);
    int width = 3 * (columns.y - columns.x + 1) + 2;
    for (const auto& [code, w] : TitleWidths)
      if (code == c) width = w;
    Canvas glyph = ColourLetter(LetterMask(c, LetterColumnWidths(c, width), RowHeights), 236, 150,
                                252, 120, 60);
    if (std::isdigit(static_cast<unsigned char>(c))) {
      Canvas indented(glyph.width + TitleNumberIndent, glyph.height);
      Art::Blit(indented, glyph, TitleNumberIndent, 0);
      glyph = std::move(indented);
    }
    return Glyph(c, std::move(glyph));
  };
  for (char c : needed) font.glyphs.push_back(make(c));
  for (char c : std::string_view("CFGJMQXZ0456789!?")) {
    if (needed.find(c) == std::string::npos) font.spares.push_back(make(c));
  }
  font.ornament = 150;
  font.ornamentLevels = 100;
  return font;
}

// The police report's typewriter face: capitals 7 pixels high in rows
// 0..6 of an 8-row cell, every stroke one pixel wide; row 7 holds the
// tail of the comma and the cursor. Each row of a glyph is one string,
// '#' where it is lit. The pen leaves 2 columns between cells, so letters
// stand 2 columns apart; a '.' column at a glyph's left is spacing that
// sets it 3 apart from the glyph before. Widths and spacing columns are
// chosen together so that every line the report types ends at the last
// column of its reveal, the cursor waiting right after the text.
struct TypewriterGlyph {
  char code;
  std::array<std::string_view, 8> rows;
};
// clang-format off
constexpr TypewriterGlyph Typewriter[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", "....."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.", "....."}},
    {'C', {"..####.", ".#....#", ".#.....", ".#.....", ".#.....", ".#....#", "..####."}},
    {'D', {".####..", ".#...#.", ".#....#", ".#....#", ".#....#", ".#...#.", ".####.."}},
    {'E', {".######", ".#.....", ".#.....", ".#####.", ".#.....", ".#.....", ".######"}},
    {'F', {".#####", ".#....", ".#....", ".####.", ".#....", ".#....", ".#...."}},
    {'G', {".####.", "#....#", "#.....", "#..###", "#....#", "#....#", ".####."}},
    {'H', {".#.....#", ".#.....#", ".#.....#", ".#######", ".#.....#", ".#.....#", ".#.....#"}},
    {'I', {".###", "..#.", "..#.", "..#.", "..#.", "..#.", ".###"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#.....#", "##...##", "#.#.#.#", "#..#..#", "#.....#", "#.....#", "#.....#"}},
    {'N', {"#....#", "##...#", "#.#..#", "#..#.#", "#...##", "#....#", "#....#"}},
    {'O', {".####.", "#....#", "#....#", "#....#", "#....#", "#....#", ".####."}},
    {'P', {".#####.", ".#....#", ".#....#", ".#####.", ".#.....", ".#.....", ".#....."}},
    {'Q', {".####.", "#....#", "#....#", "#....#", "#..#.#", "#...#.", ".###.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {".#.....#", ".#.....#", ".#.....#", ".#.....#", ".#.....#", ".#.....#", "..#####."}},
    {'V', {".#.....#", ".#.....#", "..#...#.", "..#...#.", "...#.#..", "...#.#..", "....#..."}},
    {'W', {"#.....#", "#.....#", "#.....#", "#..#..#", "#..#..#", "#.#.#.#", ".#...#."}},
    {'X', {"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {"..###.", ".#...#", ".#..##", ".#.#.#", ".##..#", ".#...#", "..###."}},
    {'1', {"...#..", "..##..", ".#.#..", "...#..", "...#..", "...#..", ".#####"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...##.", "..#.#.", ".#..#.", "#...#.", "######", "....#.", "....#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", "..#..", "..#..", "..#.."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {"..", "##", "##", "..", "..", "##", "##", ".."}},
    {',', {"..", "..", "..", "..", "..", "##", ".#", "#."}},
    {'.', {"...", "...", "...", "...", "...", ".##", ".##", "..."}},
    {'_', {"......", "......", "......", "......", "......", "......", "......", "######"}},
};
// clang-format on

// A typewriter glyph in the text colours: row r in 47 + 2r, the bottom
// row in 60 (the report fades 47..60 one after another to wipe the page).
Canvas TypewriterCanvas(const TypewriterGlyph& glyph) {
  int width = 0;
  for (std::string_view row : glyph.rows) width = std::max(width, static_cast<int>(row.size()));
  Canvas canvas(width, 8);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < width && k < static_cast<int>(glyph.rows[r].size()); ++k)
      if (glyph.rows[r][k] == '#') canvas.Put(k, r, static_cast<uint8_t>(r < 7 ? 47 + 2 * r : 60));
  return canvas;
}

const TypewriterGlyph* TypewriterFor(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const TypewriterGlyph& glyph : Typewriter)
    if (glyph.code == c) return &glyph;
  return nullptr;
}

// DATA22: the police-report typewriter and the mugshot "d".
FontArt PoliceFont() {
  FontArt font;
  auto letter = [](char c) { return TypewriterCanvas(*TypewriterFor(c)); };
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:,._"))
    font.glyphs.push_back(Glyph(c, letter(c)));
  // The mugshot: a skull in three-quarter view on a height chart, drawn
  // in the text colours (47 brightest). Drawn at (150, 110), its first 13
  // columns are empty so that it sits inside the photograph's frame of
  // the report's picture (x 162..232), clear of the frame's ticks (229).
  constexpr int Left = 13;
  Canvas shot(78, 80);
  for (int y = 0; y < 80; y += 8) Art::FillRect(shot, Left, y, Left + 5, y, 58);
  for (int y = 4; y < 80; y += 8) Art::FillRect(shot, Left, y, Left + 2, y, 59);
  const int cx = Left + 34;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 78; ++x) {
      const int dx = x - cx;
      const int dy = y - 34;
      const int64_t inside = int64_t{dx} * dx * 26 * 26 + int64_t{dy} * dy * 22 * 22;
      if (inside > int64_t{22} * 22 * 26 * 26) continue;
      const int level = std::clamp((dx + dy + 48) / 8, 0, 12);
      shot.Put(x, y, static_cast<uint8_t>(47 + level));
    }
  Art::FillEllipse(shot, cx, 60, 13, 8, 52);
  Art::FillEllipse(shot, cx - 9, 32, 6, 7, 60);
  Art::FillEllipse(shot, cx + 9, 32, 6, 7, 60);
  Art::FillEllipse(shot, cx, 44, 2, 3, 60);
  for (int x = cx - 10; x <= cx + 10; x += 4) Art::FillRect(shot, x, 56, x + 2, 62, 48);
  Art::FillRect(shot, cx - 12, 55, cx + 12, 55, 60);
  Art::FillRect(shot, cx - 20, 72, cx + 20, 79, 56);
  Art::FillRect(shot, cx - 16, 74, cx + 16, 77, 60);
  font.glyphs.push_back(Glyph('d', shot));
  for (char c : std::string_view("abcefghijklmnopqrstuvwxy"))
    font.spares.push_back(Glyph(c, letter(c)));
  font.ornament = 47;
  font.ornamentLevels = 14;
  return font;
}

// ---------------------------------------------------------------- sprites

Canvas Finished(Canvas canvas) {
  Figures::Finish(canvas);
  return canvas;
}

Canvas FigureGlyph(int w, int h, Body body, const Pose& pose, int hx, int hy, int unit) {
  Canvas canvas(w, h);
  Figures::DrawFigure(canvas, body, pose, hx, hy, unit);
  return Finished(std::move(canvas));
}

// Dance poses of a skeleton: arms and legs thrown about.
std::array<Pose, 8> DancePoses() {
  std::array<Pose, 8> poses{};
  poses[0] = {176, -140, -170, 130, 160, -30, 0, 30, 10, 0};
  poses[1] = {186, -60, -120, 150, 180, -10, -30, 60, 20, 1};
  poses[2] = {172, -150, -100, 60, 120, -60, -20, 10, 0, 0};
  poses[3] = {180, -100, -160, 100, 160, -40, 10, 40, -10, 1};
  poses[4] = {190, -30, -80, 170, 150, 0, 0, 70, 100, 0};
  poses[5] = {170, -170, -150, 40, 80, -70, -100, 0, 0, 1};
  poses[6] = {180, -90, -40, 90, 40, -20, -20, 20, 20, 0};
  poses[7] = {184, -120, -180, 120, 180, -50, 10, 50, -10, 1};
  return poses;
}

// DATA31 over DATA14: a dancing skeleton ("B", drawn at four places), a
// grinning skull that bounces between two ("E") and a spider that comes
// down on its thread at the top of the page ("C").
FontArt BeatFont() {
  FontArt font;
  const auto poses = DancePoses();
  font.glyphs.push_back(Glyph('B', FigureGlyph(56, 72, Body::Skeleton, poses[0], 28, 42, 7)));
  Canvas skull(40, 42);
  Art::Stroke(skull, {6, 34}, {34, 40}, 2, Ink::Bone + 5);
  Art::Stroke(skull, {6, 40}, {34, 34}, 2, Ink::Bone + 6);
  Figures::DrawSkull(skull, 20, 18, 15, 1, 1);
  font.glyphs.push_back(Glyph('E', Finished(skull)));
  Canvas spider(36, 64);
  Figures::DrawSpider(spider, 18, 46, 6, 1, true);
  font.glyphs.push_back(Glyph('C', Finished(spider)));
  const char spareCodes[] = {'A', 'D', 'F', 'G', 'H', 'I', 'J'};
  for (int k = 0; k < 7; ++k)
    font.spares.push_back(
        Glyph(spareCodes[k], FigureGlyph(56, 72, Body::Skeleton, poses[1 + k], 28, 42, 7)));
  font.ornament = Ink::Bone;
  font.ornamentLevels = Ink::BoneLevels;
  return font;
}

// DATA32 over DATA02: a ghost that wails on the beats ("B" calm, "C" the
// same ghost wailing), a lantern ("O"), a bat ("D"), a hand from a grave
// ("E"), a will-o'-the-wisp that swells in three frames ("H", "G", "F",
// drawn over each other; drawn just above the ghost's head, it hovers
// beside it, by its raised hand) and a cauldron that boils over ("K", "J",
// "I").
FontArt AccentFont() {
  FontArt font;
  Canvas pumpkin(36, 32);
  Figures::DrawPumpkin(pumpkin, 18, 18, 14, 11, 1);
  font.glyphs.push_back(Glyph('O', Finished(pumpkin)));
  for (int mood = 0; mood < 2; ++mood) {
    Canvas ghost(40, 52);
    Figures::DrawGhost(ghost, 20, 1, 36, 50, mood * 2, mood);
    font.glyphs.push_back(Glyph(mood == 0 ? 'B' : 'C', Finished(ghost)));
  }
  Canvas bat(40, 26);
  Figures::DrawBat(bat, 20, 13, 18, 1);
  font.glyphs.push_back(Glyph('D', Finished(bat)));
  Canvas hand(26, 40);
  Art::FillEllipse(hand, 13, 36, 12, 4, Ink::Wood);
  Art::ShadedStroke(hand, {13, 36}, {12, 18}, 3, Ink::Spirit, Ink::SpiritLevels);
  for (int k = 0; k < 4; ++k)
    Art::ShadedStroke(hand, {9 + k * 3, 16}, {6 + k * 4, 4 + (k == 0 || k == 3 ? 4 : 0)}, 1,
                      Ink::Spirit, Ink::SpiritLevels);
  Art::ShadedStroke(hand, {15, 20}, {21, 12}, 1, Ink::Spirit, Ink::SpiritLevels);
  font.glyphs.push_back(Glyph('E', Finished(hand)));
  // The wisp: each frame adds a larger flame round the last.
  const char wisp[] = {'H', 'G', 'F'};
  for (int k = 0; k < 3; ++k) {
    Canvas flame(62, 22);
    Figures::DrawFlame(flame, 52, 20, 6 + k * 6, 8 + k * 6, k == 1 ? 1 : 0);
    font.glyphs.push_back(Glyph(wisp[k], flame));
  }
  // The cauldron: the pot, then bubbles, then the steam above.
  Canvas pot(40, 40);
  Art::ShadedEllipse(pot, 20, 30, 16, 9, Ink::Outline + 0, 1);
  Art::ShadedEllipse(pot, 20, 29, 15, 8, Ink::Cloth, Ink::ClothLevels);
  Art::FillEllipse(pot, 20, 23, 14, 3, Ink::Spirit + 2);
  Art::Stroke(pot, {8, 38}, {10, 34}, 1, Ink::Outline);
  Art::Stroke(pot, {32, 38}, {30, 34}, 1, Ink::Outline);
  font.glyphs.push_back(Glyph('K', Finished(pot)));
  Canvas bubbles(40, 40);
  const Point bubbleAt[] = {{12, 18}, {20, 15}, {27, 19}, {17, 11}, {24, 9}};
  for (const Point& b : bubbleAt)
    Art::ShadedEllipse(bubbles, b.x, b.y, 2, 2, Ink::Spirit, Ink::SpiritLevels);
  font.glyphs.push_back(Glyph('J', Finished(bubbles)));
  Canvas steam(40, 40);
  for (int k = 0; k < 5; ++k)
    Art::FillEllipse(steam, 10 + k * 5, 8 - (k % 2) * 3, 5, 4, Ink::Spirit + 1 + (k % 2));
  font.glyphs.push_back(Glyph('I', steam));
  const char spareCodes[] = {'A', 'L', 'M', 'N', 'P'};
  for (int k = 0; k < 5; ++k) {
    Canvas ghost(40, 52);
    Figures::DrawGhost(ghost, 20, 1, 36, 50, k, k % 3);
    font.spares.push_back(Glyph(spareCodes[k], Finished(ghost)));
  }
  font.ornament = Ink::Spirit;
  font.ornamentLevels = Ink::SpiritLevels;
  return font;
}

// DATA27 over DATA09: one bat, seen in three wing beats at three roosts.
FontArt OffbeatFont() {
  FontArt font;
  const char codes[] = {'B', 'C', 'D'};
  for (int k = 0; k < 3; ++k) {
    Canvas bat(44, 32);
    Figures::DrawBat(bat, 22, 16, 20, k - 1);
    font.glyphs.push_back(Glyph(codes[k], Finished(bat)));
  }
  const char spareCodes[] = {'A', 'E'};
  for (int k = 0; k < 2; ++k) {
    Canvas bat(44, 32);
    Figures::DrawBat(bat, 22, 16, 20, k == 0 ? 1 : -1);
    font.spares.push_back(Glyph(spareCodes[k], Finished(bat)));
  }
  font.ornament = Ink::Cloth;
  font.ornamentLevels = Ink::ClothLevels;
  return font;
}

// A lit window pane of 24 x 30, fully opaque, so that each frame covers
// the one drawn before it (the mod-16 scene never restores the picture).
Canvas WindowPane(const std::function<void(Canvas&)>& inside) {
  Canvas pane(24, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 24; ++x)
      pane.Put(x, y, static_cast<uint8_t>(((y * 3 + x) / 14) % 2 == 0 ? Ink::Glow : Ink::Bone + 7));
  inside(pane);
  Art::FillRect(pane, 0, 0, 23, 1, Ink::Wood);
  Art::FillRect(pane, 0, 28, 23, 29, Ink::Wood);
  Art::FillRect(pane, 0, 0, 1, 29, Ink::Wood);
  Art::FillRect(pane, 22, 0, 23, 29, Ink::Wood);
  Art::FillRect(pane, 11, 0, 12, 29, Ink::Wood + 1);
  Art::FillRect(pane, 0, 14, 23, 15, Ink::Wood + 1);
  return pane;
}

// DATA23 over DATA01: the two lit upper windows of the house. In the left
// one a figure walks past ("B", "C", "D"); in the right one a candle is
// carried up and a face looks out ("E", "F", "G").
FontArt WindowsFont() {
  FontArt font;
  auto silhouette = [](int hx, const Pose& pose) {
    return [hx, pose](Canvas& pane) {
      Canvas figure(24, 30);
      Figures::DrawFigure(figure, Body::Man, pose, hx, 20, 3);
      for (size_t i = 0; i < figure.pixels.size(); ++i)
        if (figure.pixels[i] != 0) pane.pixels[i] = Ink::Outline;
    };
  };
  Pose walk1;
  walk1.thighL = -25;
  walk1.thighR = 25;
  Pose walk2;
  walk2.upperArmL = -150;
  walk2.foreArmL = -170;
  Pose arms;
  arms.upperArmL = -140;
  arms.upperArmR = 140;
  arms.foreArmL = -170;
  arms.foreArmR = 170;
  font.glyphs.push_back(Glyph('B', WindowPane(silhouette(6, walk1))));
  font.glyphs.push_back(Glyph('C', WindowPane(silhouette(12, walk2))));
  font.glyphs.push_back(Glyph('D', WindowPane(silhouette(17, arms))));
  font.glyphs.push_back(
      Glyph('E', WindowPane([](Canvas& pane) { Figures::DrawCandle(pane, 17, 27, 8, 7, 0); })));
  font.glyphs.push_back(Glyph('F', WindowPane([](Canvas& pane) {
                                Figures::DrawSkull(pane, 12, 14, 8, 1, 1);
                                Figures::DrawCandle(pane, 19, 27, 6, 5, 1);
                              })));
  font.glyphs.push_back(
      Glyph('G', WindowPane([](Canvas& pane) {
              Art::FillEllipse(pane, 8, 18, 5, 6, Ink::Blood + 1);
              for (int k = 0; k < 4; ++k)
                Art::Stroke(pane, {5 + k * 2, 13}, {4 + k * 3, 4}, 0, Ink::Blood + 1);
              Art::FillRect(pane, 8, 24, 9, 27, Ink::Blood);
            })));
  font.ornament = Ink::Wood;
  font.ornamentLevels = 2;
  return font;
}

// DATA26 over DATA11: a man on the plain ("B" waiting, "C" looking up,
// "D" and "E" throwing up his arms, "F" cowering), the headstone that falls
// on him ("G", then "I" as it sinks in), the flattened man ("H"), the
// crows that watch ("K", "L") and his grave at the end ("J").
FontArt FallingFont() {
  FontArt font;
  Pose standing;
  Pose lookUp;
  lookUp.lean = 170;
  lookUp.upperArmR = 60;
  lookUp.foreArmR = 150;
  Pose armsUp;
  armsUp.upperArmL = -150;
  armsUp.foreArmL = -170;
  armsUp.upperArmR = 150;
  armsUp.foreArmR = 170;
  armsUp.jaw = 1;
  Pose running = armsUp;
  running.thighL = -40;
  running.shinL = -10;
  running.thighR = 30;
  running.shinR = 60;
  Pose cower;
  cower.lean = 200;
  cower.upperArmL = 160;
  cower.foreArmL = 120;
  cower.upperArmR = 160;
  cower.foreArmR = -150;
  cower.thighL = -60;
  cower.shinL = 10;
  cower.thighR = 60;
  cower.shinR = -10;
  cower.jaw = 1;
  font.glyphs.push_back(Glyph('B', FigureGlyph(24, 38, Body::Man, standing, 12, 22, 4)));
  font.glyphs.push_back(Glyph('C', FigureGlyph(24, 38, Body::Man, lookUp, 12, 22, 4)));
  font.glyphs.push_back(Glyph('D', FigureGlyph(24, 38, Body::Man, armsUp, 12, 22, 4)));
  font.glyphs.push_back(Glyph('E', FigureGlyph(24, 38, Body::Man, running, 12, 22, 4)));
  font.glyphs.push_back(Glyph('F', FigureGlyph(24, 38, Body::Man, cower, 12, 28, 4)));
  auto headstone = [](bool tilted) {
    Canvas stone(22, 24);
    for (int y = 1; y < 23; ++y)
      for (int x = 2; x < 20; ++x) {
        const int dy = 9 - y;
        if (dy > 0 && (x - 11) * (x - 11) + dy * dy * 1 > 81) continue;
        stone.Put(x + (tilted ? (y < 12 ? 1 : 0) : 0), y,
                  static_cast<uint8_t>(Ink::Bone + (x < 7 ? 4 : 2)));
      }
    Art::FillRect(stone, 10, 6, 11, 16, Ink::Outline);
    Art::FillRect(stone, 7, 9, 14, 10, Ink::Outline);
    Figures::Finish(stone);
    return stone;
  };
  font.glyphs.push_back(Glyph('G', headstone(true)));
  font.glyphs.push_back(Glyph('I', headstone(false)));
  Pose flat = cower;
  flat.lean = 240;
  font.glyphs.push_back(Glyph('H', FigureGlyph(28, 34, Body::Man, flat, 14, 30, 3)));
  // His grave: the headstone over a mound, two feet sticking out.
  Canvas grave(26, 34);
  Art::FillEllipse(grave, 13, 30, 12, 4, Ink::Wood + 1);
  Art::Blit(grave, headstone(false), 2, 6);
  Art::FillRect(grave, 1, 29, 3, 31, Ink::Outline);
  Art::FillRect(grave, 22, 29, 24, 31, Ink::Outline);
  font.glyphs.push_back(Glyph('J', Finished(grave)));
  for (int k = 0; k < 2; ++k) {
    Canvas crow(24, 20);
    Figures::DrawCrow(crow, 10, 19, 3, k == 0, false);
    font.glyphs.push_back(Glyph(k == 0 ? 'K' : 'L', Finished(crow)));
  }
  font.ornament = Ink::Bone;
  font.ornamentLevels = Ink::BoneLevels;
  return font;
}

// DATA34 over DATA17: two ghouls climbing the tower ("B", "C"), a
// gargoyle on a ledge ("E"), a crawling thing below it ("D"), a rat on the
// stones ("F") and a great bat that swoops at the end ("G").
FontArt RisingFont() {
  FontArt font;
  Pose climbA;
  climbA.upperArmL = -160;
  climbA.foreArmL = -175;
  climbA.upperArmR = 130;
  climbA.foreArmR = 160;
  climbA.thighL = -30;
  climbA.shinL = 10;
  climbA.thighR = 20;
  climbA.shinR = 0;
  Pose climbB = climbA;
  std::swap(climbB.upperArmL, climbB.upperArmR);
  climbB.upperArmL = -climbB.upperArmL;
  climbB.upperArmR = -climbB.upperArmR;
  climbB.thighL = -10;
  climbB.thighR = 40;
  climbB.shinR = -10;
  font.glyphs.push_back(Glyph('B', FigureGlyph(40, 56, Body::Zombie, climbA, 20, 34, 5)));
  font.glyphs.push_back(Glyph('C', FigureGlyph(40, 56, Body::Zombie, climbB, 20, 34, 5)));
  Pose crawl;
  crawl.lean = 115;
  crawl.upperArmL = 10;
  crawl.foreArmL = 50;
  crawl.upperArmR = 30;
  crawl.foreArmR = 70;
  crawl.thighL = -20;
  crawl.shinL = -80;
  crawl.thighR = -40;
  crawl.shinR = -100;
  crawl.jaw = 1;
  font.glyphs.push_back(Glyph('D', FigureGlyph(52, 60, Body::Skeleton, crawl, 18, 34, 5)));
  // The gargoyle: a crouched horned figure with folded wings.
  Canvas gargoyle(48, 56);
  const std::array<Point, 4> wingL = {Point{20, 18}, Point{2, 6}, Point{6, 30}, Point{18, 34}};
  const std::array<Point, 4> wingR = {Point{28, 18}, Point{46, 6}, Point{42, 30}, Point{30, 34}};
  Art::FillPolygon(gargoyle, wingL, Ink::Bone + 1);
  Art::FillPolygon(gargoyle, wingR, Ink::Bone + 1);
  Art::ShadedEllipse(gargoyle, 24, 34, 11, 14, Ink::Bone, 6);
  Art::ShadedEllipse(gargoyle, 24, 16, 8, 8, Ink::Bone, 6);
  Art::Stroke(gargoyle, {18, 10}, {14, 2}, 1, Ink::Bone + 4);
  Art::Stroke(gargoyle, {30, 10}, {34, 2}, 1, Ink::Bone + 4);
  gargoyle.Put(21, 15, Ink::Glow);
  gargoyle.Put(27, 15, Ink::Glow);
  Art::FillRect(gargoyle, 20, 20, 28, 21, Ink::Outline);
  Art::FillRect(gargoyle, 12, 48, 36, 54, Ink::Bone + 2);
  font.glyphs.push_back(Glyph('E', Finished(gargoyle)));
  Canvas rat(40, 30);
  Art::ShadedEllipse(rat, 18, 20, 11, 6, Ink::Cloth, Ink::ClothLevels);
  Art::ShadedEllipse(rat, 31, 18, 5, 4, Ink::Cloth, Ink::ClothLevels);
  Art::Stroke(rat, {7, 22}, {1, 14}, 0, Ink::Skin + 2);
  Art::Stroke(rat, {1, 14}, {3, 6}, 0, Ink::Skin + 2);
  rat.Put(33, 17, Ink::Blood + 3);
  for (int k = 0; k < 4; ++k) Art::FillRect(rat, 12 + k * 5, 25, 12 + k * 5, 28, Ink::Skin + 1);
  font.glyphs.push_back(Glyph('F', Finished(rat)));
  Canvas bigBat(56, 64);
  Figures::DrawBat(bigBat, 28, 30, 26, 1);
  font.glyphs.push_back(Glyph('G', Finished(bigBat)));
  const char spareCodes[] = {'A', 'H', 'I', 'J', 'K', 'L'};
  for (int k = 0; k < 6; ++k) {
    Pose pose = k % 2 ? climbA : climbB;
    pose.thighL += k * 6;
    pose.upperArmR -= k * 8;
    font.spares.push_back(Glyph(spareCodes[k], FigureGlyph(40, 56, Body::Zombie, pose, 20, 34, 5)));
  }
  font.ornament = Ink::Spirit;
  font.ornamentLevels = Ink::SpiritLevels;
  return font;
}

// DATA35 over DATA15: the face on the moon ("E" awake, "G" its eyelids
// shut, "F" a red glint in its eyes, "H" the whole face with its mouth
// open), a black cat on the path ("D"), a trembling wisp ("C"), a ghost
// ("I") and a hooded mourner ("B").
FontArt BlinkFont() {
  FontArt font;
  // The moon of DATA15 is centred at (162, 80) with radius 54; the face
  // glyphs are drawn at (126, 47), so the moon centre is (36, 33) here.
  constexpr int Mx = 36;
  constexpr int My = 33;
  auto eyes = [&](Canvas& c, uint8_t colour) {
    Art::FillEllipse(c, Mx - 14, My - 8, 7, 5, colour);
    Art::FillEllipse(c, Mx + 14, My - 8, 7, 5, colour);
  };
  Canvas awake(72, 64);
  eyes(awake, Ink::Outline);
  Art::FillEllipse(awake, Mx - 13, My - 8, 2, 2, Ink::Bone + 7);
  Art::FillEllipse(awake, Mx + 15, My - 8, 2, 2, Ink::Bone + 7);
  for (int x = -16; x <= 16; ++x) {
    awake.Put(Mx + x, My + 8 + (256 - x * x) / 40, Ink::Outline);
    awake.Put(Mx + x, My + 9 + (256 - x * x) / 40, Ink::Outline);
  }
  Art::FillRect(awake, Mx - 1, My - 2, Mx, My + 4, 170);
  font.glyphs.push_back(Glyph('E', awake));
  Canvas lids(72, 64);
  eyes(lids, 182);
  Art::FillRect(lids, Mx - 20, My - 7, Mx - 8, My - 7, Ink::Outline);
  Art::FillRect(lids, Mx + 8, My - 7, Mx + 20, My - 7, Ink::Outline);
  font.glyphs.push_back(Glyph('G', lids));
  Canvas glint(72, 64);
  Art::FillEllipse(glint, Mx - 14, My - 8, 3, 3, Ink::Blood + 3);
  Art::FillEllipse(glint, Mx + 14, My - 8, 3, 3, Ink::Blood + 3);
  font.glyphs.push_back(Glyph('F', glint));
  Canvas wail(72, 64);
  Art::FillEllipse(wail, Mx, My + 10, 22, 10, 176);
  eyes(wail, Ink::Outline);
  Art::FillEllipse(wail, Mx, My + 12, 9, 8, Ink::Outline);
  Art::FillEllipse(wail, Mx, My + 15, 5, 4, Ink::Blood);
  font.glyphs.push_back(Glyph('H', wail));
  Canvas cat(48, 36);
  Figures::DrawCat(cat, 22, 18, 4, 0);
  font.glyphs.push_back(Glyph('D', Finished(cat)));
  Canvas wisp(28, 30);
  Figures::DrawGhost(wisp, 14, 1, 22, 28, 1, 2);
  font.glyphs.push_back(Glyph('C', Finished(wisp)));
  Canvas ghost(40, 44);
  Figures::DrawGhost(ghost, 20, 1, 34, 42, 3, 1);
  font.glyphs.push_back(Glyph('I', Finished(ghost)));
  Pose mourn;
  mourn.upperArmL = 20;
  mourn.foreArmL = 140;
  mourn.upperArmR = -20;
  mourn.foreArmR = -140;
  Canvas mourner(44, 60);
  Figures::DrawFigure(mourner, Body::Vampire, mourn, 22, 34, 6);
  const std::array<Point, 3> hood = {Point{22, 2}, Point{10, 20}, Point{34, 20}};
  Art::FillPolygon(mourner, hood, Ink::Cloth + 1);
  Art::FillEllipse(mourner, 22, 14, 4, 5, Ink::Outline);
  mourner.Put(20, 13, Ink::Glow);
  mourner.Put(24, 13, Ink::Glow);
  font.glyphs.push_back(Glyph('B', Finished(mourner)));
  const char spareCodes[] = {'A', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q'};
  for (int k = 0; k < 9; ++k) {
    Canvas walk(48, 36);
    Figures::DrawCat(walk, 22, 18, 4, k % 4);
    font.spares.push_back(Glyph(spareCodes[k], Finished(walk)));
  }
  font.ornament = 160;
  font.ornamentLevels = 32;
  return font;
}

// DATA29 over DATA06: apparitions that only the lightning shows: a
// drowned woman ("D"), a face in the clouds ("C"), hands reaching from the
// ground ("E"), a hooded figure ("P") that turns out to be Death ("B").
FontArt FlashFont() {
  FontArt font;
  Canvas woman(56, 90);
  Figures::DrawGhost(woman, 28, 14, 40, 76, 2, 2);
  Art::ShadedEllipse(woman, 28, 14, 10, 12, Ink::Spirit, Ink::SpiritLevels);
  for (int k = 0; k < 5; ++k)
    Art::Stroke(woman, {20 + k * 4, 6}, {14 + k * 7, 46 + (k % 2) * 8}, 0, Ink::Outline);
  Art::FillEllipse(woman, 24, 14, 2, 2, Ink::Outline);
  Art::FillEllipse(woman, 32, 14, 2, 2, Ink::Outline);
  font.glyphs.push_back(Glyph('D', Finished(woman)));
  Canvas face(70, 56);
  Art::ShadedEllipse(face, 35, 28, 32, 26, Ink::Spirit, Ink::SpiritLevels);
  Figures::DrawSkull(face, 35, 26, 18, 2, 1);
  font.glyphs.push_back(Glyph('C', Finished(face)));
  Canvas hands(60, 64);
  for (int k = 0; k < 3; ++k) {
    const int x = 10 + k * 20;
    const int top = 10 + (k % 2) * 14;
    Art::ShadedStroke(hands, {x, 63}, {x + 2, top + 10}, 2, Ink::Bone, Ink::BoneLevels);
    for (int f = 0; f < 4; ++f)
      Art::Stroke(hands, {x - 2 + f * 2, top + 10}, {x - 6 + f * 4, top}, 0, Ink::Bone + 6);
  }
  font.glyphs.push_back(Glyph('E', Finished(hands)));
  auto hooded = [](bool death) {
    Canvas figure(64, 100);
    const std::array<Point, 7> robe = {Point{32, 4}, Point{46, 18}, Point{52, 60}, Point{60, 98},
                                       Point{4, 98}, Point{12, 60}, Point{18, 18}};
    Art::FillPolygon(figure, robe, Ink::Cloth);
    for (int y = 20; y < 98; y += 3)
      Art::FillRect(figure, 30 - y / 8, y, 30 - y / 8, y + 1, Ink::Cloth + 2);
    Art::FillEllipse(figure, 32, 24, 9, 11, Ink::Outline);
    Art::Stroke(figure, {50, 8}, {56, 96}, 1, Ink::Wood + 1);
    if (death) {
      Figures::DrawSkull(figure, 32, 24, 8, 1, 1);
      const std::array<Point, 4> blade = {Point{50, 8}, Point{20, 2}, Point{4, 14}, Point{30, 8}};
      Art::FillPolygon(figure, blade, Ink::Bone + 7);
      Art::ShadedStroke(figure, {40, 50}, {52, 44}, 2, Ink::Bone, Ink::BoneLevels);
    } else {
      figure.Put(29, 24, Ink::Glow);
      figure.Put(35, 24, Ink::Glow);
      Art::ShadedStroke(figure, {40, 50}, {52, 44}, 2, Ink::Cloth, Ink::ClothLevels);
    }
    return Finished(figure);
  };
  font.glyphs.push_back(Glyph('P', hooded(false)));
  font.glyphs.push_back(Glyph('B', hooded(true)));
  font.ornament = Ink::Spirit;
  font.ornamentLevels = Ink::SpiritLevels;
  return font;
}

// DATA37 over DATA21: the coffin in the niche, its lid sliding open frame
// by frame ("B" to "F", "H" at (86, 127)), the vampire sitting up in it
// ("I", "J", "K" at (105, 127)). The frames are opaque and drawn over one
// another; the right-hand frames are cut from the same scene 19 pixels
// further right, so that both places join up.
FontArt FrameRunFont() {
  FontArt font;
  constexpr int SceneW = 79;
  constexpr int SceneH = 66;
  auto scene = [](int open, int vampire) {
    Canvas canvas(SceneW, SceneH, 129);
    for (int y = 0; y < SceneH; ++y)
      for (int x = 0; x < SceneW; ++x)
        canvas.Put(x, y, static_cast<uint8_t>(128 + std::min(15, (y + 51) / 8)));
    Figures::DrawCoffin(canvas, 6, 4, 46, 63, vampire > 0 ? 100 : open);
    if (vampire > 0) {
      Pose sit;
      sit.lean = vampire == 1 ? 200 : 180;
      sit.upperArmL = vampire == 2 ? -150 : -40;
      sit.foreArmL = vampire == 2 ? -170 : -80;
      sit.upperArmR = vampire == 2 ? 150 : 40;
      sit.foreArmR = vampire == 2 ? 170 : 80;
      sit.thighL = 90;
      sit.shinL = 90;
      sit.thighR = 100;
      sit.shinR = 100;
      sit.jaw = vampire == 2 ? 1 : 0;
      Figures::DrawFigure(canvas, Body::Vampire, sit, 26, 54, 6);
    } else if (open >= 60) {
      Pose lying;
      lying.upperArmL = 20;
      lying.foreArmL = 150;
      lying.upperArmR = -20;
      lying.foreArmR = -150;
      Figures::DrawFigure(canvas, Body::Vampire, lying, 26, 40, 5);
    }
    Art::Outline(canvas, Ink::Outline);
    return canvas;
  };
  const int opens[] = {0, 12, 28, 46, 66, 90};
  const char left[] = {'B', 'C', 'D', 'E', 'F', 'H'};
  for (int k = 0; k < 6; ++k)
    font.glyphs.push_back(Glyph(left[k], Art::Crop(scene(opens[k], 0), 0, 0, 60, SceneH)));
  const char right[] = {'I', 'J', 'K'};
  const int poses[] = {1, 2, 0};
  for (int k = 0; k < 3; ++k)
    font.glyphs.push_back(
        Glyph(right[k], Art::Crop(scene(poses[k] == 0 ? 90 : 100, poses[k]), 19, 0, 60, SceneH)));
  font.ornament = Ink::Wood;
  font.ornamentLevels = 2;
  return font;
}

// DATA30 over DATA12: the dead gather in the hall: a skull lantern first
// ("I"), two hanging lamps lit ("J", "K"), then two bats, and in the two
// rows of the hall three skeletons under two ghosts ("B" to "H"). Each
// figure keeps to its own part of the hall: the lamps hang where no one
// stands, the bat by the lantern flies clear of it.
FontArt StagedFont() {
  FontArt font;
  Canvas lantern(48, 48);
  Art::Stroke(lantern, {24, 0}, {24, 8}, 0, Ink::Outline);
  Figures::DrawSkull(lantern, 24, 24, 15, 1, 1);
  Figures::DrawFlame(lantern, 24, 18, 6, 8, 0);
  font.glyphs.push_back(Glyph('I', Finished(lantern)));
  // The lamps: a chain, the cage and its flame, at column 20 of "J" and
  // 26 of "K" (between the ghosts).
  const std::pair<char, int> lamps[] = {{'J', 20}, {'K', 26}};
  for (const auto& [code, x] : lamps) {
    Canvas lamp(40, 26);
    Art::Stroke(lamp, {x, 0}, {x, 9}, 0, Ink::Outline);
    Art::ShadedEllipse(lamp, x, 17, 5, 7, Ink::Wood, 2);
    Figures::DrawFlame(lamp, x, 21, 3, 6, 0);
    Art::FillRect(lamp, x - 5, 24, x + 5, 25, Ink::Outline);
    font.glyphs.push_back(Glyph(code, Finished(lamp)));
  }
  for (int k = 0; k < 2; ++k) {
    Canvas bat(40, 28);
    if (k == 0) {
      Figures::DrawBat(bat, 12, 14, 11, 1);
    } else {
      Figures::DrawBat(bat, 20, 14, 18, -1);
    }
    font.glyphs.push_back(Glyph(k == 0 ? 'B' : 'C', Finished(bat)));
  }
  const auto poses = DancePoses();
  font.glyphs.push_back(Glyph('D', FigureGlyph(44, 64, Body::Skeleton, poses[6], 22, 38, 6)));
  Canvas ghostE(40, 44);
  Figures::DrawGhost(ghostE, 20, 1, 36, 42, 0, 0);
  font.glyphs.push_back(Glyph('E', Finished(ghostE)));
  font.glyphs.push_back(Glyph('F', FigureGlyph(44, 64, Body::Skeleton, poses[2], 22, 38, 6)));
  Canvas ghostG(40, 50);
  Figures::DrawGhost(ghostG, 20, 1, 36, 48, 2, 1);
  font.glyphs.push_back(Glyph('G', Finished(ghostG)));
  font.glyphs.push_back(Glyph('H', FigureGlyph(44, 64, Body::Skeleton, poses[4], 22, 38, 6)));
  const char spareCodes[] = {'A', 'L', 'M', 'N', 'O', 'P'};
  for (int k = 0; k < 6; ++k)
    font.spares.push_back(
        Glyph(spareCodes[k], FigureGlyph(44, 64, Body::Skeleton, poses[k], 22, 38, 6)));
  font.ornament = Ink::Bone;
  font.ornamentLevels = Ink::BoneLevels;
  return font;
}

// DATA24 over DATA07: the portrait in the gilt frame, 44 x 52 and opaque
// (the frames are drawn over each other): a skull that talks ("B" shut,
// "E" open), looks about ("C", "D", "F"), glares ("G") and at the end
// cracks ("H") and fades to a ghost ("I").
FontArt PortraitFont() {
  FontArt font;
  auto portrait = [](int dx, int jaw, int eyes, int variant) {
    Canvas canvas(44, 52);
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 44; ++x)
        canvas.Put(x, y, static_cast<uint8_t>(96 + std::min(31, 6 + (x + y) / 6)));
    // Shoulders in a dark coat.
    Art::FillEllipse(canvas, 22, 54, 20, 12, Ink::Cloth);
    Art::FillRect(canvas, 19, 42, 25, 51, Ink::Bone + 7);
    if (variant == 2) {
      Figures::DrawGhost(canvas, 22 + dx, 6, 26, 40, 1, 2);
    } else {
      Figures::DrawSkull(canvas, 22 + dx, 22, 12, jaw, eyes);
      if (variant == 1) {
        Art::Stroke(canvas, {18, 12}, {22, 18}, 0, Ink::Outline);
        Art::Stroke(canvas, {22, 18}, {19, 24}, 0, Ink::Outline);
      }
    }
    return canvas;
  };
  font.glyphs.push_back(Glyph('B', portrait(0, 0, 0, 0)));
  font.glyphs.push_back(Glyph('E', portrait(0, 2, 0, 0)));
  font.glyphs.push_back(Glyph('C', portrait(-4, 0, 0, 0)));
  font.glyphs.push_back(Glyph('D', portrait(4, 1, 0, 0)));
  font.glyphs.push_back(Glyph('F', portrait(0, 1, 2, 0)));
  font.glyphs.push_back(Glyph('G', portrait(0, 2, 1, 0)));
  font.glyphs.push_back(Glyph('H', portrait(0, 1, 1, 1)));
  font.glyphs.push_back(Glyph('I', portrait(0, 0, 0, 2)));
  font.ornament = 128;
  font.ornamentLevels = 16;
  return font;
}

// Walking poses of a skeleton, one stride in ten frames.
Pose WalkPose(int frame) {
  const int phase = frame * 36;
  Pose pose;
  pose.lean = 184;
  pose.thighL = Art::Sin1024(phase) * 30 / 1024;
  pose.shinL = pose.thighL - 10 - std::max(0, Art::Sin1024(phase + 90)) * 30 / 1024;
  pose.thighR = -pose.thighL;
  pose.shinR = pose.thighR - 10 - std::max(0, Art::Sin1024(phase + 270)) * 30 / 1024;
  pose.upperArmL = -Art::Sin1024(phase) * 30 / 1024;
  pose.foreArmL = pose.upperArmL + 20;
  pose.upperArmR = -pose.upperArmL;
  pose.foreArmR = pose.upperArmR + 20;
  pose.jaw = frame % 2;
  return pose;
}

// DATA33 over DATA18: the last of the dead rises from the open grave and
// walks off. "k" the coffin lid, "a" to "d" the ghost rising over it, "f"
// and "g" its cries, "h", "i", "j" a hand waving from the grave, and "Z",
// "B" to "J" the skeleton walking away.
FontArt ClosingFont() {
  FontArt font;
  Canvas lid(44, 30);
  const std::array<Point, 6> lidShape = {Point{12, 1},  Point{32, 1},  Point{43, 8},
                                         Point{34, 29}, Point{10, 29}, Point{1, 8}};
  Art::FillPolygon(lid, lidShape, Ink::Wood + 1);
  Art::FillRect(lid, 21, 5, 22, 24, Ink::Bone + 6);
  Art::FillRect(lid, 14, 10, 29, 11, Ink::Bone + 6);
  font.glyphs.push_back(Glyph('k', Finished(lid)));
  const char rise[] = {'a', 'b', 'c', 'd'};
  for (int k = 0; k < 4; ++k) {
    Canvas ghost(40, 36);
    const int h = 12 + k * 7;
    Figures::DrawGhost(ghost, 20, 35 - h, 26 + k * 2, h, k, k == 3 ? 1 : 0);
    if (k == 3) {
      Art::ShadedStroke(ghost, {8, 20}, {1, 8}, 1, Ink::Spirit, Ink::SpiritLevels);
      Art::ShadedStroke(ghost, {32, 20}, {39, 8}, 1, Ink::Spirit, Ink::SpiritLevels);
    }
    font.glyphs.push_back(Glyph(rise[k], Finished(ghost)));
  }
  Canvas cry(28, 24);
  Art::FillEllipse(cry, 8, 8, 3, 5, Ink::Outline);
  Art::Stroke(cry, {16, 4}, {26, 1}, 0, Ink::Spirit + 3);
  Art::Stroke(cry, {16, 8}, {27, 8}, 0, Ink::Spirit + 3);
  Art::Stroke(cry, {16, 12}, {26, 15}, 0, Ink::Spirit + 3);
  font.glyphs.push_back(Glyph('f', cry));
  Canvas arms(28, 24);
  Art::ShadedStroke(arms, {6, 22}, {2, 6}, 1, Ink::Spirit, Ink::SpiritLevels);
  Art::ShadedStroke(arms, {22, 22}, {26, 6}, 1, Ink::Spirit, Ink::SpiritLevels);
  Art::FillEllipse(arms, 2, 4, 2, 2, Ink::Spirit + 3);
  Art::FillEllipse(arms, 26, 4, 2, 2, Ink::Spirit + 3);
  font.glyphs.push_back(Glyph('g', Finished(arms)));
  const char wave[] = {'h', 'i', 'j'};
  const int waveAngle[] = {150, 180, 210};
  for (int k = 0; k < 3; ++k) {
    Canvas hand(16, 16);
    const Point wrist{8, 15};
    const Point palm{8 + Art::Sin1024(waveAngle[k]) * 7 / 1024,
                     15 + Art::Cos1024(waveAngle[k]) * 7 / 1024};
    Art::ShadedStroke(hand, wrist, palm, 1, Ink::Bone, Ink::BoneLevels);
    for (int f = -1; f <= 1; ++f)
      Art::Stroke(hand, palm,
                  {palm.x + Art::Sin1024(waveAngle[k] + f * 25) * 5 / 1024,
                   palm.y + Art::Cos1024(waveAngle[k] + f * 25) * 5 / 1024},
                  0, Ink::Bone + 6);
    font.glyphs.push_back(Glyph(wave[k], Finished(hand)));
  }
  const char walk[] = {'Z', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  for (int k = 0; k < 10; ++k)
    font.glyphs.push_back(
        Glyph(walk[k], FigureGlyph(36, 48, Body::Skeleton, WalkPose(k), 18, 28, 5)));
  const char spareCodes[] = {'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'};
  for (int k = 0; k < 8; ++k)
    font.spares.push_back(
        Glyph(spareCodes[k], FigureGlyph(36, 48, Body::Skeleton, WalkPose(k + 1), 18, 28, 5)));
  font.ornament = Ink::Bone;
  font.ornamentLevels = Ink::BoneLevels;
  return font;
}

}  // namespace

Art::Palette TitlePalette() {
  // Black, then a fire ramp: deep red, red, orange, yellow, white at 255.
  Art::Palette palette{};
  Art::Ramp(palette, 0, 63, {0, 0, 0}, {40, 0, 2});
  Art::Ramp(palette, 64, 127, {41, 1, 2}, {63, 20, 0});
  Art::Ramp(palette, 128, 191, {63, 21, 0}, {63, 50, 4});
  Art::Ramp(palette, 192, 255, {63, 51, 5}, {63, 63, 63});
  return palette;
}

std::optional<FontArt> DrawFont(std::string_view name) {
  struct Entry {
    std::string_view name;
    FontArt (*draw)();
  };
  static constexpr Entry Designs[] = {
      {"DATA22.DAT", PoliceFont},   {"DATA23.DAT", WindowsFont}, {"DATA24.DAT", PortraitFont},
      {"DATA26.DAT", FallingFont},  {"DATA27.DAT", OffbeatFont}, {"DATA29.DAT", FlashFont},
      {"DATA30.DAT", StagedFont},   {"DATA31.DAT", BeatFont},    {"DATA32.DAT", AccentFont},
      {"DATA33.DAT", ClosingFont},  {"DATA34.DAT", RisingFont},  {"DATA35.DAT", BlinkFont},
      {"DATA37.DAT", FrameRunFont}, {"DATA38.DAT", TitleFont},
  };
  for (const Entry& entry : Designs)
    if (entry.name == name) return entry.draw();
  return std::nullopt;
}

}  // namespace StandIn
