// The input event queue: bounded, so a flood of key repeats cannot grow it
// without end.
#include "pc/events.h"

#include <cstddef>
#include <deque>

namespace Events {
namespace {

constexpr size_t QueueLimit = 4096;

std::deque<Event> queue;

}  // namespace

void Post(Event event) {
  if (queue.size() < QueueLimit) queue.push_back(event);
}

bool Pull(Event& event) {
  if (queue.empty()) return false;
  event = queue.front();
  queue.pop_front();
  return true;
}

void Clear() { queue.clear(); }

}  // namespace Events
