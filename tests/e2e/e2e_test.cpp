// End to end: the library, the real browser driver NAVIBOT.exe and the IPAT
// simulator on loopback (started around this program by with-ipatsim, with
// the day of data/race-day.json).
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "betpilot.h"
#include "betpilot_web.h"
#include "library_state.h"
#include "platform/platform.h"
#include "e2e_fixture.h"
#include "test_support.h"

namespace betpilot {
namespace {

using testing::EndToEnd;
using testing::env_var;
using testing::http_request;
using testing::read_file;
using testing::write_file;

std::string meeting(int no, const char* kai, const char* course, const char* name, const char* nitime,
                    const char* weather, const char* turf, const char* dirt, const std::vector<int>& runners,
                    int first_close, const std::vector<std::string>& sales, const std::vector<std::string>& cancels) {
    std::string m = "  <data no=\"" + std::to_string(no) + "\">\r\n    <kai>" + kai + "</kai>\r\n    <course>" +
                    course + "</course>\r\n    <course_name>" + name + "</course_name>\r\n    <nitime>" + nitime +
                    "</nitime>\r\n    <day>日</day>\r\n    <weather>" + weather + "</weather>\r\n    <turf_stat>" +
                    turf + "</turf_stat>\r\n    <dirt_stat>" + dirt + "</dirt_stat>\r\n";
    for (int r = 0; r < 12; ++r) {
        int minutes = r * 30 + first_close;
        char close[16];
        std::snprintf(close, sizeof close, "%02d:%02d", 9 + minutes / 60, minutes % 60);
        m += "    <race no=\"" + std::to_string(r + 1) + "\">\r\n      <close_time>" + close +
             "</close_time>\r\n      <run_num>" + std::to_string(runners[r]) + "</run_num>\r\n      <sale_stat>" +
             sales[r] + "</sale_stat>\r\n      <cancel_no>" + cancels[r] + "</cancel_no>\r\n    </race>\r\n";
    }
    return m + "  </data>\r\n";
}

TEST_F(EndToEnd, MeetingOutlineIsTheSimulatorsDay) {
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(ipat_call(110, 1, "", buffer, ""), 0);
    std::vector<std::string> kyoto_sales(12, "発売中"), tokyo_sales(12, "発売中");
    kyoto_sales[0] = kyoto_sales[1] = "締切";
    tokyo_sales[11] = "発売前";
    std::vector<std::string> kyoto_cancels(12, ""), tokyo_cancels(12, "");
    kyoto_cancels[0] = "37";
    kyoto_cancels[5] = "10";
    tokyo_cancels[10] = "1";
    const std::vector<int> kyoto{16, 14, 12, 18, 9, 10, 11, 13, 15, 16, 17, 8};
    const std::vector<int> tokyo{18, 16, 16, 14, 12, 10, 16, 16, 15, 14, 13, 12};
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n" +
        meeting(1, "4", "05", "東京", "8", "曇", "稍重", "重", tokyo, 40, tokyo_sales, tokyo_cancels) +
        meeting(2, "5", "08", "京都", "4", "晴", "良", "稍重", kyoto, 50, kyoto_sales, kyoto_cancels) + "</ipat>\r\n";
    EXPECT_EQ(std::string(buffer), want);
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(library_state().runner_table[5][r], tokyo[r - 1]);
        EXPECT_EQ(library_state().runner_table[8][r], kyoto[r - 1]);
        EXPECT_EQ(library_state().runner_table[6][r], 0);
    }
    // MODE 1: the exchange files are gone
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.html"));
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(EndToEnd, ImportantNotices) {
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(ipat_call(120, 2, nullptr, buffer, ""), 0);
    EXPECT_EQ(std::string(buffer),
              "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n"
              "  <important_news>2026/12/13年末年始の払戻について2026/12/13メンテナンスのお知らせ</important_news>\r\n"
              "</ipat>\r\n");
}

// Whether the login goes to the driver on its own (110, 120, 320) or with
// the code's page in one run (710, 720, 721, 740), wrong credentials are
// reported as such: a time-out would tell the caller to try again, and the
// service locks an account after repeated failed logins.
TEST_F(EndToEnd, WrongCredentialsGiveTheRefusalOnEveryPath) {
    const struct {
        const char *what, *inet_id, *pin;
    } wrong[] = {{"wrong PIN", "A1B2C3D4", "9999"}, {"unknown INET-ID", "ZZZZZZZZ", "1234"}};
    for (const auto& w : wrong) {
        ASSERT_EQ(ipat_config(w.inet_id, "12345678", w.pin, "5678"), 0);
        for (int32_t code : {110, 120, 710, 720, 721, 740, 320}) {
            std::memset(buffer, 'Z', 16);
            const char* request = code == 320 ? "20261213,5,3,TAN,NORMAL,100,03,-" : "";
            EXPECT_EQ(ipat_call(code, 2, request, buffer, ""), BETPILOT_ERR_LOGIN_REFUSED) << w.what << ", " << code;
            EXPECT_EQ(buffer[0], 'Z') << w.what << ", " << code;
        }
    }
    const nlohmann::json ledger = nlohmann::json::parse(http_request(http_url, "GET", "/__sim/ledger"));
    EXPECT_TRUE(ledger["votes"].empty());
    EXPECT_TRUE(ledger["confirmations"].empty());
}

TEST_F(EndToEnd, ClosedHoursGive300) {
    ASSERT_NE(http_request(http_url, "POST", "/__sim/fault",
                           "{\"path\":\"/pw_020_i.cgi\",\"count\":1,\"action\":\"refusal\",\"refusal\":\"closed\"}")
                  .find("\"ok\":true"),
              std::string::npos);
    EXPECT_EQ(ipat_call(110, 1, "", buffer, ""), BETPILOT_ERR_CLOSED);
}

TEST_F(EndToEnd, ServerErrorAndUnreachableService) {
    http_request(http_url, "POST", "/__sim/fault",
                 "{\"path\":\"/pw_020_i.cgi\",\"count\":1,\"action\":\"server_error\"}");
    EXPECT_EQ(ipat_call(120, 1, "", buffer, ""), BETPILOT_ERR_CLOSED);
    // nothing listens on the configured port: the driver saves no page
    write_file(dir.path() / "BETPILOT.ini", "[URL]\r\nIPAT_TOP=http://127.0.0.1:9\r\nIPAT=https://127.0.0.1:9\r\n");
    ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    EXPECT_EQ(ipat_call(120, 1, "", buffer, ""), BETPILOT_ERR_NO_PAGE);
}

TEST_F(EndToEnd, ScreensCloseByThemselvesAndReturnNoDocument) {
    for (int32_t code : {150, 250, 350, 650, 750, 790, 950}) {
        std::memset(buffer, 'Z', 16);
        EXPECT_EQ(ipat_call(code, 1, "", buffer, ""), 0) << code;
        EXPECT_EQ(buffer[0], 'Z') << code;
    }
    EXPECT_TRUE(captured.messages.empty());
}

}  // namespace
}  // namespace betpilot
