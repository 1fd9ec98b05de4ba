// Votes end to end: what the simulator's ledger recorded must be exactly what
// was asked, batch by batch, so a lost, doubled or altered bet fails here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e_fixture.h"

namespace betpilot {
namespace {

using testing::EndToEnd;
using testing::http_request;
using Json = nlohmann::json;

struct Bet {
    int course, race;
    std::string kind, how, buy, multi;
    int money;
    std::vector<std::vector<int>> groups;  // what the simulator must decode
};

// Open races of the test day (data/race-day.json) with at least six runners,
// none of horses 1..6 scratched and fewer than 18 runners.
const std::pair<int, int> kRaces[] = {{5, 3},  {5, 4},  {5, 5},  {5, 6},  {5, 7}, {5, 8},
                                      {5, 9},  {5, 10}, {8, 3},  {8, 5},  {8, 7}, {8, 8},
                                      {8, 9},  {8, 10}, {8, 11}, {8, 12}};

std::vector<Bet> make_bets(int n) {
    struct Template {
        const char *kind, *how, *buy, *multi;
        std::vector<std::vector<int>> groups;
    };
    const Template templates[] = {
        {"TAN", "NORMAL", "03", "", {{3}, {}, {}}},
        {"umafuku", "box", "010204", "", {{1, 2, 4}, {}, {}}},
        {"UMATAN", "WHEEL1", "05-0102", "", {{5}, {}, {1, 2}}},
        {"SANTAN", "FORMATION", "01-02-0304", "", {{1}, {2}, {3, 4}}},
        {"WIDE", "NORMAL", "02-05", "", {{2}, {5}, {}}},
        {"SANFUKU", "WHEEL_1", "04-0506", "", {{4}, {}, {5, 6}}},
        {"SANTAN", "WHEEL1", "01-0203", "multi", {{1}, {}, {2, 3}}},
        {"FUKU", "", "06", "", {{6}, {}, {}}},
    };
    std::vector<Bet> bets;
    for (int i = 0; i < n; ++i) {
        const Template& t = templates[i % 8];
        auto [course, race] = kRaces[i % 16];
        bets.push_back({course, race, t.kind, t.how, t.buy, t.multi, 100 * (1 + i % 3), t.groups});
    }
    return bets;
}

// One line a bet. The multi field is always written: an empty last field
// would keep the previous line's value.
std::string csv(const std::vector<Bet>& bets) {
    std::string text;
    for (const Bet& b : bets)
        text += "20261213," + std::to_string(b.course) + "," + std::to_string(b.race) + "," + b.kind + "," + b.how +
                "," + std::to_string(b.money) + "," + b.buy + "," + (b.multi.empty() ? "-" : b.multi) + "\r\n";
    return text;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Votes : public EndToEnd {
protected:
    Json ledger() { return Json::parse(http_request(http_url, "GET", "/__sim/ledger")); }

    // The ledger's bets of one vote equal the asked bets [first, first + count).
    void expect_vote(const Json& vote, const std::vector<Bet>& bets, size_t first, size_t count) {
        ASSERT_EQ(vote["bets"].size(), count);
        long long total = 0;
        for (size_t i = 0; i < count; ++i) {
            const Bet& want = bets[first + i];
            const Json& got = vote["bets"][i];
            SCOPED_TRACE("bet " + std::to_string(first + i + 1));
            EXPECT_EQ(got["slot"].get<int>(), static_cast<int>(i + 1));
            EXPECT_EQ(got["course"].get<int>(), want.course);
            EXPECT_EQ(got["race"].get<int>(), want.race);
            EXPECT_EQ(got["kind"].get<std::string>(), upper(want.kind));
            EXPECT_EQ(got["how"].get<std::string>(), want.how.empty() ? "NORMAL" : upper(want.how));
            EXPECT_EQ(got["groups"].get<std::vector<std::vector<int>>>(), want.groups);
            EXPECT_EQ(got["multi"].get<bool>(), !want.multi.empty());
            EXPECT_EQ(got["yen"].get<int>(), want.money);
            total += want.money;
        }
        EXPECT_EQ(vote["total"].get<long long>(), total);
    }
};

TEST_F(Votes, EveryBatchIsPlacedOnceExactlyAsAsked) {
    const std::vector<Bet> bets = make_bets(120);
    const std::string request = csv(bets);
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(ipat_call(320, 2, request.c_str(), buffer, ""), 0);
    EXPECT_EQ(std::string(buffer),
              "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n  <result no=\"1\">0</result>\r\n"
              "  <result no=\"2\">0</result>\r\n  <result no=\"3\">0</result>\r\n</ipat>\r\n");
    Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 3u) << l.dump(1);
    expect_vote(l["votes"][0], bets, 0, 50);
    expect_vote(l["votes"][1], bets, 50, 50);
    expect_vote(l["votes"][2], bets, 100, 20);
    EXPECT_TRUE(l["refusals"].empty()) << l["refusals"].dump(1);
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(Votes, ARefusedExecutionIsReportedAndNothingIsPlaced) {
    http_request(http_url, "POST", "/__sim/fault",
                 R"({"path":"/pw_070_i.cgi","count":1,"action":"refusal","refusal":"vote_not_accepted"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(make_bets(60)).c_str(), buffer, ""), 307);
    EXPECT_NE(std::string(buffer).find("<result no=\"1\">307</result>\r\n</ipat>"), std::string::npos);
    EXPECT_TRUE(ledger()["votes"].empty());
}

TEST_F(Votes, ALostExecutionIsNeverSentAgain) {
    // The connection drops before any answer: the driver saves no page and
    // must not post the vote a second time on its own.
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","count":1,"action":"drop"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(make_bets(10)).c_str(), buffer, ""), 990);
    EXPECT_NE(std::string(buffer).find("<result no=\"1\">990</result>"), std::string::npos);
    EXPECT_TRUE(ledger()["votes"].empty());
}

TEST_F(Votes, AnInvalidBetStopsItsBatchAfterTheBatchesBefore) {
    std::vector<Bet> bets = make_bets(60);
    std::string request = csv(bets);
    request += "20261213,5,3,TAN,NORMAL,100,00\r\n";  // bet 61: no horse 0
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, request.c_str(), buffer, ""), 100);
    EXPECT_NE(std::string(buffer).find("<result no=\"1\">0</result>\r\n  <result no=\"2\">100</result>"),
              std::string::npos);
    Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);
    expect_vote(l["votes"][0], bets, 0, 50);
}

TEST_F(Votes, SemiAutomaticConfirmsButPlacesNothing) {
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(310, 2, csv(make_bets(51)).c_str(), buffer, ""), 0);
    EXPECT_NE(std::string(buffer).find("<result no=\"2\">0</result>"), std::string::npos);
    Json l = ledger();
    EXPECT_TRUE(l["votes"].empty());
    ASSERT_EQ(l["confirmations"].size(), 2u);
    EXPECT_FALSE(l["confirmations"][0]["executed"].get<bool>());
}

}  // namespace
}  // namespace betpilot
