// The scripted song clock: a module player without a song, whose play
// information follows a list of steps, a function of the poll index, or a
// steady pace on the show clock. Scene tests poll it in place of the kit.
#include "tests/support/scripted_clock.h"

#include <cmath>
#include <utility>

#include "pc/timing.h"
#include "songclock/songclock.h"

namespace Kit::Scripted {

namespace {

enum class Mode { Steps, Function, Timed };

Mode mode = Mode::Steps;
std::vector<Step> steps;
std::function<Step(uint64_t)> stepFunction;
double timedStart = 0.0;
double timedRowsPerSecond = 0.0;
uint64_t pollCount = 0;
bool havePrevious = false;
Step previous{};

constexpr uint16_t RowsPerPattern = 64;

Step TimedStep() {
  const double elapsed = Timing::Now() - timedStart;
  if (elapsed <= 0.0 || timedRowsPerSecond <= 0.0) return {0, 0};
  const double rows = std::floor(elapsed * timedRowsPerSecond);
  const double maxRows = 65535.0 * RowsPerPattern + (RowsPerPattern - 1);
  const uint64_t count = static_cast<uint64_t>(rows < maxRows ? rows : maxRows);
  return {static_cast<uint16_t>(count / RowsPerPattern),
          static_cast<uint16_t>(count % RowsPerPattern)};
}

Step NextStep(uint64_t index) {
  switch (mode) {
    case Mode::Steps:
      if (steps.empty()) return {0, 0};
      return steps[index < steps.size() ? index : steps.size() - 1];
    case Mode::Function:
      return stepFunction ? stepFunction(index) : Step{0, 0};
    case Mode::Timed:
      return TimedStep();
  }
  return {0, 0};
}

// A new script is a new song to the song clock.
void Restart(Mode newMode) {
  SongClock::NewSong();
  mode = newMode;
  pollCount = 0;
  havePrevious = false;
  previous = {};
}

int GetScriptedPlayInfo(PlayInfo* info) {
  if (info == nullptr) return 22;  // errInvalidArguments
  const Step step = NextStep(pollCount);
  ++pollCount;
  info->channelCount = 4;
  info->newRow =
      (!havePrevious || step.position != previous.position || step.row != previous.row) ? 1 : 0;
  info->speed = 6;
  info->tempo = 125;
  info->position = step.position;
  info->pattern = step.position;
  info->row = step.row;
  info->playerValue = 0;
  previous = step;
  havePrevious = true;
  return 0;
}

int IdentifyNothing(const uint8_t*, int* recognised) {
  if (recognised == nullptr) return 22;
  *recognised = 0;
  return 0;
}

ModulePlayer scriptedPlayer = {"Scripted song clock", IdentifyNothing, GetScriptedPlayInfo};

}  // namespace

// Steps taken one per poll, the last one kept.
void SetSteps(std::vector<Step> newSteps) {
  Restart(Mode::Steps);
  steps = std::move(newSteps);
}

// Position and row as a function of the poll index.
void SetFunction(std::function<Step(uint64_t pollIndex)> function) {
  Restart(Mode::Function);
  stepFunction = std::move(function);
}

// A steady pace: rowsPerSecond rows on the show clock from time start.
void SetTimed(double start, double rowsPerSecond) {
  Restart(Mode::Timed);
  timedStart = start;
  timedRowsPerSecond = rowsPerSecond;
}

// The player to hand to SongClock::UsePolledPlayer.
ModulePlayer* Player() { return &scriptedPlayer; }

// GetPlayInfo calls since the script was last set.
uint64_t PollCount() { return pollCount; }

}  // namespace Kit::Scripted
