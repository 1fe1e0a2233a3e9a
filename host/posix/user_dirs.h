// The user's folders as the XDG base and user directory rules name them:
// where the window remembers its size, where screenshots go.
#pragma once

#include <string>
#include <string_view>

namespace UserDirs {

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
std::string ConfigHome();

// The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file
// ("$HOME/..." expanded with home, or an absolute path); empty when the
// file does not name it or names it in another form.
std::string PicturesFromUserDirs(std::string_view fileText, std::string_view home);

// The pictures folder as xdg-user-dir finds it: $XDG_PICTURES_DIR, else
// XDG_PICTURES_DIR of ConfigHome()/user-dirs.dirs; the current directory
// (".") when neither names a folder that exists.
std::string PicturesDir();

// Replaces path with text: written to a temporary file beside it, then
// renamed over it, so a reader never sees half a file. Creates the
// missing folders of path. False with a reason on failure.
bool WriteFileSafely(const std::string& path, std::string_view text, std::string& reason);

}  // namespace UserDirs
