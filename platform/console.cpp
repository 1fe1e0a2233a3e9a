// The text mode of the PC on the terminal: the Crt-style layer (colours,
// cursor, write, clear, keys, delay), the 80 x 25 cell surfaces that are
// flushed to the terminal by changed cell, the plain stream surface, the
// raw keyboard, and the restore of every terminal mode on the way out.
#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/display.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/stderr_hold.h"
#include "platform/timing.h"
#include "platform/vga.h"

namespace Console {
namespace {

constexpr int CellCount = Columns * Rows;

// --- code page 437 ------------------------------------------------------

// The glyph of every byte; 0 is shown blank, 1-31 and 127 as the PC's
// symbols for them.
constexpr std::array<uint16_t, 256> Cp437CodePoints = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<uint8_t, 256> length{};
};

constexpr Utf8Table MakeUtf8Table() {
  Utf8Table table{};
  for (int i = 0; i < 256; ++i) {
    uint32_t c = Cp437CodePoints[i];
    auto& out = table.bytes[i];
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      table.length[i] = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      table.length[i] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      table.length[i] = 3;
    }
  }
  return table;
}

constexpr Utf8Table Utf8 = MakeUtf8Table();

void AppendGlyph(std::string& out, uint8_t byte) {
  out.append(Utf8.bytes[byte].data(), Utf8.length[byte]);
}

// --- terminal output ----------------------------------------------------

// Asked each time: standard output may be redirected while running.
bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Raw writes (no stdio buffer), also from signal handlers.
void WriteRaw(const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void Send(const std::string& text) {
  std::fflush(stdout);
  WriteRaw(text.data(), text.size());
}

// --- colours ------------------------------------------------------------

// The DAC entry each of the 16 text colours shows (the attribute
// controller's palette of the colour text mode).
constexpr std::array<uint8_t, 16> TextColourEntry = {0,  1,  2,  3,  4,  5,  20, 7,
                                                     56, 57, 58, 59, 60, 61, 62, 63};

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

Rgb TextColourRgb(int colour) {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  Vga::ReadDac(TextColourEntry[colour & 15], r, g, b);
  return {Vga::DacLevelTo8Bit(r), Vga::DacLevelTo8Bit(g), Vga::DacLevelTo8Bit(b)};
}

void AppendNumber(std::string& out, unsigned value) { out += std::to_string(value); }

void AppendRgb(std::string& out, const char* kind, Rgb rgb) {
  out += "\x1b[";
  out += kind;
  out += ";2;";
  AppendNumber(out, rgb.red);
  out += ';';
  AppendNumber(out, rgb.green);
  out += ';';
  AppendNumber(out, rgb.blue);
  out += 'm';
}

// --- state ----------------------------------------------------------------

uint8_t textAttribute = 0x07;
Surface surface = Surface::Stream;

std::array<Cell, CellCount> cells{};
std::array<Cell, CellCount> shownCells{};
std::array<Rgb, 16> shownColours{};
bool shownValid = false;
int crtColumn = 0;  // 0-based, the Crt write position
int crtRow = 0;
int cursorColumn = 0;  // the hardware cursor
int cursorRow = 0;
bool cursorShownAt = false;  // what the terminal shows
int shownCursorColumn = -1;
int shownCursorRow = -1;
bool cursorVisibleShown = true;

bool stepAdded = false;
bool alternateActive = false;
bool cursorHidden = false;

bool rawActive = false;
bool rawWanted = false;
bool inputIsTerminal = false;
bool inputEnded = false;
termios savedTermios{};
volatile std::sig_atomic_t redrawPending = 0;
std::string pendingInput;

void RestoreStep() { Internal::RestoreTerminal(); }

void AddStep() {
  if (!stepAdded) {
    Runtime::AddRestoreStep(RestoreStep);
    stepAdded = true;
  }
}

bool CellSurface() { return surface != Surface::Stream; }

void BlankCells() {
  for (Cell& cell : cells) cell = {' ', 0x07};
}

// --- the Crt layer on the cells ------------------------------------------

void ScrollUp() {
  std::memmove(&cells[0], &cells[Columns], sizeof(Cell) * (CellCount - Columns));
  for (int x = 0; x < Columns; ++x) cells[(Rows - 1) * Columns + x] = {' ', textAttribute};
}

void LineFeed() {
  if (++crtRow >= Rows) {
    crtRow = Rows - 1;
    ScrollUp();
  }
}

// Writes one byte at the Crt position as Crt does on the text memory:
// bell, backspace, line feed and carriage return act, every other byte is
// a glyph; the position wraps at column 80 and the screen scrolls.
void PutCell(uint8_t byte) {
  switch (byte) {
    case 7: return;
    case 8:
      if (crtColumn > 0) --crtColumn;
      return;
    case 10: LineFeed(); return;
    case 13: crtColumn = 0; return;
    default: break;
  }
  cells[crtRow * Columns + crtColumn] = {byte, textAttribute};
  if (++crtColumn >= Columns) {
    crtColumn = 0;
    LineFeed();
  }
}

void KeepLeavePosition();

void FollowCrtCursor() {
  cursorColumn = crtColumn;
  cursorRow = crtRow;
  KeepLeavePosition();
}

// --- the stream surface ---------------------------------------------------

void StreamWrite(std::string_view text, bool lineEnd) {
  std::string out;
  bool colour = OutputIsTerminal();
  if (colour && !text.empty()) {
    AppendRgb(out, "38", TextColourRgb(textAttribute & 15));
    // Background 0 is the terminal's own background, so text written
    // among the terminal's own lines does not stand in black boxes.
    if (((textAttribute >> 4) & 7) == 0) {
      out += "\x1b[49m";
    } else {
      AppendRgb(out, "48", TextColourRgb((textAttribute >> 4) & 7));
    }
  }
  for (char c : text) AppendGlyph(out, static_cast<uint8_t>(c));
  if (colour && !text.empty()) out += "\x1b[0m";
  if (lineEnd) out += '\n';
  Send(out);
}

// --- the cell flush -------------------------------------------------------

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row + 1));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  out += 'H';
}

// Where the terminal's own text goes on when the normal screen is left:
// the cursor, or the line below the screen when the cursor is hidden.
void AppendLeavePosition(std::string& out) {
  if (cursorRow < Rows && cursorColumn < Columns) {
    AppendMove(out, cursorColumn, cursorRow);
  } else {
    AppendMove(out, 0, Rows - 1);
    out += '\n';
  }
}

// The same, kept ready for the restore, which must not allocate.
char leavePosition[32] = {};
size_t leavePositionLength = 0;

void KeepLeavePosition() {
  std::string out;
  AppendLeavePosition(out);
  leavePositionLength = std::min(out.size(), sizeof leavePosition);
  std::memcpy(leavePosition, out.data(), leavePositionLength);
}

// The escape sequences that bring the terminal from shownCells to cells.
std::string BuildRefresh(bool all) {
  std::array<Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = TextColourRgb(i);
  std::array<bool, 16> colourChanged{};
  for (int i = 0; i < 16; ++i) colourChanged[i] = all || !shownValid || colours[i] != shownColours[i];

  std::string out;
  bool plain = !OutputIsTerminal();
  int atColumn = -1;
  int atRow = -1;
  int lastAttribute = -1;
  for (int index = 0; index < CellCount; ++index) {
    const Cell& cell = cells[index];
    const Cell& shown = shownCells[index];
    int fg = cell.attribute & 15;
    int bg = (cell.attribute >> 4) & 7;
    bool changed = !shownValid || all || cell.character != shown.character ||
                   cell.attribute != shown.attribute || colourChanged[fg] || colourChanged[bg];
    if (!changed) continue;
    int column = index % Columns;
    int row = index / Columns;
    if (plain) {
      // Without a terminal a changed row is written whole, as a line.
      if (row != atRow) {
        std::string line;
        for (int x = 0; x < Columns; ++x) AppendGlyph(line, cells[row * Columns + x].character);
        size_t end = line.find_last_not_of(' ');
        out.append(line, 0, end == std::string::npos ? 0 : end + 1);
        out += '\n';
        atRow = row;
      }
      continue;
    }
    if (column != atColumn || row != atRow) AppendMove(out, column, row);
    if (cell.attribute != lastAttribute) {
      AppendRgb(out, "38", colours[fg]);
      AppendRgb(out, "48", colours[bg]);
      lastAttribute = cell.attribute;
    }
    AppendGlyph(out, cell.character);
    atColumn = column + 1;
    atRow = row;
    // The terminal's cursor does not wrap by itself at the last column
    // in a way all terminals agree on: move explicitly next time.
    if (atColumn >= Columns) atColumn = -1;
  }
  if (!plain) {
    if (lastAttribute >= 0) out += "\x1b[0m";
    bool visible = cursorRow < Rows && cursorColumn < Columns;
    if (visible && (!out.empty() || cursorColumn != shownCursorColumn || cursorRow != shownCursorRow ||
                    !cursorVisibleShown)) {
      AppendMove(out, cursorColumn, cursorRow);
    }
    if (visible != cursorVisibleShown || !cursorShownAt) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisibleShown = visible;
    cursorShownAt = true;
    shownCursorColumn = cursorColumn;
    shownCursorRow = cursorRow;
    cursorHidden = !visible;
  }
  shownCells = cells;
  shownColours = colours;
  shownValid = true;
  return out;
}

// --- raw keyboard ---------------------------------------------------------

bool MakeRaw() {
  if (!inputIsTerminal) return false;
  termios raw = savedTermios;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // Signals stay on for Ctrl-Z; Ctrl-C and Ctrl-\ arrive as bytes.
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

bool InputReady(int timeoutMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

void ReadAvailable() {
  char chunk[256];
  while (InputReady(0)) {
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (!inputIsTerminal) inputEnded = true;
      return;
    }
    pendingInput.append(chunk, static_cast<size_t>(got));
    if (pendingInput.size() > 65536) pendingInput.erase(0, pendingInput.size() - 65536);
  }
}

// Scan code of the key an escape sequence stands for, or 0.
uint8_t CsiTildeKey(int number) {
  switch (number) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(59 + number - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(64 + number - 17);
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: return 0;
  }
}

uint8_t FinalKey(char final) {
  switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

// Decodes one key from the front of pendingInput. Returns the bytes used,
// or 0 when the input ends inside a sequence and more may follow.
size_t DecodeKey(bool final) {
  const std::string& in = pendingInput;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  uint8_t first = byte(0);
  if (first == 27) {
    if (in.size() == 1) {
      if (!final) return 0;
      Keyboard::PushKey(27);
      return 1;
    }
    char kind = in[1];
    if (kind == '[' || kind == 'O') {
      size_t i = 2;
      if (kind == '[' && i < in.size() && in[i] == '[') {  // Linux console F1-F5
        if (i + 1 >= in.size()) return final ? in.size() : 0;
        char f = in[i + 1];
        if (f >= 'A' && f <= 'E') Keyboard::PushExtendedKey(static_cast<uint8_t>(59 + f - 'A'));
        return i + 2;
      }
      while (i < in.size() && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) ++i;
      if (i >= in.size()) return final ? in.size() : 0;
      char f = in[i];
      if (f == '~') {
        int number = 0;
        for (size_t j = 2; j < i && in[j] != ';'; ++j) number = number * 10 + (in[j] - '0');
        if (uint8_t key = CsiTildeKey(number)) Keyboard::PushExtendedKey(key);
      } else if (uint8_t key = FinalKey(f)) {
        Keyboard::PushExtendedKey(key);
      }
      return i + 1;
    }
    // Esc followed by another key (Alt+key or two quick keys).
    Keyboard::PushKey(27);
    return 1;
  }
  if (first == 3) {
    Keyboard::SignalBreak();
    return 1;
  }
  if (first == 127 || first == 8) {
    Keyboard::PushKey(8);
    return 1;
  }
  if (first == 10 || first == 13) {
    Keyboard::PushKey(13);
    // A terminal that sends CR LF for one Enter gives one key.
    if (first == 13 && in.size() > 1 && byte(1) == 10) return 2;
    return 1;
  }
  if (first < 0x80) {
    Keyboard::PushKey(first);
    return 1;
  }
  // UTF-8: a character of code page 437 comes back as its byte.
  size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (length == 1) return 1;
  if (in.size() < length) return final ? in.size() : 0;
  uint32_t code = first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return i;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  int cp = Internal::Cp437FromCodePoint(code);
  if (cp >= 128) Keyboard::PushKey(static_cast<uint8_t>(cp));
  return length;
}

void DecodePending() {
  while (!pendingInput.empty()) {
    size_t used = DecodeKey(false);
    if (used == 0) {
      // A lone Esc, or a sequence cut short: wait a moment for the rest.
      size_t before = pendingInput.size();
      if (InputReady(30)) {
        ReadAvailable();
        if (pendingInput.size() > before) continue;
      }
      used = DecodeKey(true);
    }
    pendingInput.erase(0, used);
  }
}

// --- the terminal's own palette ---------------------------------------------
//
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
constexpr std::array<uint8_t, 16> PcColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

bool SameTerminal() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  struct stat in {};
  struct stat out {};
  return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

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
  rgb = {static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]), static_cast<uint8_t>(channel[2])};
  return true;
}

// Takes the colour reports out of the terminal's answer; what is left
// (keys typed meanwhile) goes to the raw keyboard.
void ParseReports(const std::string& answer) {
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
  if (rawWanted) pendingInput += rest;
}

// Asks the terminal for its 16 colours, foreground and background, then
// for its attributes, which every terminal answers; waits at most 100 ms.
void QueryPalette() {
  paletteSupport = PaletteSupport::None;
  if (!SameTerminal()) return;
  termios before{};
  bool changedModes = false;
  if (!rawActive && tcgetattr(STDIN_FILENO, &before) == 0) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    changedModes = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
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
    if (!InputReady(static_cast<int>(100 - elapsed))) break;
    char chunk[512];
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    answer.append(chunk, static_cast<size_t>(got));
    size_t attributes = answer.find("\x1b[?");
    if (attributes != std::string::npos && answer.find('c', attributes) != std::string::npos) break;
  }
  if (changedModes) tcsetattr(STDIN_FILENO, TCSANOW, &before);
  ParseReports(answer);
  bool all = true;
  for (int i = 0; i < 16; ++i) all = all && reported[i];
  if (all) paletteSupport = PaletteSupport::Reported;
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

// Sends the DAC's text colours as the terminal's palette where they moved.
void FollowPalette() {
  std::array<uint8_t, 16 * 3> levels{};
  for (int colour = 0; colour < 16; ++colour) {
    Vga::ReadDac(TextColourEntry[colour], levels[colour * 3], levels[colour * 3 + 1], levels[colour * 3 + 2]);
  }
  const uint8_t* standard = Vga::Internal::StandardTextPalette();
  if (!sentValid) {
    for (int colour = 0; colour < 16; ++colour) {
      std::memcpy(&sentLevels[colour * 3], &standard[TextColourEntry[colour] * 3], 3);
    }
    sentValid = true;
  }
  if (levels == sentLevels) return;
  if (paletteSupport == PaletteSupport::Unknown) QueryPalette();
  if (paletteSupport != PaletteSupport::Reported) {
    sentLevels = levels;
    return;
  }
  std::string out;
  auto colourChanged = [&](int colour) {
    return std::memcmp(&levels[colour * 3], &sentLevels[colour * 3], 3) != 0;
  };
  auto follow = [&](int slot, int colour) {
    return FollowDac(reportedColours[slot], &standard[TextColourEntry[colour] * 3], &levels[colour * 3]);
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
  if (out.empty()) return;
  AddStep();
  paletteChanged = 1;
  Send(out);
}

// Only write(2): runs from signal handlers too.
void ResetPalette() {
  if (paletteChanged == 0) return;
  paletteChanged = 0;
  static constexpr char reset[] = "\x1b]104\x07\x1b]110\x07\x1b]111\x07";
  WriteRaw(reset, sizeof reset - 1);
}

}  // namespace

// --- public operations ----------------------------------------------------

void TextColor(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & 0x70) | (colour & 0x0F));
}

void TextBackground(uint8_t colour) {
  textAttribute = static_cast<uint8_t>((textAttribute & 0x0F) | ((colour & 0x07) << 4));
}

uint8_t TextAttribute() { return textAttribute; }

void Write(std::string_view text) {
  if (!CellSurface()) {
    StreamWrite(text, false);
    return;
  }
  for (char c : text) PutCell(static_cast<uint8_t>(c));
  FollowCrtCursor();
}

void WriteLn(std::string_view text) {
  if (!CellSurface()) {
    StreamWrite(text, true);
    return;
  }
  for (char c : text) PutCell(static_cast<uint8_t>(c));
  PutCell(13);
  PutCell(10);
  FollowCrtCursor();
}

void ClrScr() {
  if (!CellSurface()) {
    if (OutputIsTerminal()) Send("\x1b[0m\x1b[H\x1b[2J");
    return;
  }
  for (Cell& cell : cells) cell = {' ', textAttribute};
  crtColumn = 0;
  crtRow = 0;
  FollowCrtCursor();
}

void GotoXY(int column, int row) {
  if (column < 1 || column > Columns || row < 1 || row > Rows) return;
  crtColumn = column - 1;
  crtRow = row - 1;
  if (!CellSurface()) {
    if (OutputIsTerminal()) {
      std::string out;
      AppendMove(out, crtColumn, crtRow);
      Send(out);
    }
    return;
  }
  FollowCrtCursor();
}

bool KeyPressed() {
  Internal::ServeText();
  return Keyboard::KeyWaiting();
}

uint8_t ReadKey() {
  Internal::ServeText();
  return Keyboard::ReadKey();
}

// Timing::DelayMs serves text mode after the wait.
void Delay(unsigned milliseconds) { Timing::DelayMs(milliseconds); }

void UseSurface(Surface next) {
  if (next == surface) return;
  std::string out;
  if (surface == Surface::AlternateScreen) {
    out += "\x1b[0m\x1b[?25h\x1b[?1049l";
    alternateActive = false;
  } else if (surface == Surface::NormalScreen) {
    // The screen keeps what the program drew, and the text that follows
    // starts at the cursor, as after a program on the PC.
    Refresh();
    out += "\x1b[0m\x1b[?25h";
    AppendLeavePosition(out);
  }
  surface = next;
  if (next == Surface::AlternateScreen) {
    AddStep();
    out += "\x1b[?1049h\x1b[H\x1b[2J";
    alternateActive = true;
  } else if (next == Surface::NormalScreen) {
    AddStep();
    out += "\x1b[H\x1b[2J";
  }
  cursorShownAt = false;
  cursorVisibleShown = true;
  shownValid = false;
  if (OutputIsTerminal() && !out.empty()) Send(out);
}

Surface CurrentSurface() { return surface; }

Cell* TextMemory() { return cells.data(); }

void SetCursor(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
  KeepLeavePosition();
}

void Refresh() {
  if (!CellSurface()) return;
  std::string out = BuildRefresh(false);
  if (!out.empty()) Send(out);
}

void ModeSetText() {
  ResetPalette();
  sentValid = false;
  BlankCells();
  crtColumn = 0;
  crtRow = 0;
  FollowCrtCursor();
  if (!CellSurface() && OutputIsTerminal()) Send("\x1b[0m\x1b[H\x1b[2J");
}

void EnterRawKeyboard() {
  if (rawWanted) return;
  rawWanted = true;
  inputIsTerminal = isatty(STDIN_FILENO) == 1;
  AddStep();
  StderrHold::Begin();
  if (inputIsTerminal && tcgetattr(STDIN_FILENO, &savedTermios) == 0) rawActive = MakeRaw();
}

bool TerminalAtLeast(int columns, int rows, int& haveColumns, int& haveRows) {
  winsize size{};
  if (!OutputIsTerminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    haveColumns = columns;
    haveRows = rows;
    return true;
  }
  haveColumns = size.ws_col;
  haveRows = size.ws_row;
  return haveColumns >= columns && haveRows >= rows;
}

std::string_view Cp437ToUtf8(uint8_t byte) {
  return {Utf8.bytes[byte].data(), Utf8.length[byte]};
}

namespace Internal {

int Cp437FromCodePoint(uint32_t codePoint) {
  if (codePoint >= 32 && codePoint < 127) return static_cast<int>(codePoint);
  for (int i = 128; i < 256; ++i) {
    if (Cp437CodePoints[i] == codePoint) return i;
  }
  return -1;
}

void PumpTerminal() {
  if (redrawPending != 0) {
    redrawPending = 0;
    if (CellSurface()) {
      std::string out = BuildRefresh(true);
      if (OutputIsTerminal()) Send(out);
    }
  }
  if (!rawWanted) return;
  if (!inputEnded) ReadAvailable();
  DecodePending();
}

bool KeyInputEnded() { return rawWanted && inputEnded && pendingInput.empty(); }

void ServeText() {
  if (Vga::VideoMode() == 0x13) return;
  // A capture runs the show on a clock of its own while the user watches
  // its progress: the terminal keeps its colours.
  if (OutputIsTerminal() && Display::Current() != Display::Backend::Capture) FollowPalette();
  if (CellSurface()) Refresh();
}

// Only write(2) and tcsetattr(3) here: this runs from signal handlers too.
void RestoreTerminal() {
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    rawActive = false;
  }
  if (!OutputIsTerminal()) return;
  ResetPalette();
  static constexpr char reset[] = "\x1b[0m\x1b[?25h";
  WriteRaw(reset, sizeof reset - 1);
  if (alternateActive) {
    static constexpr char leave[] = "\x1b[?1049l";
    WriteRaw(leave, sizeof leave - 1);
    alternateActive = false;
  } else if (surface == Surface::NormalScreen) {
    WriteRaw(leavePosition, leavePositionLength);
  }
}

void ResumeTerminal() {
  sentValid = false;  // the palette is sent again where it differs
  if (rawWanted && inputIsTerminal) rawActive = MakeRaw();
  if (surface == Surface::AlternateScreen && OutputIsTerminal()) {
    static constexpr char enter[] = "\x1b[?1049h";
    WriteRaw(enter, sizeof enter - 1);
    alternateActive = true;
  }
  redrawPending = 1;
}

}  // namespace Internal
}  // namespace Console
