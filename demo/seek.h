// A start at a later moment of the show (--from POS): the show runs unseen
// and unheard on the virtual clock, as the capture plays it, up to the
// first retrace of song position POS, and goes on live from there, the
// song heard from the very sample the capture has at that retrace.
#pragma once

#include <cstdint>
#include <optional>

namespace Seek {

// The last position a live show can start at: the closing's credits come
// as position 65 begins, and the show ends there.
inline constexpr uint16_t LastLivePosition = 64;

// The position asked for (0 is the show's own start: nothing to do).
void StartAt(uint16_t position);
std::optional<uint16_t> Asked();

// Called as the show begins, after the configuration check: with a
// position asked for, checks it against the song (one line and exit code 2
// for one the song does not have) and runs on unseen up to it.
void BeginWhenAsked();

// The chapters: the starts of the show's parts by song position, where
// each comes into sight (part one at the first frame of position 0, after
// the opening; the cards of parts two and three as they fade in; the
// final part's picture; the closing sprites). With the keys on, Page Down goes to
// the start of the next part, Page Up to the start of the current one or,
// within its first two seconds, the one before (before part one: the
// opening, the show's own start): the show runs on unseen
// from where it is, or starts again unseen, and goes on live there; the
// window holds its picture meanwhile. The keys never reach the show.
inline constexpr uint16_t Chapters[] = {0, 28, 40, 56, 62};
// What the window's corner says for a second where a key went.
inline constexpr const char* ChapterNames[] = {"Part one", "Part two", "Part three",
                                               "The final part", "The closing"};
void EnableChapterKeys();

// Thrown out of the show's waits to start it again at a chapter; RunShow
// catches it, Reset puts the show's state back as the program starts it.
struct Restart {
  uint16_t position;
  bool opening;  // the show from its very start, the opening live
};
void Reset(const Restart& restart);

}  // namespace Seek
