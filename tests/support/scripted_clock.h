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
};

// Each GetPlayInfo call takes the next step; the last one is kept.
void SetSteps(std::vector<Step> steps);
// Each GetPlayInfo call asks the function with the call's index (from 0).
void SetFunction(std::function<Step(uint64_t pollIndex)> function);
// The song at a steady pace on the show clock: rowsPerSecond rows of 64
// per position, from position 0 at time start (seconds of Timing::Now).
void SetTimed(double start, double rowsPerSecond);

ModulePlayer* Player();
uint64_t PollCount();

}  // namespace Kit::Scripted
