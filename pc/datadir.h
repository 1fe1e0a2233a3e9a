// Where the data files and the sound configuration are: one rule for every
// program. The data directory is chosen at start:
//   1. --data DIR, else $MORBIDARIUM_DATA: any existing directory
//   2. the current directory, when it holds any of the data files (the
//      song, DATA01.DAT .. DATA42.DAT) or MIDAS.CFG, in any case
//   3. $XDG_DATA_HOME/morbidarium (default ~/.local/share/morbidarium),
//      the user's own files, when it holds any of them
//   4. the installed stand-in set: morbidarium/standin in each folder of
//      $XDG_DATA_DIRS (default /usr/local/share, /usr/share), then
//      share/morbidarium/standin beside the installed program (bin/..)
//   5. the current directory, as on the PC
// Inside it, every program behaves as it would in the current directory
// of the PC: a missing file is the program's own message, never a search
// elsewhere.
//
// MIDAS.CFG is read from the data directory, else from the configuration
// directory, $XDG_CONFIG_HOME/morbidarium (default ~/.config/morbidarium).
// Setup writes it where the show then reads it: the data directory's file
// when it holds one (a file that cannot be replaced is the kit's "Unable to
// write file", never a second copy elsewhere that would be ignored), else
// the data directory when it can be written, else the configuration
// directory. A folder of an installed package (a folder of $XDG_DATA_DIRS,
// the installation's share/) is never written, and its MIDAS.CFG never
// read: the user's own choice is in the configuration directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DataDir {

// The song, the first of the data files.
inline constexpr std::string_view SongFile = "MUSIC.DAT";
// The one file that may live outside the data directory.
inline constexpr std::string_view ConfigFile = "MIDAS.CFG";
// A --data or MORBIDARIUM_DATA that is no directory ends the program with
// one line and this code.
inline constexpr int BadDataDirectoryExitCode = 1;

// Runs the search and makes its result the data directory. dataOption is
// the value of --data, or nothing. program names the program in the line
// written for a bad directory.
void Choose(const std::optional<std::string>& dataOption, std::string_view program);

// The data directory in use: "." until Choose or Use picks another.
const std::string& Current();
// Why it was chosen, for --verbose ("named by --data", ...).
const std::string& Reason();
// Makes directory the data directory without a search (tests, tools).
void Use(std::string directory);

// Whether a name is one of the data files (the song or DATA01.DAT ..
// DATA42.DAT) or the configuration file, compared without regard to case.
bool IsDataFileName(std::string_view name);
// Whether the directory holds one of them.
bool HoldsDataFiles(const std::string& directory);

// Whether the directory lies in a folder of an installed package (a
// folder of $XDG_DATA_DIRS, or the share/ of the installation the program
// runs from).
bool IsInstalledFolder(const std::string& directory);

// The per-user configuration directory; empty when neither XDG_CONFIG_HOME
// nor HOME is set.
std::string ConfigDirectory();

// Whether name is the configuration file (compared without regard to case).
bool IsConfigFile(std::string_view name);

// Where the configuration file is read from: the data directory's (not in
// an installed folder), else the configuration directory's; nothing when
// neither has one.
std::optional<std::string> ConfigReadPath();

// Where the configuration file is to be written (see above); the
// configuration directory is made when it is the place. The path is the
// bare name when the data directory is the current one.
std::string ConfigWritePath();

// Where the files are and why, for --verbose: the data directory and the
// MIDAS.CFG read (and, with forWriting, the one setup writes), one line
// each, each beginning with the program's name.
std::string Explain(std::string_view program, bool forWriting);

// The rule in words, for --help.
std::string_view SearchHelp();

}  // namespace DataDir
