// Terminal key sequences (xterm, VT220 and Linux console forms), UTF-8
// characters of code page 437, and the control bytes for the keys of the
// PC keyboard.
#include "host/terminal/key_decoder.h"

#include "pc/internal.h"
#include "pc/keys.h"

namespace Console {
namespace {

DecodedKey Used(size_t used) {
  DecodedKey key;
  key.used = used;
  return key;
}

DecodedKey Character(size_t used, uint8_t code) {
  DecodedKey key = Used(used);
  key.codes = {code, 0};
  key.count = 1;
  return key;
}

DecodedKey Extended(size_t used, uint8_t scanCode) {
  DecodedKey key = Used(used);
  key.codes = {0, scanCode};
  key.count = 2;
  return key;
}

// Scan code of the key an escape sequence stands for, or 0.
uint8_t CsiTildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Keys::Scan::Home;
    case 2:
      return Keys::Scan::Insert;
    case 3:
      return Keys::Scan::Delete;
    case 4:
    case 8:
      return Keys::Scan::End;
    case 5:
      return Keys::Scan::PageUp;
    case 6:
      return Keys::Scan::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Keys::Scan::Function(number - 10);  // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Keys::Scan::Function(number - 11);  // F6..F10
    case 23:
      return Keys::Scan::F11;
    case 24:
      return Keys::Scan::F12;
    default:
      return 0;
  }
}

uint8_t FinalKey(char final) {
  switch (final) {
    case 'A':
      return Keys::Scan::Up;
    case 'B':
      return Keys::Scan::Down;
    case 'C':
      return Keys::Scan::Right;
    case 'D':
      return Keys::Scan::Left;
    case 'H':
      return Keys::Scan::Home;
    case 'F':
      return Keys::Scan::End;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Keys::Scan::Function(1 + final - 'P');  // F1..F4
    default:
      return 0;
  }
}

// A control sequence: ESC [, parameter bytes (0x30-0x3F), intermediate
// bytes (0x20-0x2F), one final byte (0x40-0x7E). Keys of the PC are taken;
// every other sequence (focus events, mouse reports, replies to queries)
// is read whole and gives nothing.
DecodedKey ControlSequence(std::string_view in, bool final) {
  const size_t incomplete = final ? in.size() : 0;
  size_t i = 2;
  if (i < in.size() && in[i] == '[') {  // Linux console F1-F5
    if (i + 1 >= in.size()) return Used(incomplete);
    char f = in[i + 1];
    if (f >= 'A' && f <= 'E') return Extended(i + 2, Keys::Scan::Function(1 + f - 'A'));
    return Used(i + 2);
  }
  const size_t parameters = i;
  while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
  const size_t parametersEnd = i;
  while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  if (i >= in.size()) return Used(incomplete);
  const char f = in[i];
  if (f < 0x40 || f > 0x7E) return Used(i);  // broken off: the rest is read anew
  const std::string_view parameter = in.substr(parameters, parametersEnd - parameters);
  const bool plain =
      parametersEnd == i && parameter.find_first_not_of("0123456789;") == std::string_view::npos;
  if (f == 'M' && parameter.empty()) {  // a mouse report of three bytes
    return in.size() >= i + 4 ? Used(i + 4) : Used(incomplete);
  }
  if (f == '~' && parameter == "200") {  // bracketed paste, up to its end
    const size_t end = in.find("\x1b[201~", i + 1);
    return end != std::string_view::npos ? Used(end + 6) : Used(incomplete);
  }
  if (!plain) return Used(i + 1);
  uint8_t key = 0;
  if (f == '~') {
    int number = 0;
    for (size_t j = parameters; j < i && in[j] != ';'; ++j) {
      if (number < 1000) number = number * 10 + (in[j] - '0');
    }
    key = CsiTildeKey(number);
  } else {
    key = FinalKey(f);
  }
  return key != 0 ? Extended(i + 1, key) : Used(i + 1);
}

// The length of the UTF-8 sequence that starts with first (1 for a
// stray byte).
size_t Utf8Length(uint8_t first) {
  return first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
}

}  // namespace

DecodedKey DecodeKey(std::string_view in, bool final) {
  if (in.empty()) return {};
  auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  const size_t incomplete = final ? in.size() : 0;
  uint8_t first = byte(0);
  if (first == 27) {
    // Only a lone Esc is Esc.
    if (in.size() == 1) return final ? Character(1, Keys::Escape) : Used(0);
    const char kind = in[1];
    if (kind == '[') return ControlSequence(in, final);
    if (kind == 'O') {  // SS3: one final byte
      if (in.size() < 3) return Used(incomplete);
      const uint8_t key = FinalKey(in[2]);
      return key != 0 ? Extended(3, key) : Used(3);
    }
    if (kind == ']') {  // an operating system command (a late colour reply): up to BEL or ST
      for (size_t i = 2; i < in.size(); ++i) {
        if (in[i] == '\x07') return Used(i + 1);
        if (in[i] == '\x1b' && i + 1 < in.size() && in[i + 1] == '\\') return Used(i + 2);
      }
      return Used(incomplete);
    }
    if (kind == '\x1b') return Used(1);  // Alt+Esc or Esc twice: the second stands alone
    // Alt and a key: read whole, nothing.
    const size_t length = Utf8Length(static_cast<uint8_t>(kind));
    if (in.size() < 1 + length) return Used(incomplete);
    return Used(1 + length);
  }
  if (first == 3) {
    DecodedKey key = Used(1);
    key.ctrlBreak = true;
    return key;
  }
  if (first == 127 || first == 8) return Character(1, Keys::Backspace);
  if (first == 10 || first == 13) {
    // A terminal that sends CR LF for one Enter gives one key.
    return Character(first == 13 && in.size() > 1 && byte(1) == 10 ? 2 : 1, Keys::Enter);
  }
  if (first < 0x80) return Character(1, first);
  // UTF-8: a character of code page 437 comes back as its byte.
  size_t length = Utf8Length(first);
  if (length == 1) return Used(1);
  if (in.size() < length) return Used(incomplete);
  uint32_t code = first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return Used(i);
    code = (code << 6) | (byte(i) & 0x3F);
  }
  int cp = Internal::Cp437FromCodePoint(code);
  return cp >= 128 ? Character(length, static_cast<uint8_t>(cp)) : Used(length);
}

}  // namespace Console
