// A song clock for tests: a module player whose play information follows
// a script instead of a song, behind the same GetPlayInfo.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "musickit/kit.h"

namespace Kit::Scripted {

struct Step {
  uint16_t position;
  uint16_t row;
  bool restart = false;  // the song starts again here: a new pass
  bool unseen = false;   // played while the show stalled: no poll sees it
};

// Each GetPlayInfo call takes the next step; the last one is kept. No
// timeline: the waits judge a moment by its numbers.
void SetSteps(std::vector<Step> steps);
// The same, and the steps are the song's play order too (its timeline,
// step i at i seconds, a restart beginning the next pass), so the waits
// judge a moment by them; unseen steps are on the timeline only.
void SetTimelineSteps(std::vector<Step> steps);
// Without a timeline (the waits judge by the numbers), each GetPlayInfo
// call asks the function with the call's index (from 0).
void SetFunction(std::function<Step(uint64_t pollIndex)> function);
// The song at a steady pace on the show clock: rowsPerSecond rows of 64
// per position, from position 0 at time start (seconds of Timing::Now).
void SetTimed(double start, double rowsPerSecond);

ModulePlayer* Player();
uint64_t PollCount();

}  // namespace Kit::Scripted
