// makedata: writes the stand-in data set of the show, and the program's
// icons.
//   makedata DIR                the 43 data files into DIR
//   makedata --preview DIR      the same, and PNG previews into DIR/preview
//   makedata --icons ICONDIR    the icons (hicolor PNGs and the window icon)
#include <cstdio>
#include <string>

#include "pc/options.h"
#include "tools/makedata/icon.h"
#include "tools/makedata/preview.h"
#include "tools/makedata/standin.h"

namespace {

constexpr Options::Option ProgramOptions[] = {
    {"preview", "", "also write PNG previews into DIR/preview"},
    {"icons", "ICONDIR", "write the program's icons into ICONDIR"},
};

constexpr Options::Program Program{
    "morbidarium-makedata", "[DIR]",
    "Writes the stand-in data set of the show (the song and the 42 data files,\n"
    "the same bytes on every machine) into DIR.",
    ProgramOptions,
    "Exit status: 0 when everything was written, 1 when a file could not be made\n"
    "or written, 2 for a bad option or a missing DIR.\n"};

int WriteData(const std::string& directory, bool preview) {
  const StandIn::DataSet set = StandIn::MakeDataSet();
  for (const std::string& problem : set.problems)
    std::fprintf(stderr, "makedata: %s\n", problem.c_str());
  if (!set.problems.empty()) return 1;

  std::string error;
  if (!StandIn::WriteDataSet(set, directory, error)) {
    std::fprintf(stderr, "makedata: %s\n", error.c_str());
    return 1;
  }
  std::printf("makedata: %zu files written to %s\n", set.files.size(), directory.c_str());
  if (preview) {
    const std::string previews = directory + "/preview";
    if (!StandIn::WritePreviews(set, previews, error)) {
      std::fprintf(stderr, "makedata: %s\n", error.c_str());
      return 1;
    }
    std::printf("makedata: previews written to %s\n", previews.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options::Parsed parsed = Options::Parse(Program, argc, argv);
  const Options::Given* icons = parsed.Find("icons");
  const bool preview = parsed.Find("preview") != nullptr;
  if (parsed.arguments.size() > 1) Options::UsageError(Program, "only one DIR, please");
  if (parsed.arguments.empty() && (icons == nullptr || preview)) {
    Options::UsageError(Program, "which directory? (DIR is missing)");
  }
  if (icons != nullptr) {
    std::string error;
    if (!StandIn::WriteIcons(icons->value, error)) {
      std::fprintf(stderr, "makedata: %s\n", error.c_str());
      return 1;
    }
    std::printf("makedata: icons written to %s\n", icons->value.c_str());
  }
  if (parsed.arguments.empty()) return 0;
  return WriteData(parsed.arguments[0], preview);
}
