// The sound configuration dialog: the screen frame, the scrolling list,
// the entry box, one question per setting, and the dialog that asks them
// in turn and fills SoundConfig.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Setup {

inline constexpr int ListRows = 14;

// Sets text mode 3 and draws the frame with its empty list area.
void DrawDialogScreen();

// The list of count items under a centred title, opened on preselected
// with the first item at the top; the chosen index, or -1 for Esc.
int ListMenu(std::string_view title, const std::string_view* items, int count, int preselected);

// A one-line box over the list asking for at most maxLength characters;
// 1 for Enter (text holds what was typed), 0 for Esc.
int EntryBox(std::string_view prompt, int maxLength, std::string& text);

// The questions; each writes its answer into SoundConfig and sets result
// to 1 (go on) or 0 (cancelled).
void AskSoundCard(int& result);
void AskPort(int& result);
void AskIrq(int& result);
void AskDma(int& result);
void AskMixingRate(int& result);
void AskOutputMode(int& result);

// Hexadecimal and decimal text to a value; -1 when a character is no
// digit; an empty text gives 0. Values too large for 32 bits saturate at
// 7FFFFFFFh.
int32_t ParseHex(std::string_view text);
int32_t ParseDecimal(std::string_view text);

// The whole dialog: 1 when every question of the chosen card was
// answered, 0 after Esc in a list. The dialog stays on the screen.
int RunConfigDialog();

}  // namespace Setup
