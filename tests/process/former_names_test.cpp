// demo under release 1.0's names of its variables (DEMO_DISPLAY,
// DEMO_CLOCK, MORBID_FRAME_LOG): each still does what the new name does,
// and each says so once on standard error, however often it is read; the
// new names say nothing. The show runs headless on the virtual clock with
// a frame log until the picture of its first scene is missing (run-time
// error 2), a while after the song started. Its card is a Sound Blaster on
// an audio driver that does not exist: on the real clock the song would
// play in silence and say so, on the virtual one no audio output opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"

namespace {

using namespace Hardening;

const std::vector<uint8_t> SoundBlasterConfig = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                 0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

void Prepare(const fs::path& dir) {
  CopyDataSet(dir);
  WriteBytes(dir / "MIDAS.CFG", SoundBlasterConfig);
  fs::remove(dir / "DATA05.DAT");
}

const char* const RuntimeError = "Runtime error 2 at LoadPicture(data05.dat)";

struct NamesCase {
  const char* name;
  std::vector<std::string> former;  // release 1.0's names set; the rest new
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

const NamesCase Cases[] = {
    {"NewNames", {}},
    {"FormerDisplay", {"DEMO_DISPLAY"}},
    {"FormerClock", {"DEMO_CLOCK"}},
    {"FormerFrameLog", {"MORBID_FRAME_LOG"}},
    {"AllFormer", {"DEMO_DISPLAY", "DEMO_CLOCK", "MORBID_FRAME_LOG"}},
};

// The environment of a case: each variable under its new name, or under
// its former one with the new one removed.
std::vector<std::string> Environment(const std::vector<std::string>& former) {
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"DISPLAY", "headless"}, {"CLOCK", "virtual"}, {"FRAME_LOG", "frames.log"}};
  std::vector<std::string> environment = {"BLASTER=A220 I5 D1 T6",
                                          "SDL_AUDIODRIVER=no-such-driver"};
  for (const auto& [stem, value] : variables) {
    const std::string name = "MORBIDARIUM_" + stem;
    const std::string old = stem == "FRAME_LOG" ? "MORBID_" + stem : "DEMO_" + stem;
    if (std::find(former.begin(), former.end(), old) != former.end()) {
      environment.push_back(name + "=");
      environment.push_back(old + "=" + value);
    } else {
      environment.push_back(name + "=" + value);
    }
  }
  return environment;
}

std::string Note(const std::string& old) {
  const std::string stem = old.substr(old.find('_') + 1);
  return "morbidarium: " + old + " is now MORBIDARIUM_" + stem +
         "; the old name is read only until the next release";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FormerNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(FormerNames, WorkWithOneNoteEach) {
  ASSERT_TRUE(HaveStandInData());
  const NamesCase& c = GetParam();
  // The same run under the new names, for its frame log.
  CaseDir reference("names-new");
  Prepare(reference.Path());
  Launch newNames;
  newNames.environment = Environment({});
  const Outcome expected = RunProgram(DemoProgram, reference.Path(), newNames);
  ASSERT_EQ(expected.code, 2) << expected.output;
  ASSERT_EQ(expected.output, std::string(RuntimeError) + "\n");
  const std::string expectedLog = ReadText(reference / "frames.log");
  ASSERT_NE(expectedLog.find(", song at "), std::string::npos) << expectedLog;

  CaseDir dir("names");
  Prepare(dir.Path());
  Launch run;
  run.environment = Environment(c.former);
  const Outcome outcome = RunProgram(DemoProgram, dir.Path(), run);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 2) << outcome.output;
  const std::vector<std::string> lines = Lines(outcome.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), RuntimeError);
  EXPECT_EQ(lines.size(), c.former.size() + 1) << outcome.output;
  for (const std::string& old : c.former) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Note(old)), 1) << old << ":\n"
                                                                    << outcome.output;
  }
  // Headless (no display here), on the virtual clock, the log written: the
  // same frames as under the new names.
  EXPECT_EQ(ReadText(dir / "frames.log"), expectedLog);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormerNames, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<NamesCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
