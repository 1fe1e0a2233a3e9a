// The score, position by position. The show's scenes move their sprites
// on fixed pattern rows, so the drums of each scene's positions are
// written from the same rows: a kick or a snare falls where a sprite jumps,
// and nowhere a scene stays still on a beat.
//
// Where the screen is black or holds one picture the positions are short
// (a pattern break after 16 or 32 rows) and lead into what comes next.
//
//   0-2   intro: drone, pad and bell, building to the title
//   3-5   the title card of part one: half-time groove, the main theme;
//         4 and 5 short, a drum fill into part one
//   6-27  part one: the beat-table, accent, offbeat and four-to-the-floor
//         grooves of its scenes, a falling line at 23-24, three short
//         bars at 25-27 under its last frame
//   28-35 part two: the Andalusian progression, rising hits at 30-31
//   36-39 the black pause: a bar each of choir and drone, a roll at 39
//   40-52 part three: phrygian colour, flash hits, the typed police
//         report at 45-48 (type clicks and a heartbeat), stop-time hits
//   53-55 the second pause: three bars, falling toms at 55
//   56-65 the final part: flip grooves, the build at 60, the fire at 61,
//         the closing hits and the last cadence into D minor at 65
#include "tools/songmaker/score.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "tools/songmaker/synth.h"

namespace SongMaker::Score {

namespace {

using S3m::Pattern;
using S3m::Rows;

constexpr int Natural = 36;  // the drums' and effects' own pitch (C-4)

struct Chord {
  int bass;
  std::array<int, 3> tones;
};

// Voicings around middle C; bass notes near D2.
constexpr Chord Dm{38, {62, 65, 69}};
constexpr Chord Bb{34, {62, 65, 70}};
constexpr Chord Gm{31, {62, 67, 70}};
constexpr Chord AMajor{33, {61, 64, 69}};
constexpr Chord FMajor{41, {60, 65, 69}};
constexpr Chord CMajor{36, {60, 64, 67}};
constexpr Chord Eb{39, {63, 67, 70}};
constexpr Chord CSharpDim{37, {61, 64, 67}};

using Progression = std::array<Chord, 4>;
constexpr Progression Main{Dm, Bb, Gm, AMajor};
constexpr Progression Andalusian{Dm, CMajor, Bb, AMajor};
constexpr Progression Phrygian{Dm, Eb, Dm, CSharpDim};
constexpr Progression Epic{Dm, Bb, FMajor, CMajor};
constexpr Progression SlowSecond{Gm, Gm, AMajor, AMajor};
constexpr Progression Tonic{Dm, Dm, Dm, Dm};

// Melodies, one pattern each: note:rows, "-" a rest.
constexpr std::string_view ThemeA =
    "D5:4 F5:2 E5:2 D5:4 A4:4 Bb4:6 C5:2 D5:4 F5:4 G5:6 F5:2 D5:4 Bb4:4 A4:4 C#5:4 E5:8";
constexpr std::string_view ThemeB =
    "F5:4 E5:2 D5:2 C5:4 D5:4 F5:8 G5:4 F5:4 D5:4 Bb4:4 G4:4 Bb4:4 A4:12 -:4";
constexpr std::string_view ThemeHigh =
    "A5:4 F5:2 G5:2 A5:4 D5:4 Bb5:6 A5:2 F5:4 D5:4 G5:6 A5:2 Bb5:4 G5:4 A5:4 C#5:4 E5:4 A5:4";
constexpr std::string_view ThemeC =
    "A4:4 D5:4 F5:4 E5:4 E5:4 C5:4 G5:4 E5:4 D5:4 F5:4 Bb5:4 A5:2 G5:2 A5:12 -:4";
constexpr std::string_view ThemeCAnswer =
    "F5:6 E5:2 D5:4 A4:4 G5:6 F5:2 E5:4 C5:4 F5:4 D5:4 Bb4:4 D5:4 C#5:8 E5:4 A5:4";
constexpr std::string_view ThemeD =
    "D5:8 Eb5:4 D5:4 G5:8 F5:4 Eb5:4 D5:6 F5:2 A5:8 G5:4 E5:4 C#5:8";
constexpr std::string_view BellIntro = "A4:8 D5:4 F5:4 E5:8 D5:8 D5:8 Bb4:8 A4:16";
constexpr std::string_view BellAnswer = "F5:8 A5:8 G5:8 D5:8 Bb4:8 D5:8 C#5:16";
constexpr std::string_view BellTwo = "A5:8 G5:8 E5:16 G5:8 F5:8 D5:16";
constexpr std::string_view BellThree = "D5:12 Eb5:4 D5:16 A4:12 Bb4:4 A4:16";

// The rows, within each 16-row bar, of the first beat table, and within
// each 32 rows of the second: the sprite jumps of the beat-table scene.
constexpr std::array<int, 11> BeatTableABar = {0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14};
constexpr std::array<int, 9> BeatTableBHalf = {0, 2, 4, 10, 16, 22, 26, 28, 30};
// The frame-flip rows of the first flip scene.
constexpr std::array<int, 23> FlipARows = {0,  4,  6,  10, 12, 14, 16, 20, 22, 26, 28, 32,
                                           36, 38, 42, 44, 46, 48, 52, 54, 58, 60, 62};

void Note(Pattern& p, int row, int ch, int midi, uint8_t instrument, int volume) {
  if (row < 0 || row >= Rows) return;
  S3m::Cell& c = p.cells[row][ch];
  c.note = S3m::NoteByte(midi);
  c.instrument = instrument;
  c.volume = static_cast<uint8_t>(volume < 0 ? 0 : (volume > 64 ? 64 : volume));
}

void Volume(Pattern& p, int row, int ch, int volume) {
  if (row < 0 || row >= Rows) return;
  S3m::Cell& c = p.cells[row][ch];
  if (c.note == S3m::NoNote) c.volume = static_cast<uint8_t>(volume < 0 ? 0 : volume);
}

void Cut(Pattern& p, int row, int ch) {
  if (row < 0 || row >= Rows) return;
  S3m::Cell& c = p.cells[row][ch];
  c = S3m::Cell{};
  c.note = S3m::NoteCut;
}

void Effect(Pattern& p, int row, int ch, uint8_t command, uint8_t info) {
  if (row < 0 || row >= Rows) return;
  p.cells[row][ch].command = command;
  p.cells[row][ch].info = info;
}

// A note that stops after `ticks` ticks of its row.
void Short(Pattern& p, int row, int ch, int midi, uint8_t instrument, int volume, int ticks) {
  Note(p, row, ch, midi, instrument, volume);
  Effect(p, row, ch, S3m::EffectSpecial, static_cast<uint8_t>(0xC0 | ticks));
}

// Volume ramp on a sounding channel over rows from..to.
void Fade(Pattern& p, int ch, int from, int to, int fromVolume, int toVolume) {
  for (int r = from; r <= to; ++r) {
    Volume(p, r, ch, fromVolume + (toVolume - fromVolume) * (r - from) / (to - from));
  }
}

void Kick(Pattern& p, int row, int volume = 62) { Note(p, row, ChKick, Natural, InKick, volume); }
void Snare(Pattern& p, int row, int volume = 50) {
  Note(p, row, ChSnare, Natural, InSnare, volume);
}
void Tom(Pattern& p, int row, int pitch, int volume = 48) {
  Note(p, row, ChSnare, Natural + pitch, InTom, volume);
}
void Hat(Pattern& p, int row, int volume = 22) {
  Note(p, row, ChHat, Natural, InClosedHat, volume);
}
void OpenHat(Pattern& p, int row, int volume = 22) {
  Note(p, row, ChHat, Natural, InOpenHat, volume);
}
void Crash(Pattern& p, int row, int volume = 36) {
  Note(p, row, ChCrash, Natural, InCrash, volume);
}
void Impact(Pattern& p, int row, int volume = 50) { Note(p, row, ChFx, Natural, InImpact, volume); }
// The riser lasts 32 rows: started on row 32 it peaks on the next row 0.
void Riser(Pattern& p, int row, int volume = 30) { Note(p, row, ChFx, Natural, InRiser, volume); }
void Click(Pattern& p, int row, int pitch, int volume) {
  Note(p, row, ChFx, Natural + pitch, InClick, volume);
}
void Drone(Pattern& p, int row, int volume) { Note(p, row, ChDrone, Natural, InDrone, volume); }

int ParseNote(std::string_view name) {
  static constexpr int Steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semitone = Steps[name[0] - 'A'];
  size_t i = 1;
  if (name[i] == '#') {
    ++semitone;
    ++i;
  } else if (name[i] == 'b') {
    --semitone;
    ++i;
  }
  int octave = name[i] - '0';
  return (octave + 1) * 12 + semitone;
}

// A melody from its text; long notes get a slow vibrato after they settle.
void Phrase(Pattern& p, int ch, uint8_t instrument, std::string_view text, int volume,
            bool vibrato = true, int startRow = 0) {
  int row = startRow;
  while (!text.empty() && row < Rows) {
    size_t space = text.find(' ');
    std::string_view token = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    size_t colon = token.find(':');
    std::string_view name = token.substr(0, colon);
    int length = 0;
    for (char c : token.substr(colon + 1)) length = length * 10 + (c - '0');
    if (name == "-") {
      Cut(p, row, ch);
    } else {
      Note(p, row, ch, ParseNote(name), instrument, volume);
      if (vibrato && length >= 6) {
        for (int r = row + 3; r < row + length; ++r) Effect(p, r, ch, S3m::EffectFineVibrato, 0x42);
      }
    }
    row += length;
  }
}

void Lead(Pattern& p, std::string_view theme, int volume = 36) {
  Phrase(p, ChLead, InLead, theme, volume);
}

void Bell(Pattern& p, std::string_view melody, int volume = 28) {
  Phrase(p, ChArp, InBell, melody, volume, false);
}

// A pad chord swells in through the head of its sample, or strikes at
// once by starting where the loop begins.
enum class Attack { Swell, Strike };
constexpr uint8_t PadLoopOffset = Synth::PadHead / 256;

// The chord of each bar on the three pad channels; a voice that keeps its
// note holds it instead of striking it again.
void Chords(Pattern& p, const Progression& prog, int volume, Attack attack = Attack::Strike) {
  for (int bar = 0; bar < 4; ++bar) {
    for (int v = 0; v < 3; ++v) {
      int note = prog[bar].tones[v];
      if (bar == 0 || note != prog[bar - 1].tones[v]) {
        Note(p, bar * 16, ChPad1 + v, note, InPad, volume);
        if (attack == Attack::Strike)
          Effect(p, bar * 16, ChPad1 + v, S3m::EffectOffset, PadLoopOffset);
      }
    }
  }
}

void Choir(Pattern& p, const Progression& prog, int volume) {
  for (int bar = 0; bar < 4; ++bar) {
    int note = prog[bar].tones[2] - 12;
    if (bar == 0 || note != prog[bar - 1].tones[2] - 12)
      Note(p, bar * 16, ChChoir, note, InChoir, volume);
  }
}

enum class BassStyle { Long, Pulse, Drive, Broken, Offbeat, HalfTime, Heartbeat };

void Bass(Pattern& p, const Progression& prog, BassStyle style, int volume, int fromBar = 0) {
  for (int bar = fromBar; bar < 4; ++bar) {
    const int b = bar * 16;
    const int root = prog[bar].bass;
    switch (style) {
      case BassStyle::Long:
        Note(p, b, ChBass, root, InBass, volume);
        break;
      case BassStyle::Pulse:
        for (int r = 0; r < 16; r += 2) {
          int note = (r == 6 || r == 14) ? root + 12 : root;
          Short(p, b + r, ChBass, note, InBass, r % 4 == 0 ? volume : volume - 8, 5);
        }
        break;
      case BassStyle::Drive:
        for (int r = 0; r < 16; ++r) {
          int note = r % 4 == 2 ? root + 12 : root;
          Short(p, b + r, ChBass, note, InBass, r % 4 == 0 ? volume : volume - 12, 3);
        }
        break;
      case BassStyle::Broken:
        for (int r : {0, 2, 10}) Short(p, b + r, ChBass, root, InBass, volume, 5);
        Short(p, b + 6, ChBass, root + 12, InBass, volume - 10, 4);
        Short(p, b + 13, ChBass, root + 7, InBass, volume - 8, 4);
        break;
      case BassStyle::Offbeat:
        Note(p, b, ChBass, root, InBass, volume);
        Note(p, b + 8, ChBass, root, InBass, volume - 6);
        Short(p, b + 14, ChBass, root + 12, InBass, volume - 10, 4);
        break;
      case BassStyle::HalfTime:
        Note(p, b, ChBass, root, InBass, volume);
        Short(p, b + 10, ChBass, root, InBass, volume - 6, 5);
        Short(p, b + 12, ChBass, root + 12, InBass, volume - 10, 4);
        break;
      case BassStyle::Heartbeat:
        Short(p, b, ChBass, root, InBass, volume, 5);
        Short(p, b + 3, ChBass, root, InBass, volume - 10, 5);
        break;
    }
  }
}

// Plucked chord tones, one every `step` rows, rising and falling.
void Arp(Pattern& p, const Progression& prog, int step, int volume, int fromRow = 0) {
  static constexpr int Order[6] = {0, 1, 2, 3, 2, 1};
  int i = 0;
  for (int row = fromRow; row < Rows; row += step, ++i) {
    const Chord& c = prog[row / 16];
    int k = Order[i % 6];
    int note = k == 3 ? c.tones[0] + 12 : c.tones[k];
    Note(p, row, ChArp, note, InPluck, row % 4 == 0 ? volume : volume - 4);
  }
}

// A closing fill over the last eight rows of a pattern.
void Fill(Pattern& p) {
  Snare(p, 56, 36);
  Snare(p, 58, 42);
  Tom(p, 60, 5, 50);
  Tom(p, 61, 2, 50);
  Snare(p, 62, 54);
  Snare(p, 63, 58);
}

void Roll(Pattern& p, int from, int to, int step, int fromVolume, int toVolume) {
  for (int r = from; r <= to; r += step) {
    Snare(p, r, fromVolume + (toVolume - fromVolume) * (r - from) / (to - from));
  }
}

// A pattern of `rows` rows: a break on its last row to the next position,
// and nothing written after it.
void EndAfter(Pattern& p, int rows) {
  for (int r = rows; r < Rows; ++r) p.cells[r] = {};
  Effect(p, rows - 1, ChCrash, S3m::EffectPatternBreak, 0);
}

// The chord and its bass for one bar from `row`.
void BarChord(Pattern& p, const Chord& chord, int row, int volume, Attack attack = Attack::Strike) {
  for (int v = 0; v < 3; ++v) {
    Note(p, row, ChPad1 + v, chord.tones[v], InPad, volume);
    if (attack == Attack::Strike) Effect(p, row, ChPad1 + v, S3m::EffectOffset, PadLoopOffset);
  }
}

// The choir on the chord's top tone, an octave down, and the bass.
void BarVoices(Pattern& p, const Chord& chord, int row, int choirVolume, int bassVolume) {
  Note(p, row, ChChoir, chord.tones[2] - 12, InChoir, choirVolume);
  if (bassVolume > 0) Note(p, row, ChBass, chord.bass, InBass, bassVolume);
}

// Beat table A: kicks and snares on the jumps of sprite B, hats on every
// listed row where sprite E flips.
void DrumsBeatA(Pattern& p) {
  for (int b = 0; b < Rows; b += 16) {
    for (int r : BeatTableABar) {
      if (r == 14) {
        OpenHat(p, b + r, 24);
      } else {
        Hat(p, b + r, r % 4 == 0 ? 26 : 18);
      }
    }
    Kick(p, b);
    Kick(p, b + 8, 56);
    Kick(p, b + 10, 50);
    Snare(p, b + 4);
    Snare(p, b + 6, 18);
    Snare(p, b + 12);
  }
  Snare(p, 30, 40);  // sprite B takes its odd pose here
  Snare(p, 62, 46);
}

// Beat table B: a broken beat on its own rows.
void DrumsBeatB(Pattern& p) {
  for (int h = 0; h < Rows; h += 32) {
    for (int r : BeatTableBHalf) Hat(p, h + r, r % 4 == 0 ? 24 : 18);
    Kick(p, h);
    Kick(p, h + 2, 48);
    Kick(p, h + 10, 56);
    Kick(p, h + 22, 54);
    Snare(p, h + 4);
    Snare(p, h + 16, 52);
    Snare(p, h + 26, 28);
    Snare(p, h + 28, 36);
    Snare(p, h + 30, 44);
  }
}

// The accent scenes: the accent sprites on the first rows of every bar,
// the flashing group on the off-beat eighths.
void DrumsAccent(Pattern& p) {
  for (int b = 0; b < Rows; b += 16) {
    Kick(p, b, 64);
    Kick(p, b + 4, 54);
    Kick(p, b + 8, 58);
    Kick(p, b + 12, 54);
    Snare(p, b + 4);
    Snare(p, b + 12);
    for (int r = 2; r < 16; r += 4) OpenHat(p, b + r, 22);
  }
}

// The offbeat scene: its sprites show on rows 2, 4 and 6 of every eight.
void DrumsOffbeat(Pattern& p) {
  for (int r = 0; r < Rows; r += 8) {
    Kick(p, r + 4, 58);
    Snare(p, r + 4, 48);
    OpenHat(p, r + 2, 24);
    OpenHat(p, r + 6, 20);
  }
}

// Four to the floor: every fourth row.
void DrumsFour(Pattern& p, int fromRow = 0) {
  for (int r = fromRow; r < Rows; r += 4) {
    Kick(p, r, r % 16 == 0 ? 64 : 58);
    if (r % 8 == 4) Snare(p, r);
    Hat(p, r, 14);
    OpenHat(p, r + 2, 22);
  }
}

void DrumsHalf(Pattern& p, int fromBar = 0, int volume = 60) {
  for (int bar = fromBar; bar < 4; ++bar) {
    const int b = bar * 16;
    Kick(p, b, volume);
    Kick(p, b + 10, volume - 10);
    if (bar % 2 == 1) Kick(p, b + 6, volume - 20);
    Snare(p, b + 8, volume - 8);
    for (int r = 0; r < 16; r += 2) Hat(p, b + r, r % 4 == 0 ? 22 : 14);
  }
}

// Part two's climbing sprites move on rows 17, 33 and 49.
void DrumsRising(Pattern& p, bool toEnd) {
  Kick(p, 0);
  for (int r : {17, 33, 49}) {
    Kick(p, r, 64);
    Impact(p, r, 40);
    if (r != 49) Crash(p, r, 30);
  }
  for (int r : {8, 24, 40, 56}) {
    if (toEnd || r < 49) Snare(p, r, 50);
  }
  for (int r : {10, 26, 42, 58}) {
    if (toEnd || r < 49) Kick(p, r, 44);
  }
  for (int r = 0; r < (toEnd ? Rows : 49); r += 2) Hat(p, r, r % 4 == 0 ? 20 : 12);
}

// The first flip scene: kicks and snares on its frame rows.
void DrumsFlipA(Pattern& p) {
  for (int row : FlipARows) {
    int r = row % 16;
    if (r == 0 || r == 6 || r == 10) Kick(p, row, r == 0 ? 64 : 56);
    if (r == 4 || r == 12) Snare(p, row);
    if (r == 14) Snare(p, row, 36);
  }
  for (int r = 0; r < Rows; r += 2) Hat(p, r, r % 4 == 0 ? 22 : 14);
}

// The second flip scene: every fourth row, then rows 56 to 62 in twos.
void DrumsFlipB(Pattern& p) {
  for (int r = 0; r <= 56; r += 4) {
    if (r % 8 == 0) {
      Kick(p, r, r % 16 == 0 ? 64 : 58);
    } else {
      Snare(p, r);
    }
  }
  Snare(p, 58, 44);
  Snare(p, 60, 52);
  Snare(p, 62, 60);
  for (int r = 0; r < Rows; r += 2) OpenHat(p, r, r % 4 == 0 ? 20 : 14);
}

// The police report: a key clicks where each line is typed.
void TypeLines(Pattern& p, std::initializer_list<int> rows) {
  int k = 0;
  for (int r : rows) {
    Click(p, r, (k % 3) - 1, 40);
    if (r + 1 < Rows && p.cells[r + 1][ChFx].note == S3m::NoNote)
      Click(p, r + 1, 2 - (k % 2) * 3, 28);
    ++k;
  }
}

void Heartbeat(Pattern& p) {
  for (int b = 0; b < Rows; b += 16) {
    Kick(p, b, 40);
    Kick(p, b + 3, 30);
  }
}

// --- the sections of the show -------------------------------------------
// Each composes the positions that it plays under.

// The three opening pictures: drone, pad and bell, building to the title.
void Intro(int position, Pattern& p) {
  switch (position) {
    case 0:
      Drone(p, 0, 38);
      Chords(p, Main, 18, Attack::Swell);
      Bell(p, BellIntro, 24);
      break;
    case 1:
      Chords(p, Main, 22, Attack::Swell);
      Choir(p, Main, 20);
      Bass(p, Main, BassStyle::Long, 36);
      Bell(p, BellAnswer, 26);
      break;
    default:
      Chords(p, Main, 24, Attack::Swell);
      Choir(p, Main, 22);
      Bass(p, Main, BassStyle::Pulse, 34);
      for (int r = 2; r < Rows; r += 4) Hat(p, r, 8 + r / 4);
      for (int r = 0; r < Rows; r += 16) Kick(p, r, 40 + r / 4);
      Riser(p, 32, 30);
      Roll(p, 48, 54, 2, 16, 28);
      Roll(p, 56, 63, 1, 30, 50);
      break;
  }
}

// The title card of part one: it fades in on row 17 of position 3 and
// dissolves from row 49. The dissolved card is all the screen shows until
// part one begins, so the two positions after it are short: the theme's
// first half over two bars, then a bar on the dominant whose drum fill
// leads into part one, the riser peaking on its first beat.
void PartOneCard(int position, Pattern& p) {
  switch (position) {
    case 3:
      Impact(p, 0, 56);
      Crash(p, 0, 40);
      Crash(p, 16, 30);
      Chords(p, Main, 26);
      Choir(p, Main, 30);
      Bass(p, Main, BassStyle::Long, 44);
      DrumsHalf(p, 1, 56);
      break;
    case 4:
      Chords(p, Main, 24);
      Choir(p, Main, 26);
      Bass(p, Main, BassStyle::HalfTime, 44);
      DrumsHalf(p);
      Lead(p, ThemeA);
      Riser(p, 16, 24);
      EndAfter(p, 32);
      break;
    default:
      BarChord(p, AMajor, 0, 24);
      BarVoices(p, AMajor, 0, 26, 44);
      Phrase(p, ChLead, InLead, "C#5:8 E5:8", 34);
      Kick(p, 0, 56);
      Kick(p, 6, 46);
      Hat(p, 2, 16);
      Hat(p, 4, 20);
      Snare(p, 8, 36);
      Snare(p, 10, 42);
      Tom(p, 12, 5, 50);
      Tom(p, 13, 2, 50);
      Snare(p, 14, 54);
      Snare(p, 15, 58);
      Fade(p, ChDrone, 0, 15, 38, 0);
      EndAfter(p, 16);
      break;
  }
}

// The first beat-table scene.
void FirstBeats(int, Pattern& p) {
  Crash(p, 0);
  DrumsBeatA(p);
  Bass(p, Main, BassStyle::Pulse, 44);
  Chords(p, Main, 20);
  Arp(p, Main, 2, 22);
}

// The accent scene.
void Accents(int position, Pattern& p) {
  if (position == 7) Crash(p, 0);
  DrumsAccent(p);
  Bass(p, Main, BassStyle::Pulse, 44);
  Chords(p, Main, 20);
  Lead(p, position == 7 ? ThemeA : ThemeB, 38);
}

// The beat-table scene again; sprite C appears on row 34 of position 10.
void SecondBeats(int position, Pattern& p) {
  if (position == 9) Crash(p, 0);
  DrumsBeatA(p);
  Bass(p, Main, BassStyle::Pulse, 44);
  Chords(p, Main, 20);
  Arp(p, Main, 1, 18);
  if (position == 10) {
    Crash(p, 34, 30);
    Lead(p, ThemeHigh, 32);
  }
}

// The accent-cycle scene: the main theme, then the Andalusian turn.
void AccentCycle(int position, Pattern& p) {
  if (position <= 12) {
    if (position == 11) Crash(p, 0);
    DrumsAccent(p);
    Bass(p, Main, BassStyle::Drive, 42);
    Chords(p, Main, 20);
    Lead(p, position == 11 ? ThemeA : ThemeB, 38);
    if (position == 12) Arp(p, Main, 2, 18);
    return;
  }
  if (position == 13) Crash(p, 0);
  DrumsAccent(p);
  Bass(p, Andalusian, BassStyle::Pulse, 44);
  Chords(p, Andalusian, 20);
  Lead(p, position == 13 ? ThemeC : ThemeCAnswer, 38);
  if (position == 14) {
    Arp(p, Andalusian, 2, 18);
    Snare(p, 58, 40);
    Snare(p, 62, 54);
  }
}

// The second beat table: a broken beat.
void BrokenBeats(int position, Pattern& p) {
  if (position == 15) Crash(p, 0);
  DrumsBeatB(p);
  Bass(p, Main, BassStyle::Broken, 46);
  Chords(p, Main, 20);
  if (position == 15) {
    Arp(p, Main, 2, 22);
  } else {
    Lead(p, ThemeB, 38);
  }
}

// The offbeat scene.
void Offbeats(int, Pattern& p) {
  DrumsOffbeat(p);
  Bass(p, Main, BassStyle::Offbeat, 46);
  Chords(p, Main, 16);
  for (int r = 2; r < Rows; r += 4) {
    const Chord& c = Main[r / 16];
    Short(p, r, ChArp, c.tones[(r / 4) % 2 == 0 ? 2 : 1], InPluck, 26, 4);
  }
}

// The accent-cycle scene once more.
void LastAccentCycle(int, Pattern& p) {
  Crash(p, 0);
  DrumsAccent(p);
  Bass(p, Main, BassStyle::Pulse, 44);
  Chords(p, Main, 20);
  Lead(p, ThemeHigh, 36);
}

// Part one's closing: four to the floor, then the epic progression.
void ClosingGroove(int position, Pattern& p) {
  if (position <= 20) {
    if (position == 19) Crash(p, 0);
    DrumsFour(p);
    Bass(p, Main, BassStyle::Drive, 42);
    Chords(p, Main, 20);
    Arp(p, Main, position == 19 ? 1 : 2, 18);
    if (position == 20) Lead(p, ThemeB, 36);
    return;
  }
  if (position == 21) Crash(p, 0, 30);
  for (int r = 0; r < Rows; r += 8) Kick(p, r, 54);
  for (int r = 12; r < Rows; r += 16) Snare(p, r, 40);
  for (int r = 2; r < Rows; r += 4) Hat(p, r, 18);
  Bass(p, Epic, position == 21 ? BassStyle::Long : BassStyle::Pulse, 42);
  Chords(p, Epic, 22);
  if (position == 21) {
    Bell(p, BellAnswer, 26);
  } else {
    Arp(p, Epic, 2, 20);
  }
}

// The falling sprite: a line that falls with it, rows 28 of 23 to 36 of 24.
void FallingSprite(int position, Pattern& p) {
  Chords(p, Main, 22);
  Bass(p, Main, BassStyle::Long, 40);
  if (position == 23) {
    static constexpr int Fall[9] = {81, 79, 77, 76, 74, 72, 70, 69, 67};
    for (int i = 0; i < 9; ++i) Note(p, 28 + 4 * i, ChArp, Fall[i], InPluck, 30);
    return;
  }
  static constexpr int Fall[10] = {65, 64, 62, 60, 58, 57, 55, 53, 52, 50};
  for (int i = 0; i < 10; ++i) Note(p, 4 * i, ChArp, Fall[i] + 12, InPluck, 30 - i);
  DrumsHalf(p, 2, 54);
  Roll(p, 48, 62, 2, 24, 44);
  Impact(p, 55, 44);
}

// The end of part one's closing: its last frame holds until part two, so
// three short bars: the theme's head on the accent groove, a stop-time
// break on B flat under a rising swell, and a drum fill on the dominant
// into part two's title.
void ClosingThemes(int position, Pattern& p) {
  switch (position) {
    case 25:
      Crash(p, 0);
      Impact(p, 0, 44);
      DrumsAccent(p);
      Bass(p, Main, BassStyle::Pulse, 44);
      Chords(p, Main, 20);
      Lead(p, ThemeA, 38);
      Arp(p, Main, 2, 18);
      break;
    case 26:
      Kick(p, 0, 62);
      Crash(p, 0, 30);
      Snare(p, 0, 44);
      BarChord(p, Bb, 0, 22);
      BarVoices(p, Bb, 0, 28, 44);
      Phrase(p, ChLead, InLead, "F5:4 E5:2 D5:2 C5:8", 36);
      Riser(p, 0, 28);
      break;
    default:
      BarChord(p, AMajor, 0, 22);
      Note(p, 0, ChChoir, AMajor.tones[2] - 12, InChoir, 28);
      for (int r = 0; r < 16; ++r)
        Short(p, r, ChBass, r % 4 == 2 ? 45 : 33, InBass, r % 4 == 0 ? 42 : 30, 3);
      Phrase(p, ChLead, InLead, "E5:8 C#5:8", 34);
      Kick(p, 0, 60);
      Kick(p, 4, 54);
      Roll(p, 6, 11, 1, 24, 40);
      Tom(p, 12, 5, 50);
      Tom(p, 13, 2, 52);
      Snare(p, 14, 56);
      Snare(p, 15, 60);
      break;
  }
  EndAfter(p, 16);
}

// Part two's title card: it fades in at once.
void PartTwoCard(int position, Pattern& p) {
  if (position == 28) {
    Impact(p, 0, 56);
    Crash(p, 0, 40);
    Chords(p, Andalusian, 26);
    Choir(p, Andalusian, 30);
    Bass(p, Andalusian, BassStyle::Long, 44);
    Bell(p, BellTwo, 28);
    Riser(p, 32, 24);
    return;
  }
  Crash(p, 0, 34);
  DrumsHalf(p, 0, 50);
  Bass(p, Andalusian, BassStyle::Pulse, 40);
  Chords(p, Andalusian, 22);
  Choir(p, Andalusian, 22);
}

// The rising sprites.
void RisingSprites(int position, Pattern& p) {
  DrumsRising(p, position == 30);
  Bass(p, Andalusian, BassStyle::HalfTime, 44);
  Chords(p, Andalusian, 22);
  Lead(p, position == 30 ? ThemeC : ThemeCAnswer, 36);
  if (position == 31) Fill(p);
}

// The blink scene.
void Blinks(int position, Pattern& p) {
  if (position == 32) Crash(p, 0);
  DrumsHalf(p);
  Bass(p, Andalusian, BassStyle::Pulse, 44);
  Chords(p, Andalusian, 20);
  if (position == 32 || position == 35) Lead(p, ThemeC, 38);
  if (position == 33) Lead(p, ThemeCAnswer, 38);
  if (position == 33) Arp(p, Andalusian, 2, 18);
  if (position == 34) {
    Arp(p, Andalusian, 1, 18);
    Choir(p, Andalusian, 24);
  }
  if (position == 35) Fill(p);
}

// The black pause before part three: a bar each of choir over the drone,
// D minor, B flat, G minor, then the dominant with a snare roll, the swell
// peaking on part three's title.
void BlackPause(int position, Pattern& p) {
  static constexpr Chord PauseChords[4] = {Dm, Bb, Gm, AMajor};
  static constexpr std::string_view Bells[4] = {"D5:8 A4:8", "F5:8 D5:8", "G5:8 D5:8",
                                                "E5:8 C#5:8"};
  const int k = position - 36;
  if (position == 36) Drone(p, 0, 36);
  BarChord(p, PauseChords[k], 0, 16 + 2 * k, Attack::Swell);
  BarVoices(p, PauseChords[k], 0, 30, position == 36 ? 0 : 32);
  Bell(p, Bells[k], 24);
  if (position == 38) {
    Kick(p, 0, 40);
    Riser(p, 0, 30);
  }
  if (position == 39) {
    for (int r = 0; r < 16; r += 2)
      Short(p, r, ChBass, AMajor.bass, InBass, r % 4 == 0 ? 32 : 24, 5);
    for (int r = 0; r < 16; r += 2) Hat(p, r, 8 + r);
    Roll(p, 0, 15, 1, 20, 54);
    Fade(p, ChDrone, 0, 15, 36, 0);
  }
  EndAfter(p, 16);
}

// Part three's title card: phrygian colour.
void PartThreeCard(int, Pattern& p) {
  Impact(p, 0, 56);
  Crash(p, 0, 40);
  Chords(p, Phrygian, 24);
  Choir(p, Phrygian, 30);
  Bass(p, Phrygian, BassStyle::Long, 40);
  Bell(p, BellThree, 28);
  Riser(p, 32, 24);
}

// The panel fades in on row 20, everything out on row 40.
void PanelFade(int, Pattern& p) {
  Chords(p, Phrygian, 22);
  Bass(p, Phrygian, BassStyle::Pulse, 40);
  for (int r = 0; r < Rows; r += 16) Kick(p, r, 50);
  for (int r = 2; r < Rows; r += 4) Hat(p, r, 16);
  Snare(p, 20, 46);
  Crash(p, 20, 26);
  Snare(p, 40, 46);
  Lead(p, ThemeD, 32);
}

// Flashes on row 32 of 42, rows 0 and 34 of 43, row 8 of 44; the last
// half of 44 stops.
void Flashes(int position, Pattern& p) {
  DrumsHalf(p, 0, 56);
  Bass(p, Phrygian, BassStyle::Pulse, 42);
  Chords(p, Phrygian, 22);
  if (position == 42) {
    Arp(p, Phrygian, 2, 18);
    Kick(p, 32, 64);
    Crash(p, 32, 40);
    Impact(p, 32, 44);
  }
  if (position == 43) {
    Crash(p, 0, 40);
    Snare(p, 34, 56);
    Crash(p, 34, 36);
    Lead(p, ThemeD, 36);
  }
  if (position == 44) {
    Kick(p, 8, 64);
    Crash(p, 8, 40);
    for (int r = 32; r < Rows; ++r) {
      p.cells[r][ChKick] = S3m::Cell{};
      p.cells[r][ChSnare] = S3m::Cell{};
      p.cells[r][ChHat] = S3m::Cell{};
      p.cells[r][ChBass] = S3m::Cell{};
    }
    Cut(p, 32, ChBass);
    Fade(p, ChPad1, 33, 63, 22, 12);
    Fade(p, ChPad2, 33, 63, 22, 12);
    Fade(p, ChPad3, 33, 63, 22, 12);
  }
}

// The police report, typed line by line over a heartbeat.
void PoliceReport(int position, Pattern& p) {
  switch (position) {
    case 45:
      Drone(p, 0, 30);
      Chords(p, Phrygian, 14, Attack::Swell);
      Bass(p, Phrygian, BassStyle::Heartbeat, 34);
      Heartbeat(p);
      TypeLines(p, {0, 8, 14, 28, 33, 37, 42});
      Note(p, 21, ChArp, 74, InBell, 26);
      break;
    case 46:
      Chords(p, Phrygian, 14, Attack::Swell);
      Bass(p, Phrygian, BassStyle::Heartbeat, 34);
      Heartbeat(p);
      TypeLines(p, {0, 8, 12, 17, 20, 22, 32, 37});
      Note(p, 42, ChArp, 69, InBell, 24);
      Impact(p, 45, 40);
      Note(p, 45, ChArp, 62, InBell, 30);
      break;
    case 47:
      Chords(p, Phrygian, 16, Attack::Swell);
      Bass(p, Phrygian, BassStyle::Heartbeat, 36);
      Heartbeat(p);
      TypeLines(p, {0, 3, 16, 32, 35, 48, 51});
      Arp(p, Phrygian, 4, 18);
      break;
    default:
      Chords(p, Phrygian, 16, Attack::Swell);
      Bass(p, Phrygian, BassStyle::Heartbeat, 36);
      Heartbeat(p);
      TypeLines(p, {0});
      Click(p, 3, 0, 30);
      Riser(p, 16, 28);  // "RESURRECTION IN PROGRESS..." to the fade
      Fade(p, ChDrone, 16, 48, 30, 0);
      break;
  }
}

// The still picture after the report.
void StillPicture(int, Pattern& p) {
  Impact(p, 0, 52);
  Crash(p, 0);
  DrumsAccent(p);
  Bass(p, Main, BassStyle::Pulse, 44);
  Chords(p, Main, 20);
  Lead(p, ThemeA, 38);
}

// The forward frame run: frames on rows 16, 24, 28, 33, 36, 40, 47.
void FrameRunForward(int, Pattern& p) {
  Bass(p, Main, BassStyle::Pulse, 42);
  Chords(p, Main, 20);
  for (int r = 0; r < Rows; r += 2) Hat(p, r, r % 4 == 0 ? 20 : 12);
  Kick(p, 0, 60);
  Kick(p, 16, 64);
  Snare(p, 24);
  Kick(p, 28, 60);
  Snare(p, 33, 54);
  Kick(p, 36, 60);
  Snare(p, 40);
  Kick(p, 47, 64);
  Crash(p, 47, 36);
  Crash(p, 60, 24);
  Lead(p, ThemeB, 36);
}

// The staged sprites: rows 4, 12 and 24.
void StagedSprites(int, Pattern& p) {
  Bass(p, Main, BassStyle::Drive, 42);
  Chords(p, Main, 20);
  Kick(p, 4, 62);
  Snare(p, 12, 52);
  Kick(p, 24, 64);
  Crash(p, 24, 38);
  Kick(p, 28, 56);
  DrumsFour(p, 32);
  Arp(p, Main, 1, 18);
}

// The backward frame run: frames on rows 0, 8, 20, 22, 24, 27, 30; out
// from row 48.
void FrameRunBackward(int, Pattern& p) {
  Chords(p, Main, 20);
  Bass(p, Main, BassStyle::Pulse, 42);
  Kick(p, 0, 64);
  Crash(p, 0, 36);
  Snare(p, 8);
  Kick(p, 20, 58);
  Kick(p, 22, 54);
  Snare(p, 24);
  Snare(p, 27, 44);
  Snare(p, 30, 54);
  for (int r = 32; r < 48; r += 4) Kick(p, r, 56);
  for (int r = 0; r < 48; r += 2) Hat(p, r, r % 4 == 0 ? 20 : 12);
  for (int r = 48; r < Rows; ++r) p.cells[r][ChBass] = S3m::Cell{};
  Cut(p, 48, ChBass);
  Lead(p, ThemeHigh, 34);
  for (int r = 48; r < Rows; ++r) p.cells[r][ChLead] = S3m::Cell{};
  Cut(p, 48, ChLead);
  Fade(p, ChPad1, 49, 63, 20, 6);
  Fade(p, ChPad2, 49, 63, 20, 6);
  Fade(p, ChPad3, 49, 63, 20, 6);
}

// The second pause, before the final part: D minor and G minor under the
// choir, then the dominant with falling toms, the swell peaking on the
// final part's picture.
void SecondPause(int position, Pattern& p) {
  switch (position) {
    case 53:
      Drone(p, 0, 34);
      BarChord(p, Dm, 0, 14, Attack::Swell);
      BarVoices(p, Dm, 0, 28, 0);
      Bell(p, "D5:16", 22);
      break;
    case 54:
      BarChord(p, Gm, 0, 14, Attack::Swell);
      BarVoices(p, Gm, 0, 28, 28);
      Bell(p, "G5:8 D5:8", 22);
      Riser(p, 0, 30);
      break;
    default:
      BarChord(p, AMajor, 0, 16);
      BarVoices(p, AMajor, 0, 28, 32);
      Fade(p, ChDrone, 0, 15, 34, 0);
      Tom(p, 8, 7, 40);
      Tom(p, 10, 5, 44);
      Tom(p, 12, 2, 50);
      Tom(p, 14, 0, 56);
      break;
  }
  EndAfter(p, 16);
}

// The final part's picture.
void FinalPicture(int, Pattern& p) {
  Crash(p, 0);
  Impact(p, 0, 50);
  DrumsFour(p);
  Bass(p, Epic, BassStyle::Pulse, 44);
  Chords(p, Epic, 22);
  Arp(p, Epic, 2, 20);
}

// The first flip scene, then the still picture after it.
void FlipsA(int position, Pattern& p) {
  if (position == 57) {
    Crash(p, 0);
    DrumsFlipA(p);
    Bass(p, Main, BassStyle::Pulse, 44);
    Chords(p, Main, 20);
    Lead(p, ThemeA, 38);
    return;
  }
  DrumsAccent(p);
  Bass(p, Main, BassStyle::Drive, 42);
  Chords(p, Main, 20);
  Lead(p, ThemeB, 38);
}

// The second flip scene.
void FlipsB(int, Pattern& p) {
  Crash(p, 0);
  DrumsFlipB(p);
  Bass(p, Main, BassStyle::Drive, 42);
  Chords(p, Main, 20);
  Lead(p, ThemeHigh, 36);
  Arp(p, Main, 2, 18);
}

// The fire's picture fades in: the build.
void FireBuild(int, Pattern& p) {
  Chords(p, SlowSecond, 24);
  Choir(p, SlowSecond, 26);
  for (int r = 0; r < Rows; r += 2) {
    Short(p, r, ChBass, r < 32 ? 31 : 33, InBass, 30 + r / 4, 5);
  }
  Roll(p, 0, 28, 4, 20, 30);
  Roll(p, 32, 46, 2, 32, 42);
  Roll(p, 48, 63, 1, 44, 60);
  Riser(p, 32, 34);
}

// The fire.
void Fire(int, Pattern& p) {
  Crash(p, 0, 44);
  Impact(p, 0, 56);
  Crash(p, 32, 38);
  DrumsFour(p);
  Bass(p, Main, BassStyle::Drive, 46);
  Chords(p, Main, 24);
  Choir(p, Main, 28);
  Lead(p, ThemeHigh, 40);
  Arp(p, Main, 1, 18);
}

// The closing sprites: "k" and "a" on row 48 of 62; the last sprite walks
// on rows 2 to 17 of 64, then the dominant.
void ClosingSprites(int position, Pattern& p) {
  switch (position) {
    case 62:
      Crash(p, 0, 30);
      Chords(p, Main, 22);
      Bass(p, Main, BassStyle::Long, 40);
      Bell(p, BellIntro, 26);
      for (int r : {0, 16, 32}) Kick(p, r, 44);
      Kick(p, 48, 62);
      Crash(p, 48, 36);
      Lead(p, ThemeB, 30);
      break;
    case 63:
      Chords(p, Main, 22);
      Bass(p, Main, BassStyle::Pulse, 36);
      for (int r : {16, 20, 24, 28, 32, 42}) Kick(p, r, 58);
      for (int r : {18, 22, 26, 38}) Snare(p, r, 48);
      for (int r = 44; r < 60; ++r) {
        static constexpr int Cycle[4] = {0, 1, 2, 1};
        const Chord& c = Main[r / 16];
        Note(p, r, ChArp, c.tones[Cycle[(r - 44) % 4]] + 12, InPluck, 24);
        Hat(p, r, r % 2 == 0 ? 20 : 12);
        if (r % 4 == 0) Kick(p, r, 58);
        if (r % 4 == 2) Snare(p, r, 46);
      }
      break;
    default:
      Chords(p, Main, 20);
      for (int r = 2; r <= 14; r += 2) {
        if (r % 4 == 2) {
          Kick(p, r, 56);
        } else {
          Snare(p, r, 44);
        }
      }
      Snare(p, 15, 44);
      Snare(p, 16, 50);
      Snare(p, 17, 56);
      Crash(p, 18, 40);
      Impact(p, 18, 48);
      Note(p, 18, ChPad1, 61, InPad, 26);
      Note(p, 18, ChPad2, 64, InPad, 26);
      Note(p, 18, ChPad3, 69, InPad, 26);
      Note(p, 18, ChChoir, 57, InChoir, 30);
      Note(p, 18, ChBass, 33, InBass, 44);
      Drone(p, 18, 34);
      Riser(p, 32, 28);
      break;
  }
}

// The end: D minor, everything dying away.
void LastCadence(int, Pattern& p) {
  Impact(p, 0, 58);
  Crash(p, 0, 44);
  Chords(p, Tonic, 28);
  Note(p, 0, ChChoir, 57, InChoir, 34);
  Note(p, 0, ChBass, 38, InBass, 46);
  Note(p, 0, ChArp, 74, InBell, 30);
  Note(p, 0, ChLead, 62, InLead, 26);
  Fade(p, ChLead, 1, 24, 26, 0);
  struct Tail {
    int channel, volume;
  };
  static constexpr Tail Tails[] = {{ChPad1, 28},  {ChPad2, 28}, {ChPad3, 28},
                                   {ChChoir, 34}, {ChBass, 46}, {ChDrone, 34}};
  for (const Tail& t : Tails) Fade(p, t.channel, 16, 59, t.volume, 0);
  for (const Tail& t : Tails) Cut(p, 60, t.channel);
}

// The sections by position: each composes the positions first..last.
struct Section {
  int first;
  int last;
  void (*compose)(int position, Pattern& p);
};

constexpr Section Sections[] = {
    {0, 2, Intro},
    {3, 5, PartOneCard},
    {6, 6, FirstBeats},
    {7, 8, Accents},
    {9, 10, SecondBeats},
    {11, 14, AccentCycle},
    {15, 16, BrokenBeats},
    {17, 17, Offbeats},
    {18, 18, LastAccentCycle},
    {19, 22, ClosingGroove},
    {23, 24, FallingSprite},
    {25, 27, ClosingThemes},
    {28, 29, PartTwoCard},
    {30, 31, RisingSprites},
    {32, 35, Blinks},
    {36, 39, BlackPause},
    {40, 40, PartThreeCard},
    {41, 41, PanelFade},
    {42, 44, Flashes},
    {45, 48, PoliceReport},
    {49, 49, StillPicture},
    {50, 50, FrameRunForward},
    {51, 51, StagedSprites},
    {52, 52, FrameRunBackward},
    {53, 55, SecondPause},
    {56, 56, FinalPicture},
    {57, 58, FlipsA},
    {59, 59, FlipsB},
    {60, 60, FireBuild},
    {61, 61, Fire},
    {62, 64, ClosingSprites},
    {65, 65, LastCadence},
};

// Every position in exactly one section, in order.
constexpr bool SectionsCoverTheSong() {
  int next = 0;
  for (const Section& s : Sections) {
    if (s.first != next || s.last < s.first) return false;
    next = s.last + 1;
  }
  return next == PositionCount;
}
static_assert(SectionsCoverTheSong());

}  // namespace

std::vector<uint8_t> ChannelPanning() {
  std::vector<uint8_t> pan(ChannelCount);
  pan[ChKick] = 7;
  pan[ChSnare] = 8;
  pan[ChHat] = 10;
  pan[ChBass] = 7;
  pan[ChPad1] = 3;
  pan[ChPad2] = 12;
  pan[ChPad3] = 8;
  pan[ChLead] = 6;
  pan[ChArp] = 10;
  pan[ChFx] = 8;
  pan[ChCrash] = 5;
  pan[ChDrone] = 8;
  pan[ChChoir] = 9;
  return pan;
}

std::vector<Pattern> Compose() {
  std::vector<Pattern> patterns(PositionCount);
  for (const Section& section : Sections) {
    for (int position = section.first; position <= section.last; ++position) {
      section.compose(position, patterns[position]);
    }
  }
  for (Pattern& p : patterns) {
    // Bass, pads, lead and choir are looped: a part that does not play on
    // at the start of a pattern stops there instead of droning on.
    for (int ch : {ChBass, ChPad1, ChPad2, ChPad3, ChLead, ChChoir}) {
      if (p.cells[0][ch].note == S3m::NoNote) Cut(p, 0, ch);
    }
  }
  return patterns;
}

}  // namespace SongMaker::Score
