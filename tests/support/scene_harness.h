// The stage for scene tests: the virtual clock (nothing sleeps), no
// window, graphics mode with the pages allocated and cleared, and the
// scripted song clock polled in place of a playing song.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "pc/display.h"
#include "pc/timing.h"
#include "pc/vga.h"
#include "songclock/songclock.h"
#include "tests/support/scripted_clock.h"

namespace TestData {

inline void EnterSceneStage() {
  Timing::UseClock(Timing::ClockKind::Virtual);
  Display::Use(Display::Backend::Headless);
  Graphics::SetGraphicsMode();
  if (Graphics::WorkPage() == nullptr) Graphics::AllocatePages();
  Graphics::ClearPage(Graphics::WorkPage(), 0);
  Graphics::ClearPage(Graphics::PicturePage(), 0);
  Graphics::ClearPage(Graphics::Screen(), 0);
  SongClock::UsePolledPlayer(Kit::Scripted::Player());
}

inline void LeaveSceneStage() {
  if (Graphics::FontLoaded()) Graphics::FreeFont();
}

// A copy of a page, for comparing frames.
inline std::vector<uint8_t> PageCopy(const uint8_t* page) {
  return std::vector<uint8_t>(page, page + Graphics::PageSize);
}

}  // namespace TestData
