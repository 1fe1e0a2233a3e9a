// The programs' environment variables: reading them under their names and
// their former ones, and their part of --help (see environment.h).
#include "pc/environment.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Environment {
namespace {

// Every entry has its name; a former name is not any variable's name.
constexpr bool TableIsWhole() {
  for (const Entry& entry : Variables) {
    // A null name is tested first, since no string_view can be built from it. 12 is the length of
    // "MORBIDARIUM_"; a shorter name fails the comparison.
    if (entry.name == nullptr || std::string_view(entry.name).substr(0, 12) != "MORBIDARIUM_")
      return false;
    if (entry.help.empty() || entry.values.empty() || entry.unset.empty()) return false;
    for (const Entry& other : Variables) {
      // The address tells an entry from itself. Several entries may have no former name, so only
      // names that are not empty have to differ.
      if (&other != &entry && (std::string_view(other.name) == entry.name ||
                               (!entry.formerName.empty() && other.formerName == entry.formerName)))
        return false;
    }
  }
  return true;
}
// Checked while compiling: with one initialiser fewer than VariableCount, the last entry has a
// null name and the build stops here.
static_assert(TableIsWhole());

std::array<std::atomic<bool>, VariableCount> noted{};
// A view, not a copy: the characters given to NameProgram have to outlive every later note.
std::string_view programName = "morbidarium";

// The first read of a variable by its former name says so, once.
void NoteFormerName(Variable variable) {
  const Entry& entry = Describe(variable);
  // exchange sets the flag and returns its old value in one step, so of several threads reading
  // the variable just one prints.
  if (noted[static_cast<size_t>(variable)].exchange(true)) return;
  std::fprintf(stderr, "%.*s: %.*s is now %s; the old name is read only until the next release\n",
               static_cast<int>(programName.size()), programName.data(),
               static_cast<int>(entry.formerName.size()), entry.formerName.data(), entry.name);
  std::fflush(stderr);
}

// Words of text after indent, in lines of at most width columns.
std::string Wrapped(std::string_view text, size_t indent, size_t width) {
  std::string out;
  std::string line(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the space before the word. At width 79 a line of 70 columns still takes a word of
    // 8, but not one of 9. A word longer than the width stands uncut on its own line.
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.assign(indent, ' ');
    }
    if (line.size() > indent) line += ' ';
    line += word;
    start = end + 1;
  }
  if (line.size() > indent) out += line + '\n';
  return out;
}

// The help and what the programs do without the variable.
std::string Sentence(const Entry& entry) {
  return std::string(entry.help) + ". Unset: " + std::string(entry.unset) + ".";
}

}  // namespace

std::optional<std::string_view> Get(Variable variable) {
  const Entry& entry = Describe(variable);
  // The present name wins, and a variable set to nothing still counts as set. The view points into
  // the environment, so it holds only until that variable is changed.
  if (const char* value = std::getenv(entry.name)) return std::string_view(value);
  if (entry.formerName.empty()) return std::nullopt;
  // getenv needs a terminated string, which a string_view does not promise; the temporary copy may
  // go, as the result does not point into it.
  const char* value = std::getenv(std::string(entry.formerName).c_str());
  if (value == nullptr) return std::nullopt;
  NoteFormerName(variable);
  return std::string_view(value);
}

bool Is(Variable variable, std::string_view value) {
  const std::optional<std::string_view> set = Get(variable);
  return set.has_value() && *set == value;
}

void NameProgram(std::string_view name) {
  if (!name.empty()) programName = name;
}

std::string HelpSection(unsigned readers) {
  constexpr size_t Width = 79;
  constexpr size_t Indent = 6;
  std::string text;
  std::string formerNames;
  for (const Entry& entry : Variables) {
    // One shared flag is enough: for ReadByCapture (8), an entry with ReadByAll (15) is listed and
    // one with the other three (7) is not.
    if ((entry.readers & readers) == 0) continue;
    text += "  " + std::string(entry.name) + '=' + std::string(entry.values) + '\n';
    text += Wrapped(Sentence(entry), Indent, Width);
    if (!entry.formerName.empty()) {
      if (!formerNames.empty()) formerNames += ", ";
      formerNames += std::string(entry.formerName);
    }
  }
  for (const Entry& entry : OtherSoftwareVariables) {
    if ((entry.readers & readers) == 0) continue;
    text += "  " + std::string(entry.name) + '\n';
    text += Wrapped(Sentence(entry), Indent, Width);
  }
  if (text.empty()) return text;
  text = "Environment:\n" + text;
  if (!formerNames.empty()) {
    text += '\n';
    text += Wrapped("The names of release 1.0 (" + formerNames +
                        ") are still read in this release, with a note on standard error; "
                        "they go in the next.",
                    0, Width);
  }
  return text;
}

}  // namespace Environment
