// The module players' identification from the first 1084 bytes, asked in
// the table's order (S3M, MOD, MTM).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "tests/support/song_builder.h"

namespace {

// Index in the player table of the first player that recognises the
// header, or -1.
int ChosenPlayer(const std::vector<uint8_t>& header) {
  Kit::ModulePlayer* const* players = Kit::PlayerTable();
  for (int i = 0; i < Kit::PlayerCount; ++i) {
    int recognised = -1;
    EXPECT_EQ(players[i]->IdentifyModule(header.data(), &recognised), 0);
    EXPECT_TRUE(recognised == 0 || recognised == 1);
    if (recognised == 1) return i;
  }
  return -1;
}

struct IdentifyCase {
  const char* name;
  std::vector<std::pair<int, std::string_view>> marks;
  int player;  // 0 S3M, 1 MOD, 2 MTM, -1 none
};

void PrintTo(const IdentifyCase& c, std::ostream* out) { *out << c.name; }

class Identify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, FirstRecognisingPlayer) {
  const IdentifyCase& c = GetParam();
  std::vector<uint8_t> header(Kit::ModuleHeaderSize, 0);
  for (const auto& [offset, text] : c.marks) {
    std::copy(text.begin(), text.end(), header.begin() + offset);
  }
  EXPECT_EQ(ChosenPlayer(header), c.player);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, Identify,
    testing::Values(
        IdentifyCase{"S3M", {{44, "SCRM"}}, 0}, IdentifyCase{"MK", {{1080, "M.K."}}, 1},
        IdentifyCase{"MbangK", {{1080, "M!K!"}}, 1}, IdentifyCase{"FLT4", {{1080, "FLT4"}}, 1},
        IdentifyCase{"OCTA", {{1080, "OCTA"}}, 1}, IdentifyCase{"SixCHN", {{1080, "6CHN"}}, 1},
        IdentifyCase{"AnyCHN", {{1081, "CHN"}}, 1}, IdentifyCase{"TwelveCH", {{1080, "12CH"}}, 1},
        IdentifyCase{"TDZ", {{1080, "TDZ4"}}, 1}, IdentifyCase{"MTM", {{0, "MTM"}}, 2},
        IdentifyCase{"MtmWithScrmIsS3M", {{0, "MTM"}, {44, "SCRM"}}, 0},
        IdentifyCase{"ModWithScrmIsS3M", {{1080, "M.K."}, {44, "SCRM"}}, 0},
        IdentifyCase{"MtmWithModSignatureIsMod", {{0, "MTM"}, {1080, "M.K."}}, 1},
        IdentifyCase{"ScrmOneByteOff", {{45, "SCRM"}}, -1},
        IdentifyCase{"LowerCaseMk", {{1080, "m.k."}}, -1},
        IdentifyCase{"FLT8", {{1080, "FLT8"}}, -1}, IdentifyCase{"MtAtZero", {{0, "MT"}}, -1},
        IdentifyCase{"Nothing", {}, -1}),
    [](const testing::TestParamInfo<IdentifyCase>& info) { return std::string(info.param.name); });

TEST(PlayerTable, OrderAndArguments) {
  Kit::ModulePlayer* const* players = Kit::PlayerTable();
  ASSERT_EQ(Kit::PlayerCount, 3);
  for (int i = 0; i < Kit::PlayerCount; ++i) {
    ASSERT_NE(players[i], nullptr);
    EXPECT_NE(players[i]->GetPlayInfo, nullptr);
    int recognised = 0;
    EXPECT_EQ(players[i]->IdentifyModule(nullptr, &recognised), 22);
  }
  const std::vector<uint8_t> header = TestSong::HeaderWith({{44, "SCRM"}});
  EXPECT_EQ(players[0]->IdentifyModule(header.data(), nullptr), 22);
}

}  // namespace
