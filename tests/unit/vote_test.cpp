// Vote submission (310, 320) with the scripted driver: the exact requests of
// each batch, the result elements, and where the loop stops.
#include <gtest/gtest.h>

#include "bets/bet_encoding.h"
#include "call_fixture.h"
#include "core/text.h"

namespace betpilot {
namespace {

using testing::CallFrameTest;
using testing::kLogin;
using testing::kSkip;
using testing::kTop;

// The page past the notices: Nakayama's runners (race 11: 16) and the
// session fields.
const char kMenuPage[] =
    "<HTML><BODY><FORM><INPUT TYPE=HIDDEN NAME=uh VALUE=\"UH0\"><input type=hidden value=U0 name=u>\r\n"
    "<TABLE><TR><TH>中山競馬</TH></TR><TR><TD>出走頭数</TD><TD>16</TD><TD>14</TD><TD>16</TD><TD>12</TD><TD>15</TD>"
    "<TD>16</TD><TD>13</TD><TD>16</TD><TD>14</TD><TD>12</TD><TD>16</TD><TD>16</TD></TR></TABLE></BODY></HTML>";

std::string confirmation_page(int k) {
    return "<HTML><BODY>投票内容の確認<INPUT TYPE=HIDDEN NAME=t VALUE=\"T" + std::to_string(k) +
           "\"><input type=\"hidden\" name=\"uh\" value=\"UH" + std::to_string(k) + "\"></BODY></HTML>";
}

const char kAcceptedPage[] = "<HTML><BODY>受付番号：0001&nbsp;受付時刻：10:00:00&nbsp;</BODY></HTML>";

std::string bets(int n, int bad = 0) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += std::string("20090329,6,11,") + (i == bad ? "TAN,NORMAL,100,00" : "UMAFUKU,BOX,200,010203") + "\r\n";
    return text;
}

const std::string kConfirm = "https://ipat.test/pw_060_i.cgi uh=UH0&inetid=A1B2C3D4&g=050&u=U0";

std::string execute(int k) {
    return "https://ipat.test/pw_070_i.cgi uh=UH" + std::to_string(k) + "&inetid=A1B2C3D4&g=060&u=1234567812345678&t=T" +
           std::to_string(k) + "&i=12345678&p=1234&r=5678";
}

std::string document(const std::vector<int>& results) {
    std::string d = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
    for (size_t k = 0; k < results.size(); ++k)
        d += "  <result no=\"" + std::to_string(k + 1) + "\">" + std::to_string(results[k]) + "</result>\r\n";
    return d + "</ipat>\r\n";
}

class VoteTest : public CallFrameTest {
protected:
    std::string batch_text(const std::string& request, int k) {
        return encode_bets(split_lines(request), k).text;
    }
};

TEST_F(VoteTest, FullyAutomaticConfirmsAndExecutesEveryBatch) {
    const std::string request = bets(120);
    driver.queue_page(kMenuPage);
    for (int k = 1; k <= 3; ++k) {
        driver.queue_page(confirmation_page(k));
        driver.queue_page(kAcceptedPage);
    }
    ASSERT_EQ(call(320, 2, request.c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0, 0, 0}));
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[0].dat, std::string(kTop) + "\r\n" + kLogin + "\r\n" + kSkip + "\r\n");
    const int per_batch[] = {50, 50, 20};
    for (int k = 1; k <= 3; ++k) {
        const std::string batch = batch_text(request, k);
        // the batch's bets (31 bytes each), then its empty slots ("&NN=0")
        ASSERT_EQ(batch.size(), static_cast<size_t>(per_batch[k - 1] * 31 + (50 - per_batch[k - 1]) * 5)) << k;
        const std::string total = std::to_string(200 * per_batch[k - 1]);
        // every confirmation carries the values read right after the login
        EXPECT_EQ(runs[2 * k - 1].dat, kConfirm + batch + "\r\n") << k;
        EXPECT_EQ(runs[2 * k].dat, execute(k) + batch + "&s=" + total + "&l=" + total + "\r\n") << k;
        EXPECT_EQ(runs[2 * k - 1].args, "");
        EXPECT_EQ(runs[2 * k].args, "");
    }
    EXPECT_EQ(batch_text(request, 3).substr(20 * 31, 5), "&21=0");
    EXPECT_EQ(env.progress[2], std::make_pair(std::string("IPAT投票確認"), 40));
    EXPECT_EQ(env.progress[3], std::make_pair(std::string("IPAT投票実行"), 50));
    // the runner counts of the login page are in the table
    EXPECT_EQ(library_state().runner_table[6][11], 16);
    EXPECT_EQ(library_state().runner_table[6][4], 12);
}

TEST_F(VoteTest, AnInvalidBetStopsItsBatchAndKeepsTheOnesBefore) {
    driver.queue_page(kMenuPage);
    driver.queue_page(confirmation_page(1));
    driver.queue_page(kAcceptedPage);
    EXPECT_EQ(call(320, 2, bets(60, 55).c_str()), 100);
    EXPECT_EQ(std::string(scratch), document({0, 100}));
    EXPECT_EQ(driver.runs().size(), 3u);  // batch 2 is never sent
}

TEST_F(VoteTest, SemiAutomaticShowsEachConfirmationAndNeverExecutes) {
    driver.queue_page(kMenuPage);
    driver.queue_page(confirmation_page(1));
    driver.queue_page(confirmation_page(2));
    EXPECT_EQ(call(310, 2, bets(51).c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0, 0}));
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].args, "");  // the login exchange stays hidden
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(runs[k].args, "-window");
        EXPECT_EQ(runs[k].dat.find("pw_070_i.cgi"), std::string::npos);
        EXPECT_EQ(runs[k].dat.rfind(kConfirm, 0), 0u);
    }
}

TEST_F(VoteTest, ARefusedConfirmationEndsTheLoopWithoutExecution) {
    driver.queue_page(kMenuPage);
    driver.queue_page("<p>セッションが無効となったか、又はタイムアウトとなりました。</p>");
    EXPECT_EQ(call(320, 2, bets(80).c_str()), 304);
    EXPECT_EQ(std::string(scratch), document({304}));
    EXPECT_EQ(driver.runs().size(), 2u);

    driver.queue_page(kMenuPage);
    driver.queue_page(confirmation_page(1));
    driver.queue_page("<p>購入限度額を超えました。</p>");
    EXPECT_EQ(call(320, 2, bets(80).c_str()), 306);
    EXPECT_EQ(std::string(scratch), document({306}));
}

TEST_F(VoteTest, DriverFailureIsTheBatchsResult) {
    driver.queue_page(kMenuPage);
    driver.queue_page(confirmation_page(1));
    // no page for the execution: the driver saved nothing
    EXPECT_EQ(call(320, 2, bets(3).c_str()), 990);
    EXPECT_EQ(std::string(scratch), document({990}));
}

TEST_F(VoteTest, ARequestWithoutBetsRequestsNoVotePage) {
    driver.queue_page(kMenuPage);
    std::memset(scratch, 'Z', 8);
    EXPECT_EQ(call(320, 2, "<?xml version=\"1.0\"?><ipat></ipat>"), 0);
    EXPECT_EQ(scratch[0], 'Z');
    EXPECT_EQ(driver.runs().size(), 1u);  // the login only
}

TEST_F(VoteTest, ARequestFileIsRead) {
    testing::write_file(dir.path() / "bets.csv", bets(2));
    driver.queue_page(kMenuPage);
    driver.queue_page(confirmation_page(1));
    driver.queue_page(kAcceptedPage);
    const std::string path = dir.base() + "bets.csv";
    EXPECT_EQ(call(320, 1, path.c_str()), 0);
    EXPECT_EQ(std::string(scratch), document({0}));
    EXPECT_NE(driver.runs()[2].dat.find("&s=400&l=400"), std::string::npos);
}

}  // namespace
}  // namespace betpilot
