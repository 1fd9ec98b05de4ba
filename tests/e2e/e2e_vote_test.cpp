// Votes end to end: what the simulator's ledger recorded must be exactly what
// was asked, batch by batch, so a lost, doubled or altered bet fails here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "e2e_votes.h"
#include "journal_by.h"

namespace betpilot {
namespace {

using testing::Bet;
using testing::cli_result;
using testing::csv;
using testing::host_path;
using testing::http_request;
using testing::Json;
using testing::make_bets;
using testing::read_file;
using testing::Trust;
using testing::Votes;
using testing::write_file;
namespace trust = testing::trust;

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
    // Each acceptance page was read as one: the receipts were listed once, for
    // the count before the first execution, and no batch had to be looked for.
    EXPECT_EQ(requests_to(l, "/pw_130_i.cgi"), 1);
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(Votes, ARefusedExecutionIsReportedAndNothingIsPlaced) {
    http_request(http_url, "POST", "/__sim/fault",
                 R"({"path":"/pw_070_i.cgi","count":1,"action":"refusal","refusal":"vote_not_accepted"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(make_bets(60)).c_str(), buffer, ""), BETPILOT_ERR_VOTE_REFUSED);
    EXPECT_NE(std::string(buffer).find("<result no=\"1\">307</result>\r\n</ipat>"), std::string::npos);
    EXPECT_TRUE(ledger()["votes"].empty());
}

TEST_F(Votes, ALostExecutionIsNeverSentAgain) {
    // The connection drops before any answer: the driver saves no page and
    // must not post the vote a second time on its own. The receipts lack it,
    // but its races are still on sale: nobody can tell yet.
    platform::env().ini_write(dir.base() + "BETPILOT.ini", "DLL", "VOTE_CHECK_WAIT_MS", "1000");
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","count":1,"action":"drop"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(make_bets(10)).c_str(), buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_NE(std::string(buffer).find("<result no=\"1\">980</result>"), std::string::npos);
    EXPECT_TRUE(ledger()["votes"].empty());
    EXPECT_EQ(requests_to(ledger(), "/pw_070_i.cgi"), 1);
}

TEST_F(Votes, AnInvalidBetStopsItsBatchAfterTheBatchesBefore) {
    std::vector<Bet> bets = make_bets(60);
    std::string request = csv(bets);
    request += "20261213,5,3,TAN,NORMAL,100,00\r\n";  // bet 61: no horse 0
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, request.c_str(), buffer, ""), BETPILOT_ERR_ARGUMENT);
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

// ---- Under faults, crashes and a second caller ---------------------------

TEST_F(Trust, EveryFaultOfTheVotePagesIsReportedAsTheLedgerHasIt) {
    struct Case {
        const char* page;
        std::string fault;  // the fault's JSON without path and skip
        int result;         // what the failing batch is reported as
    } cases[] = {
        {"/pw_060_i.cgi", R"("action":"refusal","refusal":"vote_not_accepted")", BETPILOT_ERR_VOTE_REFUSED},
        {"/pw_060_i.cgi", R"("action":"refusal","refusal":"limit_exceeded")", BETPILOT_ERR_LIMIT},
        {"/pw_060_i.cgi", R"("action":"refusal","refusal":"session_timeout")", BETPILOT_ERR_SESSION},
        {"/pw_060_i.cgi", R"("action":"refusal","refusal":"closed")", BETPILOT_ERR_CLOSED},
        {"/pw_060_i.cgi", R"("action":"server_error")", BETPILOT_ERR_CLOSED},
        {"/pw_060_i.cgi", R"("action":"server_error","after":true)", BETPILOT_ERR_CLOSED},
        {"/pw_060_i.cgi", R"("action":"drop")", BETPILOT_ERR_NO_PAGE},
        {"/pw_060_i.cgi", R"("action":"drop","after":true)", BETPILOT_ERR_NO_PAGE},
        {"/pw_060_i.cgi", R"("action":"delay","ms":2500)", BETPILOT_ERR_NO_PAGE},
        // The execution: a vote the service recorded is found, whatever its
        // answer became; one it did not record keeps its error.
        {"/pw_070_i.cgi", R"("action":"refusal","refusal":"vote_not_accepted")", BETPILOT_ERR_VOTE_REFUSED},
        {"/pw_070_i.cgi", R"("action":"refusal","refusal":"invalid_transition")", BETPILOT_ERR_TRANSITION},
        {"/pw_070_i.cgi", R"("action":"refusal","refusal":"vote_not_accepted","after":true)", 0},
        // No answer of the service and no receipt while the race is on sale:
        // nobody can tell yet.
        {"/pw_070_i.cgi", R"("action":"server_error")", BETPILOT_ERR_OUTCOME_UNKNOWN},
        {"/pw_070_i.cgi", R"("action":"server_error","after":true)", 0},
        {"/pw_070_i.cgi", R"("action":"empty")", BETPILOT_ERR_OUTCOME_UNKNOWN},
        {"/pw_070_i.cgi", R"("action":"empty","after":true)", 0},
        {"/pw_070_i.cgi", R"("action":"drop")", BETPILOT_ERR_OUTCOME_UNKNOWN},
        {"/pw_070_i.cgi", R"("action":"drop","after":true)", 0},
        {"/pw_070_i.cgi", R"("action":"delay","ms":2500)", 0},  // lands after the driver gave up
    };
    navibot_timeout(1000);
    dll_setting("VOTE_CHECK_WAIT_MS", 3000);
    const std::vector<Bet> bets = make_bets(101);
    const std::string request = csv(bets);
    for (const Case& c : cases) {
        for (int skip : {0, 1}) {  // the first batch, or the second after one went through
            SCOPED_TRACE(std::string(c.page) + " " + c.fault + (skip ? ", second batch" : ", first batch"));
            reset();
            http_request(
                http_url, "POST", "/__sim/fault",
                std::string(R"({"path":")") + c.page + R"(","skip":)" + std::to_string(skip) + "," + c.fault + "}");
            std::memset(buffer, 0, sizeof buffer);
            const std::int32_t rc = ipat_call(320, 2, request.c_str(), buffer, "");
            std::vector<int> want(static_cast<size_t>(skip), 0);
            want.push_back(c.result);
            if (c.result == 0) want.push_back(0);  // the call goes on with the next batch
            if (c.result == 0 && skip == 0) want.push_back(0);
            EXPECT_EQ(trust::results_of(buffer), want);
            EXPECT_EQ(rc, want.back());
            trust::expect_ledger_agrees(ledger(), {{bets, trust::results_of(buffer)}});
            // The journal holds every execution with its outcome: none left
            // open but the one nobody can tell yet.
            const std::vector<journal::Entry> entries = journal_entries();
            for (size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ(entries[i].settled(), i + 1 < entries.size() || c.result != BETPILOT_ERR_OUTCOME_UNKNOWN)
                    << entries[i].intent.id;
        }
    }
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(Trust, TwoCallersOnOneBaseDirectoryNeverMixTheirVotes) {
    const std::vector<Bet> all = make_bets(202);
    const std::vector<Bet> a(all.begin(), all.begin() + 101), b(all.begin() + 101, all.end());
    write_file(dir.path() / "a.csv", csv(a));
    write_file(dir.path() / "b.csv", csv(b));
#if defined(_WIN32)
    const int trials = 4;  // each call is a few seconds under Wine
#else
    const int trials = 20;
#endif
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial + 1));
        reset();
        testing::Process first({cli(), "call", "320", "--file", "a.csv"}, dir.path(), dir.path() / "a.out");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        testing::Process second({cli(), "call", "320", "--file", "b.csv"}, dir.path(), dir.path() / "b.out");
        ASSERT_TRUE(first.started() && second.started());
        EXPECT_EQ(first.wait(), 0) << read_file(dir.path() / "a.out.err");
        EXPECT_EQ(second.wait(), 0) << read_file(dir.path() / "b.out.err");
        const std::vector<int> ra = trust::results_of(read_file(dir.path() / "a.out"));
        const std::vector<int> rb = trust::results_of(read_file(dir.path() / "b.out"));
        EXPECT_EQ(ra, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(rb, (std::vector<int>{0, 0, 0}));
        Json l = ledger();
        EXPECT_EQ(l["votes"].size(), 6u);
        trust::expect_ledger_agrees(l, {{a, ra}, {b, rb}});
    }
}

TEST_F(Trust, ALockFileThatCannotBeLockedLetsNoCallerOnUnlocked) {
    const std::string lock = dir.base() + "BETPILOT.lock";
    struct Case {
        const char* what;
        bool folder;  // else a file of another user's, mode 0600
        std::vector<int> allowed;
    } cases[] = {
        {"a folder where the lock file should be", true, {BETPILOT_ERR_EXCEPTION}},
#if !defined(_WIN32)
        {"a lock file of another user's, mode 0600", false, {0, BETPILOT_ERR_BUSY}},
#endif
    };
    dll_setting("LOCK_WAIT_MS", 300);
    const std::vector<Bet> all = make_bets(180);
    std::vector<std::vector<Bet>> requests;
    for (int c = 0; c < 3; ++c) {
        requests.emplace_back(all.begin() + 60 * c, all.begin() + 60 * (c + 1));
        write_file(dir.path() / ("bets" + std::to_string(c) + ".csv"), csv(requests.back()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if !defined(_WIN32)
        if (!c.folder && ::geteuid() != 0) continue;  // only root can give a file away
#endif
        std::filesystem::remove_all(lock);
        if (c.folder) {
            std::filesystem::create_directory(lock);
        } else {
#if !defined(_WIN32)
            write_file(lock, "");
            ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
#endif
        }
        http_request(http_url, "POST", "/__sim/reset");
        std::vector<std::unique_ptr<testing::Process>> callers;
        for (int k = 0; k < 3; ++k) {
            const std::string name = "caller" + std::to_string(k);
            callers.push_back(std::make_unique<testing::Process>(
                std::vector<std::string>{cli(), "call", "320", "--file", "bets" + std::to_string(k) + ".csv"},
                dir.path(), dir.path() / (name + ".out")));
            ASSERT_TRUE(callers.back()->started());
        }
        std::vector<trust::Reported> reported;
        int placed = 0;
        for (int k = 0; k < 3; ++k) {
            callers[k]->wait();
            const std::string name = "caller" + std::to_string(k);
            const std::string err = read_file(dir.path() / (name + ".out.err"));
            const int rc = cli_result(err);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), rc), c.allowed.end()) << err;
            if (rc == BETPILOT_ERR_EXCEPTION) {
                EXPECT_NE(err.find(lock), std::string::npos) << err;
            }
            reported.push_back({requests[k], trust::results_of(read_file(dir.path() / (name + ".out")))});
            if (rc == 0) {
                EXPECT_EQ(reported.back().results, (std::vector<int>{0, 0}));
                ++placed;
            }
        }
        if (!c.folder) {
            EXPECT_GE(placed, 1);  // the first to come waits for nobody
        }
        trust::expect_ledger_agrees(ledger(), reported);
    }
}

TEST_F(Trust, TwoBaseDirectoriesOfOneAccountVoteOneAfterTheOther) {
    // A second base directory of the same account: the same settings and so
    // the same account folder.
    testing::TempDir second;
    for (const std::string& name : {std::string("NAVIBOT.exe"), std::string("NAVIBOT.ini"), std::string("BETPILOT.ini"),
                                    platform::env().library_file_name()})
        std::filesystem::copy_file(dir.path() / name, second.path() / name);
    const std::vector<Bet> all = make_bets(202);
    const std::vector<Bet> a(all.begin(), all.begin() + 101), b(all.begin() + 101, all.end());
    write_file(dir.path() / "a.csv", csv(a));
    write_file(second.path() / "b.csv", csv(b));
    http_request(http_url, "POST", "/__sim/reset");
    testing::Process first({cli(), "call", "320", "--file", "a.csv"}, dir.path(), dir.path() / "a.out");
    testing::Process other({cli(), "call", "320", "--file", "b.csv"}, second.path(), second.path() / "b.out");
    ASSERT_TRUE(first.started() && other.started());
    EXPECT_EQ(first.wait(), 0) << read_file(dir.path() / "a.out.err");
    EXPECT_EQ(other.wait(), 0) << read_file(second.path() / "b.out.err");
    const std::vector<int> ra = trust::results_of(read_file(dir.path() / "a.out"));
    const std::vector<int> rb = trust::results_of(read_file(second.path() / "b.out"));
    EXPECT_EQ(ra, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rb, (std::vector<int>{0, 0, 0}));
    Json l = ledger();
    trust::expect_ledger_agrees(l, {{a, ra}, {b, rb}});
    // One call after the other: the second caller's login (its top page)
    // came after the first one's last execution.
    // (A certificate probe of CA_FILE's origin, a HEAD on Windows, is no
    // step of the call.)
    std::vector<std::string> steps;
    for (const Json& r : l["requests"])
        if (r["method"] != "HEAD" && (r["path"] == "/" || r["path"] == "/pw_070_i.cgi")) steps.push_back(r["path"]);
    const std::string x = "/pw_070_i.cgi";
    EXPECT_EQ(steps, (std::vector<std::string>{"/", x, x, x, "/", x, x, x})) << l["requests"].dump();
}

TEST_F(Trust, ACallerKilledDuringAnExecutionIsSettledByTheNextCallNeverPlacedTwice) {
    // The execution is slow to answer: the caller dies while it is out.
    dll_setting("VOTE_CHECK_WAIT_MS", 8000);
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","action":"delay","ms":3000})");
    const std::vector<Bet> bets = make_bets(3);
    write_file(dir.path() / "bets.csv", csv(bets));
    // An earlier write cut short: the journal ends without a line end.
    write_file(dir.path() / journal::kFileName,
               "2026/12/13 01:00:00 intent id=torn-1 at=1 batch=1 total=100 known=0 t=AB bets=&01=1000");
    testing::Process caller({cli(), "call", "320", "--file", "bets.csv"}, dir.path(), dir.path() / "out");
    ASSERT_TRUE(caller.started());
    // Until the execution has gone out (its intent is in the journal first).
    for (int i = 0; i < 600 && requests_to(ledger(), "/pw_070_i.cgi") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(requests_to(ledger(), "/pw_070_i.cgi"), 1);
    caller.kill();
    std::vector<journal::Entry> entries = journal_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].settled());

    // The next call, whatever it is, settles the open vote first.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    entries = journal_entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].settled());
    EXPECT_EQ(entries[0].outcomes.back().by, "check");
    EXPECT_EQ(entries[0].outcomes.back().result, 0);
    Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);
    EXPECT_EQ(entries[0].outcomes.back().receipt, l["votes"][0]["receipt"].get<std::string>());
    expect_vote(l["votes"][0], bets, 0, 3);
    EXPECT_EQ(requests_to(l, "/pw_070_i.cgi"), 1);  // nobody sent it again
    // The journal as a person reads it.
    testing::Process journal({cli(), "journal"}, dir.path(), dir.path() / "journal.txt");
    EXPECT_EQ(journal.wait(), 0);
    const std::string shown = read_file(dir.path() / "journal.txt");
    EXPECT_NE(shown.find("(placed, receipt " + entries[0].outcomes.back().receipt + ") 事後確認"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("破損した記録 (damaged record: line 1, "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("確認期限切れ"), std::string::npos) << shown;
}

TEST_F(Trust, TheDriverEndsWithTheCallerThatStartedIt) {
    // The login post is slow: were the driver left running, it would go on
    // with the step past the notices (a second post to the same page).
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_020_i.cgi","action":"delay","ms":2000})");
    testing::Process caller({cli(), "call", "740"}, dir.path(), dir.path() / "out");
    ASSERT_TRUE(caller.started());
    for (int i = 0; i < 600 && requests_to(ledger(), "/pw_020_i.cgi") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(requests_to(ledger(), "/pw_020_i.cgi"), 1);
    caller.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    Json l = ledger();
    EXPECT_EQ(requests_to(l, "/pw_020_i.cgi"), 1) << l["requests"].dump();
    EXPECT_EQ(requests_to(l, "/pw_100_i.cgi"), 0);
}

// The check behind a reported result reads the service or says 980: every
// page it relies on is recognised or the check failed, whatever fault the
// service's answer had.
TEST_F(Trust, ACheckThatCannotReadTheServiceNeverSaysNotPlaced) {
    // The requests of a one-batch vote: the login exchange ("/", the login
    // post, the step past the notices), the receipt count, the confirmation
    // and the execution, whose answer is lost after the service recorded it;
    // then the check: "/", the login post, the step, the list, the contents.
    struct Page {
        const char* path;
        int skip;  // the check's request to it
    } pages[] = {{"/", 1}, {"/pw_020_i.cgi", 2}, {"/pw_020_i.cgi", 3}, {"/pw_130_i.cgi", 1}, {"/pw_110_i.cgi", 0}};
#if defined(_WIN32)
    // Each call is a few seconds under Wine: the refusal and the answer without a page.
    const char* faults[] = {R"("action":"refusal","refusal":13)", R"("action":"empty")"};
#else
    const char* faults[] = {R"("action":"refusal","refusal":13)",
                            R"("action":"refusal","refusal":1)",
                            R"("action":"refusal","refusal":"relogin")",
                            R"("action":"refusal","refusal":9)",
                            R"("action":"refusal","refusal":10)",
                            R"("action":"server_error")",
                            R"("action":"drop")",
                            R"("action":"empty")"};
#endif
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    const std::vector<Bet> bets = make_bets(3);
    const std::string request = csv(bets);
    for (const Page& page : pages) {
        for (const char* fault : faults) {
            // Once: the check logs in afresh and finds the vote. Always: it
            // cannot know, and says so.
            for (int count : {1, 20}) {
                SCOPED_TRACE(std::string(page.path) + " skip " + std::to_string(page.skip) + " " + fault + " x" +
                             std::to_string(count));
                reset();
                http_request(http_url, "POST", "/__sim/fault",
                             R"([{"path":"/pw_070_i.cgi","action":"drop","after":true},{"path":")" +
                                 std::string(page.path) + R"(","skip":)" + std::to_string(page.skip) + R"(,"count":)" +
                                 std::to_string(count) + "," + fault + "}]");
                std::memset(buffer, 0, sizeof buffer);
                const std::int32_t rc = ipat_call(320, 2, request.c_str(), buffer, "");
                EXPECT_EQ(rc, count == 1 ? 0 : BETPILOT_ERR_OUTCOME_UNKNOWN);
                trust::expect_ledger_agrees(ledger(), {{bets, trust::results_of(buffer)}});
                EXPECT_EQ(ledger()["votes"].size(), 1u);
                const std::vector<journal::Entry> entries = journal_entries();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].settled(), rc == 0);
                // Once the service can be read, the next call settles it.
                if (rc != 0) {
                    http_request(http_url, "POST", "/__sim/fault", R"({"clear":true})");
                    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
                    ASSERT_TRUE(journal_entries()[0].settled());
                    EXPECT_EQ(journal_entries()[0].outcomes.back().receipt, "0001");
                }
            }
        }
    }
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(Trust, AReceiptOfAnotherBaseDirectoryIsNeverClaimedForAnOpenVote) {
    // X's execution is lost before it reaches the service: open.
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    const std::vector<Bet> bets = make_bets(3);
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","action":"drop"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(bets).c_str(), buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);

    // Y, another base directory of the account, places the very same bets.
    testing::TempDir y;
    for (const std::string& name : {std::string("NAVIBOT.exe"), std::string("NAVIBOT.ini"), std::string("BETPILOT.ini"),
                                    platform::env().library_file_name()})
        std::filesystem::copy_file(dir.path() / name, y.path() / name);
    write_file(y.path() / "bets.csv", csv(bets));
    testing::Process other({cli(), "call", "320", "--file", "bets.csv"}, y.path(), y.path() / "out");
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.wait(), 0) << read_file(y.path() / "out.err");
    ASSERT_EQ(ledger()["votes"].size(), 1u);

    // X's next call does not take Y's receipt for its own vote ...
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    EXPECT_FALSE(journal_entries()[0].settled());
    // ... and once the races closed, its vote is proven not placed.
    http_request(http_url, "POST", "/__sim/config", R"({"sales":[{"course":5,"sale":"closed"}]})");
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    ASSERT_TRUE(journal_entries()[0].settled());
    EXPECT_EQ(journal_entries()[0].outcomes.back().by, "closed");
    Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);  // Y's, and Y's journal claims it
    expect_vote(l["votes"][0], bets, 0, 3);
}

TEST_F(Trust, TheSameBetsFromTwoBaseDirectoriesWithALostExecution) {
    // The same 200 bets from two base directories of one account at once;
    // the second execution that reaches the service loses its answer,
    // before or after the service recorded it.
    testing::TempDir y;
    for (const std::string& name : {std::string("NAVIBOT.exe"), std::string("NAVIBOT.ini"), std::string("BETPILOT.ini"),
                                    platform::env().library_file_name()})
        std::filesystem::copy_file(dir.path() / name, y.path() / name);
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    write_file(y.path() / "BETPILOT.ini", read_file(dir.path() / "BETPILOT.ini"));
    const std::vector<Bet> bets = make_bets(200);
    write_file(dir.path() / "bets.csv", csv(bets));
    write_file(y.path() / "bets.csv", csv(bets));
    for (const char* fault : {R"("action":"drop")", R"("action":"drop","after":true)"}) {
        SCOPED_TRACE(fault);
        reset();
        std::filesystem::remove(y.path() / journal::kFileName);
        http_request(http_url, "POST", "/__sim/fault",
                     std::string(R"({"path":"/pw_070_i.cgi","skip":1,)") + fault + "}");
        testing::Process first({cli(), "call", "320", "--file", "bets.csv"}, dir.path(), dir.path() / "x.out");
        testing::Process second({cli(), "call", "320", "--file", "bets.csv"}, y.path(), y.path() / "y.out");
        ASSERT_TRUE(first.started() && second.started());
        first.wait();
        second.wait();
        const std::vector<int> rx = trust::results_of(read_file(dir.path() / "x.out"));
        const std::vector<int> ry = trust::results_of(read_file(y.path() / "y.out"));
        trust::expect_ledger_agrees(ledger(), {{bets, rx}, {bets, ry}});
        // One of them met the lost answer: found (after) or unknown (before).
        std::vector<int> all = rx;
        all.insert(all.end(), ry.begin(), ry.end());
        const bool after = std::string(fault).find("after") != std::string::npos;
        EXPECT_EQ(std::count(all.begin(), all.end(), BETPILOT_ERR_OUTCOME_UNKNOWN), after ? 0 : 1)
            << read_file(dir.path() / "x.out.err") << read_file(y.path() / "y.out.err");
    }
}

TEST_F(Trust, AVoteThatLandsAfterTheCheckGaveUpIsUnknownThenFound) {
    navibot_timeout(1500);
    dll_setting("VOTE_CHECK_WAIT_MS", 3000);
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","action":"delay","ms":8000})");
    const std::vector<Bet> bets = make_bets(3);
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(bets).c_str(), buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_FALSE(journal_entries()[0].settled());
    for (int i = 0; i < 200 && ledger()["votes"].empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ledger()["votes"].size(), 1u);
    // The next call, whatever it is, finds it.
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    ASSERT_TRUE(journal_entries()[0].settled());
    EXPECT_EQ(journal_entries()[0].outcomes.back().receipt, "0001");
    EXPECT_EQ(requests_to(ledger(), "/pw_070_i.cgi"), 1);
}

TEST_F(Trust, AnOpenVoteIsSettledNotPlacedOnlyAfterItsRacesClosed) {
    navibot_timeout(2000);
    dll_setting("VOTE_CHECK_WAIT_MS", 0);
    const std::vector<Bet> bets = make_bets(3);  // 5/3, 5/4, 5/5
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","action":"drop"})");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(bets).c_str(), buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);
    const std::string open_id = journal_entries()[0].intent.id;

    // Held back: a request that repeats one of its bets. Let through: other bets.
    const std::vector<Bet> eight = make_bets(8);
    const std::vector<Bet> repeat(eight.begin() + 2, eight.begin() + 4);  // its third bet, and one more
    const std::vector<Bet> other(eight.begin() + 3, eight.end());
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ipat_call(320, 2, csv(repeat).c_str(), buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);
    char advice[2048] = {};
    ASSERT_EQ(betpilot_last_advice(advice, sizeof advice, nullptr), 0);
    EXPECT_NE(std::string(advice).find(open_id), std::string::npos) << advice;
    EXPECT_EQ(ipat_call(320, 2, csv(other).c_str(), buffer, ""), 0);
    EXPECT_FALSE(journal_entries()[0].settled());

    // One race closed: still not provable.
    http_request(http_url, "POST", "/__sim/config", R"({"sales":[{"course":5,"race":3,"sale":"closed"}]})");
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    EXPECT_FALSE(journal_entries()[0].settled());
    // All its races closed, and the receipts still lack it: not placed.
    http_request(http_url, "POST", "/__sim/config", R"({"sales":[{"course":5,"sale":"closed"}]})");
    EXPECT_EQ(ipat_call(740, 1, "", buffer, ""), 0);
    ASSERT_TRUE(journal_entries()[0].settled());
    EXPECT_EQ(journal_entries()[0].outcomes.back().by, "closed");
    Json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);
    trust::expect_ledger_agrees(l, {{bets, {BETPILOT_ERR_OUTCOME_UNKNOWN}}, {other, {0}}});
}

}  // namespace
}  // namespace betpilot
