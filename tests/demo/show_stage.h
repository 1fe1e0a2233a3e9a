// The stage for the sequence tests: small stand-ins for the data files of
// the opening and of parts one and two (flat pictures of their own colour,
// fonts of solid glyphs, the title palette), and a scripted song that
// takes listed steps first and then plays on at a steady pace while every
// poll is shown to the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graphics/palette.h"
#include "pc/timing.h"
#include "tests/support/datafiles.h"
#include "tests/support/scripted_clock.h"

namespace ShowStage {

using Kit::Scripted::Step;

// The flat colour of each picture of the opening and parts one and two.
inline const std::map<std::string, uint8_t>& PictureColours() {
  static const std::map<std::string, uint8_t> colours = {
      {"DATA20.DAT", 20}, {"DATA04.DAT", 4}, {"DATA05.DAT", 5},  {"DATA16.DAT", 16},
      {"DATA14.DAT", 14}, {"DATA02.DAT", 2}, {"DATA09.DAT", 9},  {"DATA01.DAT", 1},
      {"DATA10.DAT", 10}, {"DATA08.DAT", 8}, {"DATA11.DAT", 11}, {"DATA17.DAT", 17},
      {"DATA15.DAT", 15}};
  return colours;
}

inline uint8_t ColourOf(const std::string& file) { return PictureColours().at(file); }

// Title-card glyphs: every letter, digit and colon of the cards, solid.
constexpr uint8_t CardInk = 200;

inline void WriteCardFont() {
  std::vector<TestData::GlyphRecord> glyphs;
  for (char c = 'A'; c <= 'Z'; ++c) glyphs.push_back(TestData::SolidGlyph(c, 14, 18, CardInk));
  for (char c : {'1', '2', ':'}) glyphs.push_back(TestData::SolidGlyph(c, 8, 18, CardInk));
  TestData::WriteFont("data38", glyphs);
}

// Sprite fonts: each named glyph a small block of its own colour.
inline void WriteSpriteFont(const std::string& name, const std::string& codes,
                            uint8_t firstColour) {
  std::vector<TestData::GlyphRecord> glyphs;
  uint8_t colour = firstColour;
  for (char c : codes) glyphs.push_back(TestData::SolidGlyph(c, 6, 6, colour++));
  TestData::WriteFont(name, glyphs);
}

// Every file that the opening and parts one and two read.
inline void WriteShowFiles() {
  for (const auto& [file, colour] : PictureColours()) {
    const uint8_t c = colour;
    TestData::WritePcx(
        file, 320, 200, [c](int, int) { return c; },
        TestData::Palette8([](int entry, int k) { return (entry + 7 * k) % 64; }));
  }
  std::vector<uint8_t> titlePalette(768);
  for (size_t i = 0; i < titlePalette.size(); ++i)
    titlePalette[i] = static_cast<uint8_t>((i / 3 + i % 3) % 64);
  TestData::WriteBytes("DATA42.DAT", titlePalette);
  WriteCardFont();
  WriteSpriteFont("data31", "BCE", 100);
  WriteSpriteFont("data32", "BCDEFGHIJKO", 110);
  WriteSpriteFont("data27", "BCD", 130);
  WriteSpriteFont("data23", "BCDEFG", 140);
  WriteSpriteFont("data26", "BCDEFGHIJKL", 150);
  WriteSpriteFont("data34", "BCDEFG", 170);
  WriteSpriteFont("data35", "BCDEFGHI", 180);
}

inline bool DacBlack() {
  for (int i = 0; i < 256; ++i) {
    const Graphics::Rgb c = Graphics::GetColor(static_cast<uint8_t>(i));
    if (c.red != 0 || c.green != 0 || c.blue != 0) return false;
  }
  return true;
}

// The pace of the stand-in song: speed 6 at tempo 135, 6 ticks of
// 2.5 / 135 s to a row, 9 rows a second.
constexpr double SongRowsPerSecond = 135.0 / (6 * 2.5);

// The song for a test: the listed steps one per poll, then from the last
// of them (or from position 0, row 0) on at rowsPerSecond on the show
// clock. onPoll sees every poll (its index and the step it gets) before
// the scene does. A run that polls far past what the test allows throws.
inline void ScriptThenPace(std::vector<Step> steps, double rowsPerSecond,
                           std::function<void(uint64_t, const Step&)> onPoll, uint64_t pollLimit) {
  struct Pace {
    bool started = false;
    double start = 0;
    uint32_t firstRow = 0;
  };
  auto pace = std::make_shared<Pace>();
  Kit::Scripted::SetFunction([steps = std::move(steps), rowsPerSecond, onPoll = std::move(onPoll),
                              pollLimit, pace](uint64_t poll) {
    if (poll > pollLimit) throw std::runtime_error("the sequence polled past its limit");
    Step step{};
    if (poll < steps.size()) {
      step = steps[poll];
    } else {
      if (!pace->started) {
        pace->started = true;
        pace->start = Timing::Now();
        pace->firstRow = steps.empty() ? 0u : 64u * steps.back().position + steps.back().row;
      }
      const double elapsed = Timing::Now() - pace->start;
      const uint32_t rows =
          pace->firstRow + static_cast<uint32_t>(std::floor(elapsed * rowsPerSecond));
      step = {static_cast<uint16_t>(rows / 64), static_cast<uint16_t>(rows % 64)};
    }
    if (onPoll) onPoll(poll, step);
    return step;
  });
}

}  // namespace ShowStage
