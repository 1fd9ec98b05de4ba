// End to end: the library, the real browser driver NAVIBOT.exe and the IPAT
// simulator on loopback (started around this program by with-ipatsim, with
// the day of data/race-day.json).
#include <gtest/gtest.h>

#include <algorithm>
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
    // The runner counts are the document's run_num of each race.
    EXPECT_EQ(std::string(buffer), want);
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

// Advice comes from the page the service showed; a failure without a page
// of the service names what happened: the HTTP status, or the host and port
// and the driver's reason. The call log's last line carries it too.
TEST_F(EndToEnd, AFailureWithoutAServicePageIsNamedInTheAdviceAndTheLog) {
    const std::string closed_hours = "時間帯は、投票のお申込みを受け付けておりません";
    const struct {
        const char* what;
        const char* fault;  // "": the addresses point at a port nothing listens on
        std::int32_t code;
        std::vector<std::string> named;
        bool service_words;  // the advice is the closed-hours text of the service's page
    } cases[] = {
        {"HTTP 500 to the login post",
         R"({"path":"/pw_020_i.cgi","action":"server_error"})",
         BETPILOT_ERR_CLOSED,
         {"HTTP 500", "/pw_020_i.cgi"},
         false},
        {"HTTP 500 to the top page (the login goes no further)",
         R"({"path":"/","action":"server_error"})",
         BETPILOT_ERR_CLOSED,
         {"HTTP 500"},
         false},
        {"the service's closed-hours page",
         R"({"path":"/pw_020_i.cgi","action":"refusal","refusal":"closed"})",
         BETPILOT_ERR_CLOSED,
         {closed_hours},
         true},
        {"nothing listens", "", BETPILOT_ERR_NO_PAGE, {"127.0.0.1:9", "connect"}, false},
    };
    const std::string log = dir.base() + "call.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http_request(http_url, "POST", "/__sim/reset");
        std::filesystem::remove(log);
        if (*c.fault) {
            http_request(http_url, "POST", "/__sim/fault", c.fault);
        } else {
            write_file(dir.path() / "BETPILOT.ini",
                       "[URL]\r\nIPAT_TOP=http://127.0.0.1:9\r\nIPAT=https://127.0.0.1:9\r\n[DLL]\r\nACCOUNT_DIR=" +
                           accounts() + "\r\n");
            ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
        }
        EXPECT_EQ(ipat_call(110, 1, "", buffer, log.c_str()), c.code);
        char advice[4096] = {};
        ASSERT_EQ(betpilot_last_advice(advice, sizeof advice, nullptr), 0);
        const std::string said = advice, logged = read_file(log);
        for (const std::string& fact : c.named) {
            EXPECT_NE(said.find(fact), std::string::npos) << said;
            EXPECT_NE(logged.find(fact), std::string::npos) << logged;
        }
        EXPECT_EQ(said.find(closed_hours) != std::string::npos, c.service_words) << said;
        // Two lines a call: the request, and the result with its cause.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
    }
    // A vote execution answered with HTTP 500: unknown (980), and the advice
    // says what happened, not that votes are closed.
    write_file(dir.path() / "BETPILOT.ini", "[URL]\r\nIPAT_TOP=" + http_url + "\r\nIPAT=" + https_url +
                                                "\r\n[DLL]\r\nVOTE_CHECK_WAIT_MS=0\r\nACCOUNT_DIR=" + accounts() +
                                                "\r\n");
    ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    http_request(http_url, "POST", "/__sim/reset");
    http_request(http_url, "POST", "/__sim/fault", R"({"path":"/pw_070_i.cgi","action":"server_error"})");
    EXPECT_EQ(ipat_call(320, 2, "20261213,5,3,TAN,NORMAL,100,01\r\n", buffer, ""), BETPILOT_ERR_OUTCOME_UNKNOWN);
    char advice[4096] = {};
    ASSERT_EQ(betpilot_last_advice(advice, sizeof advice, nullptr), 0);
    EXPECT_NE(std::string(advice).find("HTTP 500"), std::string::npos) << advice;
    EXPECT_EQ(std::string(advice).find(closed_hours), std::string::npos) << advice;
}

// What the message handler was told, and what could be seen at that moment.
struct Told {
    std::string log_path;
    struct Seen {
        std::string text, logged, address;
        bool relay_listened = false;
    };
    std::vector<Seen> seen;
};

void BETPILOT_CALL remember(void* context, const char* text, int32_t) {
    Told& told = *static_cast<Told*>(context);
    Told::Seen s;
    s.text = text;
    s.logged = read_file(told.log_path);
    const std::size_t at = s.text.find("http://127.0.0.1:");
    if (at != std::string::npos) s.address = s.text.substr(at, s.text.find(' ', at) - at);
    s.relay_listened = testing::loopback_listens(s.address);
    told.seen.push_back(s);
}

// A screen whose browser cannot start waits for a person who may never come:
// while it waits, the call tells the message handler which address to open
// and for how long.
TEST_F(EndToEnd, AScreenWithoutABrowserSaysWhereToOpenItWhileItWaits) {
    const struct {
        const char *what, *command;
    } browsers[] = {
        {"no such program", "betpilot-no-such-browser %URL%"},
#if defined(_WIN32)
        {"a program that fails", "cmd.exe /c exit 1 %URL%"},
#else
        {"a program that fails", "false %URL%"},
#endif
    };
    const std::string log = dir.base() + "call.log";
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.what);
        write_file(dir.path() / "NAVIBOT.ini", "[HTTP]\r\nCA_FILE=" + testing::host_path(env_var("IPATSIM_CA_FILE")) +
                                                   "\r\nTIMEOUT_MS=20000\r\n[WINDOW]\r\nAUTO_CLOSE_MS=3000\r\n"
                                                   "IDLE_CLOSE_MS=3000\r\nBROWSER=" +
                                                   b.command + "\r\n");
        Told told;
        told.log_path = (dir.path() / "call.log").string();
        betpilot_set_message_handler(remember, &told);
        std::memset(buffer, 'Z', 16);
        EXPECT_EQ(ipat_call(150, 1, "", buffer, log.c_str()), 0);
        betpilot_set_message_handler(nullptr, nullptr);
        EXPECT_EQ(buffer[0], 'Z');
        ASSERT_EQ(told.seen.size(), 1u);
        const Told::Seen& seen = told.seen[0];
        EXPECT_NE(seen.address.find("/~navibot/start/"), std::string::npos) << seen.text;
        EXPECT_NE(seen.text.find("（開かれないまま3秒たつと終了します）"), std::string::npos) << seen.text;
        // Told while the driver still waited; the call log keeps its two
        // lines a call and never the notice.
        EXPECT_TRUE(seen.relay_listened) << seen.address;
        EXPECT_EQ(seen.logged.find(seen.address), std::string::npos) << seen.logged;
        EXPECT_EQ(std::count(seen.logged.begin(), seen.logged.end(), '\n'), 1) << seen.logged;
        EXPECT_FALSE(testing::loopback_listens(seen.address)) << "the driver has ended";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.notice"));
        std::filesystem::remove(dir.path() / "call.log");
    }
}

TEST_F(EndToEnd, ScreensCloseByThemselvesAndReturnNoDocument) {
    for (int32_t code : {150, 250, 350, 650, 750, 790, 950}) {
        std::memset(buffer, 'Z', 16);
        EXPECT_EQ(ipat_call(code, 1, "", buffer, ""), 0) << code;
        EXPECT_EQ(buffer[0], 'Z') << code;
    }
    EXPECT_TRUE(captured.messages.empty());
}

// The command line front end's standard output as a program finds it in a
// file: the document byte for byte (CR LF, never CR CR LF), with --utf8 in
// UTF-8 and declared so, and a value of get on a line of its own.
TEST_F(EndToEnd, CommandLineOutputInAFileIsWhatWasWritten) {
#if defined(_WIN32)
    const std::string cli = (testing::program_directory() / "betpilot.exe").string();
    const std::string line_end = "\r\n";
#else
    const std::string cli = (testing::program_directory() / "betpilot").string();
    const std::string line_end = "\n";
#endif
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
    testing::Process sjis({cli, "call", "740"}, dir.path(), dir.path() / "sjis.xml");
    ASSERT_EQ(sjis.wait(), 0) << read_file(dir.path() / "sjis.xml.err");
    const std::string document = read_file(dir.path() / "sjis.xml");
    EXPECT_EQ(document.rfind(declaration, 0), 0u) << document;
    EXPECT_NE(document.find("\r\n  <buy_limit_money>100,000円</buy_limit_money>\r\n"), std::string::npos) << document;
    EXPECT_EQ(document.substr(document.size() - 9), "</ipat>\r\n");
    EXPECT_EQ(document.find("\r\r"), std::string::npos) << document;

    // For a person's terminal: UTF-8, declared so, with the platform's line ends.
    testing::Process utf8({cli, "call", "740", "--utf8"}, dir.path(), dir.path() / "utf8.xml");
    ASSERT_EQ(utf8.wait(), 0);
    const std::string converted = read_file(dir.path() / "utf8.xml");
    EXPECT_EQ(converted.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>" + line_end + "<ipat>" + line_end, 0), 0u)
        << converted;
    EXPECT_NE(converted.find("<buy_limit_money>100,000\xe5\x86\x86</buy_limit_money>" + line_end), std::string::npos)
        << converted;
    EXPECT_EQ(converted.find("\r\r"), std::string::npos) << converted;

    testing::Process get({cli, "get", "sjis.xml", "/ipat/buy_limit_money"}, dir.path(), dir.path() / "value.txt");
    ASSERT_EQ(get.wait(), 0);
    EXPECT_EQ(read_file(dir.path() / "value.txt"), "100,000円" + line_end);
}

}  // namespace
}  // namespace betpilot
