// The data-file checker: the table of the 43 files of the show with their
// exact sizes, the title screen, the check with its progress bar, and the
// free-memory line, drawn with the Crt-style text layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace DataCheck {

struct DataFile {
  std::string_view name;
  uint32_t size;
};

inline constexpr int DataFileCount = 43;

// The files in the order they are checked: the song, then DATA01..DATA42.
inline constexpr std::array<DataFile, DataFileCount> DataFileTable = {{
    {"MUSIC.DAT", 996830}, {"DATA01.DAT", 30958}, {"DATA02.DAT", 17860}, {"DATA03.DAT", 17795},
    {"DATA04.DAT", 34762}, {"DATA05.DAT", 52635}, {"DATA06.DAT", 46948}, {"DATA07.DAT", 30343},
    {"DATA08.DAT", 16623}, {"DATA09.DAT", 41862}, {"DATA10.DAT", 29317}, {"DATA11.DAT", 5422},
    {"DATA12.DAT", 37386}, {"DATA13.DAT", 9287},  {"DATA14.DAT", 42749}, {"DATA15.DAT", 22716},
    {"DATA16.DAT", 33373}, {"DATA17.DAT", 34898}, {"DATA18.DAT", 59188}, {"DATA19.DAT", 48674},
    {"DATA20.DAT", 16337}, {"DATA21.DAT", 31411}, {"DATA22.DAT", 13773}, {"DATA23.DAT", 4443},
    {"DATA24.DAT", 19487}, {"DATA25.DAT", 8315},  {"DATA26.DAT", 8795},  {"DATA27.DAT", 6439},
    {"DATA28.DAT", 17024}, {"DATA29.DAT", 33746}, {"DATA30.DAT", 40469}, {"DATA31.DAT", 20612},
    {"DATA32.DAT", 16910}, {"DATA33.DAT", 37202}, {"DATA34.DAT", 29825}, {"DATA35.DAT", 40521},
    {"DATA36.DAT", 31205}, {"DATA37.DAT", 38117}, {"DATA38.DAT", 10891}, {"DATA39.DAT", 54130},
    {"DATA40.DAT", 12678}, {"DATA41.DAT", 56625}, {"DATA42.DAT", 768},
}};

// The number of files whose check has begun.
uint8_t FileCounter();
// The percentage in the progress box: 2 x FileCounter, 100 at the last.
uint8_t ProgressPercent();

// The whole run: title, check, memory line, key wait; ends the program
// with exit code 0 (also at the first bad file).
[[noreturn]] void TitleScreen();

// Text mode, the title bar and its shadow row; FileCounter := 0.
void DrawTitleBar();
// The heading, the progress box and every file in table order; false
// after the first missing or damaged one, whose message is on row 10.
bool CheckAllFiles();
// One file: counted, tested for presence and size, the bar and the
// percentage updated; false (and the message written) when it is missing
// or damaged. A file that is there but cannot be opened for reading and
// writing stops the program with run-time error 5.
bool CheckFile(std::string_view name, uint32_t size);
// What the check finds of one file.
enum class FileState { Good, Missing, Damaged };
// Presence and size of one file, nothing drawn or counted: the test of
// CheckFile (also its run-time error 5).
FileState ExamineFile(std::string_view name, uint32_t size);
// The line written for a file that is missing ("File missing: NAME") or
// damaged ("File damaged: NAME"); empty for a good one.
std::string BadFileMessage(FileState state, std::string_view name);
// " ■ Memory Available: <KB>KBs" on row 10.
void ShowFreeMemory();
// The memory the program could obtain now, in KB.
uint64_t FreeMemoryKb();

}  // namespace DataCheck
