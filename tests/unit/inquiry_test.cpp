// The data inquiries with the scripted driver: latest vote (710), receipt
// numbers (720, 721), vote contents (730, 731) and balance (740), and the
// reader of a vote-contents page.
#include <gtest/gtest.h>

#include <cstring>

#include "call_fixture.h"
#include "ops/inquiries.h"
#include "ops/receipts.h"

namespace betpilot {
namespace {

using testing::kInquiry;
using testing::kLogin;
using testing::kSkip;
using testing::kTop;

// The XML declaration and opening root element that each call writes around its document. The
// tests compare the whole buffer against kHead + body + kTail.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
const std::string kTail = "</ipat>\r\n";
// Test 80 shows parse_vote_contents placing these two bytes between the lines of a selections
// cell.
const std::string kMinus = "\x81\x7C";  // full-width minus, the selections' line joint

// ---- vote-contents pages ----------------------------------------------------

std::string vote_header(const std::string& no, const std::string& time, const std::string& buy,
                        const std::string& refund) {
    // Each value follows its label. Number, time and purchase end at "&nbsp;", but the refund ends
    // at a plain space before "</TD>". The refund case in test 116 shows the reader needs a ';'
    // after the refund label.
    return "<TABLE><TR><TD COLSPAN=2>受付番号：" + no + "&nbsp;&nbsp;受付時刻：" + time +
           "&nbsp;</TD></TR>\r\n"
           "<TR><TD>購入金額</TD><TD ALIGN=right>&nbsp;" +
           buy +
           "&nbsp;</TD></TR>\r\n"
           "<TR><TD>払戻金額</TD><TD ALIGN=right>&nbsp;" +
           refund + " </TD></TR></TABLE>\r\n";
}

// One bet row as the service lays it out: label, racecourse(day), race,
// type cell, units, money, hit, and the selections cell last.
std::string bet_row(int k, const std::string& third = "単勝　　通常", const std::string& selections = "<NOBR>03",
                    const std::string& money = "1,000円") {
    return "<TR><TD ALIGN=center>(" + std::to_string(k) +
           ")</TD><TD><NOBR>中山(日)</NOBR></TD>"
           "<TD ALIGN=right><NOBR>11R</NOBR></TD><TD><NOBR>" +
           third +
           "</NOBR></TD>"
           "<TD ALIGN=right><NOBR>10口</NOBR></TD><TD ALIGN=right><NOBR>" +
           money +
           "</NOBR></TD>"
           "<TD ALIGN=center><NOBR>－</NOBR></TD><TD align=left>" +
           selections + "</NOBR></TD></TR>\r\n";
}

// The four header elements in the order the reader writes them. Each element holds empty text when
// its value was not found.
std::string header_xml(const std::string& no, const std::string& time, const std::string& buy,
                       const std::string& refund) {
    return "  <no>" + no + "</no>\r\n  <time>" + time + "</time>\r\n  <buy_money>" + buy +
           "</buy_money>\r\n  <refund_money>" + refund + "</refund_money>\r\n";
}

std::string record_xml(int k, const std::string& kind = "単勝　", const std::string& how = "通常",
                       const std::string& buy = "03", const std::string& money = "1,000円",
                       const std::string& course = "中山", const std::string& day = "日",
                       const std::string& race = "11R", const std::string& hit = "－") {
    const std::string n = std::to_string(k);
    return "  <data no=\"" + n + "\">\r\n    <no>" + n + "</no>\r\n    <course>" + course + "</course>\r\n    <day>" +
           day + "</day>\r\n    <race>" + race + "</race>\r\n    <kind>" + kind + "</kind>\r\n    <how>" + how +
           "</how>\r\n    <buy>" + buy + "</buy>\r\n    <money>" + money + "</money>\r\n    <hit>" + hit +
           "</hit>\r\n  </data>\r\n";
}

// The header row "No 場名" carries no "(k)" label, so it never becomes a record. The time, purchase
// and refund are fixed, and only the receipt number varies.
std::string vote_page(const std::string& rows, const std::string& no = "0001") {
    return "<HTML><BODY><H4>投票内容照会</H4>\r\n" + vote_header(no, "10:15:32", "1,600円", "0円") +
           "<TABLE>\r\n<TR><TH>No</TH><TH>場名</TH></TR>\r\n" + rows + "</TABLE></BODY></HTML>\r\n";
}

// This is only the reader's output. kHead and kTail are added by the call that writes the buffer,
// not by parse_vote_contents.
std::string vote_xml(const std::string& records, const std::string& no = "0001") {
    return header_xml(no, "10:15:32", "1,600円", "0円") + records;
}

// Row 2 shows three things. Its lines split at "<BR>" lose their "<NOBR>" tags and are joined with
// kMinus, inner spaces are kept, and "2,000 円" loses its space. Rows 4 and 5 show that a how is
// empty when nothing follows the kind.
TEST(ParseVoteContents, HeaderAndRecordsWithTheirFields) {
    const std::string rows =
        bet_row(1) + bet_row(2, "馬連単　１着流し", "<NOBR>05<BR><NOBR>01, 02,03<BR><NOBR>07</NOBR>", "2,000 円") +
        // a selections cell whose lines are closed one by one: the first only
        bet_row(3, "ワイド　", "<NOBR>01-02</NOBR><BR><NOBR>03-04", "100円") + bet_row(4, "ワイド　AB") +
        bet_row(5, "複勝");
    const std::string want = vote_xml(
        record_xml(1) + record_xml(2, "馬連単", "１着流し", "05" + kMinus + "01, 02,03" + kMinus + "07", "2,000円") +
        record_xml(3, "ワイド", "", "01-02", "100円") + record_xml(4, "ワイド", "AB") + record_xml(5, "複勝", ""));
    EXPECT_EQ(parse_vote_contents(vote_page(rows)), want);
    // The literal is split because a hex escape runs on over every hex digit that follows. Written
    // as one literal, "\x7C01" would be read as a single escape.
    EXPECT_NE(want.find("<buy>05\x81\x7C"
                        "01, 02,03\x81\x7C"
                        "07</buy>"),
              std::string::npos);
}

// Rows are looked up by their "(k)" label, counting from 1, not by their position on the page. The
// first label that is not found ends the records, so {1, 3} gives one record and {2, 3} gives
// none. Sixty rows give only fifty records.
TEST(ParseVoteContents, RowsAreFoundByTheirLabelUpToFifty) {
    struct Case {
        const char* what;
        std::vector<int> labels;
        int records;
    } cases[] = {
        {"labels 1 to 3", {1, 2, 3}, 3},          {"label 2 missing", {1, 3}, 1}, {"no label 1", {2, 3}, 0},
        {"rows out of page order", {3, 1, 2}, 3}, {"sixty rows", {}, 50},
    };
    for (Case& c : cases) {
        // An empty label list marks the sixty-row case, which is filled here with labels 1 to 60.
        if (c.labels.empty())
            for (int k = 1; k <= 60; ++k) c.labels.push_back(k);
        std::string rows;
        // Each row's selections are its own label number. When rows are out of page order, record
        // k must still hold selections k, which shows the lookup is by label.
        for (int k : c.labels) rows += bet_row(k, "単勝　　通常", "<NOBR>" + std::to_string(k));
        std::string records;
        for (int k = 1; k <= c.records; ++k) records += record_xml(k, "単勝　", "通常", std::to_string(k));
        EXPECT_EQ(parse_vote_contents(vote_page(rows)), vote_xml(records)) << c.what;
    }
}

// Each page drops or bends one marker. The expected header shows which values the reader still
// finds after the failure and which it leaves empty.
TEST(ParseVoteContents, MissingMarkersAndTheSharedErrorSlot) {
    const std::string row1 = bet_row(1);
    struct Case {
        const char* what;
        std::string page;
        std::string want;
    } cases[] = {
        {"nothing of a vote", "<HTML><BODY>該当する投票はありません。</BODY></HTML>\r\n", header_xml("", "", "", "")},
        {"no receipt number label: the rest is read",
         "受付時刻：10:15:32&nbsp;購入金額</TD><TD>&nbsp;1,600円&nbsp;払戻金額</TD><TD>&nbsp;0円 </TD>\r\n" + row1,
         header_xml("", "10:15:32", "1,600円", "0円") + record_xml(1)},
        {"refund label without a ';' after it: no refund and no records",
         "受付番号：0001&nbsp;受付時刻：10:15:32&nbsp;購入金額&nbsp;1,600円&nbsp;\r\n" + row1 + "払戻金額 0円",
         header_xml("0001", "10:15:32", "1,600円", "")},
        {"a failed start marker empties what follows until a label is missing altogether",
         "受付番号 0001 購入金額</TD><TD>&nbsp;1,600円&nbsp;払戻金額</TD><TD>&nbsp;0円 </TD>\r\n" + row1,
         header_xml("", "", "1,600円", "0円") + record_xml(1)},
        {"a first cell without '(' empties the rest of its record and ends the records",
         vote_header("0001", "10:15:32", "1,600円", "0円") +
             "<TR><TD>(1)</TD><TD><NOBR>中山</NOBR></TD><TD><NOBR>11R</NOBR></TD></TR>\r\n"
             "<TR><TD>(2)</TD><TD><NOBR>阪神</NOBR></TD></TR>\r\n",
         header_xml("0001", "10:15:32", "1,600円", "0円") +
             record_xml(1, "", "", "", "", "中山</NOBR></TD><TD><NOBR>11R</NOBR></TD>", "", "", "")},
    };
    // The last case has no "(" in the course cell. Its course then takes in the cells up to the
    // row's end, its other fields come out empty, and row (2) is never read.
    for (const Case& c : cases) EXPECT_EQ(parse_vote_contents(c.page), c.want) << c.what;
}

// ---- the calls --------------------------------------------------------------

const char kLoginPage[] =
    "<HTML><BODY><FORM><INPUT TYPE=HIDDEN NAME=uh VALUE=\"UH7\"><input type=hidden value=NM7 name=nm>"
    "<input type=\"hidden\" name=\"u\" value=\"U7\"><INPUT TYPE=HIDDEN NAME=zj VALUE=\"ZJ7\"></FORM></BODY></HTML>";
// A page containing this text makes each call return BETPILOT_ERR_SESSION and leave the buffer
// untouched (test 210).
const char kTimeoutPage[] = "<P>セッションが無効となったか、又はタイムアウトとなりました。</P>";

class InquiryTest : public testing::CallFrameTest {
  protected:
    // The document in the buffer, or "" when the call left it untouched.
    std::string document() const { return std::string(scratch); }
    // The query carries UH7, U7, NM7 and ZJ7 from kLoginPage. There the hidden inputs differ in
    // case, quoting and attribute order, so a match shows each one is read whatever its form.
    std::string vote_line(const char* k, const char* n) const {
        return std::string("https://ipat.test/pw_110_i.cgi uh=UH7&inetid=A1B2C3D4&g=130&u=U7&nm=NM7&zj=ZJ7&k=") + k +
               "&n=" + n + "\r\n";
    }
};

TEST_F(InquiryTest, EachCodeSendsItsExactRequests) {
    // Every first driver run begins with these three script lines before the inquiry's own
    // request.
    const std::string login = std::string(kTop) + "\r\n" + kLogin + "\r\n" + kSkip + "\r\n";
    const std::string ipat = "https://ipat.test";
    struct Case {
        int32_t code;
        const char* data;
        std::vector<std::string> dats;  // one per driver run
        // Progress labels with their percentages, expected between the start (0) and the end
        // (100).
        std::vector<std::pair<std::string, int>> labels;
    } cases[] = {
        {710, "", {login + ipat + "/pw_110_i.cgi " + kInquiry + "&k=3&n=0000\r\n"}, {{"IPAT最新投票内容照会", 50}}},
        {720, "", {login + ipat + "/pw_130_i.cgi " + kInquiry + "&k=1\r\n"}, {{"IPAT受付番号照会", 50}}},
        {721, "", {login + ipat + "/pw_130_i.cgi " + kInquiry + "&k=2\r\n"}, {{"IPAT受付番号照会", 50}}},
        {740, "", {login + ipat + "/pw_100_i.cgi uh=[uh]&inetid=A1B2C3D4&g=090&u=[u]\r\n"}, {{"IPAT残高照会", 50}}},
        {730, "0042\r\n", {login, vote_line("1", "0042")}, {{"IPAT開催要項", 30}, {"IPAT投票内容照会", 40}}},
        {731, "0042,x", {login, vote_line("2", "0042")}, {{"IPAT開催要項", 30}, {"IPAT投票内容照会", 40}}},
    };
    // Runs pile up in one fixture across the cases, so seen marks where the current case's runs
    // begin.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        // Codes 730 and 731 first log in in a run of their own, then send the vote-contents
        // request in a second run. That is why the login page is queued ahead of the inquiry page.
        if (c.dats.size() == 2) driver.queue_page(kLoginPage);
        driver.queue_page("<html><body>page</body></html>");
        // Cleared so that only this call's progress reports are compared.
        env.progress.clear();
        ASSERT_EQ(call(c.code, 2, c.data), 0) << c.code;
        auto runs = driver.runs();
        ASSERT_EQ(runs.size(), seen + c.dats.size()) << c.code;
        for (std::size_t i = 0; i < c.dats.size(); ++i) {
            EXPECT_EQ(runs[seen + i].dat, c.dats[i]) << c.code;
            // Every request travels in the script; no run gets command-line arguments.
            EXPECT_EQ(runs[seen + i].args, "") << c.code;
        }
        seen = runs.size();
        std::vector<std::pair<std::string, int>> want = {{"IPAT制御開始", 0}};
        want.insert(want.end(), c.labels.begin(), c.labels.end());
        want.insert(want.end(), {{"IPAT結果データセット", 90}, {"IPAT制御終了", 100}});
        // The placeholder page holds no "Ub[" markers. Codes 720 and 721 therefore find no receipt
        // numbers and skip the 90% data step, which is second from the end; the 100% end step
        // stays.
        if (c.code == 720 || c.code == 721) want.erase(want.end() - 2);  // no receipts: no document
        EXPECT_EQ(env.progress, want) << c.code;
    }
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(InquiryTest, LatestVoteIsTheParsedPage) {
    driver.queue_page(vote_page(bet_row(1) + bet_row(2, "馬連複　ボックス", "<NOBR>01,05,09")));
    ASSERT_EQ(call(710), 0);
    EXPECT_EQ(document(), kHead + vote_xml(record_xml(1) + record_xml(2, "馬連複", "ボックス", "01,05,09")) + kTail);

    // a page with none of the markers still gives the receipt's header
    std::memset(scratch, 0, sizeof scratch);
    // None of the labels occurs here, yet the call still returns 0 and writes a document whose
    // header fields are all empty.
    driver.queue_page("<html><body>該当する投票はありません。</body></html>");
    ASSERT_EQ(call(710), 0);
    EXPECT_EQ(document(), kHead + header_xml("", "", "", "") + kTail);
}

TEST_F(InquiryTest, AFailedPageGivesItsCodeAndNoDocument) {
    // The buffer is zeroed before each call, so an empty document() proves the failing call wrote
    // nothing.
    for (int32_t code : {710, 720, 721, 740}) {
        driver.queue_page(kTimeoutPage);
        std::memset(scratch, 0, sizeof scratch);
        EXPECT_EQ(call(code), BETPILOT_ERR_SESSION) << code;
        EXPECT_EQ(document(), "") << code;
    }
    // Every queued page was used up in the loop, so this run saves no page.
    EXPECT_EQ(call(740), BETPILOT_ERR_NO_PAGE);  // the driver saved no page
    EXPECT_EQ(document(), "");
}

// Records are numbered from 1 in list order, and each holds only its receipt number.
std::string receipts_xml(const std::vector<std::string>& numbers) {
    std::string x;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        x += "  <data no=\"" + std::to_string(i + 1) + "\">\r\n    <no>" + numbers[i] + "</no>\r\n  </data>\r\n";
    return x;
}

// The number is the text between the quotes after each "Ub[i] = " marker, up to the first comma,
// with spaces and line breaks removed. For example, " 00\r\n 07,x" gives "0007", and "12" without
// a comma gives "12". An empty value or a missing quote ends the list. Finding no number leaves
// the buffer empty.
TEST_F(InquiryTest, ReceiptNumbersAreTheQuotedValuesAfterEachMarker) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> numbers;  // none: no document
    } cases[] = {
        {"three receipts",
         "Ub[0] = \"0001,10:12:45,1000,2400\";\r\nUb[1] = \"0002,14:30:08,500,0\";\r\nUb[2] = \"0013,15:00:00,100,0\";",
         {"0001", "0002", "0013"}},
        {"spaces and line breaks inside, a short value",
         "Ub[0] = \" 00\r\n 07,x\";\r\nUb[1] = \"12\";",
         {"0007", "12"}},
        {"an empty value ends the list", "Ub[0] = \"0001,a\";\r\nUb[1] = \"\";\r\nUb[2] = \"0003,c\";", {"0001"}},
        {"no quote after the second marker", "Ub[0] = \"0001,a\";\r\nUb[1] = 0;", {"0001"}},
        {"no marker, quoted text elsewhere", "var s = \"0001,a\";", {}},
    };
    for (const Case& c : cases) {
        // Codes 720 and 721 read the page the same way. They differ only in the k parameter of
        // their request (k=1, k=2).
        for (int32_t code : {720, 721}) {
            driver.queue_page("<HTML><SCRIPT>\r\n" + c.script + "\r\n</SCRIPT></HTML>");
            std::memset(scratch, 0, sizeof scratch);
            ASSERT_EQ(call(code), 0) << c.what;
            EXPECT_EQ(document(), c.numbers.empty() ? "" : kHead + receipts_xml(c.numbers) + kTail) << c.what;
        }
    }
}

// The number is taken from the n-th "<data>" record, and tag names must match in full, in any case
// and with attributes. If the record holds no "<no>", the result is "ERR". If the record is never
// closed by "</data>", the result is "".
TEST(ReadReceiptNumber, TagsAreMatchedByTheirWholeName) {
    struct Case {
        std::vector<std::string> lines;  // after the declaration
        int n;
        const char* want;
    } cases[] = {
        {{"<data>", "<no>0003</no>", "<note>0009</note>", "</data>"}, 1, "0003"},
        {{"<data>", "<note>0009</note> <no>0003</no>", "</data>"}, 1, "0003"},
        {{"<data>", "<NO id=\"1\">0005</NO>", "</data>"}, 1, "0005"},
        // "<datax>" begins no record, "</dataset>" ends none
        {{"<data>", "<no>0003</no>", "<datax>", "</data>"}, 1, "0003"},
        {{"<data>", "<no>0003</no>", "</dataset>", "</data>", "<data>", "<no>0004</no>", "</data>"}, 2, "0004"},
        {{"<data>", "<note>0009</note>", "</data>"}, 1, "ERR"},
        {{"<data>", "<no>0003</no>", "</datax>"}, 1, ""},
    };
    for (const Case& c : cases) {
        // The declaration line comes first, as in every XML request, and the case's lines follow
        // it.
        std::vector<std::string> request = {"<?xml version=\"1.0\"?>"};
        request.insert(request.end(), c.lines.begin(), c.lines.end());
        // Every case has at least three lines, so lines[2] is always valid.
        EXPECT_EQ(read_receipt_number(request, c.n), c.want) << c.lines[1] << " / " << c.lines[2];
    }
}

// A request with a declaration line is read as XML, one number per "<data>" record, including the
// upper-case "<DATA><NO>" on one line. Otherwise each line is a number, and any text after a comma
// is dropped. Either way the numbers 0003, 0001 and 0002 are requested in that order, after one
// login run.
TEST_F(InquiryTest, VoteContentsOfEveryNumberInRequestOrder) {
    const std::string xml_request =
        "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n  <data no=\"1\">\r\n    <no>0003</no>\r\n"
        "  </data>\r\n  <DATA no=\"2\"><NO>0001</NO></DATA>\r\n  <data no=\"3\">\r\n    <no>0002</no>\r\n  </data>\r\n"
        "</ipat>\r\n";
    const char* list_request = "0003,10:00:00\r\n0001\r\n0002,x,y";
    for (const char* request : {xml_request.c_str(), list_request}) {
        driver.queue_page(kLoginPage);
        // Each page carries its own receipt number, so the document's order shows the pages were
        // written in request order.
        for (const char* no : {"0003", "0001", "0002"}) driver.queue_page(vote_page(bet_row(1), no));
        const std::size_t before = driver.runs().size();
        std::memset(scratch, 0, sizeof scratch);
        ASSERT_EQ(call(730, 2, request), 0);
        auto runs = driver.runs();
        ASSERT_EQ(runs.size(), before + 4);
        EXPECT_EQ(runs[before + 1].dat, vote_line("1", "0003"));
        EXPECT_EQ(runs[before + 2].dat, vote_line("1", "0001"));
        EXPECT_EQ(runs[before + 3].dat, vote_line("1", "0002"));
        EXPECT_EQ(document(), kHead + vote_xml(record_xml(1), "0003") + vote_xml(record_xml(1), "0001") +
                                  vote_xml(record_xml(1), "0002") + kTail);
    }
}

// A fresh fixture runs 721 and then 731. That makes four runs in all: the receipt list, the login,
// and one run per listed number at indices 2 and 3.
TEST_F(InquiryTest, TheReceiptListDocumentIsARequestForVoteContents) {
    driver.queue_page("<SCRIPT>Ub[0] = \"0004,a\";\r\nUb[1] = \"0009,b\";</SCRIPT>");
    ASSERT_EQ(call(721), 0);
    const std::string listing = document();
    ASSERT_EQ(listing, kHead + receipts_xml({"0004", "0009"}) + kTail);

    driver.queue_page(kLoginPage);
    driver.queue_page(vote_page(bet_row(1), "0004"));
    driver.queue_page(vote_page(bet_row(1) + bet_row(2), "0009"));
    std::memset(scratch, 0, sizeof scratch);
    ASSERT_EQ(call(731, 2, listing.c_str()), 0);
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2].dat, vote_line("2", "0004"));
    EXPECT_EQ(runs[3].dat, vote_line("2", "0009"));
    EXPECT_EQ(document(),
              kHead + vote_xml(record_xml(1), "0004") + vote_xml(record_xml(1) + record_xml(2), "0009") + kTail);
}

TEST_F(InquiryTest, AnInvalidNumberGives100AndKeepsTheReceiptsBeforeIt) {
    // A three-digit, five-digit, all-zero or non-digit second number is rejected. Only then does
    // the call stop, keeping the first receipt already written.
    for (const char* second : {"123", "12345", "0000", "12a4"}) {
        driver.queue_page(kLoginPage);
        driver.queue_page(vote_page(bet_row(1), "0001"));
        const std::size_t before = driver.runs().size();
        std::memset(scratch, 0, sizeof scratch);
        const std::string request = std::string("0001\r\n") + second + "\r\n0002";
        EXPECT_EQ(call(730, 2, request.c_str()), BETPILOT_ERR_ARGUMENT) << second;
        EXPECT_EQ(driver.runs().size(), before + 2) << second;  // login and the first number only
        EXPECT_EQ(document(), kHead + vote_xml(record_xml(1), "0001") + kTail) << second;
    }
    // an XML request without its declaration line is a list: "<ipat>" is no number
    driver.queue_page(kLoginPage);
    std::memset(scratch, 0, sizeof scratch);
    // Without the declaration line the request is a list, and its first line is no number. The
    // call fails after the login and before any vote request.
    EXPECT_EQ(call(731, 2, "<ipat><data no=\"1\"><no>0001</no></data></ipat>"), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(document(), "");
    // a data element without its number line
    driver.queue_page(kLoginPage);
    EXPECT_EQ(call(731, 2, "<?xml version=\"1.0\"?><ipat><data no=\"1\"></data></ipat>"), BETPILOT_ERR_ARGUMENT);
    // The count is 4 rounds of 2 runs plus the logins of the two calls above, giving 10. Neither
    // malformed request sent a vote request.
    EXPECT_EQ(driver.runs().size(), 2u * 4 + 2);
}

// Every receipt is requested even when an earlier page fails. The document holds the receipts that
// succeeded, and any failure's code becomes the call's result.
TEST_F(InquiryTest, AFailedReceiptPageDoesNotStopTheOthersAndItsCodeIsReturned) {
    struct Case {
        const char* what;
        std::vector<bool> fails;  // per receipt 0001..0003
        int32_t want;
    } cases[] = {
        {"the middle one fails", {false, true, false}, BETPILOT_ERR_SESSION},
        {"the last one fails", {false, false, true}, BETPILOT_ERR_SESSION},
        {"the first one fails", {true, false, false}, BETPILOT_ERR_SESSION},
        {"none fails", {false, false, false}, 0},
    };
    for (const Case& c : cases) {
        driver.queue_page(kLoginPage);
        std::string want_body;
        for (int i = 0; i < 3; ++i) {
            const std::string no = "000" + std::to_string(i + 1);
            driver.queue_page(c.fails[i] ? kTimeoutPage : vote_page(bet_row(1), no));
            if (!c.fails[i]) want_body += vote_xml(record_xml(1), no);
        }
        const std::size_t before = driver.runs().size();
        std::memset(scratch, 0, sizeof scratch);
        EXPECT_EQ(call(731, 2, "0001\r\n0002\r\n0003"), c.want) << c.what;
        EXPECT_EQ(driver.runs().size(), before + 4) << c.what;
        EXPECT_EQ(document(), kHead + want_body + kTail) << c.what;
    }
}

TEST_F(InquiryTest, AFailedLoginOrARequestWithoutRecordsMakesNoVoteContentsRequest) {
    // A page without the login form's hidden fields ends the call after the single login run.
    driver.queue_page("<p>ログインできません。</p>");
    EXPECT_EQ(call(730, 2, "0001"), BETPILOT_ERR_LOGIN_IMPOSSIBLE);
    EXPECT_EQ(driver.runs().size(), 1u);
    EXPECT_EQ(document(), "");

    driver.queue_page(kLoginPage);
    // An XML request with no "<data>" records returns 0 after the login alone, and it writes no
    // document.
    EXPECT_EQ(call(731, 2, "<?xml version=\"1.0\"?>\r\n<ipat>\r\n</ipat>"), 0);
    EXPECT_EQ(driver.runs().size(), 2u);
    EXPECT_EQ(document(), "");
}

// td_close lets a test change the case of the closing cell tag that follows each label and value.
std::string balance_page(const std::string& td_close) {
    const char* labels[] = {"累計購入金額",   "１日分購入金額", "累計払戻金額",
                            "１日分払戻金額", "購入限度額",     "購入可能件数"};
    // The third and fifth values carry line breaks, spaces and a full-width space. The
    // expectations in test 397 show these are removed: "\r\n 98,765\r\n 円" becomes "98,765円".
    const char* values[] = {"123,400円", "3,100円", "\r\n 98,765\r\n 円", "0円", "96,900　円", "996件"};
    std::string p = "<HTML><BODY><TABLE>\r\n";
    for (int i = 0; i < 6; ++i)
        p += std::string("<TR><TD BGCOLOR=\"#DDE8DD\">") + labels[i] + td_close + "<TD ALIGN=right>" + values[i] +
             td_close + "</TR>\r\n";
    return p + "</TABLE></BODY></HTML>\r\n";
}

// The six elements are written in the same order as balance_page's labels.
std::string balance_xml(const std::vector<std::string>& v) {
    const char* names[] = {"total_buy_money",  "day_buy_money",   "total_refund_money",
                           "day_refund_money", "buy_limit_money", "buy_possible_count"};
    std::string x;
    for (int i = 0; i < 6; ++i) x += std::string("  <") + names[i] + ">" + v[i] + "</" + names[i] + ">\r\n";
    return x;
}

TEST_F(InquiryTest, BalanceReadsTheCellAfterEachLabel) {
    const std::string all = balance_page("</TD>");
    // the purchase limit's label removed; then the day's purchase label moved
    // to the very end of the page and the day's refund label gone
    std::string no_limit = all;
    // Only the label cell is renamed, so the purchase limit's value stays on the page but comes
    // out empty.
    no_limit.replace(no_limit.find("購入限度額</TD>"), std::strlen("購入限度額"), "限度");
    std::string moved = all;
    // The day's purchase label is renamed and the day's refund label removed, and the day's
    // purchase label then reappears last with nothing after it. The expectation shows total refund
    // and day refund also come out empty, and from the purchase limit on the values are read
    // again.
    moved.replace(moved.find("１日分購入金額</TD>"), std::strlen("１日分購入金額"), "当日");
    moved.replace(moved.find("１日分払戻金額</TD>"), std::strlen("１日分払戻金額"), "払戻");
    moved += "１日分購入金額</TD>";
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> values;
    } cases[] = {
        {"all six labels", all, {"123,400円", "3,100円", "98,765円", "0円", "96,900円", "996件"}},
        {"lower-case cells match no label", balance_page("</td>"), {"", "", "", "", "", ""}},
        {"no purchase limit label", no_limit, {"123,400円", "3,100円", "98,765円", "0円", "", "996件"}},
        {"a label with nothing after it empties what follows until a label is missing",
         moved,
         {"123,400円", "", "", "", "96,900円", "996件"}},
    };
    for (const Case& c : cases) {
        driver.queue_page(c.page);
        std::memset(scratch, 0, sizeof scratch);
        ASSERT_EQ(call(740), 0) << c.what;
        EXPECT_EQ(document(), kHead + balance_xml(c.values) + kTail) << c.what;
    }
}

}  // namespace
}  // namespace betpilot
