// The demo program as a process: the run without MIDAS.CFG, the run on a
// machine without a display, and the credits of the closing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/sequences.h"
#include "graphics/pages.h"
#include "pc/console.h"
#include "pc/display.h"
#include "pc/runtime.h"
#include "tests/support/datafiles.h"
#include "tests/support/private_home.h"

namespace {

struct Outcome {
  bool exited;
  int code;
  std::string output;  // standard output and standard error
};

// Runs the demo program in the current directory with exactly the given
// environment, its standard input empty; killed after ten seconds.
Outcome RunDemo(const std::vector<std::string>& environment) {
  const std::string program = std::string(MORBID_BINARY_DIR) + "/demo/demo";
  const std::string outputFile = "demo-output.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, env.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(outputFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(outputFile);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Dummy audio, a plain terminal and the test's own home and XDG places.
std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TERM=dumb"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return PrivateHome::Environment(std::move(env));
}

TEST(DemoProcess, WithoutConfigurationFileWritesItsMessageAndEnds) {
  ASSERT_TRUE(std::filesystem::exists(std::string(MORBID_BINARY_DIR) + "/demo/demo"));
  TestData::ScratchDir empty;
  std::vector<std::string> env = BaseEnvironment();
  env.push_back("MORBIDARIUM_DISPLAY=headless");
  const Outcome outcome = RunDemo(env);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.output, "\nConfiguration file not found - please run SETUP.EXE\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(empty.Path()), {}), 0)
      << "nothing written to the data directory";
}

TEST(DemoProcess, WithoutDisplaySaysSoAndFails) {
  TestData::ScratchDir dir;
  TestData::WriteBytes("MIDAS.CFG", std::vector<uint8_t>(14, 0xFF));
  // A login session's runtime directory, so that the display libraries'
  // own complaints about a missing one stay out of the picture.
  std::vector<std::string> env = BaseEnvironment();
  env.push_back("XDG_RUNTIME_DIR=" + dir.Path().string());
  const Outcome outcome = RunDemo(env);
  ASSERT_TRUE(outcome.exited);
  EXPECT_NE(outcome.code, 0);
  ASSERT_FALSE(outcome.output.empty());
  EXPECT_EQ(outcome.output.back(), '\n');
  EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
  EXPECT_EQ(outcome.output.find("Runtime error"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("Configuration file"), std::string::npos);
}

// The credits, in order, on a text screen; the program ends with code 0
// in text colour 15. Standard output goes to a file, so the text comes
// plain; the colour in force at the end is added by a last restore step.
TEST(ClosingSequenceDeathTest, WritesTheCreditsAndEnds) {
  TestData::ScratchDir dir;
  const std::string file = (dir.Path() / "credits.txt").string();
  EXPECT_EXIT(
      {
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        Display::Use(Display::Backend::Headless);
        Graphics::SetGraphicsMode();
        Graphics::AllocatePages();
        Show::SetMusicEnabled(false);
        Runtime::AddRestoreStep([] {
          std::fflush(stdout);
          const std::string colour =
              "[colour " + std::to_string(Console::TextAttribute() & 15) + "]";
          (void)!write(STDOUT_FILENO, colour.data(), colour.size());
        });
        Show::ClosingSequence();
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "You have just seen a very wild demo by Mr.Vesper/Grey Tide\n"
            "\n"
            "Made In Greece\n"
            "    Rest In Peace\n"
            "[colour 15]");
}

}  // namespace
