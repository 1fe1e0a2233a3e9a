// The end line of the per-frame log built into a fixed buffer, with no
// allocation and no locale, so that a signal handler may build it (the
// log's file, frame_log_file.cpp); the other formats are in frame_log.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demo/frame_log.h"

namespace FrameLog {

// Text built in a fixed buffer with no allocation and no locale, so that
// a signal handler may build it: cut short at the buffer's end.
struct SafeText {
  char* at;
  char* end;
  void Add(const char* text) {
    while (*text != '\0' && at < end) *at++ = *text++;
  }
  void Add(uint64_t number) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0 && at < end) *at++ = digits[--count];
  }
};

// Room for the end line.
inline constexpr size_t EndLineBytes = 512;

// The end line into buffer (without the line end); how says how the run
// ended ("exit code 0", "ended at once by SIGINT"). Returns its length,
// cut short at size.
size_t EndText(char* buffer, size_t size, const EndRecord& record, const char* how);

}  // namespace FrameLog
