// The browser bridge: the driver exchange with the scripted driver, error
// pages, form fields, templates, addresses and the progress window.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "betpilot_comlib.h"
#include "betpilot_web.h"
#include "betpilot/exchange.h"
#include "bridge/addresses.h"
#include "bridge/browser.h"
#include "bridge/error_pages.h"
#include "bridge/form.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

using testing::LibraryTest;
using testing::read_file;
using testing::ScriptedDriver;
using testing::write_file;

class BrowserRequestTest : public LibraryTest {
  protected:
    ScriptedDriver driver{dir.path()};
    // A session that runs the driver once per request, as without a driver that stays.
    DriverSession session{dir.base(), false};
};

TEST_F(BrowserRequestTest, WritesTheRequestAndReadsThePage) {
    driver.queue_page("<html>\n<p>ok</p>\n</html>");
    const PageReply reply = session.request("IPAT開催要項", 30, "line1\r\nline2\r\nline3", DriverWindow::kHidden);
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.page, "<html>\r\n<p>ok</p>\r\n</html>\r\n");
    EXPECT_TRUE(reply.page_saved);
    EXPECT_TRUE(reply.run.started && reply.run.ended);
    EXPECT_EQ(reply.run.exit_code, exchange::kExitOk);
    EXPECT_EQ(reply.advice, "");
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].dat, "line1\r\nline2\r\nline3\r\n");
    EXPECT_EQ(runs[0].args, "");
    EXPECT_EQ(library_state().f_web->window().status(0), "IPAT開催要項");
    EXPECT_EQ(library_state().f_web->window().position(), 30);
    EXPECT_TRUE(captured.messages.empty());
}

TEST_F(BrowserRequestTest, WindowOptionOnlyForAShownWindow) {
    for (DriverWindow window : {DriverWindow::kShown, DriverWindow::kHidden}) {
        driver.queue_page("p");
        EXPECT_EQ(session.request("x", 50, "a", window).code, 0);
    }
    auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args, "-window");
    EXPECT_EQ(runs[1].args, "");
}

TEST_F(BrowserRequestTest, NoPageGives990AndNoPage) {
    // A page left from an earlier run is not this run's page.
    write_file(dir.path() / "NAVIBOT.html", "yesterday's balance");
    const PageReply reply = session.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(reply.code, BETPILOT_ERR_NO_PAGE);
    EXPECT_EQ(reply.page, "");
    EXPECT_FALSE(reply.page_saved);
    // What a person is told names the driver's end.
    EXPECT_NE(reply.advice.find("exit code 0"), std::string::npos) << reply.advice;
    EXPECT_EQ(driver.runs().size(), 1u);
}

TEST_F(BrowserRequestTest, PageLinesBecomeCrLfAndTheTextEndsAtZero) {
    driver.queue_page(std::string("a\nb\r\nc\rd\r\n\r\ne") + '\0' + "after zero");
    const PageReply reply = session.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.page, "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
}

TEST_F(BrowserRequestTest, ErrorPagesAreClassified) {
    driver.queue_page("<html><body>ログインできません。</body></html>");
    const PageReply refused = session.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(refused.code, BETPILOT_ERR_LOGIN_IMPOSSIBLE);
    EXPECT_EQ(refused.page, "<html><body>ログインできません。</body></html>\r\n");
    EXPECT_FALSE(refused.advice.empty());
    driver.queue_page("Internal Server Error");
    EXPECT_EQ(session.request("x", 50, "a", DriverWindow::kHidden).code, BETPILOT_ERR_CLOSED);
}

TEST_F(BrowserRequestTest, MissingDriverShowsTheStartFailure) {
    std::filesystem::remove(dir.path() / "NAVIBOT.exe");
    EXPECT_EQ(session.request("x", 50, "a", DriverWindow::kHidden).code, BETPILOT_ERR_DRIVER);
    ASSERT_EQ(captured.messages.size(), 1u);
    // ERROR_FILE_NOT_FOUND on Windows, ENOENT elsewhere: both 2.
    EXPECT_EQ(captured.messages[0].text, "アプリケーション実行に失敗しました。(エラーコード:2)");
}

TEST_F(BrowserRequestTest, UnwritableRequestFileGives999WithAMessage) {
    const std::string missing = dir.base() + "missing" + dir.base().back();
    DriverSession elsewhere(missing, false);
    EXPECT_EQ(elsewhere.request("x", 50, "a", DriverWindow::kHidden).code, BETPILOT_ERR_EXCEPTION);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, missing + "NAVIBOT.dat に書き込めません");
}

TEST_F(BrowserRequestTest, ABaseDirectoryWithASpaceStartsExactlyThatProgram) {
    // A program named after the first word of the path must never be run.
    std::filesystem::create_directory(dir.path() / "Program Files");
    ScriptedDriver inner(dir.path() / "Program Files");
    std::filesystem::copy_file(dir.path() / "NAVIBOT.exe", dir.path() / "Program.exe");
    DriverSession spaced((dir.path() / "Program Files").string() + dir.base().back(), false);
    inner.queue_page("inner");
    const PageReply reply = spaced.request("x", 50, "a", DriverWindow::kShown);
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.page, "inner\r\n");
    ASSERT_EQ(inner.runs().size(), 1u);
    EXPECT_EQ(inner.runs()[0].args, "-window");
    EXPECT_TRUE(driver.runs().empty());
}

// Within a session the hidden requests go to one driver that stays; the
// exchange files are written and read for each of them as for a run of its
// own, window mode gets a run of its own, and the driver ends with the
// session.
TEST_F(BrowserRequestTest, ADriverThatStaysTakesEveryHiddenRequestOfTheSession) {
    write_file(dir.path() / "stays", "");
    {
        DriverSession stay(dir.base());
        driver.queue_page("first");
        const PageReply first = stay.request("x", 50, "a", DriverWindow::kHidden);
        EXPECT_EQ(first.code, 0);
        EXPECT_EQ(first.page, "first\r\n");
        driver.queue_page("in the window");
        EXPECT_EQ(stay.request("x", 50, "b", DriverWindow::kShown).code, 0);
        driver.queue_failure(6);  // the request went out, the connection broke
        const PageReply broken = stay.request("x", 50, "c", DriverWindow::kHidden);
        EXPECT_EQ(broken.code, BETPILOT_ERR_NO_PAGE);
        EXPECT_TRUE(broken.run.started);
        EXPECT_TRUE(broken.run.ended);
        EXPECT_EQ(broken.run.exit_code, 6);
        EXPECT_FALSE(broken.page_saved);
        EXPECT_FALSE(broken.run.nothing_sent());
        driver.queue_page("last");
        const PageReply last = stay.request("x", 50, "d\r\ne", DriverWindow::kHidden);
        EXPECT_EQ(last.code, 0);
        EXPECT_EQ(last.page, "last\r\n");
        EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\n");
    }
    EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nend\n");
    const auto runs = driver.runs();
    ASSERT_EQ(runs.size(), 4u);
    const char* dats[] = {"a\r\n", "b\r\n", "c\r\n", "d\r\ne\r\n"};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].dat, dats[i]);
        EXPECT_EQ(runs[i].args, i == 1 ? "-window" : "");
    }
    // A session whose driver does not stay runs it once per request.
    driver.queue_page("alone");
    EXPECT_EQ(session.request("x", 50, "f", DriverWindow::kHidden).code, 0);
    EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nend\n");
    // Ended early, the driver that stays is gone before the session is.
    DriverSession ended(dir.base());
    driver.queue_page("once");
    EXPECT_EQ(ended.request("x", 50, "g", DriverWindow::kHidden).code, 0);
    ended.end();
    EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nend\nstart\nend\n");
    EXPECT_TRUE(captured.messages.empty());
}

// A driver that dies during a request is a run that ended without a page:
// the request may have gone out. The next request gets a new driver.
TEST_F(BrowserRequestTest, ADriverThatDiesDuringARequestIsARunThatEnded) {
    write_file(dir.path() / "stays", "");
    DriverSession stay(dir.base());
    driver.queue_page("VANISH");
    const PageReply vanished = stay.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(vanished.code, BETPILOT_ERR_NO_PAGE);
    EXPECT_TRUE(vanished.run.started);
    EXPECT_TRUE(vanished.run.ended);
    EXPECT_EQ(vanished.run.exit_code, 9);
    EXPECT_EQ(vanished.page, "");
    driver.queue_page("again");
    const PageReply again = stay.request("x", 50, "b", DriverWindow::kHidden);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.page, "again\r\n");
    EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nstart\n");
    ASSERT_EQ(driver.runs().size(), 2u);
    EXPECT_TRUE(captured.messages.empty());
}

// A session with a driver that carries out one request and ends (the
// scripted driver without "stays", or an older driver): every request is
// its run.
TEST_F(BrowserRequestTest, ADriverThatDoesNotStayRunsOncePerRequestWithinASession) {
    DriverSession stay(dir.base());
    for (const char* page : {"one", "two"}) {
        driver.queue_page(page);
        const PageReply reply = stay.request("x", 50, page, DriverWindow::kHidden);
        EXPECT_EQ(reply.code, 0);
        EXPECT_EQ(reply.page, std::string(page) + "\r\n");
    }
    driver.queue_failure(1);
    const PageReply not_sent = stay.request("x", 50, "three", DriverWindow::kHidden);
    EXPECT_EQ(not_sent.code, BETPILOT_ERR_NO_PAGE);
    EXPECT_EQ(not_sent.run.exit_code, exchange::kExitNotSent);
    EXPECT_TRUE(not_sent.run.nothing_sent());
    EXPECT_EQ(driver.runs().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "starts.txt"));
}

TEST_F(BrowserRequestTest, AMissingDriverWithinASessionShowsTheStartFailure) {
    std::filesystem::remove(dir.path() / "NAVIBOT.exe");
    DriverSession stay(dir.base());
    const PageReply unstarted = stay.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(unstarted.code, BETPILOT_ERR_DRIVER);
    EXPECT_FALSE(unstarted.run.started);
    EXPECT_TRUE(unstarted.run.nothing_sent());
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, "アプリケーション実行に失敗しました。(エラーコード:2)");
}

#if defined(_WIN32)
// While the driver runs, the caller's window messages are handled as they
// arrive: here the driver waits for a file that only the caller's window
// procedure writes, so without that handling the run could not finish.
LRESULT CALLBACK writes_go_file(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) {
        write_file(library_state().base_dir + "go.txt", "");
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST_F(BrowserRequestTest, CallersWindowStaysLiveWhileTheDriverRuns) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = writes_go_file;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BetpilotTestCaller";
    RegisterClassA(&wc);
    HWND caller = CreateWindowA("BetpilotTestCaller", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(caller, nullptr);
    write_file(dir.path() / "wait-for.txt", "go.txt");
    driver.queue_page("answered");
    PostMessageA(caller, WM_APP, 0, 0);
    const PageReply answered = session.request("x", 50, "a", DriverWindow::kHidden);
    EXPECT_EQ(answered.code, 0);
    EXPECT_EQ(answered.page, "answered\r\n");
    // So too while a driver that stays is waited for.
    write_file(dir.path() / "stays", "");
    {
        DriverSession stay(dir.base());
        for (const char* page : {"first", "second"}) {
            std::filesystem::remove(dir.path() / "go.txt");
            driver.queue_page(page);
            PostMessageA(caller, WM_APP, 0, 0);
            const PageReply reply = stay.request("x", 50, "a", DriverWindow::kHidden);
            EXPECT_EQ(reply.code, 0);
            EXPECT_EQ(reply.page, std::string(page) + "\r\n");
        }
    }
    EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nend\n");
    DestroyWindow(caller);
}
#endif

TEST(CheckIpatError, SignatureTable) {
    struct Case {
        std::string page;
        int32_t code;
    } cases[] = {
        {"", 0},
        {"<p>普通のページ</p>", 0},
        {"ただいまの時間帯は、投票のお申込みを受け付けておりません。", BETPILOT_ERR_CLOSED},
        {"<title>500 Internal Server Error</title>", BETPILOT_ERR_CLOSED},
        {"internal server error", 0},
        {"Internal Server Error ログインできません。", BETPILOT_ERR_CLOSED},
        {"ご利用ありがとうございます 初期画面からINET-IDを入力してやり直してください", BETPILOT_ERR_LOGIN_REFUSED},
        {"ご利用ありがとうございます", 0},
        {"認証エラー ＩＮＥＴ－ＩＤが違います。正しいＩＮＥＴ－ＩＤを入力して下さい", BETPILOT_ERR_LOGIN_REFUSED},
        {"認証エラー", 0},
        {"INET-IDが間違っています。ブラウザのバックボタンで戻って再度入力してください。", BETPILOT_ERR_LOGIN_REFUSED},
        {"加入者番号、暗証番号、P-ARS番号が間違っています。ご確認の上、再度入力してください。",
         BETPILOT_ERR_LOGIN_REFUSED},
        {"ご確認の上、再度入力してください。", 0},
        {"INET-IDが違います。ご確認の上、再度入力してください。", BETPILOT_ERR_LOGIN_REFUSED},
        {"ＩＮＥＴ－ＩＤが違います。ご確認の上、再度入力してください。", 0},
        {"指定された年次、回次、競馬場、日次、レース番号では該当する情報がありませんでした。",
         BETPILOT_ERR_NO_INFORMATION},
        {"指定されたレースのオッズはまだ発表されておりません。", BETPILOT_ERR_ODDS_NOT_READY},
        {"セッションが無効となったか、又はタイムアウトとなりました。", BETPILOT_ERR_SESSION},
        {"無効な画面遷移です。", BETPILOT_ERR_TRANSITION},
        {"購入限度額を超えました。", BETPILOT_ERR_LIMIT},
        {"投票が受け付けられませんでした。", BETPILOT_ERR_VOTE_REFUSED},
        {"ログインできません。", BETPILOT_ERR_LOGIN_IMPOSSIBLE},
        {"無効な画面遷移です。 ログインできません。", BETPILOT_ERR_TRANSITION},
    };
    for (const Case& c : cases) EXPECT_EQ(check_ipat_error(c.page), c.code) << c.page;
    EXPECT_EQ(ipat_error_advice("ログインできません。"), "ログインできません。");
    EXPECT_EQ(ipat_error_advice("無効な画面遷移です。"), "無効な画面遷移です。Code = WE0Z03");
}

TEST(GetFormValue, FourWaysInOrder) {
    struct Case {
        std::string page, name, want;
    } cases[] = {
        {"<INPUT TYPE=HIDDEN NAME=uh VALUE=\"AB12\">", "uh", "AB12"},
        {"<input type=hidden value=AB12 name=uh>", "uh", "AB12"},
        {"<input type=\"hidden\" name=\"uh\" value=\"AB12\">", "uh", "AB12"},
        {"<a href=\"x.cgi;uh=AB12 \">", "uh", "AB12"},
        {"<INPUT NAME=uh VALUE=\"A B 12\">", "uh", "AB12"},
        {"<input type=hidden value=AB12 name=uh>", "u", ""},
        {"<INPUT NAME=uh VALUE=\"AB12\">", "u", ""},
        {"<input name=\"uh\" value=\"AB12\">", "u", ""},
        {"<a href=\"x;uh=AB12 \">", "u", ""},
        {"<input name=\"uh\" value=\"3\"><INPUT NAME=uh VALUE=\"1\">", "uh", "1"},
        {"<input Name=\"uh\" value=\"3\">", "uh", ""},
        // step 2 looks only inside the tag that ends with the name
        {"<input value=WRONG name=a><input type=hidden value=RIGHT name=uh>", "uh", "RIGHT"},
        {"<input type=hidden name=uh>", "uh", ""},
        {"value=7 name=uh>", "uh", "7"},  // no "<" before it: from the start of the page
        {"<INPUT NAME=t VALUE=\"0123\">", "t", "0123"},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange::form_value(c.page, c.name), c.want) << c.page << " / " << c.name;
}

TEST(Templates, ValuesGoInUnescaped) {
    Credentials c{"A&B=1", "12345678", "1234", "5678"};
    EXPECT_EQ(login_post_params(c), "uh=[uh]&i=12345678&p=1234&r=5678&inetid=A&B=1&g=080&u=1234567812345678");
    EXPECT_EQ(menu_params(c), "uh=[uh]&inetid=A&B=1&g=[g]&u=[u]&nm=[nm]&zj=[zj]");
    EXPECT_EQ(account_site_params(c), "uh=[uh]&inetid=A&B=1&i=12345678&u=[u]&nbc=[nbc]&nbf=[nbf]&mpnf=[mpnf]");
    EXPECT_EQ(information_site_params(c), "i=A&B=1&g=Mnu02");
}

// The inquiry lines, byte for byte: with the placeholders the driver fills
// after the login lines, and with the session's real values.
TEST(Templates, InquiryLines) {
    const exchange::Session filled = exchange::driver_filled("A&B=1");
    const exchange::Session real{"UH", "ID", "U", "NM", "ZJ"};
    const std::string site = "https://ipat.test";
    const struct {
        std::string got, want;
    } cases[] = {
        {exchange::receipt_list_line(site, filled, exchange::kToday),
         "https://ipat.test/pw_130_i.cgi uh=[uh]&inetid=A&B=1&g=090&u=[u]&nm=[nm]&zj=[zj]&k=1"},
        {exchange::receipt_list_line(site, real, exchange::kPreviousDay),
         "https://ipat.test/pw_130_i.cgi uh=UH&inetid=ID&g=090&u=U&nm=NM&zj=ZJ&k=2"},
        {exchange::vote_contents_line(site, real, exchange::kToday, "0042"),
         "https://ipat.test/pw_110_i.cgi uh=UH&inetid=ID&g=130&u=U&nm=NM&zj=ZJ&k=1&n=0042"},
        {exchange::vote_contents_line(site, filled, exchange::kPreviousDay, "0007"),
         "https://ipat.test/pw_110_i.cgi uh=[uh]&inetid=A&B=1&g=130&u=[u]&nm=[nm]&zj=[zj]&k=2&n=0007"},
        {exchange::latest_vote_line(site, filled),
         "https://ipat.test/pw_110_i.cgi uh=[uh]&inetid=A&B=1&g=090&u=[u]&nm=[nm]&zj=[zj]&k=3&n=0000"},
        {exchange::balance_line(site, filled), "https://ipat.test/pw_100_i.cgi uh=[uh]&inetid=A&B=1&g=090&u=[u]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

class AddressesTest : public LibraryTest {};

TEST_F(AddressesTest, DefaultsAndConfiguredBases) {
    ServiceAddresses a = load_service_addresses(ini_path());
    EXPECT_EQ(a.ipat_top, "http://www.ipat.jra.go.jp");
    EXPECT_EQ(a.ipat, "https://www.ipat.jra.go.jp");
    EXPECT_EQ(a.info, "https://www.ipat.jra.go.jp");
    EXPECT_EQ(a.account, "https://www.ipat.jra.go.jp");
    write_file(
        ini_path(),
        "[URL]\r\nIPAT_TOP=http://127.0.0.1:8080\r\nIPAT=https://127.0.0.1:8443/\r\nACCOUNT=https://acc.example:9\r\n");
    a = load_service_addresses(ini_path());
    EXPECT_EQ(a.ipat_top, "http://127.0.0.1:8080");
    EXPECT_EQ(a.ipat, "https://127.0.0.1:8443");
    EXPECT_EQ(a.info, "https://www.ipat.jra.go.jp");
    EXPECT_EQ(a.account, "https://acc.example:9");
}

// An Env that records sleeps and message processing, and whose library file
// date a test sets.
class WaitEnv : public testing::TestEnv {
  public:
    void sleep_ms(int ms) override { sleeps.push_back(ms); }
    void process_messages() override { ++pumps; }
    bool file_modified_local(const std::string& path, platform::LocalTime* t) override {
        asked.push_back(path);
        if (!has_date) return false;
        *t = {2026, 4, 1, 9, 0, 0};
        return true;
    }
    std::string current_directory() override { return "CWD"; }
    char path_delimiter() const override { return '/'; }
    std::string module_path() override { return "/opt/caller/bin/libbetpilot.so"; }
    bool first_in_process(const std::string& what) override { return seen.insert(what).second; }
    std::vector<int> sleeps;
    int pumps = 0;
    bool has_date = true;
    std::set<std::string> seen;
    std::vector<std::string> asked;
};

TEST(WaitMs, StepsFollowTheMultiple) {
    struct Case {
        int ms, step, count;
    } cases[] = {{1000, 1000, 1}, {250, 10, 25}, {1500, 100, 15}, {7, 1, 7}, {0, 0, 0}, {-5, 0, 0}, {2000, 1000, 2}};
    for (const Case& c : cases) {
        WaitEnv env;
        wait_ms(c.ms);
        EXPECT_EQ(static_cast<int>(env.sleeps.size()), c.count) << c.ms;
        EXPECT_EQ(env.pumps, c.count);
        for (int s : env.sleeps) EXPECT_EQ(s, c.step);
    }
}

class ProgressTest : public LibraryTest {};

TEST_F(ProgressTest, SetProgressAndTheTitleOnEveryShow) {
    WaitEnv env;
    Tf_web& form = *library_state().f_web;
    set_progress(0, "IPAT制御開始", 0);
    set_progress(0, "ラベル", -1);
    EXPECT_EQ(form.window().status(0), "ラベル");
    EXPECT_EQ(form.window().position(), 0);
    set_progress(0, "x", 42);
    EXPECT_EQ(form.window().position(), 42);

    // The date is the one of the library's own file, not of a file of the
    // current directory.
    form.Show();
    EXPECT_EQ(form.window().title(), "BETPILOT Library Version 2026.04.01");
    EXPECT_EQ(env.asked, std::vector<std::string>{"/opt/caller/bin/libbetpilot.so"});
    form.Close();
    env.has_date = false;
    form.Show();  // shown again: the title is rewritten, or kept with a message
    EXPECT_EQ(form.window().title(), "BETPILOT Library Version 2026.04.01");
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, "日付に変換できない値が渡されました.");
    EXPECT_EQ(captured.messages[0].flags, 16);
    EXPECT_TRUE(form.window().visible());
    form.Show();  // already shown: no second run of the show handler
    EXPECT_EQ(captured.messages.size(), 1u);
    // The box is modal: a later call of the process goes on without one.
    for (int i = 0; i < 3; ++i) {
        form.Close();
        form.Show();
    }
    EXPECT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(env.asked.size(), 5u);  // the date was looked for on every show
    form.Close();
    EXPECT_FALSE(form.window().visible());
}

// The process-wide mark outlives the library's state: it is the process's.
TEST(FirstInProcess, TrueOnceForEachName) {
    platform::Env& e = *platform::Env::Default();
    EXPECT_TRUE(e.first_in_process("unit-test-a"));
    EXPECT_FALSE(e.first_in_process("unit-test-a"));
    EXPECT_FALSE(e.first_in_process("unit-test-a"));
    EXPECT_TRUE(e.first_in_process("unit-test-b"));
}

}  // namespace
}  // namespace betpilot
