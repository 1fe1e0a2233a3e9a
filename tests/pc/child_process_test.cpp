// Children without a shell: the environment given on top of ours, the
// standard descriptors, the exit code, and a stop that always reaps.
#include "host/posix/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ChildProcess, RunsWithTheEnvironmentGivenAndItsOutputInTheFiles) {
  const fs::path out = fs::current_path() / "child_out.txt";
  const fs::path err = fs::current_path() / "child_err.txt";
  fs::remove(out);
  fs::remove(err);
  setenv("MORBID_CHILD_TEST", "ours", 1);
  ChildProcess::Options options;
  options.extraEnvironment = {"MORBID_CHILD_TEST=given"};
  options.inputFromNull = true;
  options.outputFile = out.string();
  options.errorFile = err.string();
  const pid_t child = ChildProcess::Spawn(
      {"sh", "-c", "echo \"$MORBID_CHILD_TEST\"; cat; echo oops >&2; exit 0"}, options);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ChildProcess::Succeeded(child));
  EXPECT_EQ(ReadAll(out), "given\n");
  EXPECT_EQ(ReadAll(err), "oops\n");
  unsetenv("MORBID_CHILD_TEST");
}

TEST(ChildProcess, ExitCodesAndProgramsThatCannotRun) {
  ChildProcess::Options options;
  EXPECT_TRUE(ChildProcess::Succeeded(ChildProcess::Spawn({"true"}, options)));
  EXPECT_FALSE(ChildProcess::Succeeded(ChildProcess::Spawn({"false"}, options)));
  int error = 0;
  EXPECT_EQ(ChildProcess::Spawn({"/nonexistent/program"}, options, &error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ChildProcess::Spawn({}, options, &error), -1);
  EXPECT_FALSE(ChildProcess::Succeeded(-1));
}

// A child that ignores SIGTERM is killed after the grace time; either way
// it is reaped, so no zombie is left.
TEST(ChildProcess, StopEndsAndReapsEvenAChildThatIgnoresTerm) {
  ChildProcess::Options options;
  const pid_t child = ChildProcess::Spawn({"sh", "-c", "trap '' TERM; exec sleep 30"}, options);
  ASSERT_GT(child, 0);
  usleep(100000);
  ChildProcess::Stop(child, 200);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Its own process group keeps a Ctrl-C on the terminal from reaching it.
TEST(ChildProcess, OwnProcessGroupIsTheChildsOwn) {
  ChildProcess::Options options;
  options.ownProcessGroup = true;
  const pid_t child = ChildProcess::Spawn({"sleep", "5"}, options);
  ASSERT_GT(child, 0);
  EXPECT_EQ(getpgid(child), child);
  EXPECT_NE(getpgid(child), getpgrp());
  ChildProcess::Stop(child, 200);
}

}  // namespace
