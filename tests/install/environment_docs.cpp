// README.md's table of environment variables and the ENVIRONMENT section
// of each man page, made from the table of pc/environment.h. Each lies
// between two marker lines in its file; --check fails (exit 1) when one
// differs from what the table makes, and shows the difference, --write
// puts the table's text in place, --print writes it all to standard
// output. --check also fails on a getenv of one of the variables outside
// the table's module.
//
//   environment_docs --check|--write|--print SOURCE_DIR
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/environment.h"

namespace {

using Environment::Entry;

// Where the made text goes: a file, its marker lines and what it lists.
struct Place {
  const char* file;  // below the source directory
  bool manPage;      // roff; otherwise Markdown
  unsigned readers;  // Environment::Readers
};

constexpr Place Places[] = {
    {"README.md", false, Environment::ReadByAll},
    {"dist/man/morbidarium.6", true, Environment::ReadByShow},
    {"dist/man/morbidarium-setup.6", true, Environment::ReadBySetup},
    {"dist/man/morbidarium-datacheck.6", true, Environment::ReadByDataCheck},
    {"dist/man/morbidarium-capture.6", true, Environment::ReadByCapture},
};

constexpr std::string_view MarkdownBegin =
    "<!-- environment: begin (made from pc/environment.h: environment_docs --write) -->";
constexpr std::string_view MarkdownEnd = "<!-- environment: end -->";
constexpr std::string_view RoffBegin =
    ".\\\" environment: begin (made from pc/environment.h: environment_docs --write)";
constexpr std::string_view RoffEnd = ".\\\" environment: end";

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + separator.size();
  }
}

// A value in capitals stands for any value of its kind ("DIR").
bool IsPlaceholder(std::string_view values) {
  if (values.empty()) return false;
  for (char c : values) {
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Each option named in text ("--data") marked by mark.
template <typename Mark>
std::string MarkOptions(std::string_view text, Mark mark) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, 2) == "--" && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(')) {
      size_t end = i + 2;
      while (end < text.size() &&
             (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
        ++end;
      out += mark(text.substr(i, end - i));
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// --- Markdown ----------------------------------------------------------

std::string Code(std::string_view text) {
  std::string code = "`";
  code += text;
  return code + '`';
}

std::string MarkdownNames(const char* names) {
  std::string out;
  for (std::string_view name : Split(names, ", ")) out += (out.empty() ? "" : ", ") + Code(name);
  return out;
}

std::string MarkdownValues(std::string_view values) {
  if (values.empty()) return "";
  const std::vector<std::string_view> choices = Split(values, "|");
  std::string out;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
    out += Code(choices[i]);
  }
  return out;
}

std::string MarkdownRow(const Entry& entry) {
  const std::string help = MarkOptions(entry.help, Code);
  return "| " + MarkdownNames(entry.name) + " | " + MarkdownValues(entry.values) + " | " +
         std::string(entry.unset) + " | " + help + " |\n";
}

std::string FormerNamesMarkdown(unsigned readers) {
  std::string list;
  for (const Entry& entry : Environment::Variables) {
    if ((entry.readers & readers) == 0 || entry.formerName.empty()) continue;
    list += (list.empty() ? "" : ", ") + Code(entry.formerName) + " for " + Code(entry.name);
  }
  if (list.empty()) return "";
  return "\nRelease 1.0 named them " + list +
         ": those names are still read in this release, each with one note on standard error, "
         "and go in the next.\n";
}

std::string Markdown(unsigned readers) {
  std::string text = "| variable | values | unset | effect |\n|---|---|---|---|\n";
  for (const Entry& entry : Environment::Variables) {
    if (entry.readers & readers) text += MarkdownRow(entry);
  }
  for (const Entry& entry : Environment::OtherSoftwareVariables) {
    if (entry.readers & readers) text += MarkdownRow(entry);
  }
  return text + FormerNamesMarkdown(readers);
}

// --- roff --------------------------------------------------------------

// Text in roff: minus signs and backslashes as such.
std::string RoffText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// A text line: no request at its start.
std::string RoffLine(std::string line) {
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line + '\n';
}

std::string Bold(std::string_view text) { return "\\fB" + RoffText(text) + "\\fR"; }

std::string RoffTag(const Entry& entry) {
  const std::vector<std::string_view> names = Split(entry.name, ", ");
  if (names.size() > 1) {
    std::string tag = ".BR";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) tag += " \", \"";
      tag += ' ' + RoffText(names[i]);
    }
    return tag + '\n';
  }
  const std::string name = RoffText(names[0]);
  if (entry.values.empty()) return ".B " + name + '\n';
  if (IsPlaceholder(entry.values)) return ".BI " + name + "= " + RoffText(entry.values) + '\n';
  std::string tag = ".BR " + name + " =";
  const std::vector<std::string_view> choices = Split(entry.values, "|");
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) tag += " |";
    tag += ' ' + RoffText(choices[i]);
  }
  return tag + '\n';
}

// Text with the options in bold; the rest escaped around them.
std::string RoffMarked(std::string_view text) {
  std::string body;
  size_t done = 0;
  const std::string marked = MarkOptions(text, [](std::string_view option) {
    return std::string("\x01") + std::string(option) + "\x02";
  });
  for (size_t open = marked.find('\x01'); open != std::string::npos;
       open = marked.find('\x01', done)) {
    const size_t close = marked.find('\x02', open);
    body += RoffText(marked.substr(done, open - done)) +
            Bold(marked.substr(open + 1, close - open - 1));
    done = close + 1;
  }
  body += RoffText(marked.substr(done));
  return body;
}

// The help and, on a line of its own, what happens without the variable.
std::string RoffEntry(const Entry& entry) {
  std::string help(entry.help);
  help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
  return ".TP\n" + RoffTag(entry) + RoffLine(RoffMarked(help + ".")) +
         RoffLine(RoffMarked("Unset: " + std::string(entry.unset) + "."));
}

std::string FormerNamesRoff(unsigned readers) {
  std::string list;
  for (const Entry& entry : Environment::Variables) {
    if ((entry.readers & readers) == 0 || entry.formerName.empty()) continue;
    list += (list.empty() ? "" : ", ") + Bold(entry.formerName) + " for " + Bold(entry.name);
  }
  if (list.empty()) return "";
  return ".PP\nRelease 1.0 named them " + list +
         ": those names are still read in this release, each with one note on standard error, "
         "and go in the next.\n";
}

std::string Roff(unsigned readers) {
  std::string text;
  for (const Entry& entry : Environment::Variables) {
    if (entry.readers & readers) text += RoffEntry(entry);
  }
  for (const Entry& entry : Environment::OtherSoftwareVariables) {
    if (entry.readers & readers) text += RoffEntry(entry);
  }
  return text + FormerNamesRoff(readers);
}

// --- the files ---------------------------------------------------------

std::string Made(const Place& place) {
  return place.manPage ? Roff(place.readers) : Markdown(place.readers);
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The text between the marker lines, found as [from, to); false when the
// markers are missing or out of order.
bool FindBlock(const std::string& text, const Place& place, size_t& from, size_t& to) {
  const std::string begin = std::string(place.manPage ? RoffBegin : MarkdownBegin) + '\n';
  const std::string end = std::string(place.manPage ? RoffEnd : MarkdownEnd) + '\n';
  const size_t at = text.find(begin);
  if (at == std::string::npos || text.find(begin, at + 1) != std::string::npos) return false;
  from = at + begin.size();
  to = text.find(end, from);
  return to != std::string::npos;
}

// The lines of made that listed lacks and the other way round.
void ShowDifference(const std::string& listed, const std::string& made) {
  std::istringstream listedLines(listed), madeLines(made);
  std::vector<std::string> a, b;
  for (std::string line; std::getline(listedLines, line);) a.push_back(line);
  for (std::string line; std::getline(madeLines, line);) b.push_back(line);
  for (const std::string& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) std::cout << "- " << line << '\n';
  }
  for (const std::string& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) std::cout << "+ " << line << '\n';
  }
}

// The places outside pc/environment.cpp that read one of the programs'
// variables themselves: "file: name" each. Tests, benchmarks and fuzz
// targets set and read them as they need.
std::vector<std::string> ReadsOutsideTheTable(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const Entry& entry : Environment::Variables) {
    names.emplace_back(entry.name);
    if (!entry.formerName.empty()) names.emplace_back(entry.formerName);
  }
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), root);
    const std::string top = relative.begin()->string();
    if (it->is_directory() && (top.starts_with(".") || top.starts_with("build") || top == "tests" ||
                               top == "bench" || top == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string extension = relative.extension().string();
    if (!it->is_regular_file() || (extension != ".cpp" && extension != ".h") ||
        relative == "pc/environment.cpp")
      continue;
    std::string text;
    if (!ReadFile(it->path().string(), text)) continue;
    for (const std::string& name : names) {
      if (text.find("getenv(\"" + name + "\")") != std::string::npos)
        found.push_back(relative.string() + ": " + name);
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--check" && mode != "--write" && mode != "--print") {
    std::fprintf(stderr, "Usage: environment_docs --check|--write|--print SOURCE_DIR\n");
    return 2;
  }
  const std::string root = argv[2];
  int differ = 0;
  for (const Place& place : Places) {
    const std::string made = Made(place);
    if (mode == "--print") {
      std::cout << "== " << place.file << '\n' << made;
      continue;
    }
    const std::string path = root + "/" + place.file;
    std::string text;
    size_t from = 0;
    size_t to = 0;
    if (!ReadFile(path, text) || !FindBlock(text, place, from, to)) {
      std::cout << place.file << ": no environment block between its two markers\n";
      return 1;
    }
    const std::string listed = text.substr(from, to - from);
    if (listed == made) continue;
    if (mode == "--write") {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << text.substr(0, from) << made << text.substr(to);
      std::cout << place.file << ": written\n";
      continue;
    }
    std::cout << place.file << ": its environment variables differ from pc/environment.h "
              << "(environment_docs --write):\n";
    ShowDifference(listed, made);
    ++differ;
  }
  if (mode == "--check") {
    for (const std::string& place : ReadsOutsideTheTable(root)) {
      std::cout << place << " is read with getenv, not through Environment::Get\n";
      ++differ;
    }
  }
  if (mode == "--check" && differ == 0)
    std::cout << "README.md and the man pages list the environment as pc/environment.h\n";
  return differ == 0 ? 0 : 1;
}
