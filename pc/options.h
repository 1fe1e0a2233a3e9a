// The programs' own command-line options, GNU style, beside the arguments
// the programs read as the PC did. Only arguments that start with "--" are
// options ("--name", "--name=VALUE", "--name VALUE", a unique prefix of a
// name); "--" alone ends them. Everything else is handed back, in order,
// for the program to read as it always did ("/e" stays the show's switch).
// Every program answers --help (its usage text, ending with where bugs are
// reported, exit 0) and --version (its name and the version, the copyright
// and the licence, exit 0); an unknown or malformed option is one line
// naming it, the usage line and "Try 'NAME --help' ..." on standard error,
// exit 2.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Options {

inline constexpr int UsageExitCode = 2;

struct Option {
  std::string_view name;       // without the leading "--"
  std::string_view valueName;  // "DIR", "FILE"; empty for a flag
  std::string_view help;       // one line for --help
};

struct Program {
  std::string_view name;            // the installed name, e.g. "morbidarium"
  std::string_view arguments;       // after "Usage: NAME [OPTION]...", e.g. "[/e]"
  std::string_view summary;         // one line: what the program does
  std::span<const Option> options;  // the program's own, besides --help and --version
  std::string_view details;         // more text for --help (keys, exit status, environment)
  bool searchesData = false;        // --help also lists the data directory search
  unsigned environment = 0;         // Environment::Readers: --help lists what they read
};

struct Given {
  std::string name;   // the option's full name
  std::string value;  // empty for a flag
};

struct Parsed {
  std::vector<Given> options;          // in command-line order
  std::vector<std::string> arguments;  // everything that is not an option
  // The last value of the named option, or nothing.
  const Given* Find(std::string_view name) const;
  // The same option's value alone (for --data and its like).
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads the command line. --help and --version are answered here and end
// the program; so does a bad option (exit UsageExitCode).
Parsed Parse(const Program& program, int argc, char** argv);

// The --help text and the --version text, as Parse writes them; the
// version line is the first line of the latter.
std::string HelpText(const Program& program);
std::string VersionLine(const Program& program);
std::string VersionText(const Program& program);

// Where bugs are reported (the build's bug tracker).
std::string_view BugUrl();

// Ends the program with "NAME: problem" and the usage line on standard
// error, exit UsageExitCode: for a value that the program cannot use.
[[noreturn]] void UsageError(const Program& program, std::string_view problem);

// The version of the project, as in the build ("1.0.0").
std::string_view Version();

}  // namespace Options
