// Real tracker songs as MUSIC.DAT: the MODs and S3Ms of Debian's game
// data packages (scripts/fetch-songs fetches them into the build tree
// once; without the packages the tests are skipped, saying so). Each
// plays the first seconds of the show on the capture clock: the show
// goes on, and the song's positions and rows advance under it. Songs of
// the formats the kit has no player for (IT, XM) end the show with
// "Error: Unknown module format", whatever the file was called; so do the
// old 15-instrument MODs, which carry no tag the kit's MOD player knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/programs.h"

namespace {

using namespace Hardening;

const std::string CaptureProgram = BinaryDir + "/tools/capture/capture";
const std::string FetchSongs = std::string(MORBID_SOURCE_DIR) + "/scripts/fetch-songs";
// 1600 frames: the 5-second opening picture, then about 17 s of song.
constexpr int Frames = 1600;

struct Fetched {
  bool ok = false;
  std::string why;
  std::vector<fs::path> songs;
};

const Fetched& RealSongs() {
  static const Fetched fetched = [] {
    Fetched result;
    const fs::path folder = fs::path(BinaryDir) / "tests" / "hardening" / "real-songs";
    const std::string command = "'" + FetchSongs + "' '" + folder.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::string text;
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    result.ok = pclose(pipe) == 0;
    if (!result.ok) {
      result.why = text;
      return result;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) result.songs.emplace_back(line);
    return result;
  }();
  return fetched;
}

std::vector<fs::path> SongsEndingIn(std::initializer_list<std::string> endings) {
  std::vector<fs::path> found;
  for (const fs::path& song : RealSongs().songs) {
    for (const std::string& ending : endings) {
      if (song.extension() == ending) found.push_back(song);
    }
  }
  return found;
}

#define SKIP_WITHOUT_REAL_SONGS()                                                        \
  if (!RealSongs().ok) {                                                                 \
    GTEST_SKIP() << "Debian's game data packages could not be fetched, so no real song " \
                    "was played: "                                                       \
                 << RealSongs().why;                                                     \
  }

struct Capture {
  Outcome outcome;
  std::vector<std::pair<int, int>> rows;  // (position, row) of each frame with a song
  std::string endLine;
};

// The show on the capture clock with song as MUSIC.DAT under the name.
Capture CaptureWithSong(const fs::path& song, const std::string& name) {
  CaseDir dir("song");
  CopyDataSet(dir.Path());
  fs::remove(dir.Path() / "MUSIC.DAT");
  fs::copy_file(song, dir.Path() / name);
  Capture capture;
  Launch run;
  run.arguments = {"--no-video", "--log", "frames.log", "--frames", std::to_string(Frames)};
  run.seconds = 60;
  capture.outcome = RunProgram(CaptureProgram, dir.Path(), run);
  std::istringstream log(ReadText(dir.Path() / "frames.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("# end:", 0) == 0) capture.endLine = line;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string frame, position, row;
    fields >> frame >> position >> row;
    if (position != "-") capture.rows.emplace_back(std::stoi(position), std::stoi(row));
  }
  return capture;
}

// A MOD of the 31-instrument kind has four letters at 1080 ("M.K.",
// "8CHN", ...); the older 15-instrument kind has pattern data there.
bool HasModTag(const fs::path& song) {
  const std::string bytes = ReadText(song);
  if (bytes.size() < 1084) return false;
  return std::all_of(bytes.begin() + 1080, bytes.begin() + 1084,
                     [](char c) { return c >= 0x20 && c < 0x7F; });
}

TEST(RealSongs, ModAndS3mSongsPlayUnderTheShow) {
  SKIP_WITHOUT_REAL_SONGS();
  std::vector<fs::path> songs = SongsEndingIn({".s3m"});
  for (const fs::path& song : SongsEndingIn({".mod"})) {
    if (HasModTag(song)) songs.push_back(song);
  }
  ASSERT_FALSE(songs.empty()) << "the packages held no MOD or S3M";
  bool sawS3m = false;
  for (const fs::path& song : songs) {
    SCOPED_TRACE(song.filename().string());
    sawS3m = sawS3m || song.extension() == ".s3m";
    const Capture capture = CaptureWithSong(song, "MUSIC.DAT");
    ASSERT_TRUE(capture.outcome.exited) << capture.outcome.output;
    EXPECT_EQ(capture.outcome.code, 0) << capture.outcome.output;
    EXPECT_EQ(capture.outcome.output.find("Error"), std::string::npos) << capture.outcome.output;
    // The frame limit ended the show while it was still in graphics mode.
    EXPECT_NE(capture.endLine.find("stopped at the frame limit, graphics mode"), std::string::npos)
        << capture.endLine;
    const std::set<std::pair<int, int>> rowsSeen(capture.rows.begin(), capture.rows.end());
    std::set<int> positionsSeen;
    for (const auto& [position, row] : capture.rows) positionsSeen.insert(position);
    EXPECT_GE(rowsSeen.size(), 32u) << "the rows did not advance";
    EXPECT_GE(positionsSeen.size(), 2u) << "the position did not advance";
  }
  EXPECT_TRUE(sawS3m) << "no S3M among the real songs";
}

// A minimal header of the kind Fast Tracker 2 writes: no player of the
// kit recognises it.
std::vector<uint8_t> ExtendedModuleHeader() {
  std::vector<uint8_t> bytes(2048, 0);
  const std::string id = "Extended Module: real songs test";
  std::copy(id.begin(), id.end(), bytes.begin());
  bytes[37] = 0x1A;
  return bytes;
}

// The kit has players for S3M, MTM and the tagged MOD only: the old
// 15-instrument MODs (as the kit of the time, it does not take them), IT
// and XM end the show.
TEST(RealSongs, OtherFormatsAreUnknownUnderAnyName) {
  SKIP_WITHOUT_REAL_SONGS();
  std::vector<fs::path> songs = SongsEndingIn({".it"});
  ASSERT_FALSE(songs.empty()) << "the packages held no IT";
  for (const fs::path& song : SongsEndingIn({".mod"})) {
    if (!HasModTag(song)) songs.push_back(song);
  }
  CaseDir made("xm");
  WriteBytes(made.Path() / "song.xm", ExtendedModuleHeader());
  songs.push_back(made.Path() / "song.xm");
  const char* names[] = {"MUSIC.DAT", "music.dat", "Music.Dat"};
  for (size_t i = 0; i < songs.size(); ++i) {
    SCOPED_TRACE(songs[i].filename().string());
    const Capture capture = CaptureWithSong(songs[i], names[i % 3]);
    ASSERT_TRUE(capture.outcome.exited) << capture.outcome.output;
    EXPECT_EQ(capture.outcome.code, 0);
    EXPECT_NE(capture.outcome.output.find("Error: Unknown module format\n"), std::string::npos)
        << capture.outcome.output;
    EXPECT_TRUE(capture.rows.empty()) << "a song played";
  }
}

}  // namespace
