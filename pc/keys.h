// The codes of the PC's keyboard as the BIOS gives them: the characters of
// the keys that type a control code, and the scan codes of the keys that
// type none (read as 0 followed by the scan code). The window's, the page's
// and the terminal's key maps all give these.
#pragma once

#include <cstdint>

namespace Keys {

inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Tab = 9;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Escape = 27;

namespace Scan {
inline constexpr uint8_t F1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t F10 = 68;
inline constexpr uint8_t F11 = 133;  // the enhanced keyboard's, apart from the first ten
inline constexpr uint8_t F12 = 134;
inline constexpr uint8_t Home = 71;
inline constexpr uint8_t Up = 72;
inline constexpr uint8_t PageUp = 73;
inline constexpr uint8_t Left = 75;
inline constexpr uint8_t Right = 77;
inline constexpr uint8_t End = 79;
inline constexpr uint8_t Down = 80;
inline constexpr uint8_t PageDown = 81;
inline constexpr uint8_t Insert = 82;
inline constexpr uint8_t Delete = 83;

// The scan code of function key n (1..12).
constexpr uint8_t Function(int n) {
  return n <= 10 ? static_cast<uint8_t>(F1 + n - 1) : static_cast<uint8_t>(F11 + n - 11);
}
}  // namespace Scan

}  // namespace Keys
