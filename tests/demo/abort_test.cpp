// The Esc exit: the fade to black while pages, font and song are still
// there, then everything freed, text mode, the line and exit code 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/music.h"
#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics/palette.h"
#include "musickit/kit.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "soundconfig/devices.h"
#include "soundconfig/soundconfig.h"
#include "tests/support/datafiles.h"
#include "tests/support/song_builder.h"

namespace {

// What each retrace of the exit showed and what was still held then.
struct Frame {
  int brightest;  // the highest level of any DAC component
  bool pages;
  bool font;
  bool song;
};

std::vector<Frame> frames;

void RecordFrame(uint64_t, const uint8_t*, const uint8_t* dac) {
  frames.push_back({*std::max_element(dac, dac + Vga::DacBytes), Graphics::WorkPage() != nullptr,
                    Graphics::FontLoaded(), Kit::SongPlaying() == 1});
}

// Run on the way out: one line that sums up the retraces of the exit and
// what is left at its end, for the parent to match.
void Summarise() {
  int fadeFrames = 0;
  bool stepsOfOne = true;
  bool heldThroughFade = true;
  int lastFade = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].pages) continue;
    ++fadeFrames;
    lastFade = frames[i].brightest;
    heldThroughFade = heldThroughFade && frames[i].font && frames[i].song;
    if (i > 0 && frames[i].brightest != std::max(frames[i - 1].brightest - 1, 0)) {
      stepsOfOne = false;
    }
  }
  std::fprintf(
      stderr, "fade retraces %d, first %d, last %d, steps of one %d, held %d; left: ", fadeFrames,
      frames.empty() ? -1 : frames.front().brightest, lastFade, stepsOfOne, heldThroughFade);
  std::fprintf(stderr, "pages %d font %d song %d text %d\n", Graphics::WorkPage() != nullptr,
               Graphics::FontLoaded(), Kit::SongPlaying(), Vga::VideoMode() == 3);
}

class AbortDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    Timing::UseClock(Timing::ClockKind::Virtual);
    Sound::SoundConfigRecord config = {Sound::NoSoundDevice, 0x220, 5, 1, -1, 44100, 0};
    uint8_t bytes[Sound::ConfigFileSize];
    Sound::EncodeConfig(config, bytes);
    TestSong::WriteFile("MIDAS.CFG", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    TestSong::WriteFile("MUSIC.DAT", TestSong::BuildMod({}));
    TestData::WriteFont("data22", {TestData::SolidGlyph('A', 6, 8, 1)});
  }

  TestData::ScratchDir scratch_;
};

// The picture (its brightest level 63, the border entry 0 as well) fades one level a retrace over
// 64 retraces, with pages, font and song all held; then all three are gone, the screen in text mode
// and the line written.
TEST_F(AbortDemo, FadesOutBeforeFreeingAndEndsWithItsLine) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Display::Use(Display::Backend::Capture);
        Display::SetFrameSink(RecordFrame);
        Graphics::SetGraphicsMode();
        Graphics::AllocatePages();
        Graphics::LoadFont("data22");
        for (int i = 0; i < Vga::DacEntries; ++i) {
          const auto level = static_cast<uint8_t>((i + 63) % 64);  // entry 0 too
          Graphics::SetColor(static_cast<uint8_t>(i), level, level, level);
        }
        Music::StartMusic("music.dat");
        if (Kit::SongPlaying() != 1) std::_Exit(3);
        Runtime::AddRestoreStep(Summarise);
        Music::AbortDemo();
      },
      testing::ExitedWithCode(0),
      "^You pressed \"Esc\" , you Suck!\nfade retraces 64, first 63, last 0, steps of one 1, "
      "held 1; left: pages 0 font 0 song 0 text 1\n$");
}

}  // namespace
