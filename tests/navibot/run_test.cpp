// The real NAVIBOT.exe, run as the library runs it, against ipatsim over
// HTTP and HTTPS. Run through tests/support/with-ipatsim, which starts the
// simulator and exports its addresses and certificate.
#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#else
#include <windows.h>

#include <thread>

#include "betpilot/cp932.h"
#endif

#include "betpilot/exchange.h"
#include "harness.h"
#include "platform/platform.h"
#include "test_support.h"
#include "unrelated_ca.h"

namespace navibot::test {
namespace {

// The built-in account of ipatsim.
const std::string kInetId = "A1B2C3D4";
const std::string kSubscriber = "12345678";
const std::string kPin = "1234";
const std::string kPars = "5678";

std::string login_post(const std::string& base, const std::string& pin = kPin) {
    return base + "/pw_020_i.cgi uh=[uh]&i=" + kSubscriber + "&p=" + pin + "&r=" + kPars + "&inetid=" + kInetId +
           "&g=080&u=" + kSubscriber + pin + kPars;
}

std::string notices_skip(const std::string& base) {
    return "[NEWSSKIP]" + base + "/pw_020_i.cgi uh=[uh]&inetid=" + kInetId + "&g=[g]&u=[u]&nm=[nm]&zj=[zj]";
}

std::string balance(const std::string& base) {
    return base + "/pw_100_i.cgi uh=[uh]&inetid=" + kInetId + "&g=090&u=[u]";
}

// How many times ipatsim has refused a request since the last reset.
int refusals() {
    std::string ledger = control_get("/__sim/ledger");
    size_t at = ledger.find("\"refusals\":");
    if (at == std::string::npos) throw std::runtime_error("no refusals in the ledger");
    int count = 0;
    for (size_t i = ledger.find('[', at); i < ledger.size() && ledger[i] != ']'; ++i) count += ledger[i] == '{';
    return count;
}

class NavibotRun : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ipatsim_http().empty()) << "run through tests/support/with-ipatsim";
        control_post("/__sim/reset", "{}");
        http_ = ipatsim_http();
        // The login goes over HTTPS as with the service, or over HTTP as well.
        cgi_ = GetParam() ? ipatsim_https() : ipatsim_http();
        settings("");
    }

    void settings(const std::string& extra_http, const std::string& rest = "") {
        dir_.write("NAVIBOT.ini", "[HTTP]\r\nCA_FILE=" + ipatsim_ca_file() + "\r\n" + extra_http +
                                      "[LOG]\r\nFILE=" + dir_.base() + "navibot.log\r\n" + rest);
    }

    // Neither the log nor anything printed repeats a credential.
    void expect_no_credentials(const DriverExit& r) {
        std::string log = dir_.exists("navibot.log") ? dir_.read("navibot.log") : "";
        for (const std::string& secret : {kInetId, kSubscriber, kSubscriber + kPin + kPars}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
            EXPECT_EQ(r.stderr_text.find(secret), std::string::npos) << secret << " printed: " << r.stderr_text;
        }
    }

    DriverDir dir_;
    std::string http_, cgi_;
};

TEST_P(NavibotRun, WholeLoginFillsEveryPlaceholderAndReachesTheBalance) {
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_), balance(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::string page = dir_.read("NAVIBOT.html");
    // The notices skip and the balance page were accepted, so uh, g, u, nm
    // and zj came right from the pages before, in all four forms of markup.
    EXPECT_EQ(refusals(), 0) << control_get("/__sim/ledger");
    EXPECT_NE(page.find("累計購入金額</TD>"), std::string::npos);
    EXPECT_NE(page.find("100,000円"), std::string::npos);
    std::string log = dir_.read("navibot.log");
    EXPECT_NE(log.find("i=***&p=***&r=***&inetid=***&g=080&u=***"), std::string::npos) << log;
    EXPECT_NE(log.find("line 3: [NEWSSKIP] POST"), std::string::npos) << log;
    expect_no_credentials(r);
#ifndef _WIN32
    // The page and the jar hold the session: for their owner only, also a jar
    // that an earlier run left readable by others.
    ::chmod((dir_.base() + "NAVIBOT.cookies").c_str(), 0644);
    ASSERT_EQ(dir_.run().exit_code, 0);
    for (const char* name : {"NAVIBOT.html", "NAVIBOT.cookies", "navibot.log"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir_.base() + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
#endif
}

TEST_P(NavibotRun, LoginWithoutSkipEndsOnTheNotices) {
    dir_.request({http_ + "/", login_post(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(dir_.read("NAVIBOT.html").find("重要なお知らせ"), std::string::npos);
    EXPECT_EQ(refusals(), 0);
}

TEST_P(NavibotRun, NewsSkipLineSkippedAfterAnyOtherPage) {
    // Straight after the top page the skip line is not carried out: had it
    // been sent, ipatsim would have refused its empty g, u, nm and zj.
    dir_.request({http_ + "/", notices_skip(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::string page = dir_.read("NAVIBOT.html");
    EXPECT_NE(page.find("name=uh"), std::string::npos) << page;  // the top page stays the page
    EXPECT_EQ(page.find("重要なお知らせ"), std::string::npos);
    EXPECT_EQ(refusals(), 0);
}

TEST_P(NavibotRun, RefusedCredentialsGiveTheRefusalPage) {
    control_post("/__sim/config", R"({"wrong_credentials_refusal": "cannot_login"})");
    dir_.request({http_ + "/", login_post(cgi_, "9999"), notices_skip(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(refusals(), 1);  // the login only: the skip line was not carried out
    std::string page = dir_.read("NAVIBOT.html");
    EXPECT_EQ(page.find("重要なお知らせ"), std::string::npos);
    EXPECT_NE(page.find("ログインできません。"), std::string::npos) << page;
    expect_no_credentials(r);
}

TEST_P(NavibotRun, ServerErrorPageIsSaved) {
    control_post("/__sim/fault", R"({"path": "/pw_020_i.cgi", "action": "server_error"})");
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(dir_.read("NAVIBOT.html").find("Internal Server Error"), std::string::npos);
    EXPECT_NE(dir_.read("navibot.log").find("line 2: status 500"), std::string::npos);
}

TEST_P(NavibotRun, UnfetchableLineLeavesNoPageAndItsExitCodeSaysWhetherItWentOut) {
    struct Case {
        const char* what;
        const char* fault;  // or nothing: a port where nobody listens
        std::string extra_http;
        int exit_code;
    } cases[] = {
        {"refused connection: nothing went out", nullptr, "", 1},
        {"time-out: the request may still be carried out",
         R"({"path": "/pw_070_i.cgi", "action": "delay", "ms": 4000})", "TIMEOUT_MS=500\r\n", 5},
        // Once: the vote execution goes out on a connection of its own and is
        // never sent again by the HTTP stack, so a single drop ends the run.
        {"dropped connection", R"({"path": "/pw_070_i.cgi", "action": "drop", "count": 1})", "", 6},
        {"dropped after it was carried out",
         R"({"path": "/pw_070_i.cgi", "action": "drop", "count": 1, "after": true})", "", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control_post("/__sim/reset", "{}");
        if (c.fault) control_post("/__sim/fault", c.fault);
        settings(c.extra_http);
        dir_.write("NAVIBOT.html", "a page left by an earlier run");
        std::string target = c.fault ? cgi_ : "http://127.0.0.1:" + std::to_string(closed_port());
        dir_.request(
            {http_ + "/", login_post(target), target + "/pw_070_i.cgi uh=[uh]&i=" + kSubscriber + "&p=" + kPin});
        DriverExit r = dir_.run();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
        EXPECT_FALSE(dir_.exists("NAVIBOT.html"));
        const char* failed_line = c.fault ? "line 3: failed" : "line 2: failed";
        EXPECT_NE(dir_.read("navibot.log").find(failed_line), std::string::npos) << dir_.read("navibot.log");
        expect_no_credentials(r);
        if (c.fault) {
            // The execution reached the simulator once, on a new connection; the
            // login post before it went on the connection the run already had.
            const std::string ledger = control_get("/__sim/ledger");
            const std::string execution = R"("method": "POST",)"
                                          "\n"
                                          R"(      "new_connection": true,)"
                                          "\n"
                                          R"(      "path": "/pw_070_i.cgi")";
            const size_t first = ledger.find(execution);
            EXPECT_NE(first, std::string::npos) << ledger;
            EXPECT_EQ(ledger.find("/pw_070_i.cgi", first + execution.size()), std::string::npos) << ledger;
        }
    }
}

TEST_P(NavibotRun, ALineThatIsNoAddressIsReportedWithoutItsCredentials) {
    dir_.request({http_ + "/", "34&i=" + kSubscriber + "&p=9753&r=8642&inetid=" + kInetId});
    DriverExit r = dir_.run();
    EXPECT_EQ(r.exit_code, 1);  // nothing went out
    const std::string log = dir_.read("navibot.log");
    EXPECT_NE(r.stderr_text.find("34&i=***&p=***&r=***&inetid=***"), std::string::npos) << r.stderr_text;
    for (const char* secret : {"9753", "8642"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
        EXPECT_EQ(r.stderr_text.find(secret), std::string::npos) << r.stderr_text;
    }
    expect_no_credentials(r);
}

// The requests ipatsim saw since the last reset: path and whether each came
// on a new connection, in order.
std::vector<std::pair<std::string, bool>> requests_seen() {
    const std::string ledger = control_get("/__sim/ledger");
    std::vector<std::pair<std::string, bool>> requests;
    for (size_t at = 0; (at = ledger.find("\"new_connection\": ", at)) != std::string::npos;) {
        const bool fresh = ledger.compare(at + 18, 4, "true") == 0;
        const size_t path = ledger.find("\"path\": \"", at) + 9;
        requests.emplace_back(ledger.substr(path, ledger.find('"', path) - path), fresh);
        at = path;
    }
    return requests;
}

TEST_P(NavibotRun, OnlyTheVoteExecutionGoesOutOnANewConnection) {
    // A run of the library's other requests keeps its connections.
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_), balance(cgi_), balance(cgi_)});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::vector<std::pair<std::string, bool>> requests = requests_seen();
    // a certificate probe of CA_FILE's origin (Windows) is no request of the run
    requests.erase(std::remove_if(requests.begin(), requests.end(), [](const auto& q) { return q.first == "/"; }),
                   requests.end());
    const std::vector<std::pair<std::string, bool>> want = {
        {"/pw_020_i.cgi", GetParam()},  // over HTTPS another origin than the top page's
        {"/pw_020_i.cgi", false},
        {"/pw_100_i.cgi", false},
        {"/pw_100_i.cgi", false},
    };
    EXPECT_EQ(requests, want) << control_get("/__sim/ledger");

    // The execution, alone in its run as the library sends it, goes out on a
    // connection that has carried nothing before.
    control_post("/__sim/reset", "{}");
    dir_.request({cgi_ + "/pw_070_i.cgi uh=X&inetid=" + kInetId});
    r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    requests = requests_seen();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), std::make_pair(std::string("/pw_070_i.cgi"), true)) << control_get("/__sim/ledger");
}

// A POST on a kept connection that the server drops is not sent again by
// the HTTP stack on a new one: the run ends as the confirmation's would.
TEST_P(NavibotRun, APostOnAKeptConnectionIsNeverSentTwice) {
    control_post("/__sim/fault", R"({"path":"/pw_100_i.cgi","action":"drop"})");
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_), balance(cgi_)});
    DriverExit r = dir_.run();
    EXPECT_EQ(r.exit_code, 6) << r.stderr_text;
    EXPECT_FALSE(dir_.exists("NAVIBOT.html"));
    std::vector<std::pair<std::string, bool>> requests = requests_seen();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), std::make_pair(std::string("/pw_100_i.cgi"), false)) << control_get("/__sim/ledger");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& q) { return q.first == "/pw_100_i.cgi"; }),
              1);
}

// A driver that stays, started as the library starts it: each request file
// is carried out and its page saved as in a run of its own, the connections
// are kept from one request to the next, and the vote execution still goes
// out on a connection that never carried a request.
TEST_P(NavibotRun, ADriverThatStaysKeepsItsConnectionsButNotForTheVoteExecution) {
    using betpilot::platform::ConnectedProgram;
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
    betpilot::platform::RunResult failure;
    std::unique_ptr<ConnectedProgram> driver = betpilot::platform::Env::Default()->start_connected(
        dir_.base() + "NAVIBOT.exe", betpilot::exchange::kStayAssignment, &failure);
    ASSERT_TRUE(driver) << failure.error;
    auto answer = [&] {
        std::string line;
        const ConnectedProgram::Read r = driver->read_line(&line, nullptr);
        return r.status == ConnectedProgram::Read::Status::kLine ? line : "ended with " + std::to_string(r.exit_code);
    };
    ASSERT_EQ(answer(), "DONE 0");
    const std::string menu = dir_.read("NAVIBOT.html");
    const std::string session = "uh=" + betpilot::exchange::form_value(menu, "uh") + "&inetid=" + kInetId +
                                "&g=090&u=" + betpilot::exchange::form_value(menu, "u");
    ASSERT_NE(betpilot::exchange::form_value(menu, "uh"), "") << menu;

    dir_.request({cgi_ + "/pw_100_i.cgi " + session});
    ASSERT_TRUE(driver->write_input("NEXT\n"));
    EXPECT_EQ(answer(), "DONE 0");
    EXPECT_NE(dir_.read("NAVIBOT.html"), menu);
    dir_.request({cgi_ + "/pw_070_i.cgi uh=X&inetid=" + kInetId});
    ASSERT_TRUE(driver->write_input("NEXT\n"));
    EXPECT_EQ(answer(), "DONE 0");
    // A request that fails is reported, and the driver stays for the next.
    dir_.request({"http://127.0.0.1:" + std::to_string(closed_port()) + "/"});
    ASSERT_TRUE(driver->write_input("NEXT\n"));
    EXPECT_EQ(answer(), "DONE 1");
    EXPECT_FALSE(dir_.exists("NAVIBOT.html"));
    dir_.request({cgi_ + "/pw_100_i.cgi " + session});
    ASSERT_TRUE(driver->write_input("NEXT\n"));
    EXPECT_EQ(answer(), "DONE 0");
    // Any other line (or the end of its input) ends it.
    ASSERT_TRUE(driver->write_input("BYE\n"));
    EXPECT_EQ(answer(), "ended with 0");

    std::vector<std::pair<std::string, bool>> requests = requests_seen();
    requests.erase(std::remove_if(requests.begin(), requests.end(), [](const auto& q) { return q.first == "/"; }),
                   requests.end());
#ifdef _WIN32
    // WinHTTP's pool cannot be kept from the execution: a driver that stays
    // keeps no connection at all.
    const bool kept = false;
#else
    const bool kept = true;
#endif
    const std::vector<std::pair<std::string, bool>> want = {
        {"/pw_020_i.cgi", GetParam() || !kept},
        {"/pw_020_i.cgi", !kept},
        {"/pw_100_i.cgi", !kept},
        {"/pw_070_i.cgi", true},
        {"/pw_100_i.cgi", !kept},
    };
    EXPECT_EQ(requests, want) << control_get("/__sim/ledger");
}

// In a driver that stays, the vote execution goes out on a connection
// opened while its confirmation was under way (with libcurl; WinHTTP opens
// a new one for every request): one that carried nothing before, and whose
// failures are told apart as any other's.
TEST_P(NavibotRun, ADriverThatStaysSendsTheExecutionOnAConnectionOpenedAhead) {
    using betpilot::platform::ConnectedProgram;
    struct Case {
        const char* what;
        const char* fault;
        int done;
        const char* logged;
    } cases[] = {
        {"answered", nullptr, 0, ", on a connection opened ahead"},
        {"dropped", R"({"path": "/pw_070_i.cgi", "action": "drop"})", 6, "(on a connection opened ahead)"},
        {"dropped after", R"({"path": "/pw_070_i.cgi", "action": "drop", "after": true})", 6,
         "(on a connection opened ahead)"},
        {"no answer in time", R"({"path": "/pw_070_i.cgi", "action": "delay", "ms": 3000})", 5,
         "(on a connection opened ahead)"},
    };
    settings("TIMEOUT_MS=1000\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control_post("/__sim/reset", "{}");
        if (c.fault) control_post("/__sim/fault", c.fault);
        dir_.write("navibot.log", "");
        dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
        betpilot::platform::RunResult failure;
        std::unique_ptr<ConnectedProgram> driver = betpilot::platform::Env::Default()->start_connected(
            dir_.base() + "NAVIBOT.exe", betpilot::exchange::kStayAssignment, &failure);
        ASSERT_TRUE(driver) << failure.error;
        auto next = [&] {
            std::string line;
            const ConnectedProgram::Read r = driver->read_line(&line, nullptr);
            return r.status == ConnectedProgram::Read::Status::kLine ? line
                                                                     : "ended with " + std::to_string(r.exit_code);
        };
        ASSERT_EQ(next(), "DONE 0");
        const std::string menu = dir_.read("NAVIBOT.html");
        dir_.request({cgi_ + "/pw_060_i.cgi uh=" + betpilot::exchange::form_value(menu, "uh") + "&inetid=" + kInetId +
                      "&g=050&u=" + betpilot::exchange::form_value(menu, "u") + "&01=10006B101080000000000000001"});
        ASSERT_TRUE(driver->write_input("NEXT\n"));
        ASSERT_EQ(next(), "DONE 0");
        const std::string confirmation = dir_.read("NAVIBOT.html");
        dir_.request({cgi_ + "/pw_070_i.cgi uh=" + betpilot::exchange::form_value(confirmation, "uh") +
                      "&inetid=" + kInetId + "&t=" + betpilot::exchange::form_value(confirmation, "t")});
        ASSERT_TRUE(driver->write_input("NEXT\n"));
        EXPECT_EQ(next(), "DONE " + std::to_string(c.done));
        EXPECT_EQ(dir_.exists("NAVIBOT.html"), c.done == 0);
        driver.reset();
#ifndef _WIN32
        const std::string log = dir_.read("navibot.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
#endif
        const std::vector<std::pair<std::string, bool>> requests = requests_seen();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), std::make_pair(std::string("/pw_070_i.cgi"), true)) << control_get("/__sim/ledger");
        EXPECT_EQ(
            std::count_if(requests.begin(), requests.end(), [](const auto& q) { return q.first == "/pw_070_i.cgi"; }),
            1);
    }
}

TEST_P(NavibotRun, WindowModeOpensTheRelayAndEndsByItself) {
    settings("", "[WINDOW]\r\nAUTO_CLOSE_MS=300\r\nBROWSER=" + betpilot::testing::inert_browser_command() + "\r\n");
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
    DriverExit r = dir_.run(/*window=*/true);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(dir_.exists("NAVIBOT.html"));
    std::string log = dir_.read("navibot.log");
    EXPECT_NE(log.find("relay: listening on http://127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("window mode ended: closed by AUTO_CLOSE_MS"), std::string::npos) << log;
    EXPECT_EQ(log.find("no browser could be started"), std::string::npos) << log;
#ifdef _WIN32
    EXPECT_NE(log.find("window shown"), std::string::npos) << log;
#endif
    expect_no_credentials(r);
}

#ifdef _WIN32
// NAVIBOT's own small window: its close button ends the session as the
// bar's does.
TEST_P(NavibotRun, ClosingNavibotsWindowEndsTheSession) {
    settings("", "[WINDOW]\r\nAUTO_CLOSE_MS=120000\r\nBROWSER=" + betpilot::testing::inert_browser_command() + "\r\n");
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
    std::thread person([] {
        for (int i = 0; i < 1200; ++i) {
            HWND window = FindWindowW(L"NAVIBOT_WINDOW", L"NAVIBOT");
            HWND button = window ? FindWindowExW(window, nullptr, L"BUTTON", L"閉じる") : nullptr;
            if (button && IsWindowVisible(window)) {
                PostMessageW(button, BM_CLICK, 0, 0);
                return;
            }
            Sleep(50);
        }
    });
    DriverExit r = dir_.run(/*window=*/true);
    person.join();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::string log = dir_.read("navibot.log");
    EXPECT_NE(log.find("window mode ended: closed in NAVIBOT's window"), std::string::npos) << log;
}

// The text of a control of another process, in Shift-JIS.
std::string text_of(HWND w) {
    std::wstring text(static_cast<size_t>(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(w, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()))));
    return betpilot::win32::narrow(text);
}

// When no browser can be started, or the browser command ends with a
// failure before the page was opened, NAVIBOT's window says the address to
// open, whole, and how long it still waits for it.
TEST_P(NavibotRun, WithoutABrowserNavibotsWindowShowsTheAddressAndTheTimeLeft) {
    for (const char* browser : {"navibot-no-such-browser %URL%", "cmd.exe /c exit 3 %URL%"}) {
        SCOPED_TRACE(browser);
        settings("", std::string("[WINDOW]\r\nAUTO_CLOSE_MS=600000\r\nBROWSER=") + browser + "\r\n");
        dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
        std::string text, line;
        // The person reads the window once it names an address (or after a
        // minute), then closes it.
        std::thread person([&] {
            HWND window = nullptr, edit = nullptr, static_line = nullptr;
            for (int i = 0; i < 1200; ++i) {
                window = FindWindowW(L"NAVIBOT_WINDOW", L"NAVIBOT");
                edit = window ? FindWindowExW(window, nullptr, L"EDIT", nullptr) : nullptr;
                static_line = window ? FindWindowExW(window, nullptr, L"STATIC", nullptr) : nullptr;
                if (edit && static_line && text_of(edit).find("http://") != std::string::npos) break;
                Sleep(50);
            }
            if (!edit || !static_line) return;
            text = text_of(edit);
            line = text_of(static_line);
            PostMessageW(FindWindowExW(window, nullptr, L"BUTTON", L"閉じる"), BM_CLICK, 0, 0);
        });
        DriverExit r = dir_.run(/*window=*/true);
        person.join();
        ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
        const std::string notice = dir_.read("NAVIBOT.notice");
        const size_t url = notice.find("URL=");
        ASSERT_NE(url, std::string::npos) << notice;
        const std::string address = notice.substr(url + 4, notice.find("\r\n", url) - url - 4);
        EXPECT_NE(text.find("\r\n" + address + "\r\n"), std::string::npos) << text;
        // "...N分M秒...": at most the ten minutes it waits, and some time left.
        const size_t minutes = line.find("分");
        ASSERT_NE(minutes, std::string::npos) << line;
        size_t digits = minutes;
        while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
        ASSERT_LT(digits, minutes) << line;
        const int left = std::stoi(line.substr(digits, minutes - digits));
        EXPECT_GE(left, 1) << line;
        EXPECT_LE(left, 10) << line;
        const std::string log = dir_.read("navibot.log");
        EXPECT_NE(log.find("window mode ended: closed in NAVIBOT's window"), std::string::npos) << log;
    }
}
#endif

TEST_P(NavibotRun, WithoutABrowserTheAddressIsPrintedAndLogged) {
    settings("", "[WINDOW]\r\nAUTO_CLOSE_MS=300\r\nBROWSER=navibot-no-such-browser %URL%\r\n");
    dir_.request({http_ + "/", login_post(cgi_), notices_skip(cgi_)});
    DriverExit r = dir_.run(/*window=*/true);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string start = "/~navibot/start/";
    size_t at = r.stderr_text.find("open http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << r.stderr_text;
    const std::string address = r.stderr_text.substr(at + 5, r.stderr_text.find_first_of("\r\n", at) - at - 5);
    EXPECT_EQ(address.size(), address.find(start) + start.size() + 32) << address;
    EXPECT_NE(dir_.read("navibot.log").find(address), std::string::npos);
    expect_no_credentials(r);
    // The notice for the caller: the address and how long it was waited for.
    EXPECT_EQ(dir_.read("NAVIBOT.notice"), "[NOTICE]\r\nURL=" + address + "\r\nWAIT_MS=300\r\n");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((dir_.base() + "NAVIBOT.notice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // The next run does not leave it for its own.
    settings("", "[WINDOW]\r\nAUTO_CLOSE_MS=300\r\nBROWSER=" + betpilot::testing::inert_browser_command() + "\r\n");
    ASSERT_EQ(dir_.run(/*window=*/true).exit_code, 0);
    EXPECT_FALSE(dir_.exists("NAVIBOT.notice"));
}

INSTANTIATE_TEST_SUITE_P(Scheme, NavibotRun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Https") : std::string("Http"); });

// Certificates: only the system's roots and CA_FILE are trusted.
class NavibotTls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ipatsim_http().empty()) << "run through tests/support/with-ipatsim";
        control_post("/__sim/reset", "{}");
    }
    DriverDir dir_;
};

TEST_F(NavibotTls, UntrustedCertificateLeavesNoPage) {
    struct Case {
        const char* what;
        std::string ini;
    } cases[] = {
        {"no CA_FILE", "[LOG]\r\nFILE=navibot.log\r\n"},
        {"an unrelated CA", "[HTTP]\r\nCA_FILE=unrelated.pem\r\n[LOG]\r\nFILE=navibot.log\r\n"},
    };
    dir_.write("unrelated.pem", kUnrelatedCaPem);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("NAVIBOT.ini", c.ini);
        dir_.request({ipatsim_http() + "/", login_post(ipatsim_https())});
        DriverExit r = dir_.run();
        EXPECT_NE(r.exit_code, 0);
        EXPECT_FALSE(dir_.exists("NAVIBOT.html"));
        EXPECT_NE(dir_.read("navibot.log").find("line 2: failed"), std::string::npos);
    }
    // No credential reached the server: it saw no login at all.
    EXPECT_EQ(refusals(), 0);
    EXPECT_EQ(control_get("/__sim/state").find("\"sessions\":1"), std::string::npos);
}

TEST_F(NavibotTls, InsecureAcceptsAnyCertificate) {
    dir_.write("NAVIBOT.ini", "[HTTP]\r\nINSECURE=1\r\n");
    dir_.request({ipatsim_http() + "/", login_post(ipatsim_https())});
    DriverExit r = dir_.run();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(dir_.read("NAVIBOT.html").find("重要なお知らせ"), std::string::npos);
}

// The session cookie of a login lives across the runs of that login, and a
// run that starts at the top page starts a new one.
TEST(NavibotSession, CookiesKeptAcrossRunsOfOneLogin) {
    CookieServer server;
    DriverDir dir;
    const std::string site = server.base();
    dir.request({site + "/", site + "/a"});
    ASSERT_EQ(dir.run().exit_code, 0);
    dir.request({site + "/b"});
    ASSERT_EQ(dir.run().exit_code, 0);
    EXPECT_NE(dir.read("NAVIBOT.html").find("/b"), std::string::npos);
    dir.request({site + "/", site + "/c"});
    ASSERT_EQ(dir.run().exit_code, 0);
    EXPECT_EQ(server.take_requests(), (std::vector<std::string>{"/ -", "/a SID=1", "/b SID=1", "/ -", "/c SID=2"}));
}

}  // namespace
}  // namespace navibot::test
