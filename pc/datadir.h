// Where the data files and the sound configuration are. The programs read
// their files from one data directory, chosen at start:
//   1. --data DIR
//   2. $MORBIDARIUM_DATA
//   3. the current directory, if it holds the song (MUSIC.DAT)
//   4. $XDG_DATA_HOME/morbidarium (default ~/.local/share/morbidarium)
//   5. each DIR/morbidarium of $XDG_DATA_DIRS (default /usr/local/share,
//      /usr/share)
//   6. share/morbidarium beside the installed program (bin/..)
// A directory from 3 to 6 is taken only when it holds the song; when none
// does, the current directory is used, as on the PC. The configuration
// file MIDAS.CFG is looked up in the data directory first and then in the
// configuration directory, $XDG_CONFIG_HOME/morbidarium (default
// ~/.config/morbidarium); it is written into the data directory when that
// can be written, and into the configuration directory otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DataDir {

// The song, whose presence makes a directory a data directory.
inline constexpr std::string_view SongFile = "MUSIC.DAT";
// The one file that may live outside the data directory.
inline constexpr std::string_view ConfigFile = "MIDAS.CFG";
// A --data or MORBIDARIUM_DATA that is no data directory ends the program
// with one line and this code.
inline constexpr int BadDataDirectoryExitCode = 1;

// Runs the search and makes its result the data directory. dataOption is
// the value of --data, or nothing. program names the program in the line
// written for a bad directory.
void Choose(const std::optional<std::string>& dataOption, std::string_view program);

// The data directory in use: "." until Choose or Use picks another.
const std::string& Current();
// Makes directory the data directory without a search (tests, tools).
void Use(std::string directory);

// The per-user configuration directory; empty when neither XDG_CONFIG_HOME
// nor HOME is set.
std::string ConfigDirectory();

// Whether name is the configuration file (compared without regard to case).
bool IsConfigFile(std::string_view name);

// Where the configuration file is to be written: the data directory's file
// (an existing one found without regard to case, else MIDAS.CFG) when the
// data directory or that file can be written; else the configuration
// directory's, made when missing. The path is the bare name when the data
// directory is the current one.
std::string ConfigWritePath();

// The search order and the configuration's places, for --help.
std::string_view SearchHelp();

}  // namespace DataDir
