// Vote submission (310, 320) with the scripted driver: the exact requests of
// each batch, the result elements, where the loop stops, and what the
// library does when an execution's answer is lost: it looks for the batch
// among the day's receipts before it reports, and keeps a journal.
#include <gtest/gtest.h>

#include "betpilot.h"
#include "bets/bet_check.h"
#include "bets/bet_encoding.h"
#include "call_fixture.h"
#include "call/account_lock.h"
#include "betpilot/journal.h"
#include "betpilot/text.h"
#include "bridge/outline_page.h"
#include "ledger/receipt_check.h"
#include "ledger/repeats.h"
#include "ledger/settle.h"
#include "bridge/vote_pages.h"
#include "journal_by.h"

namespace betpilot {
namespace {

using testing::CallFrameTest;
using testing::kLogin;
using testing::kSkip;
using testing::kTop;

// The page past the notices: the service's day, Nakayama's runners (race
// 11: 16) and sales, and the session fields.
std::string menu_page(const std::string& session, const std::string& sale_11 = "発売中") {
    std::string page = "<HTML><BODY><FORM><INPUT TYPE=HIDDEN NAME=uh VALUE=\"UH" + session +
                       "\"><input type=hidden value=U" + session + " name=u>\r\n<input type=hidden value=NM" + session +
                       " name=nm><INPUT TYPE=HIDDEN NAME=zj VALUE=\"ZJ" + session +
                       "\"><td align=right>2009/03/29</td>\r\n<TABLE><TR><TH>中山競馬</TH></TR><TR><TD>出走頭数</TD>";
    for (int runners : {16, 14, 16, 12, 15, 16, 13, 16, 14, 12, 16, 16})
        page += "<TD>" + std::to_string(runners) + "</TD>";
    page += "</TR><TR><TD>発売状況</TD>";
    for (int r = 1; r <= 12; ++r) page += "<TD>" + (r == 11 ? sale_11 : std::string("発売中")) + "</TD>";
    return page + "</TR></TABLE></BODY></HTML>";
}
const std::string kMenuPage = menu_page("0");
// The page of a check's own login: a new session.
const std::string kCheckMenu = menu_page("C");
// The same once the sales of Nakayama 11R, the race of the test's bets, have closed.
const std::string kClosedMenu = menu_page("C", "締切");

std::string confirmation_page(int k) {
    return "<HTML><BODY>投票内容の確認<INPUT TYPE=HIDDEN NAME=t VALUE=\"T" + std::to_string(k) +
           "\"><input type=\"hidden\" name=\"uh\" value=\"UH" + std::to_string(k) + "\"></BODY></HTML>";
}

std::string accepted_page(const std::string& receipt) {
    return "<HTML><BODY>受付番号：" + receipt + "&nbsp;受付時刻：10:00:00&nbsp;</BODY></HTML>";
}

// The day's receipt list (the page of receipt numbers).
std::string receipt_list(const std::vector<std::string>& receipts) {
    std::string page = "<HTML><SCRIPT>\r\nvar Ub = new Array(" + std::to_string(receipts.size()) + ");\r\n";
    for (std::size_t i = 0; i < receipts.size(); ++i)
        page += "Ub[" + std::to_string(i) + "] = \"" + receipts[i] + ",10:00:00,600,0\";\r\n";
    return page + "</SCRIPT><input type=hidden value=UHC name=uh><INPUT TYPE=HIDDEN NAME=u VALUE=\"UC\"></HTML>";
}

// The vote contents of a receipt holding n of the test's bet (a quinella
// box 01-02-03 at Nakayama 11R, 200 yen), and the new session's fields.
std::string contents_page(const std::string& receipt, int n, int yen_each = 200) {
    std::string page = "<HTML><BODY>受付番号：" + receipt +
                       "&nbsp;受付時刻：10:00:00&nbsp;<TABLE>"
                       "<TR><TD>購入金額</TD><TD>&nbsp;" +
                       std::to_string(n * yen_each) +
                       "円&nbsp;</TD></TR>"
                       "<TR><TD>払戻金額</TD><TD>&nbsp;0円 </TD></TR>";
    for (int k = 1; k <= n; ++k)
        page += "<TR><TD ALIGN=center>(" + std::to_string(k) +
                ")</TD><TD><NOBR>中山(日)</NOBR></TD><TD><NOBR>11R</NOBR></TD><TD><NOBR>馬連複　ボックス</NOBR></TD>"
                "<TD><NOBR>1口</NOBR></TD><TD><NOBR>" +
                std::to_string(yen_each) +
                "円</NOBR></TD><TD><NOBR>－</NOBR></TD><TD align=left><NOBR>01,02,03</NOBR></TD></TR>";
    return page + "</TABLE><input type=hidden value=UHN name=uh><INPUT TYPE=HIDDEN NAME=u VALUE=\"UN\"></BODY></HTML>";
}

std::string bets(int n, int bad = 0) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += std::string("20090329,6,11,") + (i == bad ? "TAN,NORMAL,100,00" : "UMAFUKU,BOX,200,010203") + "\r\n";
    return text;
}

const std::string kConfirm = "https://ipat.test/pw_060_i.cgi uh=UH0&inetid=A1B2C3D4&g=050&u=U0";
const std::string kBaseline = "https://ipat.test/pw_130_i.cgi uh=UH0&inetid=A1B2C3D4&g=090&u=U0&nm=NM0&zj=ZJ0&k=1";
const std::string kLoginLines = std::string(kTop) + "\r\n" + kLogin + "\r\n" + kSkip + "\r\n";
// A check's questions, with the session of its own login.
const std::string kCheckList = "https://ipat.test/pw_130_i.cgi uh=UHC&inetid=A1B2C3D4&g=090&u=UC&nm=NMC&zj=ZJC&k=1\r\n";

std::string check_contents(const std::string& receipt) {
    return "https://ipat.test/pw_110_i.cgi uh=UHC&inetid=A1B2C3D4&g=130&u=UC&nm=NMC&zj=ZJC&k=1&n=" + receipt + "\r\n";
}

std::string execute(int k) {
    return "https://ipat.test/pw_070_i.cgi uh=UH" + std::to_string(k) +
           "&inetid=A1B2C3D4&g=060&u=1234567812345678&t=T" + std::to_string(k) + "&i=12345678&p=1234&r=5678";
}

std::string document(const std::vector<int>& results) {
    std::string d = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
    for (size_t k = 0; k < results.size(); ++k)
        d += "  <result no=\"" + std::to_string(k + 1) + "\">" + std::to_string(results[k]) + "</result>\r\n";
    return d + "</ipat>\r\n";
}

class VoteTest : public CallFrameTest {
  protected:
    std::string batch_text(const std::string& request, int k) { return encode_bets(split_lines(request), k).text; }
    std::vector<journal::Entry> journal_entries() {
        return journal::read(testing::read_file(dir.path() / journal::kFileName));
    }
    // Login, baseline receipts (none) and the first confirmation.
    void queue_up_to_confirmation(std::vector<std::string> baseline = {}) {
        driver.queue_page(kMenuPage);
        driver.queue_page(receipt_list(baseline));
        driver.queue_page(confirmation_page(1));
    }
    // The journal and the account's claims: a new day for the scripted service.
    void forget_the_votes() {
        std::filesystem::remove(dir.path() / journal::kFileName);
        std::filesystem::remove_all(accounts());
    }
    void set_check_wait(int ms) { platform::env().ini_write(ini(), "DLL", "VOTE_CHECK_WAIT_MS", std::to_string(ms)); }
    // The intent of a call that died after writing it two minutes ago: the
    // three test bets, nothing known of the day's receipts.
    journal::Intent crashed_intent(const std::string& id) {
        journal::Intent intent;
        intent.time = journal_time();
        intent.id = id;
        intent.at = env.clock_ms - 120000;
        intent.batch = 1;
        intent.total = 600;
        intent.t = "T1";
        intent.bets = batch_text(bets(3), 1);
        intent.day = "20090329";
        return intent;
    }
};

TEST_F(VoteTest, FullyAutomaticConfirmsAndExecutesEveryBatch) {
    const std::string request = bets(120);
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({"0001"}));
    for (int k = 1; k <= 3; ++k) {
        driver.queue_page(confirmation_page(k));
        driver.queue_page(accepted_page("000" + std::to_string(k + 1)));
    }
    ASSERT_EQ(call(320, 2, request.c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0, 0, 0}));
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0].dat, kLoginLines);
    // the day's receipts before the first vote, with the login's session
    EXPECT_EQ(runs[1].dat, kBaseline + "\r\n");
    const int per_batch[] = {50, 50, 20};
    for (int k = 1; k <= 3; ++k) {
        const std::string batch = batch_text(request, k);
        // the batch's bets (31 bytes each), then its empty slots ("&NN=0")
        ASSERT_EQ(batch.size(), static_cast<size_t>(per_batch[k - 1] * 31 + (50 - per_batch[k - 1]) * 5)) << k;
        const std::string total = std::to_string(200 * per_batch[k - 1]);
        // every confirmation carries the values read right after the login
        EXPECT_EQ(runs[2 * k].dat, kConfirm + batch + "\r\n") << k;
        EXPECT_EQ(runs[2 * k + 1].dat, execute(k) + batch + "&s=" + total + "&l=" + total + "\r\n") << k;
        EXPECT_EQ(runs[2 * k].args, "");
        EXPECT_EQ(runs[2 * k + 1].args, "");
    }
    EXPECT_EQ(batch_text(request, 3).substr(20 * 31, 5), "&21=0");
    // Each vote step says which batch of how many it is.
    EXPECT_EQ(env.progress[3], std::make_pair(std::string("IPAT投票確認 1/3"), 40));
    EXPECT_EQ(env.progress[4], std::make_pair(std::string("IPAT投票実行 1/3"), 50));
    EXPECT_EQ(env.progress[6], std::make_pair(std::string("IPAT投票実行 2/3"), 50));
    // the runner counts of the login page, which its bets were judged against
    RunnerTable runners{};
    int error = 0;
    read_runner_counts(kMenuPage, runners, error);
    EXPECT_EQ(runners[6][11], 16);
    EXPECT_EQ(runners[6][4], 12);

    // Each execution is in the journal, written before it went out, with
    // the receipt of its acceptance page; no credential is in it.
    const std::vector<journal::Entry> entries = journal_entries();
    ASSERT_EQ(entries.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const journal::Entry& e = entries[k - 1];
        EXPECT_EQ(e.intent.batch, k);
        EXPECT_EQ(e.intent.known, k);  // the baseline's receipt, then one more a batch
        EXPECT_EQ(e.intent.t, "T" + std::to_string(k));
        EXPECT_EQ(e.intent.total, 200 * per_batch[k - 1]);
        EXPECT_EQ(e.intent.bets, batch_text(request, k));
        ASSERT_TRUE(e.settled());
        EXPECT_EQ(e.outcomes.back().receipt, "000" + std::to_string(k + 1));
        EXPECT_EQ(e.outcomes.back().by, "page");
    }
    const std::string text = testing::read_file(dir.path() / journal::kFileName);
    for (const char* secret : {"A1B2C3D4", "12345678", "1234567812345678", "&p=", "&r=", "&i="})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(VoteTest, AnInvalidBetStopsItsBatchAndKeepsTheOnesBefore) {
    queue_up_to_confirmation();
    driver.queue_page(accepted_page("0001"));
    EXPECT_EQ(call(320, 2, bets(60, 55).c_str()), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(std::string(scratch), document({0, BETPILOT_ERR_ARGUMENT}));
    EXPECT_EQ(driver.runs().size(), 4u);  // batch 2 is never sent
}

TEST_F(VoteTest, SemiAutomaticShowsEachConfirmationAndNeverExecutes) {
    // Batch 1 the person votes in the window (receipt 0002 afterwards); batch
    // 2 they close without voting. The receipts tell which is which.
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({"0001"}));  // the count before the first window
    driver.queue_page(accepted_page("0002"));   // the window's last page
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0001", "0002"}));
    driver.queue_page(contents_page("0002", 50));
    driver.queue_page(confirmation_page(2));  // closed on the confirmation
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0001", "0002"}));
    EXPECT_EQ(call(310, 2, bets(51).c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0, 0}));  // the codes of the pages the windows ended on
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs[0].args, "");  // the login exchange stays hidden
    for (int run : {2, 6}) {
        EXPECT_EQ(runs[run].args, "-window");
        EXPECT_EQ(runs[run].dat.find("pw_070_i.cgi"), std::string::npos);
    }
    EXPECT_EQ(runs[2].dat.rfind(kConfirm, 0), 0u);
    // the second batch goes on with the session of the check's login
    EXPECT_EQ(runs[6].dat.rfind("https://ipat.test/pw_060_i.cgi uh=UHC&inetid=A1B2C3D4&g=050&u=UC&", 0), 0u);
    for (const auto& r : runs) EXPECT_EQ(r.dat.find("pw_070_i.cgi"), std::string::npos);

    // What became of each batch, beside the result document.
    char votes[4096] = {};
    std::int32_t length = -1;
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, &length), 0);
    EXPECT_EQ(std::string(votes),
              "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n"
              "  <vote no=\"1\">\r\n    <status>placed</status>\r\n    <receipt>0002</receipt>\r\n  </vote>\r\n"
              "  <vote no=\"2\">\r\n    <status>not_placed</status>\r\n    <receipt></receipt>\r\n  </vote>\r\n"
              "</ipat>\r\n");
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(votes)));
    // Both are in the journal as the window left them.
    const std::vector<journal::Entry> entries = journal_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcomes.back().by, "window");
    EXPECT_EQ(entries[0].outcomes.back().receipt, "0002");
    EXPECT_EQ(entries[0].outcomes.back().result, 0);
    EXPECT_NE(entries[1].outcomes.back().result, 0);
    EXPECT_TRUE(entries[1].settled());
}

TEST_F(VoteTest, AWindowVotedBatchIsNeverReportedFailed) {
    // The person voted, then reloaded: the window ended on a refusal page
    // ("invalid transition"), yet the receipts hold the batch.
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({}));
    driver.queue_page("<p>無効な画面遷移です。</p>");
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0001"}));
    driver.queue_page(contents_page("0001", 3));
    EXPECT_EQ(call(310, 2, bets(3).c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0}));
    // The check cannot read the service: whatever page the window ended on,
    // the batch is unknown, in the document as in the journal, and its vote
    // stays open.
    forget_the_votes();
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({}));
    driver.queue_page(confirmation_page(1));
    driver.queue_failure(1);
    driver.queue_failure(1);
    std::memset(scratch, 0, sizeof scratch);
    EXPECT_EQ(call(310, 2, bets(3).c_str()), BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_EQ(std::string(scratch), document({BETPILOT_ERR_OUTCOME_UNKNOWN}));
    char votes[4096] = {};
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
    EXPECT_NE(std::string(votes).find("<status>unknown</status>"), std::string::npos) << votes;
    EXPECT_FALSE(journal_entries()[0].settled());
    // Another code leaves no vote document.
    driver.queue_failure(1);  // the open vote cannot be settled yet
    driver.queue_failure(1);
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    std::int32_t length = -1;
    EXPECT_EQ(betpilot_last_votes(nullptr, 0, &length), BETPILOT_ERR_BUFFER_SMALL);
    EXPECT_EQ(length, 0);
}

TEST_F(VoteTest, AWindowVoteThatGotNoAnswerIsUnknownUntilItsRacesClose) {
    // The person voted in the window and the service's answer never came
    // (the driver ends saying so): absent from the receipts while race 11 is
    // on sale, the vote may still land.
    set_check_wait(0);
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({}));
    driver.queue_page_and_exit(confirmation_page(1), exchange::kExitVoteUnanswered);
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({}));
    EXPECT_EQ(call(310, 2, bets(3).c_str()), BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_EQ(std::string(scratch), document({BETPILOT_ERR_OUTCOME_UNKNOWN}));
    char votes[4096] = {};
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
    EXPECT_NE(std::string(votes).find("<status>unknown</status>"), std::string::npos) << votes;
    ASSERT_EQ(journal_entries().size(), 1u);
    EXPECT_FALSE(journal_entries()[0].settled());

    // Once the race has closed, absence settles it: not placed.
    forget_the_votes();
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({}));
    driver.queue_page_and_exit(confirmation_page(1), exchange::kExitVoteUnanswered);
    driver.queue_page(kClosedMenu);
    driver.queue_page(receipt_list({}));
    EXPECT_EQ(call(310, 2, bets(3).c_str()), 0);
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
    EXPECT_NE(std::string(votes).find("<status>not_placed</status>"), std::string::npos) << votes;
    ASSERT_EQ(journal_entries().size(), 1u);
    EXPECT_TRUE(journal_entries()[0].settled());
}

TEST_F(VoteTest, ARefusedConfirmationEndsTheLoopWithoutExecution) {
    driver.queue_page(kMenuPage);
    driver.queue_page(receipt_list({}));
    driver.queue_page("<p>セッションが無効となったか、又はタイムアウトとなりました。</p>");
    EXPECT_EQ(call(320, 2, bets(80).c_str()), BETPILOT_ERR_SESSION);
    EXPECT_EQ(std::string(scratch), document({BETPILOT_ERR_SESSION}));
    EXPECT_EQ(driver.runs().size(), 3u);
    EXPECT_TRUE(journal_entries().empty());
}

TEST_F(VoteTest, NoVoteGoesOutWhenTheDaysReceiptsCannotBeRead) {
    driver.queue_page(kMenuPage);
    driver.queue_page("<p>無効な画面遷移です。</p>");
    EXPECT_EQ(call(320, 2, bets(3).c_str()), BETPILOT_ERR_TRANSITION);
    EXPECT_EQ(std::string(scratch), document({BETPILOT_ERR_TRANSITION}));
    EXPECT_EQ(driver.runs().size(), 2u);
}

// An execution whose page is not the acceptance page: the library logs in
// afresh, looks for the batch among the receipts that came after the ones
// it knew, compares the receipt's bets with the batch, and reports what it
// found. A page the check cannot recognise proves nothing.
struct LostCase {
    const char* what;
    std::vector<std::string> execution;  // the execution's page, or "EXIT n"
    std::vector<std::string> check;      // pages of the check runs
    int result;
    const char* by;  // the journal's outcome
    std::string receipt;
};

TEST_F(VoteTest, ALostExecutionIsLookedForBeforeItIsReported) {
    const std::string refused = "<p>投票が受け付けられませんでした。</p>";
    const std::string server_error = "<h1>Internal Server Error</h1>";
    const std::string cannot_login = "<p>ログインできません。</p>";
    const std::vector<std::string> found = {kCheckMenu, receipt_list({"0007", "0008"}), contents_page("0008", 3)};
    auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<LostCase> cases = {
        {"no answer, found among the new receipts", {"EXIT 5"}, found, 0, "check", "0008"},
        {"a receipt of someone else first",
         {"EXIT 6"},
         {kCheckMenu, receipt_list({"0007", "0008", "0009"}), contents_page("0008", 2), contents_page("0009", 3)},
         0,
         "check",
         "0009"},
        {"server error after the service recorded it", {server_error}, found, 0, "check", "0008"},
        {"an unknown page after the service recorded it", {"<p>?</p>"}, found, 0, "check", "0008"},
        // Absence proves nothing while the race is on sale.
        {"broken connection, not found", {"EXIT 6"}, {kCheckMenu, receipt_list({"0007"})}, 980, "unknown", ""},
        {"server error, not found", {server_error}, {kCheckMenu, receipt_list({"0007"})}, 980, "unknown", ""},
        {"an unknown page, not found", {"<p>?</p>"}, {kCheckMenu, receipt_list({"0007"})}, 980, "unknown", ""},
        {"a receipt with other bets is not the batch",
         {"EXIT 6"},
         {kCheckMenu, receipt_list({"0007", "0008"}), contents_page("0008", 3, 300)},
         980,
         "unknown",
         ""},
        // ... and proves it once the race's sales have closed.
        {"no answer, not found after the sales closed",
         {"EXIT 5"},
         {kClosedMenu, receipt_list({"0007"})},
         BETPILOT_ERR_NO_PAGE,
         "closed",
         ""},
        // The service's own refusal is its answer.
        {"refusal page, not found", {refused}, {kCheckMenu, receipt_list({"0007"})}, 307, "check", ""},
        {"nothing went out: no question asked", {"EXIT 1"}, {}, BETPILOT_ERR_NO_PAGE, "page", ""},
        // What the check cannot read proves nothing: one fresh login more, then 980.
        {"the check's login fails twice", {"EXIT 5"}, {"EXIT 1", "EXIT 1"}, 980, "unknown", ""},
        {"the check's login is refused twice", {refused}, {cannot_login, cannot_login}, 980, "unknown", ""},
        {"the receipt list is an empty answer twice", {"EXIT 5"}, {kCheckMenu, "", kCheckMenu, ""}, 980, "unknown", ""},
        {"the receipt list is a top page",
         {"EXIT 6"},
         {kCheckMenu, "<input type=hidden name=uh value=x>", kCheckMenu, server_error},
         980,
         "unknown",
         ""},
        {"the contents are another receipt's twice",
         {"EXIT 5"},
         {kCheckMenu, receipt_list({"0007", "0008"}), contents_page("0009", 3), kCheckMenu,
          receipt_list({"0007", "0008"}), contents_page("0009", 3)},
         980,
         "unknown",
         ""},
        {"the check's login is refused once, then found", {"EXIT 5"}, then({cannot_login}, found), 0, "check", "0008"},
        {"an empty list once, then found", {"EXIT 5"}, then({kCheckMenu, ""}, found), 0, "check", "0008"},
    };
    set_check_wait(0);
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.what);
        forget_the_votes();
        std::filesystem::remove(dir.path() / "transcript.bin");
        queue_up_to_confirmation({"0007"});
        for (const std::string& p : c.execution) driver.queue_page(p);
        for (const std::string& p : c.check) driver.queue_page(p);
        EXPECT_EQ(call(320, 2, bets(3).c_str()), c.result);
        EXPECT_EQ(std::string(scratch), document({c.result}));
        std::memset(scratch, 0, sizeof scratch);
        auto runs = driver.runs();
        ASSERT_EQ(runs.size(), 4 + c.check.size());
        if (c.check.size() > 1 && c.check[0] == kCheckMenu) {
            EXPECT_EQ(runs[4].dat, kLoginLines);  // a login of its own, then the receipts
            EXPECT_EQ(runs[5].dat, kCheckList);
        }
        if (c.check.size() > 2 && c.check[0] == kCheckMenu && c.check[2].find("受付番号") != std::string::npos) {
            EXPECT_EQ(runs[6].dat, check_contents("0008"));
        }
        const std::vector<journal::Entry> entries = journal_entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].intent.known, 1);
        EXPECT_EQ(entries[0].intent.day, "20090329");  // the service's day, from its menu
        ASSERT_EQ(entries[0].outcomes.size(), 1u);
        EXPECT_EQ(entries[0].outcomes[0].result, c.result);
        EXPECT_EQ(entries[0].outcomes[0].by, c.by);
        EXPECT_EQ(entries[0].outcomes[0].receipt, c.receipt);
    }
}

TEST_F(VoteTest, AnExecutionThatMayStillLandIsLookedForUntilTheWaitIsOver) {
    set_check_wait(3000);
    // No answer came: the batch is not among the receipts at first, then it is.
    queue_up_to_confirmation();
    driver.queue_failure(5);
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({}));
    driver.queue_page(receipt_list({"0001"}));
    driver.queue_page(contents_page("0001", 3));
    const std::int64_t before = env.clock_ms;
    EXPECT_EQ(call(320, 2, bets(3).c_str()), 0);
    EXPECT_EQ(driver.runs().size(), 8u);
    EXPECT_GE(env.clock_ms - before, 1000);

    // Never there: asked again until the wait is over; the race is still on
    // sale, so nobody can tell yet.
    std::filesystem::remove(dir.path() / "transcript.bin");
    forget_the_votes();
    queue_up_to_confirmation();
    driver.queue_failure(5);
    driver.queue_page(kCheckMenu);
    for (int i = 0; i < 10; ++i) driver.queue_page(receipt_list({}));
    const std::int64_t start = env.clock_ms;
    EXPECT_EQ(call(320, 2, bets(3).c_str()), BETPILOT_ERR_OUTCOME_UNKNOWN);
    const std::size_t questions = driver.runs().size() - 5;
    EXPECT_GE(questions, 3u);
    EXPECT_LE(questions, 5u);
    EXPECT_GE(env.clock_ms - start, 3000);
}

TEST_F(VoteTest, AfterACheckTheNextBatchGoesOnWithTheNewSession) {
    queue_up_to_confirmation();
    driver.queue_failure(6);
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0001"}));
    driver.queue_page(contents_page("0001", 50));
    driver.queue_page(confirmation_page(2));
    driver.queue_page(accepted_page("0002"));
    EXPECT_EQ(call(320, 2, bets(51).c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0, 0}));
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs[7].dat.rfind("https://ipat.test/pw_060_i.cgi uh=UHC&inetid=A1B2C3D4&g=050&u=UC&01=", 0), 0u);
    // the second batch is looked for only after the first batch's receipt
    EXPECT_EQ(journal_entries()[1].intent.known, 1);
}

TEST_F(VoteTest, OpenVotesOfACrashedCallAreSettledFirst) {
    // A call that died after writing its intent: the next call, whatever its
    // code, looks the batch up before it does its own work.
    testing::write_file(dir.path() / journal::kFileName, journal::intent_line(crashed_intent("crashed-1")));
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0001"}));
    driver.queue_page(contents_page("0001", 3));
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].dat, kLoginLines);
    EXPECT_EQ(runs[1].dat, kCheckList);
    EXPECT_EQ(runs[2].dat, check_contents("0001"));
    std::vector<journal::Entry> entries = journal_entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].settled());
    EXPECT_EQ(entries[0].outcomes.back().receipt, "0001");

    // Settled once: the next call asks nothing more.
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(driver.runs().size(), 1u);
}

TEST_F(VoteTest, ATornJournalEndHidesNoVote) {
    // A record cut short by a crash or a full disk ends the journal: the next
    // vote's intent goes on a line of its own, stays open while its fate is
    // unknown and is settled by the next call under its own id.
    const std::string torn = "2026/12/13 01:00:00 intent id=torn-1 at=1 batch=1 total=100 known=0 t=AB bets=&01=1000";
    testing::write_file(dir.path() / journal::kFileName, torn);
    queue_up_to_confirmation({"0007"});
    driver.queue_failure(5);  // no answer to the execution
    driver.queue_failure(1);  // and the service cannot be asked
    driver.queue_failure(1);
    EXPECT_EQ(call(320, 2, bets(3).c_str()), BETPILOT_ERR_OUTCOME_UNKNOWN);
    std::vector<journal::Entry> entries = journal_entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string id = entries[0].intent.id;
    EXPECT_EQ(entries[0].intent.bets, batch_text(bets(3), 1));
    EXPECT_FALSE(entries[0].settled());

    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({"0007", "0008"}));
    driver.queue_page(contents_page("0008", 3));
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(driver.runs().size(), 4u);
    entries = journal_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].intent.id, id);
    ASSERT_TRUE(entries[0].settled());
    EXPECT_EQ(entries[0].outcomes.back().receipt, "0008");
    const std::string text = testing::read_file(dir.path() / journal::kFileName);
    EXPECT_EQ(text.rfind(torn + "\r\n", 0), 0u);
}

TEST_F(VoteTest, AnOpenVoteHoldsBackOnlyABatchThatRepeatsItsBets) {
    testing::write_file(dir.path() / journal::kFileName, journal::intent_line(crashed_intent("crashed-2")));
    // The service cannot be asked: the vote stays open, and a batch with
    // one of its bets is not sent.
    driver.queue_failure(1);
    driver.queue_failure(1);
    driver.queue_page(kMenuPage);
    EXPECT_EQ(call(320, 2, (bets(1) + "20090329,6,11,TAN,NORMAL,100,05\r\n").c_str()), BETPILOT_ERR_OUTCOME_UNKNOWN);
    EXPECT_EQ(std::string(scratch), document({BETPILOT_ERR_OUTCOME_UNKNOWN}));
    EXPECT_EQ(driver.runs().size(), 3u);  // the check's two tries and the login: no vote
    EXPECT_NE(library_state().last_advice.find("crashed-2"), std::string::npos);
    EXPECT_FALSE(journal_entries()[0].settled());

    // Other bets go on.
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_failure(1);
    driver.queue_failure(1);
    queue_up_to_confirmation();
    driver.queue_page(accepted_page("0001"));
    std::memset(scratch, 0, sizeof scratch);
    EXPECT_EQ(call(320, 2, "20090329,6,11,TAN,NORMAL,100,05"), 0);
    EXPECT_EQ(driver.runs().size(), 6u);
    EXPECT_FALSE(journal_entries()[0].settled());

    // The sales of its race closed and the receipts still lack it: not
    // placed, and the bets may be sent again.
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page(kClosedMenu);
    driver.queue_page(receipt_list({"0001"}));  // 0001 is the TAN bet's: not asked for
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(driver.runs().size(), 3u);
    ASSERT_TRUE(journal_entries()[0].settled());
    EXPECT_EQ(journal_entries()[0].outcomes.back().by, "closed");
}

TEST_F(VoteTest, AReceiptClaimedByAnotherBatchIsNeverClaimedAgain) {
    // The journal's settled vote holds receipt 0001 with the very same bets.
    journal::Intent placed = crashed_intent("placed-1");
    journal::Outcome o;
    o.time = placed.time;
    o.id = placed.id;
    o.receipt = "0001";
    o.by = journal::By::kPage;
    journal::Intent open = crashed_intent("open-1");
    testing::write_file(dir.path() / journal::kFileName,
                        journal::intent_line(placed) + journal::outcome_line(o) + journal::intent_line(open));
    driver.queue_page(kClosedMenu);
    driver.queue_page(receipt_list({"0001"}));  // 0001 is not asked for: it is placed-1's
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(driver.runs().size(), 3u);
    EXPECT_EQ(journal_entries()[1].outcomes.back().by, "closed");
}

TEST_F(VoteTest, AnAccountClaimHidesAReceiptFromEveryVoteButItsOwner) {
    // The account's claims file holds receipt 0001 (the very same bets) for
    // an open vote of this journal: a call died after the claim and before
    // the outcome. Its owner finds it; a claim of another vote hides it,
    // whatever damaged records stand around it; a damaged record hides
    // nothing.
    auto claim = [](const char* day, const char* id) {
        return journal::claim_line({"2009/03/29 10:00:00", day, "0001", id});
    };
    const std::string nul_tail(64, '\0');
    const struct {
        const char* what;
        std::string claims;
        bool found;
    } cases[] = {
        {"its own claim", claim("20090329", "open-1"), true},
        {"another vote's", claim("20090329", "other-9"), false},
        {"another vote's after garbage", "garbage 20090329 0001\r\n" + claim("20090329", "other-9"), false},
        {"another vote's before a NUL tail", claim("20090329", "other-9") + nul_tail, false},
        {"another vote's between NUL bytes", nul_tail + "\n" + claim("20090329", "other-9") + nul_tail, false},
        {"another day's receipt 0001", claim("20090328", "other-9"), true},
        {"a record of an earlier version", "\n20090329 0001 other-9\n", true},
        {"a torn claim", claim("20090329", "other-9").substr(0, 40), true},
    };
    const std::string claims = accounts() + platform::env().path_delimiter() +
                               account_key(Credentials{"A1B2C3D4", "12345678", "1234", "5678"}) + ".claims";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget_the_votes();
        std::filesystem::remove(dir.path() / "transcript.bin");
        std::filesystem::create_directories(accounts());
        testing::write_file(claims, c.claims);
        testing::write_file(dir.path() / journal::kFileName, journal::intent_line(crashed_intent("open-1")));
        driver.queue_page(kClosedMenu);
        driver.queue_page(receipt_list({"0001"}));
        if (c.found) driver.queue_page(contents_page("0001", 3));
        driver.queue_page("<p>balance</p>");
        EXPECT_EQ(call(740), 0);
        EXPECT_EQ(driver.runs().size(), c.found ? 4u : 3u);
        const std::vector<journal::Entry> entries = journal_entries();
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].settled());
        EXPECT_EQ(entries[0].outcomes.back().by, c.found ? "check" : "closed");
        EXPECT_EQ(entries[0].outcomes.back().receipt, c.found ? "0001" : "");
    }
}

TEST_F(VoteTest, AClaimsFileThatCannotBeReadStopsTheCallBeforeAnyVote) {
    const std::string claims = accounts() + platform::env().path_delimiter() +
                               account_key(Credentials{"A1B2C3D4", "12345678", "1234", "5678"}) + ".claims";
    std::filesystem::create_directories(claims);  // a folder where the file should be
    // A vote call: its login, then nothing.
    driver.queue_page(kMenuPage);
    EXPECT_EQ(call(320, 2, bets(3).c_str()), BETPILOT_ERR_EXCEPTION);
    EXPECT_EQ(driver.runs().size(), 1u);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_NE(captured.messages[0].text.find(claims), std::string::npos);
    // A call that would settle an open vote asks the service nothing.
    testing::write_file(dir.path() / journal::kFileName, journal::intent_line(crashed_intent("open-1")));
    std::filesystem::remove(dir.path() / "transcript.bin");
    EXPECT_EQ(call(740), BETPILOT_ERR_EXCEPTION);
    EXPECT_EQ(driver.runs().size(), 0u);
    EXPECT_FALSE(journal_entries()[0].settled());

    // A claims file that cannot be written to: the same.
    std::filesystem::remove_all(claims);
    env.fail_appends_to = claims;
    captured.messages.clear();
    EXPECT_EQ(call(740), BETPILOT_ERR_EXCEPTION);
    EXPECT_EQ(driver.runs().size(), 0u);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_NE(captured.messages[0].text.find(claims), std::string::npos);
    EXPECT_FALSE(journal_entries()[0].settled());
}

TEST_F(VoteTest, AnIntentOlderThanTheServicesDayBeforeIsGivenUp) {
    journal::Intent old = crashed_intent("old-1");
    old.day = "20090327";  // the service's day is 2009/03/29
    testing::write_file(dir.path() / journal::kFileName, journal::intent_line(old));
    driver.queue_page(kCheckMenu);
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(driver.runs().size(), 2u);
    ASSERT_TRUE(journal_entries()[0].settled());
    EXPECT_EQ(journal_entries()[0].outcomes.back().by, "expired");

    // The day before is listed with k=2, and its sales are all over.
    journal::Intent yesterday = crashed_intent("yesterday-1");
    yesterday.day = "20090328";
    testing::write_file(dir.path() / journal::kFileName, journal::intent_line(yesterday));
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page(kCheckMenu);
    driver.queue_page(receipt_list({}));
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_NE(driver.runs()[1].dat.find("&k=2\r\n"), std::string::npos);
    EXPECT_EQ(journal_entries()[0].outcomes.back().by, "closed");
}

TEST_F(VoteTest, ASettledJournalThatGrewLargeMakesWayForANewOne) {
    journal::Intent intent = crashed_intent("");
    journal::Outcome outcome;
    outcome.time = intent.time;
    outcome.receipt = "0001";
    outcome.by = journal::By::kPage;
    std::string text;
    for (int n = 0; text.size() <= journal::kRotateBytes; ++n) {
        intent.id = outcome.id = "settled-" + std::to_string(n);
        text += journal::intent_line(intent) + journal::outcome_line(outcome);
    }
    // While a vote in it is open, it stays.
    intent.id = "open";
    testing::write_file(dir.path() / journal::kFileName, text + journal::intent_line(intent));
    driver.queue_page(kClosedMenu);
    driver.queue_page(receipt_list({}));
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "BETPILOT.journal.old"));
    // All settled: the next call moves it beside and starts anew.
    const std::string settled = testing::read_file(dir.path() / journal::kFileName);
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / journal::kFileName));
    EXPECT_EQ(testing::read_file(dir.path() / "BETPILOT.journal.old"), settled);
}

TEST_F(VoteTest, ARequestWithoutBetsIsInvalid) {
    for (const char* request : {"<?xml version=\"1.0\"?><ipat></ipat>", "\r\n\r\n"}) {
        driver.queue_page(kMenuPage);
        std::memset(scratch, 'Z', 8);
        EXPECT_EQ(call(320, 2, request), BETPILOT_ERR_ARGUMENT) << request;
        EXPECT_EQ(scratch[0], 'Z');
        EXPECT_EQ(library_state().last_advice, kNoBetAdvice) << request;
    }
    EXPECT_EQ(driver.runs().size(), 2u);  // the logins only
}

TEST_F(VoteTest, AnInterruptStopsBeforeTheNextBatchAndTheVotesListEveryBatch) {
    // Asked to stop while batch 1's execution is out: batch 1 is seen
    // through, batches 2 and 3 are not begun.
    struct Interrupter {
        static void BETPILOT_CALL on_step(void*, const char* text, int32_t) {
            if (std::string(text) == "IPAT投票実行 1/3") betpilot_interrupt();
        }
    };
    betpilot_set_progress_handler(&Interrupter::on_step, nullptr);
    queue_up_to_confirmation();
    driver.queue_page(accepted_page("0001"));
    EXPECT_EQ(call(320, 2, bets(120).c_str()), BETPILOT_ERR_INTERRUPTED);
    betpilot_set_progress_handler(nullptr, nullptr);
    EXPECT_EQ(std::string(scratch), document({0}));
    EXPECT_EQ(driver.runs().size(), 4u);
    char votes[4096] = {};
    ASSERT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
    const std::string v = votes;
    EXPECT_NE(v.find("<vote no=\"1\">\r\n    <status>placed</status>\r\n    <receipt>0001</receipt>"),
              std::string::npos);
    EXPECT_NE(v.find("<vote no=\"2\">\r\n    <status>not_sent</status>"), std::string::npos) << v;
    EXPECT_NE(v.find("<vote no=\"3\">\r\n    <status>not_sent</status>"), std::string::npos) << v;
    // The next call is not stopped by it.
    std::filesystem::remove(dir.path() / "transcript.bin");
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
}

TEST_F(VoteTest, ARequestFileIsRead) {
    testing::write_file(dir.path() / "bets.csv", bets(2));
    queue_up_to_confirmation();
    driver.queue_page(accepted_page("0001"));
    const std::string path = dir.base() + "bets.csv";
    EXPECT_EQ(call(320, 1, path.c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0}));
    EXPECT_NE(driver.runs()[3].dat.find("&s=400&l=400"), std::string::npos);
}

// The comparison of a receipt's contents with a batch.
TEST(ReceiptHolds, ComparesTheCombinationsThePageShows) {
    auto entries = [](const std::string& csv, const RunnerTable& runners = {}) {
        return read_batch_text(encode_bets(split_lines(csv), 1, runners).text).value();
    };
    auto holds = [](const VoteContents& c, const std::vector<BetEntry>& bets, std::int64_t total) {
        return receipt_holds(c, bets, total, "20090329");
    };
    const std::string one = contents_page("0001", 1);
    const auto box = entries("20090329,6,11,UMAFUKU,BOX,200,010203");
    EXPECT_TRUE(holds(read_vote_contents(one), box, 200));
    EXPECT_FALSE(holds(read_vote_contents(one), box, 400));  // the receipt's total differs
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090329,6,11,UMAFUKU,BOX,200,010204"), 200));
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090329,6,10,UMAFUKU,BOX,200,010203"), 200));
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090329,9,11,UMAFUKU,BOX,200,010203"), 200));
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090329,6,11,WIDE,BOX,200,010203"), 200));
    EXPECT_FALSE(holds(read_vote_contents(contents_page("0001", 2)), box, 200));
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090329,6,11,UMAFUKU,FORMATION,200,0102-03"), 200));
    // A bet is its combinations: the box written as a formation buys the same.
    EXPECT_TRUE(holds(read_vote_contents(one), entries("20090329,6,11,UMAFUKU,FORMATION,200,0102-0203"), 200));
    // A race of another day is another race.
    EXPECT_FALSE(holds(read_vote_contents(one), entries("20090330,6,11,UMAFUKU,BOX,200,010203"), 200));
    // Order does not matter; the bracket formation's hidden third group and
    // a multi trifecta's flag are not compared.
    const std::string waku =
        "受付番号：0002&nbsp;<TR><TD>購入金額</TD><TD>&nbsp;1,300円&nbsp;</TD></TR>"
        "<TR><TD>(1)</TD><TD><NOBR>中山(日)</NOBR></TD><TD><NOBR>11R</NOBR></TD><TD><NOBR>３連単　１着流しマルチ</"
        "NOBR></TD>"
        "<TD><NOBR>1口</NOBR></TD><TD><NOBR>1,000円</NOBR></TD><TD><NOBR>－</NOBR></TD><TD "
        "align=left><NOBR>01<BR><NOBR>02,03</NOBR></TD></TR>"
        "<TR><TD>(2)</TD><TD><NOBR>中山(日)</NOBR></TD><TD><NOBR>11R</NOBR></TD><TD><NOBR>枠連　　フォーメーション</"
        "NOBR></TD>"
        "<TD><NOBR>1口</NOBR></TD><TD><NOBR>300円</NOBR></TD><TD><NOBR>－</NOBR></TD><TD "
        "align=left><NOBR>1<BR><NOBR>2</NOBR></TD></TR>";
    // An exacta's order counts: 02 then 01 is not 01 then 02.
    const std::string exacta =
        "受付番号：0003&nbsp;<TR><TD>購入金額</TD><TD>&nbsp;100円&nbsp;</TD></TR>"
        "<TR><TD>(1)</TD><TD><NOBR>中山(日)</NOBR></TD><TD><NOBR>11R</NOBR></TD><TD><NOBR>馬連単　通常</NOBR></TD>"
        "<TD><NOBR>1口</NOBR></TD><TD><NOBR>100円</NOBR></TD><TD><NOBR>－</NOBR></TD><TD "
        "align=left><NOBR>02<BR><NOBR>01</NOBR></TD></TR>";
    EXPECT_TRUE(holds(read_vote_contents(exacta), entries("20090329,6,11,UMATAN,NORMAL,100,02-01"), 100));
    EXPECT_FALSE(holds(read_vote_contents(exacta), entries("20090329,6,11,UMATAN,NORMAL,100,01-02"), 100));
    EXPECT_TRUE(holds(read_vote_contents(exacta), entries("20090329,6,11,UMATAN,WHEEL2,100,01-02"), 100));
    RunnerTable sixteen{};
    sixteen[6][11] = 16;
    const auto pair =
        entries("20090329,6,11,WAKU,FORMATION,300,1-2\r\n20090329,6,11,SANTAN,WHEEL1,1000,01-0203,MULTI", sixteen);
    EXPECT_TRUE(holds(read_vote_contents(waku), pair, 1300));
}

}  // namespace
}  // namespace betpilot

TEST(AcceptedReceipt, TheDigitsAfterTheLabelWhateverMarkupStandsBetween) {
    const struct {
        const char* page;
        const char* receipt;
    } cases[] = {
        {"<BODY>受付番号：0001&nbsp;受付時刻：10:00:00</BODY>", "0001"},
        {"<TR><TH>受付番号</TH><td>0042</td></TR><TR><TH>受付時刻</TH><td>10:00:00</td></TR>", "0042"},
        {"受付番号 :&nbsp;\r\n<B>7</B>", "7"},
        {"<TH>受付番号</TH><td></td><td>0003</td>", "0003"},  // markup only between: the next digits
        {"<TH>受付番号</TH><td>なし</td>", ""},
        {"受付番号照会", ""},
        {"<TH>受付番号</TH><td", ""},
        {"投票を受け付けました。", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(betpilot::accepted_receipt_number(c.page), c.receipt) << c.page;
}

// Which votes a call with a request takes over: those whose caller was not
// told how they ended. The unit is the call.
TEST(RepeatedCall, TakesTheVotesOfACallWhoseCallerWasNotTold) {
    using namespace betpilot;
    auto intent = [](const std::string& id, int batch, const std::string& request) {
        journal::Intent i;
        i.time = "2009/03/29 10:00:00";
        i.id = id;
        i.batch = batch;
        i.request = request;
        i.day = "20090329";
        return journal::intent_line(i);
    };
    auto retry = [](const std::string& id, int batch, const std::string& of, const std::string& request) {
        return journal::retry_line({"2009/03/29 10:00:01", id, batch, of, 0, "0001", request, 0});
    };
    auto call = [](const std::string& id, std::int32_t result, std::vector<std::int32_t> results,
                   const std::string& request = "R") {
        return journal::call_line({"2009/03/29 10:00:02", id, 320, result, request, std::move(results), 0});
    };
    const std::string lost = intent("L-1", 1, "R") + intent("L-2", 2, "R") + call("L", 980, {0, 980});
    const struct {
        const char* what;
        std::string journal;
        std::map<int, std::string> untold;
    } cases[] = {
        {"a call told 980: every batch of it, the one told 0 too", lost, {{1, "L-1"}, {2, "L-2"}}},
        {"repeated and told 0: nothing left",
         lost + retry("M-1", 1, "L-1", "R") + retry("M-2", 2, "L-2", "R") + call("M", 0, {0, 0}),
         {}},
        {"repeated and told 980 again: the same votes",
         lost + retry("M-1", 1, "L-1", "R") + retry("M-2", 2, "L-2", "R") + call("M", 980, {0, 980}),
         {{1, "L-1"}, {2, "L-2"}}},
        {"repeated, the earlier vote proven unplaced and voted anew",
         lost + retry("M-1", 1, "L-1", "R") + intent("M-2", 2, "R") + call("M", 980, {0, 980}),
         {{1, "L-1"}, {2, "M-2"}}},
        {"a repetition that died after its first batch", lost + retry("M-1", 1, "L-1", "R"), {{1, "L-1"}, {2, "L-2"}}},
        {"a repetition interrupted after its first batch",
         lost + retry("M-1", 1, "L-1", "R") + call("M", BETPILOT_ERR_INTERRUPTED, {0}),
         {{1, "L-1"}, {2, "L-2"}}},
        {"a repetition told 999 at its first batch: the second stays untold",
         lost + call("M", 999, {999}),
         {{2, "L-2"}}},
        {"a call that died after sending", intent("D-1", 1, "R"), {{1, "D-1"}}},
        {"another request's call", intent("X-1", 1, "X") + call("X", 980, {980}, "X"), {}},
        {"a call of an earlier version (no request)", intent("O-1", 1, ""), {}},
        {"a call told 0 is not repeated", intent("T-1", 1, "R") + call("T", 0, {0}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RepeatedCall> r = repeated_call(journal::read_journal(c.journal), "R");
        EXPECT_EQ(r.has_value(), !c.untold.empty());
        if (r) {
            EXPECT_EQ(r->votes, c.untold);
        }
    }
}
