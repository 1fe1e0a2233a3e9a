// The shared GNU-style option reader of every program (see options.h).
#include "pc/options.h"

#include <cstdio>

#include "pc/datadir.h"
#include "pc/environment.h"
#include "pc/runtime.h"

#ifndef MORBID_VERSION
#error "MORBID_VERSION is set by the build"
#endif
#ifndef MORBID_BUG_URL
#error "MORBID_BUG_URL is set by the build"
#endif

namespace Options {
namespace {

// Parse recognises these two by address, so Match has to hand back pointers to these very objects,
// not to copies.
constexpr Option HelpOption{"help", "", "show this help and exit"};
constexpr Option VersionOption{"version", "", "show the version and exit"};

std::string UsageLine(const Program& program) {
  std::string line = "Usage: ";
  line += program.name;
  line += " [OPTION]...";
  if (!program.arguments.empty()) {
    line += ' ';
    line += program.arguments;
  }
  return line;
}

// The name is a string_view, which need not end in a null byte, so it is printed with an explicit
// length.
[[noreturn]] void Fail(const Program& program, const std::string& problem) {
  const int nameSize = static_cast<int>(program.name.size());
  std::fprintf(stderr, "%.*s: %s\n%s\nTry '%.*s --help' for more information.\n", nameSize,
               program.name.data(), problem.c_str(), UsageLine(program).c_str(), nameSize,
               program.name.data());
  std::fflush(stderr);
  Runtime::Exit(UsageExitCode);
}

[[noreturn]] void Answer(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Flushed before leaving, since the program's own ways out end with _Exit, which does not write
  // out what stdio still buffers.
  std::fflush(stdout);
  Runtime::Exit(0);
}

// The option that written names: the exact name, else the only option
// that it is a prefix of; nullptr with the problem when there is none or
// more than one.
const Option* Match(const Program& program, std::string_view written, std::string& problem) {
  const Option* prefixOf = nullptr;
  int prefixCount = 0;
  // Returns true for an exact name only; a mere prefix is counted and remembered. substr stops at
  // the name's end, so a written text longer than the name matches neither way. An empty written
  // text ("--=x") is a prefix of every name and so ends up ambiguous.
  auto consider = [&](const Option& option) -> bool {
    if (option.name == written) return true;
    if (option.name.substr(0, written.size()) == written) {
      prefixOf = &option;
      ++prefixCount;
    }
    return false;
  };
  // An exact match returns at once, whatever prefixes were counted before it. The program's own
  // options come first, so one of its own named "help" would win over the built-in.
  for (const Option& option : program.options) {
    if (consider(option)) return &option;
  }
  // The built-ins count as prefix candidates too: "--ver" means --version, but is ambiguous in a
  // program that has an option "verbose".
  if (consider(HelpOption)) return &HelpOption;
  if (consider(VersionOption)) return &VersionOption;
  if (prefixCount == 1) return prefixOf;
  problem = (prefixCount > 1 ? "option '--" : "unrecognized option '--") + std::string(written) +
            (prefixCount > 1 ? "' is ambiguous" : "'");
  return nullptr;
}

}  // namespace

const Given* Parsed::Find(std::string_view name) const {
  const Given* found = nullptr;
  for (const Given& given : options) {
    // No early exit: a later occurrence replaces an earlier one. The pointer leads into options
    // and holds only while that vector is unchanged.
    if (given.name == name) found = &given;
  }
  return found;
}

std::optional<std::string> Parsed::Value(std::string_view name) const {
  const Given* given = Find(name);
  // A flag that was given yields an empty string, not nullopt, so presence and value stay
  // distinct.
  return given != nullptr ? std::optional<std::string>(given->value) : std::nullopt;
}

std::string_view Version() { return MORBID_VERSION; }

std::string VersionLine(const Program& program) {
  std::string line(program.name);
  line += " (Morbidarium Wild Demo) ";
  line += Version();
  line += '\n';
  return line;
}

std::string VersionText(const Program& program) {
  return VersionLine(program) +
         "Copyright (C) 2026 The Morbidarium developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string_view BugUrl() { return MORBID_BUG_URL; }

std::string HelpText(const Program& program) {
  std::string text = UsageLine(program) + '\n';
  text += program.summary;
  text += "\n\nOptions:\n";
  // The help text starts at column 20: "  --help" is 8 characters and gets 12 spaces. A left part
  // of 18 still fits with two spaces; one of 19 gets two more and pushes its text to column 21.
  auto add = [&text](const Option& option) {
    std::string left = "  --" + std::string(option.name);
    if (!option.valueName.empty()) left += ' ' + std::string(option.valueName);
    // At least two spaces before the text, as help2man reads it.
    if (left.size() + 2 <= 20)
      left.resize(20, ' ');
    else
      left += "  ";
    text += left + std::string(option.help) + '\n';
  };
  for (const Option& option : program.options) add(option);
  add(HelpOption);
  add(VersionOption);
  if (!program.details.empty()) {
    text += '\n';
    text += program.details;
    // Details may come with or without a final newline; either way exactly one blank line precedes
    // the next section.
    if (text.back() != '\n') text += '\n';
  }
  if (program.environment != 0) {
    text += '\n';
    text += Environment::HelpSection(program.environment);
  }
  if (program.searchesData) {
    text += '\n';
    text += DataDir::SearchHelp();
  }
  text += "\nReport bugs to: ";
  text += BugUrl();
  text += '\n';
  return text;
}

void UsageError(const Program& program, std::string_view problem) {
  Fail(program, std::string(problem));
}

Parsed Parse(const Program& program, int argc, char** argv) {
  Environment::NameProgram(program.name);
  Parsed parsed;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // "/e", "-x", "-" and an empty argument all land here, as does anything after a lone "--".
    if (optionsEnded || argument.substr(0, 2) != "--") {
      parsed.arguments.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view body = argument.substr(2);
    const size_t equals = body.find('=');
    // Only the first '=' splits: "--data=a=b" has the value "a=b". Without one, equals is npos and
    // the whole body is the name.
    const std::string_view written = body.substr(0, equals);
    std::string problem;
    const Option* option = Match(program, written, problem);
    if (option == nullptr) Fail(program, problem);
    // The full name is stored even when a prefix was typed, because Find compares whole names.
    Given given{std::string(option->name), {}};
    if (option->valueName.empty()) {
      if (equals != std::string_view::npos) {
        Fail(program, "option '--" + given.name + "' doesn't allow an argument");
      }
    } else if (equals != std::string_view::npos) {
      given.value = body.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like, even "--" or "--help";
      // advancing i keeps the loop from reading it again.
      given.value = argv[++i];
    } else {
      Fail(program, "option '--" + given.name + "' requires an argument");
    }
    // Answered in command-line order: a bad option before --help still fails, while whatever
    // follows it is never looked at.
    if (option == &HelpOption) Answer(HelpText(program));
    if (option == &VersionOption) Answer(VersionText(program));
    parsed.options.push_back(std::move(given));
  }
  return parsed;
}

}  // namespace Options
