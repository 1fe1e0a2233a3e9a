// The page's check of a viewer's own data: the checks of datacheck (every
// file of its table there, found without regard to case, at its exact
// size) over the files that own_data.js wrote into a folder of the
// module's file system. The lines come back to the page instead of being
// drawn on a text screen, one for every file that fails, in table order,
// with datacheck's words. Nothing here leaves the browser.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "datacheck/checker.h"
#include "pc/datadir.h"

// Kept and exported by the web build's linker (what EMSCRIPTEN_KEEPALIVE
// says); natively the test calls them.
#define MORBID_PAGE_EXPORT extern "C" __attribute__((used))

// "NAME SIZE" for each file of the table, in its order, a line each: the
// files the page takes from a chosen folder (and MIDAS.CFG beside them).
MORBID_PAGE_EXPORT const char* morbid_data_files() {
  static const std::string lines = [] {
    std::string text;
    for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
      text += std::string(file.name) + " " + std::to_string(file.size) + "\n";
    }
    return text;
  }();
  return lines.c_str();
}

// The check of the sizes the page found, without a byte of the files:
// found holds a line "NAME SIZE" for each file of the table that the
// chosen folder has (NAME in any case, SIZE the file's size in bytes). The
// lines are those morbid_check_data gives for a folder of those files:
// datacheck looks at nothing but each file's presence and size.
MORBID_PAGE_EXPORT const char* morbid_check_sizes(const char* found) {
  static std::string lines;
  lines.clear();
  std::map<std::string, uint64_t> sizes;
  std::istringstream in(found);
  for (std::string name, size; in >> name >> size;) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sizes[name] = std::strtoull(size.c_str(), nullptr, 10);
  }
  for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
    const auto there = sizes.find(std::string(file.name));
    DataCheck::FileState state = DataCheck::FileState::Good;
    if (there == sizes.end()) {
      state = DataCheck::FileState::Missing;
    } else if (there->second != file.size) {
      state = DataCheck::FileState::Damaged;
    }
    if (state != DataCheck::FileState::Good) {
      lines += DataCheck::BadFileMessage(state, file.name) + "\n";
    }
  }
  return lines.c_str();
}

// The check of directory: an empty text when every file passes, else the
// message of each file that does not ("File missing: DATA07.DAT"), a line
// each. The text stays valid until the next call.
MORBID_PAGE_EXPORT const char* morbid_check_data(const char* directory) {
  static std::string lines;
  lines.clear();
  const std::string previous = DataDir::Current();
  DataDir::Use(directory);
  for (const DataCheck::DataFile& file : DataCheck::DataFileTable) {
    const DataCheck::FileState state = DataCheck::ExamineFile(file.name, file.size);
    if (state != DataCheck::FileState::Good) {
      lines += DataCheck::BadFileMessage(state, file.name) + "\n";
    }
  }
  DataDir::Use(previous);
  return lines.c_str();
}
