// End to end, the data inquiries: the library, the real NAVIBOT.exe and the
// simulator with the day of data/inquiry-day.json (receipts of the day and
// of the day before, earlier totals), run as a ctest entry of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace betpilot {
namespace {

// Every document the library returns sits between this head and kTail, with CR LF line ends and
// elements indented by two spaces.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
const std::string kTail = "</ipat>\r\n";

// Builds the header lines of one receipt; the bets of that receipt follow it directly in the
// contents document, with no enclosing element.
std::string receipt(const char* no, const char* time, const char* buy, const char* refund) {
    return std::string("  <no>") + no + "</no>\r\n  <time>" + time + "</time>\r\n  <buy_money>" + buy +
           "</buy_money>\r\n  <refund_money>" + refund + "</refund_money>\r\n";
}

// Both the attribute and the inner no carry k, and k restarts at 1 within each receipt, as
// kYesterday2 and kToday2 show with bets 1 and 2.
std::string bet(int k, const char* course, const char* day, const char* race, const char* kind, const char* how,
                const char* buy, const char* money, const char* hit) {
    const std::string n = std::to_string(k);
    return "  <data no=\"" + n + "\">\r\n    <no>" + n + "</no>\r\n    <course>" + course + "</course>\r\n    <day>" +
           day + "</day>\r\n    <race>" + race + "</race>\r\n    <kind>" + kind + "</kind>\r\n    <how>" + how +
           "</how>\r\n    <buy>" + buy + "</buy>\r\n    <money>" + money + "</money>\r\n    <hit>" + hit +
           "</hit>\r\n  </data>\r\n";
}

// The shape that codes 720 and 721 return: one data element per receipt number, numbered from 1 in
// the given order.
std::string listing(const std::vector<const char*>& numbers) {
    std::string x;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        x += "  <data no=\"" + std::to_string(i + 1) + "\">\r\n    <no>" + numbers[i] + "</no>\r\n  </data>\r\n";
    return kHead + x + kTail;
}

// The receipts of the data file as the library reads them back.
const std::string kYesterday1 = receipt("0001", "10:12:45", "1,000円", "2,400円") +
                                bet(1, "中山", "土", "1R", "単勝　", "通常", "03", "1,000円", "的中");
// Receipt 0002 of the day before has two bets, so its contents repeat the bet element with no 1
// and no 2 under one receipt header.
const std::string kYesterday2 = receipt("0002", "14:30:08", "1,500円", "0円") +
                                bet(1, "阪神", "土", "11R", "馬連単", "１着流し", "05－01,02,03", "600円", "－") +
                                bet(2, "阪神", "土", "11R", "馬連複", "ボックス", "01,05,09", "900円", "－");
const std::string kToday1 = receipt("0001", "09:41:07", "500円", "1,500円") +
                            bet(1, "東京", "日", "3R", "ワイド", "通常", "02－07", "500円", "的中");
const std::string kToday2 =
    receipt("0002", "10:05:10", "1,600円", "0円") +
    bet(1, "東京", "日", "11R", "３連単", "ボックス", "01,04,08", "1,200円", "－") +
    bet(2, "東京", "日", "11R", "３連単", "フォーメーション", "01－04,08－02,03,04", "400円", "－");

class InquiryEndToEnd : public testing::EndToEnd {
  protected:
    // The buffer is zeroed first so that document() shows only what this call wrote; a call that
    // writes nothing then reads back as an empty string.
    int32_t call(int32_t code, const char* data = "") {
        std::memset(buffer, 0, sizeof buffer);
        return ipat_call(code, 2, data, buffer, "");
    }
    // Reads up to the first NUL, which the zeroing in call() guarantees lies within the buffer.
    std::string document() const { return std::string(buffer); }
};

TEST_F(InquiryEndToEnd, BalanceAsTheSimulatorShowsIt) {
    ASSERT_EQ(call(740), 0);
    // The day's figures follow today's receipts: day_buy_money 2,100 is 500 + 1,600, and
    // day_refund_money 1,500 is the refund of receipt 0001.
    EXPECT_EQ(document(), kHead +
                              "  <total_buy_money>254,600円</total_buy_money>\r\n"
                              "  <day_buy_money>2,100円</day_buy_money>\r\n"
                              "  <total_refund_money>127,300円</total_refund_money>\r\n"
                              "  <day_refund_money>1,500円</day_refund_money>\r\n"
                              "  <buy_limit_money>54,321円</buy_limit_money>\r\n"
                              "  <buy_possible_count>997件</buy_possible_count>\r\n" +
                              kTail);
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(InquiryEndToEnd, PreviousDayReceiptsAndTheirContents) {
    // The listing of the previous day is passed back unchanged as the data of 731, so the contents
    // come out in the listing's order.
    ASSERT_EQ(call(721), 0);
    const std::string numbers = document();
    ASSERT_EQ(numbers, listing({"0001", "0002"}));
    ASSERT_EQ(call(731, numbers.c_str()), 0);
    EXPECT_EQ(document(), kHead + kYesterday1 + kYesterday2 + kTail);
}

TEST_F(InquiryEndToEnd, CurrentDayReceiptsTheirContentsAndTheLatestVote) {
    ASSERT_EQ(call(720), 0);
    const std::string numbers = document();
    ASSERT_EQ(numbers, listing({"0001", "0002"}));
    ASSERT_EQ(call(730, numbers.c_str()), 0);
    EXPECT_EQ(document(), kHead + kToday1 + kToday2 + kTail);
    // Code 710 gives only the latest receipt of the day, which here is 0002.
    ASSERT_EQ(call(710), 0);
    EXPECT_EQ(document(), kHead + kToday2 + kTail);
}

TEST_F(InquiryEndToEnd, AnInvalidNumberGives100AfterTheReceiptsBeforeIt) {
    // Receipt 0002 is written before the malformed 123 stops the call; with 0000 as the only
    // number, nothing is written and the buffer stays empty.
    EXPECT_EQ(call(730, "0002\r\n123"), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(document(), kHead + kToday2 + kTail);
    EXPECT_EQ(call(731, "0000"), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(document(), "");
}

}  // namespace
}  // namespace betpilot
