// The chain of the show: the configuration check, the opening, the four
// parts and the closing, called in this order by main.
#pragma once

#include <cstdint>
#include <string_view>

namespace Show {

bool MusicEnabled();
void SetMusicEnabled(bool enabled);

void CheckConfigFile();
void OpeningSequence();
void ShowPictureUntil(std::string_view fileName, uint8_t position, uint8_t row);
void PartOneTitle();
void PartOneSequence();
void PartTwoSequence();
void PartThreeSequence();
void FinalSequence();
[[noreturn]] void ClosingSequence();

// The whole run after the platform is up: check, then every sequence.
[[noreturn]] void RunShow();

}  // namespace Show
