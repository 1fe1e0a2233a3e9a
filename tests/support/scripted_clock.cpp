// The scripted song clock: a module player without a song, whose play
// information follows a list of steps, a function of the poll index, or a
// steady pace on the show clock. Scene tests poll it in place of the kit.
#include "tests/support/scripted_clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pc/timing.h"
#include "songclock/songclock.h"

namespace Kit::Scripted {

namespace {

enum class Mode { Steps, TimelineSteps, Function, Timed };

Mode mode = Mode::Steps;
std::vector<Step> steps;
std::vector<size_t> seenSteps;  // the steps that polls take, in order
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
    case Mode::TimelineSteps:
      if (seenSteps.empty()) return {0, 0};
      return steps[seenSteps[std::min<size_t>(index, seenSteps.size() - 1)]];
    case Mode::Function:
      return stepFunction ? stepFunction(index) : Step{0, 0};
    case Mode::Timed:
      return TimedStep();
  }
  return {0, 0};
}

// The steps as a timeline: step i is played i seconds after the start,
// and a pass runs from a restart step (or the first) to the next.
size_t PassStart(uint32_t pass) {
  size_t index = 0;
  for (uint32_t seen = 0; seen < pass; ++seen) {
    do {
      ++index;
    } while (index < steps.size() && !steps[index].restart);
    if (index >= steps.size()) return steps.size();
  }
  return index;
}

double StepsFirstPlayed(uint32_t pass, uint16_t position, uint16_t row) {
  const size_t from = PassStart(pass);
  for (size_t i = from; i < steps.size() && (i == from || !steps[i].restart); ++i) {
    const bool left =
        i > from && steps[i - 1].position == position && steps[i].position != position;
    if ((steps[i].position == position && steps[i].row >= row) || left)
      return static_cast<double>(i - from);
  }
  return -1.0;
}

bool StepsHeard(uint32_t* pass, double* seconds) {
  if (pollCount == 0 || seenSteps.empty()) return false;
  const size_t index = seenSteps[std::min<size_t>(pollCount - 1, seenSteps.size() - 1)];
  uint32_t passes = 0;
  size_t from = 0;
  for (size_t i = 1; i <= index; ++i) {
    if (steps[i].restart) {
      ++passes;
      from = i;
    }
  }
  *pass = passes;
  *seconds = static_cast<double>(index - from);
  return true;
}

bool NoTimeline(uint32_t*, double*) { return false; }
double NeverPlayed(uint32_t, uint16_t, uint16_t) { return -1.0; }

const SongClock::Timeline stepsTimeline = {StepsFirstPlayed, StepsHeard};
const SongClock::Timeline noTimeline = {NeverPlayed, NoTimeline};

// A new script is a new song to the song clock.
void Restart(Mode newMode) {
  SongClock::NewSong();
  SongClock::UseTimeline(newMode == Mode::TimelineSteps ? &stepsTimeline : &noTimeline);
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
  seenSteps.clear();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].unseen) seenSteps.push_back(i);
  }
}

// Steps that are the song's timeline too.
void SetTimelineSteps(std::vector<Step> newSteps) {
  Restart(Mode::TimelineSteps);
  steps = std::move(newSteps);
  seenSteps.clear();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].unseen) seenSteps.push_back(i);
  }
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
