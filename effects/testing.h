// The scenes' frame counters, for tests that need a given count. Only
// tests and tools include this header.
#pragma once

#include <cstdint>

namespace Effects {

// CycleCounter of the row-pattern scenes.
int16_t CycleCounterForTests();
void SetCycleCounterForTests(int16_t value);

// BlinkCounter of the blink scene.
int32_t BlinkCounterForTests();
void SetBlinkCounterForTests(int32_t value);

}  // namespace Effects
