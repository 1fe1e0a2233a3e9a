// The programs' environment variables: every one read under its name and,
// where it had one, under its former name with exactly one note on
// standard error per variable; the new name winning over the former; the
// environment part of --help listing what each program reads.
#include "pc/environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "pc/timing.h"

namespace {

using Environment::Variable;

// What fn writes to standard error.
std::string StandardErrorOf(const std::function<void()>& fn) {
  // Whatever is still buffered for standard error goes out before descriptor 2 is switched, so it
  // cannot count as output of fn.
  std::fflush(stderr);
  // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/morbid-environment-XXXXXX";
  const int file = mkstemp(name);
  // The open descriptor keeps the file alive without its name, and nothing is left in /tmp once it
  // is closed.
  unlink(name);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  fn();
  // Flushed while descriptor 2 still leads to the file; after the next line the text would go to
  // the real standard error and be missing from the result.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[512];
  // The duplicated descriptor shares its offset with file, which after the writes stands at the
  // end of the text, so reading has to start from the beginning again.
  lseek(file, 0, SEEK_SET);
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(file);
  return text;
}

std::string Name(Variable variable) { return Environment::Describe(variable).name; }
// Empty for a variable that has no former name; the tests below branch on that.
std::string FormerName(Variable variable) {
  return std::string(Environment::Describe(variable).formerName);
}

// A null value removes the variable, while "" leaves it set and empty. The tests need the two kept
// apart.
void SetOrUnset(const std::string& name, const char* value) {
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

// The quotes keep an empty value, shown as "", apart from no value at all, shown as the bare word
// unset.
std::string Shown(std::optional<std::string_view> value) {
  if (!value) return "unset";
  std::string shown = "\"";
  shown += *value;
  return shown + '"';
}

TEST(EnvironmentVariables, TheTableIsInTheOrderOfItsEnumAndUsesOnePrefix) {
  // An assertion that stops the test, because the loop below turns every index below VariableCount
  // into a Variable.
  ASSERT_EQ(Environment::Variables.size(), Environment::VariableCount);
  EXPECT_EQ(Name(Variable::Data), "MORBIDARIUM_DATA");
  EXPECT_EQ(Name(Variable::Display), "MORBIDARIUM_DISPLAY");
  EXPECT_EQ(Name(Variable::Window), "MORBIDARIUM_WINDOW");
  EXPECT_EQ(Name(Variable::Scale), "MORBIDARIUM_SCALE");
  EXPECT_EQ(Name(Variable::Crt), "MORBIDARIUM_CRT");
  EXPECT_EQ(Name(Variable::TextInWindow), "MORBIDARIUM_TEXT_IN_WINDOW");
  EXPECT_EQ(Name(Variable::Present), "MORBIDARIUM_PRESENT");
  EXPECT_EQ(Name(Variable::Vsync), "MORBIDARIUM_VSYNC");
  EXPECT_EQ(Name(Variable::Clock), "MORBIDARIUM_CLOCK");
  EXPECT_EQ(Name(Variable::FrameLog), "MORBIDARIUM_FRAME_LOG");
  EXPECT_EQ(Name(Variable::TextDump), "MORBIDARIUM_TEXT_DUMP");
  EXPECT_EQ(Name(Variable::From), "MORBIDARIUM_FROM");
  EXPECT_EQ(FormerName(Variable::Data), "");
  EXPECT_EQ(FormerName(Variable::TextDump), "");
  EXPECT_EQ(FormerName(Variable::Crt), "");  // newer than release 1.0
  EXPECT_EQ(FormerName(Variable::From), "");
  EXPECT_EQ(FormerName(Variable::FrameLog), "MORBID_FRAME_LOG");
  for (size_t i = 0; i < Environment::VariableCount; ++i) {
    const auto variable = static_cast<Variable>(i);
    const std::string former = FormerName(variable);
    if (variable != Variable::Data && variable != Variable::FrameLog &&
        variable != Variable::TextDump && variable != Variable::Crt && variable != Variable::From) {
      // The new prefix with its underscore is 12 characters long, so MORBIDARIUM_SCALE gives SCALE
      // and the former name must be DEMO_SCALE. The variables left out above have either no former
      // name or, for FrameLog, one with another prefix.
      EXPECT_EQ(former, "DEMO_" + Name(variable).substr(12)) << Name(variable);
    }
    EXPECT_EQ(std::string(Environment::Describe(variable).help).find('\n'), std::string::npos);
  }
}

// Per variable: unset, the name, both names, the former name alone (read
// twice: one note).
TEST(EnvironmentVariables, TheFormerNameIsReadWithOneNoteAndTheNewNameWins) {
  struct Case {
    const char* name;    // the new name's value, or nullptr
    const char* former;  // the former name's value, or nullptr
    const char* read;    // what Get gives, or nullptr
    // Whether the two reads together write the note; an empty new value still counts as set, so it
    // wins over the former name without one.
    bool note;
  };
  // The note comes once per variable, so the case that gives it is last.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"new", nullptr, "new", false},
      {"", nullptr, "", false},
      {"new", "old", "new", false},
      {"", "old", "", false},
      {nullptr, "old", "old", true},
  };
  // The note begins with the program's name, so it is fixed here for the comparison below.
  Environment::NameProgram("morbidarium-test");
  for (size_t i = 0; i < Environment::VariableCount; ++i) {
    const auto variable = static_cast<Variable>(i);
    const std::string name = Name(variable);
    const std::string former = FormerName(variable);
    for (const Case& c : cases) {
      // Without a former name just the three rows with a null former apply.
      if (former.empty() && c.former != nullptr) continue;
      // Each case sets or removes both names, so nothing carries over from the case before.
      SetOrUnset(name, c.name);
      if (!former.empty()) SetOrUnset(former, c.former);
      std::optional<std::string_view> first;
      std::optional<std::string_view> second;
      // Both reads run inside one capture: a note repeated by the second would double the text and
      // fail the comparison.
      const std::string said = StandardErrorOf([&] {
        first = Environment::Get(variable);
        second = Environment::Get(variable);
      });
      const std::string expected =
          Shown(c.read ? std::optional<std::string_view>(c.read) : std::nullopt);
      const std::string label = name + "=" + (c.name ? c.name : "(unset) ") + former + "=" +
                                (c.former ? c.former : "(unset)");
      EXPECT_EQ(Shown(first), expected) << label;
      EXPECT_EQ(Shown(second), expected) << label;
      EXPECT_EQ(said, c.note ? "morbidarium-test: " + former + " is now " + name +
                                   "; the old name is read only until the next release\n"
                             : "")
          << label;
      // Is must agree with Get; of these rows just the last one reads as "old".
      EXPECT_EQ(Environment::Is(variable, "old"), c.read != nullptr && std::string(c.read) == "old")
          << label;
    }
    // Neither name stays behind for the next variable or for later tests in this process.
    unsetenv(name.c_str());
    if (!former.empty()) unsetenv(former.c_str());
  }
  Environment::NameProgram("morbidarium");
}

// The clock is chosen once per process: the choice by the former name is
// made in a process of its own.
TEST(EnvironmentVariablesDeathTest, TheFormerNameOfTheClockStillChoosesTheVirtualClock) {
  // In this style the child starts the test binary afresh and runs this test alone, so a clock
  // already chosen by another test in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the answer out of the child: 3 for the virtual clock, 4 for any other.
  // Eq compares the whole of standard error, so a second note would fail too.
  EXPECT_EXIT(
      {
        unsetenv("MORBIDARIUM_CLOCK");
        setenv("DEMO_CLOCK", "virtual", 1);
        std::_Exit(Timing::Clock() == Timing::ClockKind::Virtual ? 3 : 4);
      },
      testing::ExitedWithCode(3),
      testing::Eq("morbidarium: DEMO_CLOCK is now MORBIDARIUM_CLOCK; the old name is read only "
                  "until the next release\n"));
}

TEST(EnvironmentHelp, ListsWhatTheProgramReadsAndTheFormerNames) {
  using namespace Environment;
  for (unsigned readers : {ReadByShow, ReadBySetup, ReadByDataCheck, ReadByCapture}) {
    const std::string help = HelpSection(readers);
    EXPECT_EQ(help.rfind("Environment:\n", 0), 0u) << readers;
    bool formerListed = false;
    for (const Entry& entry : Variables) {
      const bool reads = (entry.readers & readers) != 0;
      const std::string line =
          "  " + std::string(entry.name) + "=" + std::string(entry.values) + "\n";
      // The two leading spaces and the closing newline pin the match to the full entry line, so a
      // name mentioned in other text does not count.
      EXPECT_EQ(help.find(line) != std::string::npos, reads) << readers << " " << entry.name;
      if (!entry.formerName.empty()) {
        // The comma or bracket after the name marks its end in the list, so a longer name that
        // merely begins the same way does not match.
        const bool named = help.find(std::string(entry.formerName) + ",") != std::string::npos ||
                           help.find(std::string(entry.formerName) + ")") != std::string::npos;
        EXPECT_EQ(named, reads) << readers << " " << entry.formerName;
        formerListed = formerListed || reads;
      }
    }
    for (const Entry& entry : OtherSoftwareVariables) {
      EXPECT_EQ(help.find("  " + std::string(entry.name) + "\n") != std::string::npos,
                (entry.readers & readers) != 0)
          << readers << " " << entry.name;
    }
    // The paragraph on former names belongs in the help exactly when this program reads at least
    // one variable that has one.
    EXPECT_EQ(help.find("The names of release 1.0 (") != std::string::npos, formerListed);
    // Steps from newline to newline; end - start is the length of a line without its newline, at
    // most 79 characters.
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
  }
  // With no reader bit set even the heading is left out.
  EXPECT_EQ(HelpSection(0), "");
}

}  // namespace
