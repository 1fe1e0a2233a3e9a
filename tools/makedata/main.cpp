// makedata: writes the stand-in data set of the show.
//   makedata DIR            the 43 data files into DIR
//   makedata --preview DIR  the same, and PNG previews into DIR/preview
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/makedata/preview.h"
#include "tools/makedata/standin.h"

namespace {

int Usage() {
  std::fputs("usage: makedata [--preview] DIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool preview = false;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--preview") {
      preview = true;
    } else if (!argument.empty() && argument[0] == '-') {
      return Usage();
    } else if (directory.empty()) {
      directory = argument;
    } else {
      return Usage();
    }
  }
  if (directory.empty()) return Usage();

  const StandIn::DataSet set = StandIn::MakeDataSet();
  for (const std::string& problem : set.problems) std::fprintf(stderr, "makedata: %s\n", problem.c_str());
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
