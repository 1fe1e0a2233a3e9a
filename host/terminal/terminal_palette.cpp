// The terminal's own palette following the DAC: the colour queries
// (OSC 4, 10 and 11), their answers, and the palette changes sent.
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "host/terminal/internal.h"
#include "pc/internal.h"
#include "pc/vga.h"

namespace Console {
namespace {

using Tty::AddRestoreStep;
using Tty::Rgb;
using Tty::Send;
using Tty::WriteRaw;

// Text the program did not draw (what the terminal showed before) follows
// the DAC only through the terminal's palette. Where the terminal reports
// its colours, DAC changes of the 16 text colours are sent as palette
// changes, relative to what it reported; a mode 3 set and every way out
// reset them.

enum class PaletteSupport { Unknown, None, Reported };
PaletteSupport paletteSupport = PaletteSupport::Unknown;
std::array<Rgb, 18> reportedColours{};  // ANSI 0-15, foreground, background
std::array<bool, 18> reported{};
std::array<uint8_t, 16 * 3> sentLevels{};  // DAC levels last sent, per text colour
bool sentValid = false;
volatile std::sig_atomic_t paletteChanged = 0;

constexpr int ForegroundSlot = 16;
constexpr int BackgroundSlot = 17;

// The PC text colour each ANSI colour number shows.
constexpr std::array<uint8_t, 16> PcColourOfAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                    8, 12, 10, 14, 9, 13, 11, 15};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "rgb:RRRR/GGGG/BBBB" (1 to 4 hex digits each) as 8-bit levels.
bool ParseRgb(std::string_view text, Rgb& rgb) {
  if (text.substr(0, 4) != "rgb:") return false;
  text.remove_prefix(4);
  int channel[3] = {};
  for (int& value : channel) {
    int digits = 0;
    int number = 0;
    while (!text.empty() && HexValue(text.front()) >= 0 && digits < 4) {
      number = number * 16 + HexValue(text.front());
      text.remove_prefix(1);
      ++digits;
    }
    if (digits == 0) return false;
    int maximum = (1 << (4 * digits)) - 1;
    value = (number * 255 + maximum / 2) / maximum;
    if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  }
  rgb = {static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]),
         static_cast<uint8_t>(channel[2])};
  return true;
}

// Takes the colour reports out of the terminal's answer; returns what is
// left (keys typed meanwhile).
std::string ParseReports(const std::string& answer) {
  std::string rest;
  size_t i = 0;
  while (i < answer.size()) {
    if (answer.compare(i, 2, "\x1b]") == 0) {
      size_t end = answer.find_first_of("\x07\x1b", i + 2);
      if (end == std::string::npos) break;
      std::string_view body(answer.data() + i + 2, end - i - 2);
      int slot = -1;
      if (body.substr(0, 2) == "4;") {
        body.remove_prefix(2);
        int number = 0;
        while (!body.empty() && body.front() >= '0' && body.front() <= '9') {
          if (number < 1000) number = number * 10 + (body.front() - '0');
          body.remove_prefix(1);
        }
        if (!body.empty() && body.front() == ';' && number < 16) {
          body.remove_prefix(1);
          slot = number;
        }
      } else if (body.substr(0, 3) == "10;" || body.substr(0, 3) == "11;") {
        slot = body[1] == '0' ? ForegroundSlot : BackgroundSlot;
        body.remove_prefix(3);
      }
      Rgb rgb{};
      if (slot >= 0 && ParseRgb(body, rgb)) {
        reportedColours[slot] = rgb;
        reported[slot] = true;
      }
      i = end + (answer[end] == '\x1b' ? 2 : 1);
      continue;
    }
    if (answer.compare(i, 3, "\x1b[?") == 0) {  // the device attributes: the end
      size_t end = answer.find('c', i);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    rest += answer[i++];
  }
  return rest;
}

// Waits up to timeoutMs for the descriptor to have input.
bool ReadyWithin(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

// Asks the terminal for its 16 colours, foreground and background, then
// for its attributes, which every terminal answers; waits at most 100 ms.
// The terminal reads without echo meanwhile.
std::string Ask() {
  paletteSupport = PaletteSupport::None;
  const int fd = Tty::ReplyFd();
  if (fd < 0) return {};
  termios before{};
  bool changedModes = false;
  if (tcgetattr(fd, &before) == 0 && (before.c_lflag & (ICANON | ECHO)) != 0) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    changedModes = tcsetattr(fd, TCSANOW, &quiet) == 0;
  }
  std::string query;
  for (int i = 0; i < 16; ++i) query += "\x1b]4;" + std::to_string(i) + ";?\x07";
  query += "\x1b]10;?\x07\x1b]11;?\x07\x1b[c";
  Send(query);
  std::string answer;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= 100) break;
    if (!ReadyWithin(fd, static_cast<int>(100 - elapsed))) break;
    char chunk[512];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    answer.append(chunk, static_cast<size_t>(got));
    size_t attributes = answer.find("\x1b[?");
    if (attributes != std::string::npos && answer.find('c', attributes) != std::string::npos) break;
  }
  if (changedModes) tcsetattr(fd, TCSANOW, &before);
  std::string typed = ParseReports(answer);
  bool all = true;
  for (int i = 0; i < 16; ++i) all = all && reported[i];
  if (all) paletteSupport = PaletteSupport::Reported;
  return typed;
}

// A reported colour scaled as the DAC entry moved from its text-mode
// level: each channel by its own ratio, a channel that was 0 by the
// entry's overall ratio, and a black entry adds the DAC's level.
Rgb FollowDac(Rgb base, const uint8_t* standard, const uint8_t* now) {
  int standardSum = standard[0] + standard[1] + standard[2];
  int nowSum = now[0] + now[1] + now[2];
  uint8_t out[3] = {};
  const uint8_t channels[3] = {base.red, base.green, base.blue};
  for (int c = 0; c < 3; ++c) {
    int value = 0;
    if (standardSum == 0) {
      value = channels[c] + Vga::DacLevelTo8Bit(now[c]);
    } else if (standard[c] != 0) {
      value = channels[c] * now[c] / standard[c];
    } else {
      value = channels[c] * nowSum / standardSum;
    }
    out[c] = static_cast<uint8_t>(value > 255 ? 255 : value);
  }
  return {out[0], out[1], out[2]};
}

void AppendColourSpec(std::string& out, Rgb rgb) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "rgb:";
  const uint8_t channels[3] = {rgb.red, rgb.green, rgb.blue};
  for (int c = 0; c < 3; ++c) {
    if (c > 0) out += '/';
    out += hex[channels[c] >> 4];
    out += hex[channels[c] & 15];
  }
}

}  // namespace

namespace Tty {

std::string QueryPalette() {
  if (paletteSupport != PaletteSupport::Unknown) return {};
  return Ask();
}

bool PaletteReported() { return paletteSupport == PaletteSupport::Reported; }

std::string FollowPalette() {
  std::array<uint8_t, 16 * 3> levels{};
  for (int colour = 0; colour < 16; ++colour) {
    Vga::ReadDac(Vga::TextColourEntry[colour], levels[colour * 3], levels[colour * 3 + 1],
                 levels[colour * 3 + 2]);
  }
  const uint8_t* standard = Vga::Internal::StandardTextPalette();
  if (!sentValid) {
    for (int colour = 0; colour < 16; ++colour) {
      std::memcpy(&sentLevels[colour * 3], &standard[Vga::TextColourEntry[colour] * 3], 3);
    }
    sentValid = true;
  }
  if (levels == sentLevels) return {};
  std::string typed;
  if (paletteSupport == PaletteSupport::Unknown) typed = Ask();
  if (paletteSupport != PaletteSupport::Reported) {
    sentLevels = levels;
    return typed;
  }
  std::string out;
  auto colourChanged = [&](int colour) {
    return std::memcmp(&levels[colour * 3], &sentLevels[colour * 3], 3) != 0;
  };
  auto follow = [&](int slot, int colour) {
    return FollowDac(reportedColours[slot], &standard[Vga::TextColourEntry[colour] * 3],
                     &levels[colour * 3]);
  };
  for (int ansi = 0; ansi < 16; ++ansi) {
    int colour = PcColourOfAnsi[ansi];
    if (!colourChanged(colour)) continue;
    out += "\x1b]4;" + std::to_string(ansi) + ';';
    AppendColourSpec(out, follow(ansi, colour));
    out += '\x07';
  }
  if (reported[ForegroundSlot] && colourChanged(7)) {
    out += "\x1b]10;";
    AppendColourSpec(out, follow(ForegroundSlot, 7));
    out += '\x07';
  }
  if (reported[BackgroundSlot] && colourChanged(0)) {
    out += "\x1b]11;";
    AppendColourSpec(out, follow(BackgroundSlot, 0));
    out += '\x07';
  }
  sentLevels = levels;
  if (out.empty()) return typed;
  AddRestoreStep();
  paletteChanged = 1;
  Send(out);
  return typed;
}

void ForgetSentPalette() { sentValid = false; }

void ResetPalette() {
  if (paletteChanged == 0) return;
  paletteChanged = 0;
  static constexpr char reset[] = "\x1b]104\x07\x1b]110\x07\x1b]111\x07";
  WriteRaw(reset, sizeof reset - 1);
}

}  // namespace Tty
}  // namespace Console
