// The data directory and the configuration file's places: one rule for
// every program (see datadir.h).
#include "pc/datadir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/environment.h"
#include "pc/files.h"
#include "pc/runtime.h"

namespace DataDir {
namespace {

constexpr std::string_view AppFolder = "morbidarium";
// The installed stand-in set, inside the package's folder: a folder that
// no user is told to fill.
constexpr std::string_view StandInFolder = "standin";
constexpr int DataFileCount = 42;

// The current directory's name, assigned from a string (not from the
// literal, where gcc 12 warns of an overlap that cannot happen).
const std::string CurrentDirectory = ".";
std::string current = CurrentDirectory;
std::string reason = "the current directory";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// An XDG base directory: the variable when it is an absolute path, else
// HOME's default below it; empty when neither is there.
std::string BaseDirectory(const char* variable, std::string_view homeDefault) {
  std::string value = Variable(variable);
  if (!value.empty() && value[0] == '/') return value;
  std::string home = Variable("HOME");
  if (home.empty()) return {};
  return Files::Join(home, homeDefault);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Upper(name[i]) != upper[i]) return false;
  }
  return true;
}

// The share/ folder of the installation the program runs from (bin/.., or
// games/.. as Debian installs games), or empty where the program is not
// installed so.
std::string InstallationShare() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string program(buffer.data(), static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string bin = program.substr(0, slash);
  const size_t parentSlash = bin.rfind('/');
  if (parentSlash == std::string::npos) return {};
  const std::string folder = bin.substr(parentSlash + 1);
  if (folder != "bin" && folder != "games") return {};
  return Files::Join(bin.substr(0, parentSlash), "share");
}

// The folders of $XDG_DATA_DIRS (absolute ones only), in order.
std::vector<std::string> DataDirs() {
  std::string dataDirs = Variable("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share/:/usr/share/";
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= dataDirs.size()) {
    size_t end = dataDirs.find(':', start);
    if (end == std::string::npos) end = dataDirs.size();
    const std::string entry = dataDirs.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') folders.push_back(entry);
    start = end + 1;
  }
  return folders;
}

// The installed stand-in sets, in the order they are looked for.
std::vector<std::string> InstalledSets() {
  std::vector<std::string> sets;
  for (const std::string& folder : DataDirs())
    sets.push_back(Files::Join(Files::Join(folder, AppFolder), StandInFolder));
  const std::string share = InstallationShare();
  if (!share.empty()) sets.push_back(Files::Join(Files::Join(share, AppFolder), StandInFolder));
  return sets;
}

// The path with every link and dot resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// A directory named by the user must be one; otherwise one line says what
// is wrong with it and the program ends.
void RequireDirectory(const std::string& directory, const std::string& namedBy,
                      std::string_view program) {
  struct stat info {};
  std::string problem;
  if (stat(directory.c_str(), &info) != 0) {
    problem = errno == ENOENT ? "no such directory" : "cannot be read";
  } else if (!S_ISDIR(info.st_mode)) {
    problem = "not a directory";
  } else if (access(directory.c_str(), R_OK | X_OK) != 0) {
    problem = "cannot be read";
  }
  if (problem.empty()) return;
  std::fprintf(stderr, "%.*s: %s %s: %s\n", static_cast<int>(program.size()), program.data(),
               namedBy.c_str(), directory.c_str(), problem.c_str());
  std::fflush(stderr);
  Runtime::Exit(BadDataDirectoryExitCode);
}

// Makes directory and its missing parents, as mkdir -p does.
bool MakeDirectories(const std::string& directory) {
  for (size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The configuration directory's file (found in any case); with make, made
// ready to be written: the directory is made when missing. A directory
// that cannot be made leaves the path as it is: the write then fails and
// says so.
std::string ConfigDirectoryFile(bool make) {
  const std::string directory = ConfigDirectory();
  if (make) MakeDirectories(directory);
  const std::optional<std::string> found = Files::ResolveIn(directory, ConfigFile);
  return found ? *found : Files::Join(directory, ConfigFile);
}

}  // namespace

bool IsDataFileName(std::string_view name) {
  if (SameName(name, SongFile) || SameName(name, ConfigFile)) return true;
  // DATA01.DAT .. DATA42.DAT
  if (name.size() != 10) return false;
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  if (upper.compare(0, 4, "DATA") != 0 || upper.compare(6, 4, ".DAT") != 0) return false;
  if (upper[4] < '0' || upper[4] > '9' || upper[5] < '0' || upper[5] > '9') return false;
  const int number = (upper[4] - '0') * 10 + (upper[5] - '0');
  return number >= 1 && number <= DataFileCount;
}

bool HoldsDataFiles(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(dir)) {
    if (IsDataFileName(entry->d_name)) {
      holds = true;
      break;
    }
  }
  closedir(dir);
  return holds;
}

bool IsInstalledFolder(const std::string& directory) {
  const std::string path = RealPath(directory);
  if (path.empty()) return false;
  std::vector<std::string> folders = DataDirs();
  const std::string share = InstallationShare();
  if (!share.empty()) folders.push_back(share);
  for (const std::string& folder : folders) {
    if (Inside(path, RealPath(folder))) return true;
  }
  return false;
}

void Choose(const std::optional<std::string>& dataOption, std::string_view program) {
  if (dataOption) {
    RequireDirectory(*dataOption, "--data", program);
    current = *dataOption;
    reason = "named by --data";
    return;
  }
  const std::string fromEnvironment(
      Environment::Get(Environment::Variable::Data).value_or(std::string_view()));
  if (!fromEnvironment.empty()) {
    RequireDirectory(fromEnvironment, Environment::Describe(Environment::Variable::Data).name,
                     program);
    current = fromEnvironment;
    reason = "named by MORBIDARIUM_DATA";
    return;
  }
  if (HoldsDataFiles(".")) {
    current = CurrentDirectory;
    reason = "the current directory, which holds data files";
    return;
  }
  const std::string dataHome = BaseDirectory("XDG_DATA_HOME", ".local/share");
  if (!dataHome.empty()) {
    const std::string own = Files::Join(dataHome, AppFolder);
    if (HoldsDataFiles(own)) {
      current = own;
      reason = "your own data files";
      return;
    }
  }
  for (const std::string& set : InstalledSets()) {
    if (HoldsDataFiles(set)) {
      current = set;
      reason = "the installed stand-in set";
      return;
    }
  }
  current = CurrentDirectory;
  reason = "the current directory (no data files found anywhere)";
}

const std::string& Current() { return current; }

const std::string& Reason() { return reason; }

void Use(std::string directory) {
  current = directory.empty() ? "." : std::move(directory);
  reason = "chosen by the program";
}

std::string ConfigDirectory() {
  const std::string base = BaseDirectory("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : Files::Join(base, AppFolder);
}

bool IsConfigFile(std::string_view name) { return SameName(name, ConfigFile); }

std::optional<std::string> ConfigReadPath() {
  // The data directory's entry of that name, of any kind: one that is no
  // file is still the one setup would write, and the one the show fails on.
  if (!IsInstalledFolder(current)) {
    if (std::optional<std::string> inData = Files::FindEntry(current, ConfigFile)) return inData;
  }
  const std::string directory = ConfigDirectory();
  if (directory.empty()) return std::nullopt;
  return Files::ResolveIn(directory, ConfigFile);
}

namespace {

std::string WritePlace(bool make) {
  const bool installed = IsInstalledFolder(current);
  if (!installed) {
    // The data directory's own file is the one the show reads: it is
    // replaced there or not at all.
    if (std::optional<std::string> existing = Files::FindEntry(current, ConfigFile))
      return *existing;
    if (access(current.c_str(), W_OK) == 0 || ConfigDirectory().empty())
      return Files::Join(current, ConfigFile);
  }
  // Nowhere is left to write (no configuration directory for an installed
  // set): the empty path fails as a file that cannot be written.
  if (ConfigDirectory().empty()) return {};
  return ConfigDirectoryFile(make);
}

}  // namespace

std::string ConfigWritePath() { return WritePlace(true); }

std::string Explain(std::string_view program, bool forWriting) {
  const std::string name(program);
  std::string text = name + ": data directory " + current + " (" + reason + ")\n";
  if (IsInstalledFolder(current))
    text += name + ": it is an installed package's folder: its MIDAS.CFG is not read\n";
  const std::optional<std::string> read = ConfigReadPath();
  text += name + ": MIDAS.CFG " + (read ? "read from " + *read : std::string("not found")) + "\n";
  if (forWriting) {
    const std::string written = WritePlace(false);
    text += name + ": MIDAS.CFG " +
            (written.empty() ? std::string("cannot be written (no configuration directory)")
                             : "written to " + written) +
            "\n";
  }
  return text;
}

std::string_view SearchHelp() {
  return "Data directory (the first that applies):\n"
         "  1. --data DIR, else $MORBIDARIUM_DATA: any directory\n"
         "  2. the current directory, if it holds any of the data files or MIDAS.CFG\n"
         "  3. $XDG_DATA_HOME/morbidarium (default ~/.local/share/morbidarium), your\n"
         "     own files, if it holds any of them\n"
         "  4. the installed stand-in set (DIR/morbidarium/standin for each DIR of\n"
         "     $XDG_DATA_DIRS, default /usr/local/share:/usr/share)\n"
         "  5. the current directory\n"
         "Files are found without regard to case; a file missing there is missing.\n"
         "MIDAS.CFG is read from the data directory, else from\n"
         "$XDG_CONFIG_HOME/morbidarium (default ~/.config/morbidarium). setup writes\n"
         "it where the show reads it: over the data directory's file, else into the\n"
         "data directory if it can be written, else into the configuration directory;\n"
         "never into an installed package's folder.\n";
}

}  // namespace DataDir
