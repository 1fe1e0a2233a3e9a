// The capture's output files: each is written under a fresh name beside
// the one asked for (a file created anew, or a directory of the capture's
// own for what ffmpeg writes), flushed to the disk and renamed over the
// file asked for only when it is whole. A file of that name stays as it
// was until then, and a link planted at any of these names is replaced or
// refused, never followed.
#pragma once

#include <string>

namespace OutputFile {

// The directory part of path ("." when it has none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);

// Whether anything (a link included) is at path.
bool Exists(const std::string& path);

// Empty when a finished file may be renamed to path (nothing there, a
// file or a link), else the reason ("it is a directory"; a device or a
// pipe, such as /dev/null, is never replaced either).
std::string CheckTarget(const std::string& path);

// A new file beside path, named ".NAME.xxxxxx" (created here, never one
// that was there); its descriptor, or -1 with the reason.
int CreateBeside(const std::string& path, std::string& temporary, std::string& error);

// A new file at path, which must not exist: -1 with the reason when it
// does (a link included) or cannot be made.
int CreateNew(const std::string& path, std::string& error);

// A new directory beside path, ".NAME.xxxxxx", open to this user only.
bool MakeDirectoryBeside(const std::string& path, std::string& directory, std::string& error);

// The finished file temporary to the disk, then renamed to path, then the
// rename to the disk. False with the reason; temporary is left as it was.
bool Commit(const std::string& temporary, const std::string& path, std::string& error);

// Removes a directory made by MakeDirectoryBeside with what it holds.
void RemoveDirectory(const std::string& directory);

// The directory of path to the disk (a rename in it kept).
void SyncDirectoryOf(const char* path);

}  // namespace OutputFile
