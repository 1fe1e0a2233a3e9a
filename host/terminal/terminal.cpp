// The terminal of text mode (the host of Console, pc/host.h): the 80 x 25
// cells flushed to the terminal by changed cell, the plain stream surface,
// the raw keyboard, resizes, and the restore of every terminal mode on the
// way out. The key sequences are in key_decoder.cpp, the terminal's own
// palette in terminal_palette.cpp, what a terminal can show in
// terminal_caps.cpp.
#include <fcntl.h>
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
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/posix/stderr_hold.h"
#include "host/terminal/internal.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_caps.h"
#include "pc/console.h"
#include "pc/events.h"
#include "pc/host.h"
#include "pc/internal.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace Console {
namespace {

constexpr int CellCount = Columns * Rows;

using Internal::AppendGlyph;
using Tty::Rgb;
using Tty::ScreenIsTerminal;
using Tty::Send;
using Tty::WriteRaw;

// --- state ----------------------------------------------------------------

// Where the screen goes: standard output, or the controlling terminal
// once UseControllingTerminal opened it; what that terminal can show.
int screenFd = STDOUT_FILENO;
bool ownTerminal = false;
TerminalCaps caps;

std::array<Cell, CellCount> shownCells{};
std::array<Rgb, 16> shownColours{};
bool shownValid = false;
bool cursorShownAt = false;  // what the terminal shows
int shownCursorColumn = -1;
int shownCursorRow = -1;
bool cursorVisibleShown = true;

bool stepAdded = false;
bool alternateActive = false;
bool cursorHidden = false;
bool tooSmall = false;  // the note is shown instead of the cells

bool rawActive = false;
bool rawWanted = false;
bool inputIsTerminal = false;
bool inputEnded = false;
termios savedTermios{};
// The screen's terminal when it is not standard input: no echo and no
// line editing while the screen is shown, signals as they were.
bool quietActive = false;
termios savedScreenTermios{};
volatile std::sig_atomic_t redrawPending = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t outputClosed = 0;
bool resizeHandlerInstalled = false;
std::string pendingInput;

void RestoreTerminal();
bool InputReady(int timeoutMs);

void RestoreStep() { RestoreTerminal(); }

void AddStep() { Tty::AddRestoreStep(); }

Surface CurrentSurfaceOf() { return Console::CurrentSurface(); }
bool CellSurface() { return CurrentSurfaceOf() != Surface::Stream; }
const Cell* Cells() { return Console::TextMemory(); }
int CursorColumn() {
  int column = 0, row = 0;
  Console::Cursor(column, row);
  return column;
}
int CursorRow() {
  int column = 0, row = 0;
  Console::Cursor(column, row);
  return row;
}

// --- terminal output ----------------------------------------------------

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

bool StdoutIsScreen() { return !ownTerminal || SameDevice(STDOUT_FILENO, screenFd); }
bool StdinIsScreen() { return ownTerminal ? SameDevice(STDIN_FILENO, screenFd) : true; }

void WriteTo(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// A glyph as the terminal can show it: UTF-8, or its ASCII stand-in.
void AppendShown(std::string& out, uint8_t byte) {
  if (caps.utf8) {
    AppendGlyph(out, byte);
  } else {
    out += AsciiStandIn(byte);
  }
}

// --- colours ------------------------------------------------------------

Rgb TextColourRgb(int colour) {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  Vga::ReadDac(Vga::TextColourEntry[colour & 15], r, g, b);
  return {Vga::DacLevelTo8Bit(r), Vga::DacLevelTo8Bit(g), Vga::DacLevelTo8Bit(b)};
}

// --- the stream surface ---------------------------------------------------

// Text at the terminal's cursor in the text colours: the background 0 is
// the terminal's own background, so text written among the terminal's
// own lines does not stand in black boxes.
std::string ColouredText(std::string_view text, bool lineEnd, uint8_t textAttribute) {
  std::string out;
  if (!text.empty()) {
    AppendColour(out, caps, false, TextColourRgb(textAttribute & 15));
    if (((textAttribute >> 4) & 7) == 0) {
      out += "\x1b[49m";
    } else {
      AppendColour(out, caps, true, TextColourRgb((textAttribute >> 4) & 7));
    }
  }
  for (char c : text) AppendShown(out, static_cast<uint8_t>(c));
  if (!text.empty()) out += "\x1b[0m";
  if (lineEnd) out += '\n';
  return out;
}

// To standard output: coloured where it is a terminal, plain text where
// it is not; in the second case the terminal of the screen shows the
// text too.
void StreamWrite(std::string_view text, bool lineEnd, uint8_t attribute) {
  std::fflush(stdout);
  if (isatty(STDOUT_FILENO) == 1) {
    std::string out = ColouredText(text, lineEnd, attribute);
    WriteTo(STDOUT_FILENO, out.data(), out.size());
    return;
  }
  std::string plain;
  for (char c : text) AppendShown(plain, static_cast<uint8_t>(c));
  if (lineEnd) plain += '\n';
  WriteTo(STDOUT_FILENO, plain.data(), plain.size());
  if (ownTerminal && ScreenIsTerminal()) Send(ColouredText(text, lineEnd, attribute));
}

// --- the cell flush -------------------------------------------------------

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// Where the terminal's own text goes on when the normal screen is left:
// the cursor, or the line below the screen when the cursor is hidden.
void AppendLeavePosition(std::string& out) {
  const int cursorColumn = CursorColumn();
  const int cursorRow = CursorRow();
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
  const Cell* cells = Cells();
  const int cursorColumn = CursorColumn();
  const int cursorRow = CursorRow();
  std::array<Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = TextColourRgb(i);
  std::array<bool, 16> colourChanged{};
  for (int i = 0; i < 16; ++i)
    colourChanged[i] = all || !shownValid || colours[i] != shownColours[i];

  std::string out;
  bool plain = !ScreenIsTerminal();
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
        for (int x = 0; x < Columns; ++x) AppendShown(line, cells[row * Columns + x].character);
        size_t end = line.find_last_not_of(' ');
        out.append(line, 0, end == std::string::npos ? 0 : end + 1);
        out += '\n';
        atRow = row;
      }
      continue;
    }
    if (column != atColumn || row != atRow) AppendMove(out, column, row);
    if (cell.attribute != lastAttribute) {
      AppendColour(out, caps, false, colours[fg]);
      AppendColour(out, caps, true, colours[bg]);
      lastAttribute = cell.attribute;
    }
    AppendShown(out, cell.character);
    atColumn = column + 1;
    atRow = row;
    // The terminal's cursor does not wrap by itself at the last column
    // in a way all terminals agree on: move explicitly next time.
    if (atColumn >= Columns) atColumn = -1;
  }
  if (!plain) {
    if (lastAttribute >= 0) out += "\x1b[0m";
    bool visible = cursorRow < Rows && cursorColumn < Columns;
    if (visible && (!out.empty() || cursorColumn != shownCursorColumn ||
                    cursorRow != shownCursorRow || !cursorVisibleShown)) {
      AppendMove(out, cursorColumn, cursorRow);
    }
    if (visible != cursorVisibleShown || !cursorShownAt) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisibleShown = visible;
    cursorShownAt = true;
    shownCursorColumn = cursorColumn;
    shownCursorRow = cursorRow;
    cursorHidden = !visible;
  }
  std::copy(cells, cells + CellCount, shownCells.begin());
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

bool MakeQuiet() {
  termios quiet = savedScreenTermios;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  return tcsetattr(screenFd, TCSANOW, &quiet) == 0;
}

// Whether the screen's terminal, when it is not standard input, has hung
// up (its other end closed): nothing typed can reach the program any more.
bool ScreenHungUp() {
  if (!ownTerminal || screenFd < 0 || StdinIsScreen()) return false;
  pollfd fd{screenFd, 0, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Input that can no longer deliver a key: at its end (a pipe or a file),
// closed, or in error; a terminal that hung up (poll says POLLHUP, or a
// read that poll called ready gives nothing: the raw mode's reads return
// 0 only then), whether SIGHUP reached the program or not; and standard
// output gone (a pipe whose reader left), after which the program ends as
// on Esc.
void ReadAvailable() {
  char chunk[256];
  while (!inputEnded) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    const bool hungUp = (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if ((fd.revents & POLLIN) == 0) {
      // Nothing left to read: a hang-up (or an error) ends the input.
      inputEnded = hungUp;
      break;
    }
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      inputEnded = true;
      break;
    }
    pendingInput.append(chunk, static_cast<size_t>(got));
    if (pendingInput.size() > 65536) pendingInput.erase(0, pendingInput.size() - 65536);
  }
  if (!inputEnded && ScreenHungUp()) inputEnded = true;
}

void PushDecoded(const DecodedKey& key) {
  if (key.ctrlBreak) Events::Post({Events::Kind::Break, 0});
  if (key.count == 1) Events::Post({Events::Kind::Key, key.codes[0]});
  if (key.count == 2) Events::Post({Events::Kind::ExtendedKey, key.codes[1]});
}

void DecodePending() {
  while (!pendingInput.empty()) {
    DecodedKey key = DecodeKey(pendingInput, false);
    if (key.used == 0) {
      // A lone Esc, or a sequence cut short: wait a moment for the rest.
      size_t before = pendingInput.size();
      if (!inputEnded && InputReady(30)) {
        ReadAvailable();
        if (pendingInput.size() > before) continue;
      }
      key = DecodeKey(pendingInput, true);
    }
    PushDecoded(key);
    pendingInput.erase(0, key.used);
  }
}

// Where keys typed while the terminal answered a query belong.
void KeepTyped(const std::string& typed) {
  if (!typed.empty() && StdinIsScreen()) pendingInput += typed;
}

// --- the terminal's size ----------------------------------------------------

void OnResize(int) { resized = 1; }

void WatchResizes() {
  if (resizeHandlerInstalled) return;
  resizeHandlerInstalled = true;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

// The size of the screen's terminal; false where it cannot be asked.
bool ScreenSize(int& columns, int& rows) {
  winsize size{};
  if (!ScreenIsTerminal() || ioctl(screenFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// After a resize the whole screen is drawn again; below 80 x 25 a note
// stands in its place until the terminal is large enough again.
void ServeResize() {
  if (resized == 0) return;
  resized = 0;
  if (!CellSurface() || !ScreenIsTerminal()) return;
  int columns = Columns;
  int rows = Rows;
  bool large = !ScreenSize(columns, rows) || (columns >= Columns && rows >= Rows);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  if (!large) {
    out += "The screen needs an 80x25 terminal; this one is " + std::to_string(columns) + "x" +
           std::to_string(rows);
  }
  tooSmall = !large;
  shownValid = false;
  cursorShownAt = false;
  Send(out);
}

// --- the host's operations ---------------------------------------------------

void StreamClear() {
  if (isatty(STDOUT_FILENO) == 1) Send("\x1b[0m\x1b[H\x1b[2J");
}

void StreamMove(int column, int row) {
  if (isatty(STDOUT_FILENO) == 1) {
    std::string out;
    AppendMove(out, column, row);
    Send(out);
  }
}

void Refresh();

void SurfaceChanged(int fromValue, int toValue) {
  const auto from = static_cast<Surface>(fromValue);
  const auto next = static_cast<Surface>(toValue);
  std::string out;
  if (from == Surface::AlternateScreen) {
    out += "\x1b[0m\x1b[?25h\x1b[?1049l";
    alternateActive = false;
  } else if (from == Surface::NormalScreen) {
    // The screen keeps what the program drew (its cells were sent), and
    // the text that follows starts at the cursor, as after a program on
    // the PC.
    out += "\x1b[0m\x1b[?25h";
    AppendLeavePosition(out);
  }
  if (next == Surface::AlternateScreen) {
    AddStep();
    out += "\x1b[?1049h\x1b[H\x1b[2J";
    alternateActive = true;
  } else if (next == Surface::NormalScreen) {
    AddStep();
    out += "\x1b[H\x1b[2J";
  }
  if (next != Surface::Stream) WatchResizes();
  cursorShownAt = false;
  cursorVisibleShown = true;
  shownValid = false;
  tooSmall = false;
  if (ScreenIsTerminal() && !out.empty()) Send(out);
  if (next != Surface::Stream) {
    // Already too small when the screen starts: the note at once.
    int columns = 0;
    int rows = 0;
    if (ScreenSize(columns, rows) && (columns < Columns || rows < Rows)) resized = 1;
    ServeResize();
  }
}

void Refresh() {
  if (!CellSurface()) return;
  ServeResize();
  if (tooSmall) return;
  std::string out = BuildRefresh(false);
  if (!out.empty()) Send(out);
}

void ModeSetText() {
  Tty::ResetPalette();
  Tty::ForgetSentPalette();
  if (!CellSurface() && isatty(STDOUT_FILENO) == 1) Send("\x1b[0m\x1b[H\x1b[2J");
}

void EnterRawKeyboard() {
  if (rawWanted) return;
  rawWanted = true;
  // A closed standard input can give no key: it reads as ended (and
  // /dev/null holds its place, so that no file opened later becomes it).
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
    inputEnded = true;
    int null = open("/dev/null", O_RDONLY);
    if (null > STDIN_FILENO) close(null);
  }
  inputIsTerminal = isatty(STDIN_FILENO) == 1;
  AddStep();
  StderrHold::Begin();
  if (inputIsTerminal && tcgetattr(STDIN_FILENO, &savedTermios) == 0) rawActive = MakeRaw();
  if (ownTerminal && !StdinIsScreen() && tcgetattr(screenFd, &savedScreenTermios) == 0) {
    quietActive = MakeQuiet();
  }
}

bool AtLeast(int columns, int rows, int& haveColumns, int& haveRows) {
  if (!ScreenSize(haveColumns, haveRows)) {
    haveColumns = columns;
    haveRows = rows;
    return true;
  }
  return haveColumns >= columns && haveRows >= rows;
}

// The controlling terminal: a copy of the standard descriptor that is it
// (so that it compares as the same device), else /dev/tty; -1 when the
// program has none.
int OpenControllingTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 1 && tcgetsid(fd) == getsid(0)) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void UseControllingTerminal(std::string_view program) {
  // Standard descriptors that are closed get /dev/null, so that the
  // terminal opened here does not take their place.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    if (fd == STDIN_FILENO) inputEnded = true;
  }
  const char* term = std::getenv("TERM");
  caps = CapsFor(term, std::getenv("COLORTERM"),
                 Utf8Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
  std::string line;
  int fd = -1;
  if (!caps.usable) {
    line = std::string(program) + ": the terminal cannot show the screen (TERM is " +
           (term == nullptr || *term == '\0' ? std::string("not set") : std::string(term)) + ")\n";
  } else {
    fd = OpenControllingTerminal();
    if (fd < 0) line = std::string(program) + ": no terminal to show the screen on\n";
  }
  if (fd < 0) {
    std::fflush(stdout);
    WriteTo(STDERR_FILENO, line.data(), line.size());
    Runtime::Exit(1);
  }
  screenFd = fd;
  ownTerminal = true;
  // A terminal whose colours are not known by name may still answer the
  // colour query: then it shows 24-bit colour too.
  if (caps.colours != ColourDepth::TrueColour && caps.paletteQueries) {
    KeepTyped(Tty::QueryPalette());
    if (Tty::PaletteReported()) caps.colours = ColourDepth::TrueColour;
  }
}

void CopyScreenToOutput() {
  if (!ownTerminal || StdoutIsScreen()) return;
  const Cell* cells = Cells();
  std::string text;
  size_t kept = 0;
  for (int row = 0; row < Rows; ++row) {
    std::string line;
    for (int x = 0; x < Columns; ++x) AppendShown(line, cells[row * Columns + x].character);
    size_t end = line.find_last_not_of(' ');
    text.append(line, 0, end == std::string::npos ? 0 : end + 1);
    text += '\n';
    if (end != std::string::npos) kept = text.size();
  }
  text.resize(kept);
  std::fflush(stdout);
  WriteTo(STDOUT_FILENO, text.data(), text.size());
}

bool InputReady(int timeoutMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, timeoutMs) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Pump() {
  ServeResize();
  if (redrawPending != 0) {
    redrawPending = 0;
    if (CellSurface() && !tooSmall) {
      std::string out = BuildRefresh(true);
      if (ScreenIsTerminal()) Send(out);
    }
  }
  if (!rawWanted) return;
  if (!inputEnded) ReadAvailable();
  DecodePending();
}

bool ReadsKeys() { return rawWanted && !inputEnded && outputClosed == 0; }

bool KeyInputEnded() {
  return rawWanted && ((inputEnded && pendingInput.empty()) || outputClosed != 0);
}

void OutputClosed() { outputClosed = 1; }

void Serve(bool followPalette) {
  if (ScreenIsTerminal() && followPalette) {
    KeepTyped(Tty::FollowPalette());
    if (ownTerminal && caps.colours != ColourDepth::TrueColour && Tty::PaletteReported()) {
      caps.colours = ColourDepth::TrueColour;
      shownValid = false;
    }
  }
  if (CellSurface()) Refresh();
}

void ShowAfterRestore(const std::string& line) {
  if (ownTerminal && !StdoutIsScreen() && ScreenIsTerminal()) WriteRaw(line.data(), line.size());
}

// Only write(2) and tcsetattr(3) here: this runs from signal handlers too.
void RestoreTerminal() {
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    rawActive = false;
  }
  if (quietActive) {
    tcsetattr(screenFd, TCSANOW, &savedScreenTermios);
    quietActive = false;
  }
  if (!ScreenIsTerminal()) return;
  Tty::ResetPalette();
  static constexpr char reset[] = "\x1b[0m\x1b[?25h";
  WriteRaw(reset, sizeof reset - 1);
  if (alternateActive) {
    static constexpr char leave[] = "\x1b[?1049l";
    WriteRaw(leave, sizeof leave - 1);
    alternateActive = false;
  } else if (CurrentSurfaceOf() == Surface::NormalScreen) {
    WriteRaw(leavePosition, leavePositionLength);
  }
}

void Resume() {
  Tty::ForgetSentPalette();  // the palette is sent again where it differs
  if (rawWanted && inputIsTerminal) rawActive = MakeRaw();
  if (rawWanted && ownTerminal && !StdinIsScreen()) quietActive = MakeQuiet();
  if (CurrentSurfaceOf() == Surface::AlternateScreen && ScreenIsTerminal()) {
    static constexpr char enter[] = "\x1b[?1049h";
    WriteRaw(enter, sizeof enter - 1);
    alternateActive = true;
  }
  redrawPending = 1;
}

void CursorMoved() { KeepLeavePosition(); }

void HoldStandardError() { StderrHold::Begin(); }
void ReleaseStandardError() { StderrHold::Release(); }

const Host::Terminal TerminalHost = {
    StreamWrite,
    StreamClear,
    StreamMove,
    SurfaceChanged,
    Refresh,
    CursorMoved,
    ModeSetText,
    EnterRawKeyboard,
    AtLeast,
    UseControllingTerminal,
    CopyScreenToOutput,
    Serve,
    Pump,
    RestoreTerminal,
    Resume,
    OutputClosed,
    ShowAfterRestore,
    KeyInputEnded,
    ReadsKeys,
    InputReady,
    HoldStandardError,
    ReleaseStandardError,
};

const bool provided = (Host::Provide(&TerminalHost), true);

}  // namespace

namespace Tty {

bool ScreenIsTerminal() { return isatty(screenFd) == 1; }

// Raw writes (no stdio buffer), also from signal handlers.
void WriteRaw(const char* data, size_t length) { WriteTo(screenFd, data, length); }

void Send(const std::string& text) {
  std::fflush(stdout);
  WriteRaw(text.data(), text.size());
}

int ReplyFd() {
  if (!caps.paletteQueries || !ScreenIsTerminal()) return -1;
  if (ownTerminal) return screenFd;
  return SameDevice(STDIN_FILENO, STDOUT_FILENO) ? STDIN_FILENO : -1;
}

void AddRestoreStep() {
  if (!stepAdded) {
    Runtime::AddRestoreStep(RestoreStep);
    stepAdded = true;
  }
}

}  // namespace Tty
}  // namespace Console
