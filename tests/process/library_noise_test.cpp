// The show started from a menu: no terminal, standard output and error a
// pipe. With a Sound Blaster 16 chosen and ALSA's default device leading to
// one that does not exist, ALSA fails inside SDL; what reaches the pipe is the
// show's own line that the song plays in silence and why, and nothing of
// ALSA's own ("ALSA lib ..." lines).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"

namespace {

using namespace Hardening;
using Clock = std::chrono::steady_clock;

const std::vector<uint8_t> SoundBlaster16 = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                             0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

TEST(LibraryNoise, AlsaSaysNothingIntoAPipeAndTheShowSaysWhyInOneLine) {
  ASSERT_TRUE(HaveStandInData());
  CaseDir dir("noise");
  CopyDataSet(dir.Path());
  WriteBytes(dir.Path() / "MIDAS.CFG", SoundBlaster16);
  // A default device that leads to a device of no name ALSA knows.
  std::ofstream(dir / "asound.conf") << "pcm.!default { type plug slave.pcm \"nosuch\" }\n";
  std::vector<std::string> environment = BaseEnvironment();
  std::erase_if(environment,
                [](const std::string& e) { return e.rfind("SDL_AUDIODRIVER=", 0) == 0; });
  environment.push_back("SDL_AUDIODRIVER=alsa");
  environment.push_back("ALSA_CONFIG_PATH=" + (dir / "asound.conf").string());
  environment.push_back("BLASTER=A220 I5 D1 T6");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    close(output[0]);
    close(output[1]);
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(DemoProgram.c_str()), nullptr};
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(DemoProgram.c_str(), argv.data(), env.data());
    _exit(127);
  }
  close(output[1]);
  std::string text;
  const auto start = Clock::now();
  bool interrupted = false;
  bool open = true;
  while (open && Clock::now() - start < std::chrono::seconds(25)) {
    // Ctrl-Break once the song plays (in silence).
    if (!interrupted && Clock::now() - start > std::chrono::milliseconds(1500)) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    pollfd p{output[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char chunk[4096];
      const ssize_t got = read(output[0], chunk, sizeof chunk);
      if (got <= 0) open = false;
      if (got > 0) text.append(chunk, static_cast<size_t>(got));
    }
  }
  close(output[0]);
  int status = 0;
  if (open) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_FALSE(open) << "still running after 25 s";
  EXPECT_NE(text.find("Sound Blaster 16 (DSP v4.00+): no audio output opens (ALSA: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("); the song plays in silence"), std::string::npos) << text;
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

}  // namespace
