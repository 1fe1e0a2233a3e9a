// The queue of input events: the hosts (the window, the page, the
// terminal) post what the user did; the PC pulls it
// at its pacing points (Keyboard::Internal::ServeEvents) and acts on it.
// No host calls the keyboard buffer, the clock's hold or the exit path
// itself.
#pragma once

#include <cstdint>

namespace Events {

enum class Kind : uint8_t {
  Key,          // a character (code page 437), code
  ExtendedKey,  // 0 + the scan code, code
  OtherKey,     // a key that types nothing (it still ends a wait for any key)
  Break,        // Ctrl-Break, Ctrl-C
  Pause,        // the Pause key: the show holds until the next key
  Resize,       // the display's size changed: it draws again
  Close,        // the display was closed: the program ends as on Ctrl-Break
};

struct Event {
  Kind kind;
  uint8_t code;
};

// From the main thread (a signal handler sets the keyboard's break flag
// itself: the queue is not async-signal-safe).
void Post(Event event);

// The next event, oldest first; false when there is none.
bool Pull(Event& event);
// Forgets every event waiting (tests).
void Clear();

}  // namespace Events
