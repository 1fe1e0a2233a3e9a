// The data directory search and the configuration file's places (see
// datadir.h).
#include "pc/datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/environment.h"
#include "pc/files.h"
#include "pc/runtime.h"

namespace DataDir {
namespace {

constexpr std::string_view AppFolder = "morbidarium";

std::string current = ".";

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

bool HoldsSong(const std::string& directory) {
  return Files::ResolveIn(directory, SongFile).has_value();
}

// The installation's data directory: share/morbidarium beside the bin/
// folder of the running program.
std::string BesideProgram() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string program(buffer.data(), static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string bin = program.substr(0, slash);
  const size_t parentSlash = bin.rfind('/');
  if (parentSlash == std::string::npos || bin.substr(parentSlash + 1) != "bin") return {};
  return Files::Join(Files::Join(bin.substr(0, parentSlash), "share"), AppFolder);
}

// The directories of steps 3 to 6 of the search, in order.
std::vector<std::string> Candidates() {
  std::vector<std::string> candidates{"."};
  const std::string dataHome = BaseDirectory("XDG_DATA_HOME", ".local/share");
  if (!dataHome.empty()) candidates.push_back(Files::Join(dataHome, AppFolder));
  std::string dataDirs = Variable("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share/:/usr/share/";
  size_t start = 0;
  while (start <= dataDirs.size()) {
    size_t end = dataDirs.find(':', start);
    if (end == std::string::npos) end = dataDirs.size();
    const std::string entry = dataDirs.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') candidates.push_back(Files::Join(entry, AppFolder));
    start = end + 1;
  }
  const std::string installed = BesideProgram();
  if (!installed.empty()) candidates.push_back(installed);
  return candidates;
}

// A directory named by the user must be a data directory; otherwise one
// line says what is wrong with it and the program ends.
void RequireDataDirectory(const std::string& directory, const std::string& namedBy,
                          std::string_view program) {
  struct stat info {};
  std::string problem;
  if (stat(directory.c_str(), &info) != 0) {
    problem = errno == ENOENT ? "no such directory" : "cannot be read";
  } else if (!S_ISDIR(info.st_mode)) {
    problem = "not a directory";
  } else if (access(directory.c_str(), R_OK | X_OK) != 0) {
    problem = "cannot be read";
  } else if (!HoldsSong(directory)) {
    problem = "not a data directory (it has no " + std::string(SongFile) + ")";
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

}  // namespace

void Choose(const std::optional<std::string>& dataOption, std::string_view program) {
  if (dataOption) {
    RequireDataDirectory(*dataOption, "--data", program);
    current = *dataOption;
    return;
  }
  const std::string fromEnvironment(
      Environment::Get(Environment::Variable::Data).value_or(std::string_view()));
  if (!fromEnvironment.empty()) {
    RequireDataDirectory(fromEnvironment, Environment::Describe(Environment::Variable::Data).name,
                         program);
    current = fromEnvironment;
    return;
  }
  for (const std::string& candidate : Candidates()) {
    if (HoldsSong(candidate)) {
      current = candidate;
      return;
    }
  }
  current = ".";
}

const std::string& Current() { return current; }

void Use(std::string directory) { current = directory.empty() ? "." : std::move(directory); }

std::string ConfigDirectory() {
  const std::string base = BaseDirectory("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : Files::Join(base, AppFolder);
}

bool IsConfigFile(std::string_view name) {
  if (name.size() != ConfigFile.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != ConfigFile[i]) return false;
  }
  return true;
}

std::string ConfigWritePath() {
  const std::optional<std::string> existing = Files::ResolveIn(current, ConfigFile);
  const std::string inData = existing ? *existing : Files::Join(current, ConfigFile);
  const bool dataWritable =
      access(current.c_str(), W_OK) == 0 || (existing && access(existing->c_str(), W_OK) == 0);
  const std::string configDirectory = ConfigDirectory();
  if (dataWritable || configDirectory.empty()) return inData;
  // A directory that cannot be made leaves the path as it is: the write
  // then fails and says so.
  MakeDirectories(configDirectory);
  const std::optional<std::string> inConfig = Files::ResolveIn(configDirectory, ConfigFile);
  return inConfig ? *inConfig : Files::Join(configDirectory, ConfigFile);
}

std::string_view SearchHelp() {
  return "Data directory (the first that applies):\n"
         "  1. --data DIR\n"
         "  2. $MORBIDARIUM_DATA\n"
         "  3. the current directory, if it holds MUSIC.DAT\n"
         "  4. $XDG_DATA_HOME/morbidarium (default ~/.local/share/morbidarium)\n"
         "  5. DIR/morbidarium for each DIR of $XDG_DATA_DIRS\n"
         "     (default /usr/local/share:/usr/share)\n"
         "  6. share/morbidarium of the installation the program runs from\n"
         "Steps 3 to 6 take a directory only if it holds MUSIC.DAT; when none does,\n"
         "the current directory is used. Files are found without regard to case.\n"
         "MIDAS.CFG is read from the data directory, else from\n"
         "$XDG_CONFIG_HOME/morbidarium (default ~/.config/morbidarium); setup writes\n"
         "it into the data directory when that can be written, else there.\n";
}

}  // namespace DataDir
