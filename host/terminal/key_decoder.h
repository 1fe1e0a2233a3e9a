// The keys in the bytes a terminal sends, as the keyboard buffer holds
// them: a character as its code, an extended key as 0 and its scan code
// (see keyboard.h). Every escape sequence is read whole; those that are
// no key of the PC (Alt and a key, mouse reports, focus events, a
// bracketed paste, a late answer to a query) give nothing, so that only a
// lone Esc is Esc. Pure: bytes in, one key and the bytes it used out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Console {

struct DecodedKey {
  // Bytes taken from the front of the input; 0 when the input ends inside
  // a sequence that more bytes may complete (only when not final).
  size_t used = 0;
  // What goes into the keyboard buffer: nothing, a character, or 0 and a
  // scan code.
  std::array<uint8_t, 2> codes{};
  size_t count = 0;
  // Ctrl-C: Ctrl-Break instead of a key.
  bool ctrlBreak = false;
};

// One key from the front of input (which is not empty). final says that
// no more bytes will follow for now, so that a lone Esc or a sequence cut
// short is taken as it stands.
DecodedKey DecodeKey(std::string_view input, bool final);

}  // namespace Console
