// The bet check against what 320 does with the same request on the
// simulator's day: a request the check calls valid is voted; one it refuses
// for the request itself is refused with 100 before any vote page, with the
// check's advice; one it refuses for the day (given the day's outline) is
// sent and refused by the service, and nothing is recorded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "call/xmldat.h"
#include "e2e_fixture.h"

namespace betpilot {
namespace {

using testing::EndToEnd;
using testing::http_request;
using Json = nlohmann::json;

class CheckAgreement : public EndToEnd {
  protected:
    Json ledger() { return Json::parse(http_request(http_url, "GET", "/__sim/ledger")); }
    int vote_pages(const Json& l) {
        int n = 0;
        for (const Json& r : l["requests"]) n += r["path"] == "/pw_060_i.cgi" || r["path"] == "/pw_070_i.cgi";
        return n;
    }
    std::string advice() {
        char text[4096] = {};
        EXPECT_EQ(betpilot_last_advice(text, sizeof text, nullptr), 0);
        return text;
    }
};

TEST_F(CheckAgreement, ValidIsVotedInvalidIsRefused) {
    // The day's outline, as a caller fetches it (data/race-day.json).
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(ipat_call(110, 2, "", buffer, ""), 0);
    const std::string outline = buffer;

    struct Case {
        const char* bet;
        const char* refused_by;  // "": valid
        std::int64_t combinations;
    } cases[] = {
        {"20261213,5,3,UMATAN,WHEEL1,100,05-0102,-", "", 2},
        {"20261213,5,4,SANTAN,WHEEL12,300,01-02-0304,MULTI", "", 12},
        {"20261213,8,3,WAKU,FORMATION,200,12-23,-", "", 3},  // 12 runners: frame 2 holds one
        {"20261213,5,5,WAKU,NORMAL,100,8-8,-", "", 1},       // 16 runners: frame 8 holds two
        {"20261213,8,5,SANFUKU,BOX,400,01020304,-", "", 4},
        {"20261213,5,3,UMAREN,NORMAL,100,01-02,-", "library", 0},
        {"20261213,5,3,UMAFUKU,BOX,100,01,-", "library", 0},
        {"20261213,5,3,TAN,NORMAL,150,01,-", "library", 0},
        {"20261213,8,5,TAN,NORMAL,100,12,-", "library", 0},    // 9 runners
        {"20261213,8,3,WAKU,NORMAL,100,2-2,-", "library", 0},  // frame 2 holds one runner
        {"20261213,8,6,TAN,NORMAL,100,10,-", "service", 0},    // scratched
        {"20261213,8,1,TAN,NORMAL,100,01,-", "service", 0},    // sales closed
        {"20261213,5,12,TAN,NORMAL,100,01,-", "service", 0},   // not on sale yet
        {"20261212,5,3,TAN,NORMAL,100,01,-", "library", 0},    // a Saturday: not a day on sale
        {"20261206,5,3,TAN,NORMAL,100,01,-", "library", 0},    // the Sunday before
        {"20261213,6,3,TAN,NORMAL,100,01,-", "service", 0},    // no meeting at Nakayama
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bet);
        const std::string request = std::string(c.bet) + "\r\n";
        std::memset(buffer, 0, sizeof buffer);
        int32_t length = 0;
        const int32_t checked =
            betpilot_check_bets(BETPILOT_TYPE_TEXT, request.c_str(), outline.c_str(), buffer, sizeof buffer, &length);
        const std::string document(buffer);
        const std::string check_advice = advice();
        const Json before = ledger();

        std::memset(buffer, 0, sizeof buffer);
        const int32_t voted = ipat_call(320, 2, request.c_str(), buffer, "");
        const Json after = ledger();
        const std::size_t new_votes = after["votes"].size() - before["votes"].size();
        if (!*c.refused_by) {
            EXPECT_EQ(checked, 0);
            EXPECT_EQ(lookup_xml_value(document, "/ipat/check/combinations").value, std::to_string(c.combinations));
            EXPECT_EQ(voted, 0);
            EXPECT_EQ(new_votes, 1u);
            continue;
        }
        EXPECT_EQ(checked, BETPILOT_ERR_ARGUMENT);
        EXPECT_EQ(lookup_xml_value(document, "/ipat/data no=\"1\"/refused_by").value, c.refused_by);
        EXPECT_EQ(new_votes, 0u);
        if (std::string(c.refused_by) == "library") {
            EXPECT_EQ(voted, BETPILOT_ERR_ARGUMENT);
            EXPECT_EQ(vote_pages(after), vote_pages(before));  // no vote page asked for
            EXPECT_EQ(advice(), check_advice);
        } else {
            // Refused by the service: the advice names the bet and the
            // reason the day's outline shows, as the check did.
            EXPECT_EQ(voted, BETPILOT_ERR_VOTE_REFUSED);
            EXPECT_NE(advice().find(check_advice), std::string::npos) << advice() << "\n" << check_advice;
        }
    }
}

}  // namespace
}  // namespace betpilot
