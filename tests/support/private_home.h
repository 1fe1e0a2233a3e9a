// A started program's own home: HOME and the XDG base directories
// (configuration, data, the data search list, cache) in folders of its
// test alone, and no MORBIDARIUM_DATA, so that nothing of the machine's
// user, and nothing another test left, reaches the program. Every test
// that starts a program builds the child's environment with these; a
// test's own assignments of those names, made after them, still win.
//
// The folders are made at the first call in a test (one set per test, for
// all its program runs), open to every user (a case may run as nobody),
// and removed when the test program ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace PrivateHome {

// The variables a child gets of its own, each with its folder's name.
struct Place {
  const char* variable;
  const char* folder;
};
inline constexpr Place Places[] = {{"HOME", "home"},
                                   {"XDG_CONFIG_HOME", "config"},
                                   {"XDG_DATA_HOME", "data"},
                                   {"XDG_DATA_DIRS", "system"},
                                   {"XDG_CACHE_HOME", "cache"}};
// The variables a child never inherits: the data directory is the one
// the test gives by --data or the working directory.
inline constexpr const char* Removed[] = {"MORBIDARIUM_DATA"};

// This test program's folders of homes, one per test below it.
inline std::filesystem::path Root() {
  return std::filesystem::path(MORBID_BINARY_DIR) / "tests" / "private-homes" /
         std::to_string(getpid());
}

// The current test's home folder, made at the first call.
inline std::filesystem::path Folder() {
  static std::mutex lock;
  static std::map<std::string, std::filesystem::path> made;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test == nullptr ? std::string("outside-tests")
                                     : std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::lock_guard<std::mutex> held(lock);
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  if (made.empty()) {
    // Removed by this process only: a death test's child ends with its
    // own process number.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
  }
  const std::filesystem::path folder = Root() / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  for (const Place& place : Places) std::filesystem::create_directories(folder / place.folder);
  for (const std::filesystem::path& open :
       {Root().parent_path(), Root(), folder, folder / "home", folder / "config", folder / "data",
        folder / "system", folder / "cache"}) {
    std::filesystem::permissions(open, std::filesystem::perms::all, ignored);
  }
  return made.emplace(name, folder).first->second;
}

// NAME=value for each of Places, in the current test's folder.
inline std::vector<std::string> Assignments() {
  const std::filesystem::path folder = Folder();
  std::vector<std::string> assignments;
  for (const Place& place : Places) {
    assignments.push_back(std::string(place.variable) + "=" + (folder / place.folder).string());
  }
  return assignments;
}

// environment (NAME=value entries, as execve takes them) with its own
// entries of Places and Removed replaced by the private ones.
inline std::vector<std::string> Environment(std::vector<std::string> environment) {
  const auto named = [](const std::string& entry, const char* variable) {
    return entry.rfind(std::string(variable) + "=", 0) == 0;
  };
  std::erase_if(environment, [&](const std::string& entry) {
    for (const Place& place : Places) {
      if (named(entry, place.variable)) return true;
    }
    for (const char* variable : Removed) {
      if (named(entry, variable)) return true;
    }
    return false;
  });
  const std::vector<std::string> assignments = Assignments();
  environment.insert(environment.end(), assignments.begin(), assignments.end());
  return environment;
}

// This process's environment with the private places: for a child that
// would otherwise inherit it.
inline std::vector<std::string> Inherited() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return Environment(std::move(environment));
}

// The same for a shell command line: words for env(1) ("env " +
// EnvWords() + " program ...").
inline std::string EnvWords() {
  std::string words;
  for (const char* variable : Removed) words += std::string("-u ") + variable + " ";
  for (const std::string& assignment : Assignments()) {
    const size_t sign = assignment.find('=');
    words += assignment.substr(0, sign + 1) + "'" + assignment.substr(sign + 1) + "' ";
  }
  words.pop_back();
  return words;
}

// The assignments made in this process, for a forked child just before
// it starts a program that must inherit them. Call Assignments() before
// the fork and pass its result, so that the child makes no folders.
inline void UseHere(const std::vector<std::string>& assignments) {
  for (const char* variable : Removed) unsetenv(variable);
  for (const std::string& assignment : assignments) {
    const size_t sign = assignment.find('=');
    setenv(assignment.substr(0, sign).c_str(), assignment.substr(sign + 1).c_str(), 1);
  }
}

}  // namespace PrivateHome
