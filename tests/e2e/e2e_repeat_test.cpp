// No bet bought twice: a batch that buys a combination of an earlier vote
// whose outcome is open is held back whatever its notation; a call repeated
// after 980 takes the earlier votes' outcomes; a caller told 0 who sends the
// same bets again buys them again; the account's claims are read strictly.
// Every row is checked against the simulator's ledger.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "call/account_lock.h"
#include "e2e_votes.h"
#include "journal_by.h"

namespace betpilot {
namespace {

using testing::http_request;
using testing::Json;
using testing::read_file;
using testing::Trust;
using testing::write_file;

class Repeats : public Trust {
  protected:
    struct Reply {
        std::int32_t code;
        std::string document;
    };
    Reply vote(const std::string& request, std::int32_t code = 320) {
        std::memset(buffer, 0, sizeof buffer);
        const std::int32_t rc = ipat_call(code, 2, request.c_str(), buffer, "");
        return {rc, buffer};
    }
    std::string advice() {
        char text[4096] = {};
        EXPECT_EQ(betpilot_last_advice(text, sizeof text, nullptr), 0);
        return text;
    }
    int executions() { return requests_to(ledger(), "/pw_070_i.cgi"); }
    void fault(const std::string& json) { http_request(http_url, "POST", "/__sim/fault", json); }
    // The bets of a kind the ledger's votes hold for one race.
    int votes_holding(int course, int race, const std::string& kind) {
        int n = 0;
        const Json l = ledger();
        for (const Json& v : l["votes"])
            for (const Json& b : v["bets"]) n += b["course"] == course && b["race"] == race && b["kind"] == kind;
        return n;
    }
    // An execution that reaches the service and is recorded, whose answer is
    // lost, and a check that cannot read the service (the vote contents of
    // its two tries refused): the call cannot know, and says 980.
    void lose_a_landed_execution() {
        fault(R"([{"path":"/pw_070_i.cgi","action":"drop","after":true},)"
              R"({"path":"/pw_110_i.cgi","count":2,"action":"refusal","refusal":13}])");
    }
    void clear_faults() { fault(R"({"clear":true})"); }
};

std::string bet(int race, const std::string& kind, const std::string& how, const std::string& buy,
                const std::string& multi = "-", int money = 1000) {
    return "20261213,5," + std::to_string(race) + "," + kind + "," + how + "," + std::to_string(money) + "," + buy +
           "," + multi + "\r\n";
}

TEST_F(Repeats, TheSameCombinationsInAnotherNotationAreHeldWhileTheFirstIsOpen) {
    // The first vote's execution is lost before it reaches the service: its
    // outcome stays open while its race is on sale.
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    struct Case {
        std::string first, second;
        bool same;  // the second buys a combination of the first
    } cases[] = {
        {bet(3, "UMAFUKU", "NORMAL", "03-07"), bet(3, "UMAFUKU", "NORMAL", "07-03"), true},
        {bet(3, "WIDE", "NORMAL", "01-02"), bet(3, "WIDE", "NORMAL", "02-01"), true},
        {bet(3, "WAKU", "NORMAL", "1-2"), bet(3, "WAKU", "NORMAL", "2-1"), true},
        {bet(3, "SANFUKU", "NORMAL", "01-02-03"), bet(3, "SANFUKU", "NORMAL", "03-02-01"), true},
        {bet(3, "UMAFUKU", "NORMAL", "01-02"), bet(3, "UMAFUKU", "BOX", "0102"), true},
        {bet(3, "UMAFUKU", "BOX", "010203"), bet(3, "UMAFUKU", "NORMAL", "01-02"), true},
        {bet(3, "UMAFUKU", "FORMATION", "01-02"), bet(3, "UMAFUKU", "NORMAL", "01-02"), true},
        {bet(3, "UMATAN", "WHEEL1", "05-0102"), bet(3, "UMATAN", "NORMAL", "05-01"), true},
        {bet(3, "SANTAN", "WHEEL1", "01-0203", "MULTI"), bet(3, "SANTAN", "NORMAL", "03-01-02"), true},
        // Apart: an exacta's order, another race, another kind.
        {bet(3, "UMATAN", "NORMAL", "01-02"), bet(3, "UMATAN", "NORMAL", "02-01"), false},
        {bet(3, "TAN", "NORMAL", "05"), bet(4, "TAN", "NORMAL", "05"), false},
        {bet(3, "UMAFUKU", "NORMAL", "01-02"), bet(3, "WIDE", "NORMAL", "01-02"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        reset();
        fault(R"({"path":"/pw_070_i.cgi","action":"drop"})");
        ASSERT_EQ(vote(c.first).code, BETPILOT_ERR_OUTCOME_UNKNOWN);
        const std::string open_id = journal_entries().at(0).intent.id;
        // The second is this request repeated in another notation, or another
        // request that meets it: either way held.
        const Reply second = vote(c.second);
        if (c.same) {
            EXPECT_EQ(second.code, BETPILOT_ERR_OUTCOME_UNKNOWN);
            EXPECT_EQ(testing::trust::results_of(second.document), std::vector<int>{BETPILOT_ERR_OUTCOME_UNKNOWN});
            EXPECT_NE(advice().find(open_id), std::string::npos) << advice();
            EXPECT_EQ(executions(), 1);  // the first's, lost on the way
            EXPECT_TRUE(ledger()["votes"].empty());
        } else {
            EXPECT_EQ(second.code, 0);
            EXPECT_EQ(ledger()["votes"].size(), 1u);
        }
    }
}

TEST_F(Repeats, AQuinellaThatLandsLateIsBoughtOnceUntilTheCallerIsTold) {
    // 03-07 for 1,000 yen: the execution lands after the driver and the
    // check gave up (980).
    navibot_timeout(1500);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    auto land_late = [&](const std::string& request) -> std::string {
        fault(R"({"path":"/pw_070_i.cgi","action":"delay","ms":4000})");
        const std::size_t before = ledger()["votes"].size();
        EXPECT_EQ(vote(request).code, BETPILOT_ERR_OUTCOME_UNKNOWN);
        for (int i = 0; i < 200 && ledger()["votes"].size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ledger()["votes"].size(), before + 1);
        return journal_entries().back().intent.id;
    };
    const std::string first = land_late(bet(3, "UMAFUKU", "NORMAL", "03-07"));
    // 07-03 is the same request: the earlier vote's outcome, found now.
    const Reply second = vote(bet(3, "UMAFUKU", "NORMAL", "07-03"));
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.document.find("<earlier no=\"1\">" + first + "</earlier>"), std::string::npos);
    EXPECT_EQ(votes_holding(5, 3, "UMAFUKU"), 1);
    // Told 0, the caller asks again: bought again.
    EXPECT_EQ(vote(bet(3, "UMAFUKU", "NORMAL", "07-03")).code, 0);
    EXPECT_EQ(votes_holding(5, 3, "UMAFUKU"), 2);

    // Another request that buys 03-07 among others, while a vote of it is
    // found placed only at the start of the call: held, the advice saying
    // the earlier vote is placed; asked again, it is bought.
    reset();
    const std::string earlier = land_late(bet(3, "UMAFUKU", "NORMAL", "03-07"));
    const Reply held = vote(bet(3, "UMAFUKU", "BOX", "030708"));
    EXPECT_EQ(held.code, BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_NE(advice().find(earlier), std::string::npos) << advice();
    EXPECT_NE(advice().find("0001"), std::string::npos) << advice();
    EXPECT_NE(advice().find("03-07"), std::string::npos) << advice();
    EXPECT_EQ(votes_holding(5, 3, "UMAFUKU"), 1);
    EXPECT_EQ(vote(bet(3, "UMAFUKU", "BOX", "030708")).code, 0);
    EXPECT_EQ(votes_holding(5, 3, "UMAFUKU"), 2);
}

TEST_F(Repeats, ARepeatedCallTakesTheOutcomeOfTheVoteItRepeats) {
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    const std::string request = bet(3, "UMAFUKU", "NORMAL", "03-07") + bet(4, "TAN", "NORMAL", "05", "-", 500);

    // Landed, its answer lost and the check unable to see it: 980, and 980
    // again for every repetition while the service cannot be read; nothing
    // is sent again.
    lose_a_landed_execution();
    EXPECT_EQ(vote(request).code, BETPILOT_ERR_OUTCOME_UNKNOWN) << ledger()["refusals"].dump(1) << advice();
    const std::string vote_id = journal_entries().at(0).intent.id;
    for (int i = 0; i < 2; ++i) {
        // The settling's check tries twice.
        fault(R"({"path":"/pw_110_i.cgi","count":2,"action":"refusal","refusal":13})");
        EXPECT_EQ(vote(request).code, BETPILOT_ERR_OUTCOME_UNKNOWN) << advice();
        clear_faults();
    }
    EXPECT_EQ(executions(), 1);
    EXPECT_EQ(ledger()["votes"].size(), 1u);
    // Once the service can be read: the earlier vote's receipt, nothing sent,
    // the document saying whose outcome it is. The journal says it too.
    const Reply told = vote(request);
    EXPECT_EQ(told.code, 0) << read_file(dir.path() / journal::kFileName);
    EXPECT_NE(told.document.find("<result no=\"1\">0</result>\r\n  <earlier no=\"1\">" + vote_id + "</earlier>"),
              std::string::npos)
        << told.document;
    EXPECT_EQ(executions(), 1);
    char votes[4096] = {};
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
    EXPECT_NE(std::string(votes).find("<receipt>0001</receipt>\r\n    <earlier>" + vote_id), std::string::npos)
        << votes;
    const std::string journal = read_file(dir.path() / journal::kFileName);
    EXPECT_NE(journal.find(" retry id="), std::string::npos);
    EXPECT_NE(journal.find(" of=" + vote_id + " result=0 receipt=0001 "), std::string::npos);
    // Told 0, the caller sends the same bets again: bought again.
    EXPECT_EQ(vote(request).code, 0);
    EXPECT_EQ(executions(), 2);
    EXPECT_EQ(ledger()["votes"].size(), 2u);
    // The repetition in another notation is the same request.
    const std::string written_otherwise = bet(4, "TAN", "NORMAL", "05", "-", 500) + bet(3, "UMAFUKU", "BOX", "0307");
    lose_a_landed_execution();
    EXPECT_EQ(vote(written_otherwise).code, BETPILOT_ERR_OUTCOME_UNKNOWN);
    clear_faults();
    EXPECT_EQ(vote(request).code, 0);
    EXPECT_EQ(ledger()["votes"].size(), 3u);
    EXPECT_EQ(executions(), 3);
}

TEST_F(Repeats, ARepeatedCallSendsOnlyWhatTheEarlierOneProvedUnplacedOrNeverSent) {
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    // 60 bets: batch 1 placed and reported 0, batch 2's execution lost
    // before it reached the service (980).
    const std::vector<testing::Bet> bets = testing::make_bets(60);
    const std::string request = testing::csv(bets);
    fault(R"({"path":"/pw_070_i.cgi","skip":1,"action":"drop"})");
    EXPECT_EQ(testing::trust::results_of(vote(request).document), (std::vector<int>{0, BETPILOT_ERR_OUTCOME_UNKNOWN}));
    // Repeated while batch 2's race is on sale: batch 1 is not sent again,
    // batch 2 stays unknown.
    EXPECT_EQ(testing::trust::results_of(vote(request).document), (std::vector<int>{0, BETPILOT_ERR_OUTCOME_UNKNOWN}));
    EXPECT_EQ(executions(), 2);
    // A person finds batch 2 missing among the receipts and settles it:
    // the next repetition sends it, and only it.
    const std::string lost = journal_entries().at(1).intent.id;
    ASSERT_EQ(betpilot_settle_vote(lost.c_str(), 0, ""), 0) << advice();
    EXPECT_EQ(testing::trust::results_of(vote(request).document), (std::vector<int>{0, 0}));
    EXPECT_EQ(executions(), 3);
    const Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 2u);
    expect_vote(l["votes"][0], bets, 0, 50);
    expect_vote(l["votes"][1], bets, 50, 10);
}

TEST_F(Repeats, AClaimsFileThatCannotBeTrustedNeverGivesOneReceiptToTwoVotes) {
    // Two base directories of the account send the same bets. X's execution
    // is lost before it reaches the service (open); Y's lands, its answer is
    // lost, and Y's check finds and claims the receipt. Whatever then
    // becomes of the claims file, X never takes Y's receipt for its own.
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    testing::TempDir y;
    for (const std::string& name : {std::string("NAVIBOT.exe"), std::string("NAVIBOT.ini"), std::string("BETPILOT.ini"),
                                    platform::env().library_file_name()})
        std::filesystem::copy_file(dir.path() / name, y.path() / name);
    const std::string request = bet(3, "UMAFUKU", "NORMAL", "03-07");
    write_file(y.path() / "bets.csv", request);
    const std::string claims = accounts() + platform::env().path_delimiter() +
                               account_key(Credentials{"A1B2C3D4", "12345678", "1234", "5678"}) + ".claims";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool readable;
    } cases[] = {
        {"a NUL tail", [&] { write_file(claims, read_file(claims) + std::string(512, '\0')); }, true},
        {"garbage", [&] { write_file(claims, "\x81\x40garbage\r\n" + read_file(claims) + "20261213 0001 x\r\n"); },
         true},
        {"a folder",
         [&] {
             std::filesystem::remove(claims);
             std::filesystem::create_directories(claims);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        std::filesystem::remove(y.path() / journal::kFileName);
        fault(R"({"path":"/pw_070_i.cgi","action":"drop"})");
        ASSERT_EQ(vote(request).code, BETPILOT_ERR_OUTCOME_UNKNOWN);
        fault(R"({"path":"/pw_070_i.cgi","action":"drop","after":true})");
        testing::Process other({cli(), "call", "320", "--file", "bets.csv"}, y.path(), y.path() / "out");
        ASSERT_TRUE(other.started());
        EXPECT_EQ(other.wait(), 0) << read_file(y.path() / "out.err");
        ASSERT_EQ(ledger()["votes"].size(), 1u);
        const std::string kept = read_file(claims);
        c.spoil();
        captured.messages.clear();
        // X's next call: its open vote is looked up, or the call stops.
        std::memset(buffer, 0, sizeof buffer);
        const std::int32_t rc = ipat_call(740, 1, "", buffer, "");
        if (c.readable) {
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_EQ(rc, BETPILOT_ERR_EXCEPTION);
            ASSERT_EQ(captured.messages.size(), 1u);
            EXPECT_NE(captured.messages[0].text.find(claims), std::string::npos);
        }
        EXPECT_FALSE(journal_entries().at(0).settled());
        EXPECT_EQ(requests_to(ledger(), "/pw_070_i.cgi"), 2);
        // Once the race closed, X's vote is proven not placed, and Y's stays Y's.
        std::filesystem::remove_all(claims);
        write_file(claims, kept);
        http_request(http_url, "POST", "/__sim/config", R"({"sales":[{"course":5,"race":3,"sale":"closed"}]})");
        EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
        ASSERT_TRUE(journal_entries().at(0).settled());
        EXPECT_EQ(journal_entries().at(0).outcomes.back().by, "closed");
    }
}

TEST_F(Repeats, ABetForAnotherDayIsRefusedBeforeAnythingIsSent) {
    // The simulator's day is Sunday 2026-12-13: a bet dated the Sunday before
    // carries the same weekday on the wire, and is refused here.
    const Reply reply = vote(bet(3, "TAN", "NORMAL", "05").replace(0, 8, "20261206"));
    EXPECT_EQ(reply.code, BETPILOT_ERR_ARGUMENT);
    EXPECT_NE(advice().find("20261206"), std::string::npos) << advice();
    EXPECT_NE(advice().find("2026/12/13"), std::string::npos) << advice();
    EXPECT_EQ(requests_to(ledger(), "/pw_060_i.cgi"), 0);
    EXPECT_TRUE(ledger()["votes"].empty());
}

}  // namespace
}  // namespace betpilot
