// ipat_call's frame with the scripted driver: the exact request of every
// code, the argument checks, the log, MODE, the result buffer, and the pages
// of codes 110 and 120.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "betpilot.h"
#include "betpilot_web.h"
#include "call/account_lock.h"
#include "call/credentials.h"
#include "library_state.h"
#include "call_fixture.h"
#include "library_fixture.h"
#include "betpilot_comlib.h"
#include "bridge/outline_page.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

using testing::CallFrameTest;
using testing::kAccount;
using testing::kInquiry;
using testing::kLogin;
using testing::kMenu;
using testing::kSkip;
using testing::kTop;
using testing::read_file;
using testing::RecordingEnv;
using testing::ScriptedDriver;
using testing::write_file;

// One row of the per-code table: the code and the request data passed with type 2, the lines the
// driver's request file must hold in order, the label and percentage of the second progress step,
// and whether the driver is started with the "-window" argument.
struct CodeCase {
    int32_t code;
    const char* data;
    std::vector<std::string> lines;
    const char* label;
    int percent;
    bool window;
};

// For every code, queues one ordinary page, makes the call and compares the driver's request file
// and argument with the table. For code 150, for example, the wanted file is kTop, kLogin and
// kSkip, each followed by CRLF, and the argument is "-window". The check also covers the progress
// steps around the request, and that the window ends hidden.
TEST_F(CallFrameTest, EveryCodeSendsItsExactRequest) {
    const std::string ipat = "https://ipat.test";
    const std::vector<CodeCase> cases = {
        {110, "", {kTop, kLogin, kSkip}, "IPAT開催要項", 30, false},
        {120, "", {kTop, kLogin}, "IPAT開催要項", 30, false},
        {150, "", {kTop, kLogin, kSkip}, "IPAT投票メニュー画面", 50, true},
        {170, "", {kTop, kLogin}, "IPAT重要なお知らせ画面", 50, true},
        {250,
         "",
         {kTop, kLogin, kSkip, std::string("https://acc.test/jraaccount2036/menu?") + kAccount},
         "IPAT入出金メニュー",
         50,
         true},
        {350, "", {kTop, kLogin, kSkip, ipat + "/pw_050_i.cgi " + kMenu}, "IPAT投票入力画面", 50, true},
        {450, "", {kTop, kLogin, kSkip, ipat + "/pw_800_i.cgi " + kMenu}, "IPATオッズ投票入力画面", 50, true},
        {550, "", {kTop, kLogin, kSkip, ipat + "/pw_400_i.cgi " + kMenu}, "IPATFlash投票入力画面", 50, true},
        {650, "", {kTop, kLogin, kSkip, "https://info.test/p/s i=A1B2C3D4&g=Mnu02"}, "IPAT情報メニュー画面", 50, true},
        {750, "", {kTop, kLogin, kSkip, ipat + "/pw_090_i.cgi " + kMenu}, "IPAT照会メニュー画面", 50, true},
        {760,
         "",
         {kTop, kLogin, kSkip, ipat + "/pw_110_i.cgi " + kInquiry + "&k=3&n=0000"},
         "IPAT最新投票内容照会（当日）画面",
         50,
         true},
        {770, "", {kTop, kLogin, kSkip, ipat + "/pw_130_i.cgi " + kInquiry + "&k=1"}, "IPAT受付番号照会画面", 50, true},
        {771, "", {kTop, kLogin, kSkip, ipat + "/pw_130_i.cgi " + kInquiry + "&k=2"}, "IPAT受付番号照会画面", 50, true},
        {780,
         "0007,x\r\n0002\r\n",
         {kTop, kLogin, kSkip, ipat + "/pw_110_i.cgi uh=[uh]&inetid=A1B2C3D4&g=130&u=[u]&nm=[nm]&zj=[zj]&k=1&n=0007"},
         "IPAT投票内容照会画面",
         50,
         true},
        {781,
         "<?xml version=\"1.0\"?><ipat><data no=\"1\"><no>0123</no></data></ipat>",
         {kTop, kLogin, kSkip, ipat + "/pw_110_i.cgi uh=[uh]&inetid=A1B2C3D4&g=130&u=[u]&nm=[nm]&zj=[zj]&k=2&n=0123"},
         "IPAT投票内容照会画面",
         50,
         true},
        {790,
         "",
         {kTop, kLogin, kSkip, ipat + "/pw_100_i.cgi uh=[uh]&inetid=A1B2C3D4&g=090&u=[u]"},
         "IPAT残高照会（当日）画面",
         50,
         true},
        {850, "", {kTop, kLogin, kSkip, ipat + "/pw_510_i.cgi " + kMenu}, "IPAT馬券道場画面", 50, true},
        {950,
         "",
         {kTop, kLogin, kSkip, std::string("https://acc.test/jraaccount2036/password?") + kAccount},
         "IPAT暗証番号変更画面",
         50,
         true},
    };
    // driver.runs() keeps the runs of all earlier cases, so each case must add exactly one run,
    // and runs[run] is the newest.
    size_t run = 0;
    for (const CodeCase& c : cases) {
        // Every code gets its own page to save. The page holds no refusal text, so each call gets
        // past the login.
        driver.queue_page("<html><body>ordinary page</body></html>");
        env.progress.clear();
        // Zeroed so that, for a code that writes no document, the first byte is still zero after
        // the call.
        std::memset(scratch, 0, sizeof scratch);
        // Type 2 passes the data string itself as the request. The argument test below shows that
        // type 1 takes a file name instead.
        ASSERT_EQ(call(c.code, 2, c.data), 0) << c.code;
        auto runs = driver.runs();
        ASSERT_EQ(runs.size(), run + 1) << c.code;
        std::string want;
        // Every line ends with CRLF, the last one too: three lines give three CRLF pairs.
        for (const std::string& l : c.lines) want += l + "\r\n";
        EXPECT_EQ(runs[run].dat, want) << c.code;
        // Only the screen codes start the driver with "-window". 110 and 120 fetch their page
        // without it.
        EXPECT_EQ(runs[run].args, c.window ? "-window" : "") << c.code;
        // start, the page request, (result data,) end
        ASSERT_GE(env.progress.size(), 3u);
        // RecordingWindow logs set_status as a pair with percentage -1 and fills in that
        // percentage on the next set_position. So each step here is a label together with the
        // position set after it.
        EXPECT_EQ(env.progress[0], std::make_pair(std::string("IPAT制御開始"), 0));
        EXPECT_EQ(env.progress[1], std::make_pair(std::string(c.label), c.percent)) << c.code;
        EXPECT_EQ(env.progress.back(), std::make_pair(std::string("IPAT制御終了"), 100));
        // The window is hidden again when the call returns, on every code's path.
        EXPECT_FALSE(library_state().f_web->window().visible());
        // 110 and 120 build a document from their page into the buffer. The screens only show a
        // page, so their buffer stays zeroed.
        if (c.code != 110 && c.code != 120) {
            EXPECT_EQ(scratch[0], 0) << c.code;  // screens return no document
        }
        ++run;
    }
    // No code's normal path raises a message.
    EXPECT_TRUE(captured.messages.empty());
}

// 220 and 210 are accepted without starting the driver. 220 takes even a null request with type 1.
// The buffer keeps its 'Z', yet the progress still ends at the end step with 100.
TEST_F(CallFrameTest, CodesWithoutAPageRequestNone) {
    std::memset(scratch, 'Z', 16);
    EXPECT_EQ(call(220, 1, nullptr), 0);
    EXPECT_EQ(call(210, 2, "<deposit>1000</deposit>"), 0);
    EXPECT_TRUE(driver.runs().empty());
    EXPECT_EQ(scratch[0], 'Z');
    EXPECT_EQ(env.progress.back(), std::make_pair(std::string("IPAT制御終了"), 100));
}

// The table shows the order of the checks. Unknown codes, types other than 1 and 2, and missing
// request data give the argument error even with no settings file. A missing settings file comes
// next and gives the credentials error. A request file that cannot be found is only reported once
// the settings have been read.
TEST_F(CallFrameTest, ArgumentChecksAndTheirPrecedence) {
    std::filesystem::path settings = ini();
    const std::string log = dir.base() + "call.log";
    struct Case {
        const char* what;
        int32_t code, type;
        const char* data;
        bool settings_file;
        int32_t want;
    } cases[] = {
        {"unknown code", 999, 2, "", true, BETPILOT_ERR_ARGUMENT},
        {"unknown code without settings", 0, 2, "", false, BETPILOT_ERR_ARGUMENT},
        {"type 3", 110, 3, "", true, BETPILOT_ERR_ARGUMENT},
        {"type 0 without settings", 110, 0, "", false, BETPILOT_ERR_ARGUMENT},
        {"no request for 310", 310, 2, "", false, BETPILOT_ERR_ARGUMENT},
        {"no request for 730", 730, 1, nullptr, true, BETPILOT_ERR_ARGUMENT},
        {"no request for 210", 210, 2, "", true, BETPILOT_ERR_ARGUMENT},
        {"no request for 780", 780, 2, "", true, BETPILOT_ERR_ARGUMENT},
        {"no settings", 110, 2, "", false, BETPILOT_ERR_CREDENTIALS},
        {"missing request file", 310, 1, "no-such-file.txt", true, BETPILOT_ERR_NO_FILE},
        {"missing request file without settings", 310, 1, "no-such-file.txt", false, BETPILOT_ERR_CREDENTIALS},
        {"780 with an invalid first number", 780, 2, "12345", true, BETPILOT_ERR_ARGUMENT},
        {"780 with no record", 780, 2, "<?xml?>\r\n<ipat>\r\n</ipat>", true, BETPILOT_ERR_ARGUMENT},
    };
    // The settings written by SetUp are kept, so that each case can restore them or remove the
    // file.
    const std::string saved = read_file(settings);
    for (const Case& c : cases) {
        if (c.settings_file)
            write_file(settings, saved);
        else
            std::filesystem::remove(settings);
        // Each case starts with no log, so the search below only sees that call's lines.
        std::filesystem::remove(log);
        EXPECT_EQ(call(c.code, c.type, c.data, nullptr, log.c_str()), c.want) << c.what;
        std::string logged = read_file(log);
        // Every result is logged as the code and its return value. For case "missing request file"
        // the line is "処理コード=310[戻値:" followed by the number of BETPILOT_ERR_NO_FILE.
        EXPECT_NE(logged.find("処理コード=" + std::to_string(c.code) + "[戻値:" + std::to_string(c.want) + "]\r\n"),
                  std::string::npos)
            << c.what << ": " << logged;
    }
    // None of the refusals got as far as the driver.
    EXPECT_TRUE(driver.runs().empty());
    EXPECT_TRUE(captured.messages.empty());
}

// An empty PIN and one of 513 characters are both refused before any page is requested. 512
// characters, stored in the encoded form the library reads, still go through: 512 is the longest
// PIN accepted.
TEST_F(CallFrameTest, MissingOrOverlongCredentialGives200) {
    platform::env().ini_write(ini(), "IPAT", "PSWD", "");
    EXPECT_EQ(call(110), BETPILOT_ERR_CREDENTIALS);
    platform::env().ini_write(ini(), "IPAT", "PSWD", encode_setting(std::string(513, '1'), setting_key()));
    EXPECT_EQ(call(110), BETPILOT_ERR_CREDENTIALS);
    platform::env().ini_write(ini(), "IPAT", "PSWD", encode_setting(std::string(512, '1'), setting_key()));
    driver.queue_page("page");
    EXPECT_EQ(call(150), 0);
    EXPECT_EQ(driver.runs().size(), 1u);
}

// Each call logs two stamped lines: the request data, then the code with its return value. The
// data gets a CRLF after each tag that is followed by another tag or by the end. "<a><b>1</b></a>"
// becomes "<a>", "<b>1</b>" and "</a>" on separate lines, while "<b>1" stays whole. A request file
// that cannot be found logs empty brackets.
TEST_F(CallFrameTest, LogLinesTheirStampAndTheRequestSplitAtTags) {
    const std::string log = dir.base() + "call.log";
    EXPECT_EQ(call(210, 2, "<a><b>1</b></a>", nullptr, log.c_str()), 0);
    EXPECT_EQ(call(310, 1, "missing.xml", nullptr, log.c_str()), BETPILOT_ERR_NO_FILE);
    const std::string logged = read_file(log);
    // The stamp is "YYYY/MM/DD hh:mm:ss" followed by a space. It is replaced so the comparison
    // does not depend on the clock.
    const std::regex stamp("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} ");
    EXPECT_EQ(std::regex_replace(logged, stamp, "STAMP "),
              "STAMP 処理データ:[<a>\r\n<b>1</b>\r\n</a>\r\n]\r\n"
              "STAMP 処理コード=210[戻値:0]\r\n"
              "STAMP 処理データ:[]\r\n"
              "STAMP 処理コード=310[戻値:900]\r\n");

    // no log path, or a folder that does not exist: no file, same result
    EXPECT_EQ(call(220, 1, "", nullptr, ""), 0);
    // A null log path is taken like an empty one.
    EXPECT_EQ(call(220, 1, "", nullptr, nullptr), 0);
    // The log's folder is not created for it. The call still returns its own result, and nothing
    // is written anywhere.
    EXPECT_EQ(call(999, 1, "", nullptr, (dir.base() + "nope/x.log").c_str()), BETPILOT_ERR_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
    // None of these three calls added to the earlier log.
    EXPECT_EQ(read_file(log), logged);
}

// With MODE 1 the request file and the saved page are both removed, even though the call ended
// with the login-impossible error.
TEST_F(CallFrameTest, ModeOneRemovesTheExchangeFilesAlsoAfterAFailure) {
    library_state().mode = 1;
    driver.queue_page("ログインできません。");
    EXPECT_EQ(call(150), BETPILOT_ERR_LOGIN_IMPOSSIBLE);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.html"));
    // Any other MODE keeps the page, never the request lines: they hold the
    // PIN and the P-ARS number.
    library_state().mode = 0;
    // MODE 0: the page is kept for inspection, but the request file is removed.
    driver.queue_page("fine");
    EXPECT_EQ(call(150), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "NAVIBOT.html"));
    ASSERT_EQ(driver.runs().size(), 2u);
    // runs()[1] is the second call's request, and it carried the PIN given to ipat_config. This is
    // why removing it matters.
    EXPECT_NE(driver.runs()[1].dat.find("p=1234"), std::string::npos);  // it did hold them
}

// Sets (empty: removes) a variable of this process's environment.
void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
    // An empty value removes the variable with _putenv_s.
    _putenv_s(name, value);
#else
    // setenv has no form that removes, so an empty value goes to unsetenv instead.
    if (*value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Unattended, no message waits in a box, not even the one of the load,
// which comes before any handler can be set: it is kept for the first call,
// where the handler set by then or the call's log receives it.
TEST_F(CallFrameTest, UnattendedEveryMessageGoesToTheHandlerOrTheLogNeverToABox) {
    // Records the text of every message box instead of showing it, so the test can tell whether
    // any box would have appeared.
    struct Boxes : platform::EnvWrapper {
        explicit Boxes(platform::Env* target) : EnvWrapper(target) { forward_connected(true); }
        void message_box(const std::string& text, const std::string&, std::uint32_t) override { shown.push_back(text); }
        std::vector<std::string> shown;
    } boxes(&env);
    // set_env changes the environment for the whole process. Restore puts it back and clears the
    // variable, even when an ASSERT leaves the test early.
    platform::set_env(&boxes);
    struct Restore {
        platform::Env* env;
        ~Restore() {
            platform::set_env(env);
            set_variable("BETPILOT_UNATTENDED", "");
        }
    } restore{&env};
    const std::string log = dir.base() + "call.log";
    // Both switches are tried: the environment variable in one pass, and the DLL/UNATTENDED
    // setting in the other.
    for (const char* how : {"environment", "settings"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "environment")
            set_variable("BETPILOT_UNATTENDED", "1");
        else
            platform::env().ini_write(ini(), "DLL", "UNATTENDED", "1");
        // Without the driver program, library_load raises its "not found" message, and there is no
        // handler to take it yet.
        std::filesystem::remove(dir.path() / "NAVIBOT.exe");  // the driver is missing
        std::filesystem::remove(log);
        betpilot_set_message_handler(nullptr, nullptr);
        library_load();
        // Unattended, the load shows no box: the message is kept for the first call.
        EXPECT_TRUE(boxes.shown.empty());
        // No handler, no log: kept. A call with a log: its log has it.
        EXPECT_EQ(call(220, 2, "", nullptr, log.c_str()), 0);
        std::string logged = read_file(log);
        EXPECT_NE(logged.find("メッセージ: NAVIBOT.exeが見つかりません。"), std::string::npos) << logged;
        EXPECT_NE(logged.find("（確認ディレクトリ:" + dir.base() + "）"), std::string::npos) << logged;
        // Kept again at the next load; a handler set before the call has it.
        library_load();
        captured.messages.clear();
        testing::MessageCapture again;
        EXPECT_EQ(call(220), 0);
        ASSERT_EQ(again.messages.size(), 1u);
        EXPECT_EQ(again.messages[0].text.rfind("NAVIBOT.exeが見つかりません。", 0), 0u);
        // A message of a call goes to its log and the handler at once.
        std::filesystem::remove(log);
        // Code 740 needs the driver, so it fails with the driver error. Its message reaches the
        // handler (the second message there) and this call's log in the same call.
        EXPECT_EQ(call(740, 2, "", nullptr, log.c_str()), BETPILOT_ERR_DRIVER);
        EXPECT_EQ(again.messages.size(), 2u);
        EXPECT_NE(read_file(log).find("メッセージ: アプリケーション実行に失敗しました。"), std::string::npos);
        EXPECT_TRUE(boxes.shown.empty());
        // Both switches are cleared, so the next pass tests only its own switch, and the end of
        // the test runs attended.
        set_variable("BETPILOT_UNATTENDED", "");
        platform::env().ini_write(ini(), "DLL", "UNATTENDED", "0");
    }
    // Attended again: the box, as before.
    betpilot_set_message_handler(nullptr, nullptr);
    library_load();
    EXPECT_EQ(boxes.shown.size(), 1u);
}

using Steps = std::vector<std::pair<std::string, int>>;

// A progress handler that appends each step to the Steps vector passed as its context pointer.
void BETPILOT_CALL record_step(void* steps, const char* text, int32_t percent) {
    static_cast<Steps*>(steps)->push_back({text, percent});
}

// Another holder of BETPILOT.lock keeps the call waiting. The wait is LOCK_WAIT_MS, 2500 on the
// test's own clock, which moves only through sleep_ms. The call then returns the busy error (920)
// without touching the holder's files, even with MODE 1. The wait is reported once per whole
// second waited: 2500 ms gives the steps for 1 and 2 seconds, each with percentage -1.
TEST_F(CallFrameTest, ASecondCallerOfTheBaseDirectoryWaitsThenGivesUpTouchingNothing) {
    platform::env().ini_write(ini(), "DLL", "LOCK_WAIT_MS", "2500");
    std::vector<std::pair<std::string, int>> steps;
    betpilot_set_progress_handler(record_step, &steps);
    // The directory's lock held elsewhere (another process, in effect).
    bool busy = false;
    std::unique_ptr<platform::FileLock> held =
        platform::env().try_lock_file(dir.base() + "BETPILOT.lock", &busy, nullptr);
    ASSERT_TRUE(held);
    write_file(dir.path() / "NAVIBOT.dat", "the other caller's request");
    write_file(dir.path() / "NAVIBOT.html", "the other caller's page");
    library_state().mode = 1;
    const std::string log = dir.base() + "call.log";
    const std::int64_t start = env.clock_ms;
    std::memset(scratch, 'Z', 8);
    // Returns 920, the busy error, and the buffer keeps its 'Z'.
    EXPECT_EQ(call(740, 2, "<a>1</a><b>2</b>", nullptr, log.c_str()), BETPILOT_ERR_BUSY);
    betpilot_set_progress_handler(nullptr, nullptr);
    EXPECT_GE(env.clock_ms - start, 2500);
    // While it waited, it said so, and how long it had waited.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::make_pair(std::string("ほかの呼び出しの終了を待っています 1秒"), -1));
    EXPECT_EQ(steps[1], std::make_pair(std::string("ほかの呼び出しの終了を待っています 2秒"), -1));
    EXPECT_EQ(scratch[0], 'Z');
    EXPECT_TRUE(driver.runs().empty());
    EXPECT_EQ(read_file(dir.path() / "NAVIBOT.dat"), "the other caller's request");
    EXPECT_EQ(read_file(dir.path() / "NAVIBOT.html"), "the other caller's page");
    // Its two lines: the request it was given, and the result.
    const std::string logged = read_file(log);
    // Offset 19 is the length of the stamp "YYYY/MM/DD hh:mm:ss". So the data line opens the log,
    // with the request split after each tag as usual.
    EXPECT_EQ(logged.find(" 処理データ:[<a>1</a>\r\n<b>2</b>\r\n]\r\n"), 19u) << logged;
    EXPECT_EQ(logged.substr(logged.size() - 26), "処理コード=740[戻値:920]\r\n") << logged;
    // Searching on past the first entry finds no second data line: this call logged only its two
    // lines.
    EXPECT_EQ(logged.find("処理データ", 30), std::string::npos) << logged;  // no other entry
    // Asked to stop while it waits (Ctrl+C in a front end): it stops waiting
    // and has done nothing.
    struct Stop {
        // Interrupts at the first wait step. The call must leave the wait at once, before the full
        // 2500 ms have passed on the clock, and return the interrupted error.
        static void BETPILOT_CALL on_step(void*, const char*, int32_t) { betpilot_interrupt(); }
    };
    betpilot_set_progress_handler(&Stop::on_step, nullptr);
    const std::int64_t asked = env.clock_ms;
    EXPECT_EQ(call(740, 2, "", nullptr, log.c_str()), BETPILOT_ERR_INTERRUPTED);
    betpilot_set_progress_handler(nullptr, nullptr);
    EXPECT_LT(env.clock_ms - asked, 2500);
    EXPECT_TRUE(driver.runs().empty());
    // Released with its holder: the next call goes on.
    held.reset();
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
}

// An Env that runs a hook of the test's while the driver runs.
struct HookEnv : platform::EnvWrapper {
    explicit HookEnv(platform::Env* target) : EnvWrapper(target), previous(platform::set_env(this)) {}
    ~HookEnv() override { platform::set_env(previous); }
    platform::RunResult run_and_wait(const std::string& program, const std::string& argument,
                                     const std::function<void()>& while_waiting) override {
        // std::exchange empties the hook before it runs. A call made from inside the hook
        // therefore cannot run it again, and an empty hook afterwards shows that the driver was
        // started.
        if (std::function<void()> h = std::exchange(hook, nullptr)) h();
        return EnvWrapper::run_and_wait(program, argument, while_waiting);
    }
    std::function<void()> hook;
    platform::Env* previous;
};

// The driver writing its notice while the person is waited for: first half
// of it, then all of it.
struct NoticeEnv : platform::EnvWrapper {
    NoticeEnv(platform::Env* target, std::string path)
        : EnvWrapper(target), notice_path(std::move(path)), previous(platform::set_env(this)) {}
    ~NoticeEnv() override { platform::set_env(previous); }
    platform::RunResult run_and_wait(const std::string& program, const std::string& argument,
                                     const std::function<void()>& while_waiting) override {
        if (while_waiting) {
            // WAIT_MS=90000 is 90 seconds. It appears in the passed-on text as "1分30秒", after the
            // URL.
            const std::string notice = "[NOTICE]\r\nURL=http://127.0.0.1:4321/~navibot/start/0A1B\r\nWAIT_MS=90000\r\n";
            // The first 40 characters end inside the URL line, so this notice is incomplete when
            // while_waiting first sees it.
            write_file(notice_path, notice.substr(0, 40));
            while_waiting();
            after_half();
            write_file(notice_path, notice);
            while_waiting();
            while_waiting();
        }
        return EnvWrapper::run_and_wait(program, argument, while_waiting);
    }
    void message_box(const std::string& text, const std::string&, std::uint32_t) override { boxes.push_back(text); }
    std::string notice_path;
    std::function<void()> after_half = [] {};
    std::vector<std::string> boxes;
    platform::Env* previous;
};

// A screen's driver that could start no browser waits for a person who may
// never come: the call passes its notice on while it waits, once, to the
// message handler and the progress window, and never in a box that would
// stop an unattended caller. The call log keeps its two lines a call.
TEST_F(CallFrameTest, TheDriversNoticeIsPassedOnWhileItWaitsAndNeverInABox) {
    // The text composed from the notice's URL and WAIT_MS that the call must pass on.
    const std::string want =
        "ブラウザを起動できませんでした。IPATの画面は次のアドレスをブラウザで開くと表示されます。"
        "http://127.0.0.1:4321/~navibot/start/0A1B （開かれないまま1分30秒たつと終了します）";
    const std::string log = dir.base() + "call.log";
    NoticeEnv noticing(&env, dir.base() + "NAVIBOT.notice");
    // Counts the occurrences of what in text, overlapping ones included.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Starts at 99, so that an after_half that never ran fails the check below.
    std::size_t early = 99;  // outlives the loop: the later calls still run the hook
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "with a message handler" : "without one");
        // In the second pass there is no handler: no message may arrive, yet the progress window
        // must still show the notice once.
        if (!handler) betpilot_set_message_handler(nullptr, nullptr);
        captured.messages.clear();
        env.progress.clear();
        std::filesystem::remove(log);
        early = 99;
        // Counts how often the notice was already passed on while only half of it was written.
        noticing.after_half = [&] {
            early = captured.messages.size() +
                    std::count(env.progress.begin(), env.progress.end(), std::make_pair(want, -1));
        };
        driver.queue_page("<p>menu</p>");
        ASSERT_EQ(call(150, 2, "", nullptr, log.c_str()), 0);
        EXPECT_EQ(early, 0u);  // half a notice is not passed on
        // The request and the result, nothing between them.
        const std::string logged = read_file(log);
        // Exactly two CRLFs: the request line and the result line. The notice is not logged.
        EXPECT_EQ(count(logged, "\r\n"), 2u) << logged;
        EXPECT_NE(logged.find("処理コード=150[戻値:0]\r\n"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("ブラウザ"), std::string::npos) << logged;
        ASSERT_EQ(captured.messages.size(), handler ? 1u : 0u);
        if (handler) {
            EXPECT_EQ(captured.messages[0].text, want);
            EXPECT_EQ(captured.messages[0].flags, static_cast<std::int32_t>(kBoxInformation));
        }
        EXPECT_EQ(std::count(env.progress.begin(), env.progress.end(), std::make_pair(want, -1)), 1);
        EXPECT_TRUE(noticing.boxes.empty());
    }
    // Under MODE 1 the notice file is removed together with the other exchange files.
    library_state().mode = 1;  // gone with the other exchange files
    driver.queue_page("<p>menu</p>");
    ASSERT_EQ(call(150), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.notice"));
    // Codes without the window do not look for one.
    write_file(dir.path() / "NAVIBOT.notice", "[NOTICE]\r\nURL=http://127.0.0.1:1/\r\nWAIT_MS=1\r\n");
    env.progress.clear();
    driver.queue_page("<p>balance</p>");
    ASSERT_EQ(call(740, 2, "", nullptr, log.c_str()), 0);
    ASSERT_FALSE(env.progress.empty());
    for (const auto& step : env.progress) EXPECT_EQ(step.first.find("ブラウザを起動"), std::string::npos);
}

// The driver that stays lives for one call: started by its first request,
// ended before the call returns (and before MODE 1 removes the files).
TEST_F(CallFrameTest, ADriverThatStaysEndsWithTheCall) {
    // With the "stays" file present, each call must show exactly one start and one end in
    // starts.txt, under both MODE 1 and MODE 0.
    write_file(dir.path() / "stays", "");
    for (int mode : {1, 0}) {
        library_state().mode = mode;
        std::filesystem::remove(dir.path() / "starts.txt");
        driver.queue_page("<p>balance</p>");
        ASSERT_EQ(call(740), 0);
        EXPECT_EQ(read_file(dir.path() / "starts.txt"), "start\nend\n") << mode;
        // The page file survives only under MODE 0.
        EXPECT_EQ(std::filesystem::exists(dir.path() / "NAVIBOT.html"), mode != 1);
    }
}

// LOCK_WAIT_MS 0 makes a busy caller give up at once. While the driver runs, the hook calls the
// library from the same thread (as a window message would) and from another thread. Both must get
// the busy error, and only the outer call reaches the driver.
TEST_F(CallFrameTest, OneCallAtATimeAcrossThreadsAndNoCallFromInsideACall) {
    platform::env().ini_write(ini(), "DLL", "LOCK_WAIT_MS", "0");
    HookEnv hooked(&env);
    std::int32_t nested = -7, other_thread = -7;
    hooked.hook = [&] {
        char buffer[64] = {};
        // A call made from a window message handled while the library waits.
        nested = ipat_call(740, 2, "", buffer, "");
        std::thread t([&] {
            char b[64] = {};
            other_thread = ipat_call(740, 2, "", b, "");
        });
        t.join();
    };
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
    EXPECT_EQ(nested, BETPILOT_ERR_BUSY);
    EXPECT_EQ(other_thread, BETPILOT_ERR_BUSY);
    EXPECT_EQ(driver.runs().size(), 1u);
}

// Credentials with the fixed PIN and P-ARS number set in SetUp. Only the INET-ID and subscriber
// number vary.
Credentials account(const char* inet_id, const char* member_no) { return {inet_id, member_no, "1234", "5678"}; }

// Each case puts an obstacle where a lock must be made. The call must fail with the exception
// error (999) before showing the window or starting the driver. Exactly one message names the path
// and gives the system's reason in full-width parentheses. The base directory's lock is taken
// before the exchange files are looked at; the account's lock comes after, when the leftover
// request file is already gone.
TEST_F(CallFrameTest, ALockThatCannotBeTakenIsAnErrorOfTheCallNeverPassedOver) {
    const std::string log = dir.base() + "call.log";
    const std::string account_lock =
        accounts() + platform::env().path_delimiter() + account_key(account("A1B2C3D4", "12345678")) + ".lock";
    struct Case {
        const char* what;
        std::string obstacle;  // a folder or a file where the lock should be made
        bool folder;
        bool touches_nothing;  // refused before the exchange files are looked at
    } cases[] = {
        {"the base directory's lock file is a folder", dir.base() + "BETPILOT.lock", true, true},
        {"the account's lock file is a folder", account_lock, true, false},
        {"the account folder is a file", dir.base() + "account-file", false, false},
    };
    library_state().mode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        captured.messages.clear();
        std::filesystem::remove(log);
        std::filesystem::remove(c.obstacle);  // a lock file of an earlier call
        if (c.folder)
            std::filesystem::create_directories(c.obstacle);
        else
            write_file(c.obstacle, "");
        // In the file case, ACCOUNT_DIR points at the file, so the account folder cannot be made
        // there.
        if (!c.folder) platform::env().ini_write(ini(), "DLL", "ACCOUNT_DIR", c.obstacle);
        write_file(dir.path() / "NAVIBOT.dat", "the other caller's request");
        write_file(dir.path() / "NAVIBOT.html", "the other caller's page");

        std::memset(scratch, 'Z', 8);
        const size_t runs = driver.runs().size();
        EXPECT_EQ(call(740, 2, "", nullptr, log.c_str()), BETPILOT_ERR_EXCEPTION);
        EXPECT_EQ(driver.runs().size(), runs);
        EXPECT_EQ(scratch[0], 'Z');
        EXPECT_TRUE(env.progress.empty());  // the window was never shown
        ASSERT_EQ(captured.messages.size(), 1u);
        // The message names the file or folder and the system's reason.
        const std::string& text = captured.messages[0].text;
        EXPECT_NE(text.find(c.obstacle), std::string::npos) << text;
        const size_t open = text.find("（"), close = text.rfind("）");
        // The reason between the parentheses must not be empty.
        EXPECT_TRUE(open != std::string::npos && close != std::string::npos && close > open + 2) << text;
        // NAVIBOT.dat survives only where the call stopped before the exchange files.
        EXPECT_EQ(std::filesystem::exists(dir.path() / "NAVIBOT.dat"), c.touches_nothing);
        EXPECT_NE(read_file(log).find("処理データ:[]\r\n"), std::string::npos);
        EXPECT_NE(read_file(log).find("処理コード=740[戻値:999]\r\n"), std::string::npos);

        // Without the obstacle the same call goes through.
        std::filesystem::remove_all(c.obstacle);
        platform::env().ini_write(ini(), "DLL", "ACCOUNT_DIR", accounts());
        driver.queue_page("<p>balance</p>");
        EXPECT_EQ(call(740), 0);
        // The successful call's steps are cleared, so the next case's empty-progress check sees
        // only its own call.
        env.progress.clear();
    }
}

// The account's lock lives in ACCOUNT_DIR and is shared by base directories. Another base
// directory holding it makes this call wait LOCK_WAIT_MS, 500 ms, then return busy (920). It shows
// no progress and raises no message.
TEST_F(CallFrameTest, BaseDirectoriesOfOneAccountTakeTurnsOthersDoNotWait) {
    platform::env().ini_write(ini(), "DLL", "LOCK_WAIT_MS", "500");
    // Another base directory of the same account: its call holds the account.
    testing::TempDir other;
    // The other directory gets the same settings, ACCOUNT_DIR included, so both directories name
    // the same account lock.
    write_file(other.path() / "BETPILOT.ini", read_file(ini()));
    std::string error;
    std::unique_ptr<AccountLock> held = AccountLock::acquire(other.base(), account("A1B2C3D4", "12345678"), 0, &error);
    ASSERT_TRUE(held) << error;
    const std::string log = dir.base() + "call.log";
    const std::int64_t start = env.clock_ms;
    EXPECT_EQ(call(740, 2, "", nullptr, log.c_str()), BETPILOT_ERR_BUSY);
    EXPECT_GE(env.clock_ms - start, 500);
    EXPECT_TRUE(driver.runs().empty());
    EXPECT_TRUE(env.progress.empty());
    EXPECT_TRUE(captured.messages.empty());
    EXPECT_NE(read_file(log).find("処理コード=740[戻値:920]\r\n"), std::string::npos);
    // The INET-ID written in lower case names the same account.
    EXPECT_FALSE(AccountLock::acquire(dir.base(), account("a1b2c3d4", "12345678"), 0, &error));
    EXPECT_EQ(error, "");

    // Another account is not held up.
    ASSERT_EQ(ipat_config("A1B2C3D4", "87654321", "1234", "5678"), 0);
    driver.queue_page("<p>balance</p>");
    const std::int64_t other_start = env.clock_ms;
    EXPECT_EQ(call(740), 0);
    EXPECT_LT(env.clock_ms - other_start, 500);

    // The account is free again once its holder is done.
    ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    held.reset();
    driver.queue_page("<p>balance</p>");
    EXPECT_EQ(call(740), 0);
}

// While the driver runs, the hook tries to take the account from another base directory. Codes 740
// and 320 still hold it at that moment. The window codes 150 and 310 have released it before the
// person gets the window.
TEST_F(CallFrameTest, WindowModeLetsTheAccountGoBeforeThePersonGetsTheWindow) {
    testing::TempDir other;
    write_file(other.path() / "BETPILOT.ini", read_file(ini()));
    HookEnv hooked(&env);
    struct Case {
        int32_t code;
        const char* data;
        bool held;  // while the driver runs
    } cases[] = {
        {740, "", true},
        {320, "20261213,5,3,TAN,NORMAL,100,03,-", true},
        {150, "", false},
        {310, "20261213,5,3,TAN,NORMAL,100,03,-", false},
    };
    for (const Case& c : cases) {
        bool held_by_the_call = false;
        hooked.hook = [&] {
            std::string error;
            // A lock the hook does get is a temporary, freed at the end of this statement, so it
            // never blocks the call or the next case.
            held_by_the_call = !AccountLock::acquire(other.base(), account("A1B2C3D4", "12345678"), 0, &error);
            EXPECT_EQ(error, "");
        };
        driver.queue_page("<p>page</p>");
        // The return value is not checked: only the lock state while the driver ran matters.
        call(c.code, 2, c.data);
        EXPECT_EQ(held_by_the_call, c.held) << c.code;
        // The hook is emptied when the driver starts, so a hook still set means this code never
        // ran the driver.
        EXPECT_FALSE(hooked.hook) << c.code << ": the driver did not run";
    }
}

// Leftover request and page files hold the credentials. Loading removes them, and so does the next
// call even under MODE 0 and for code 220, which starts no driver. Loading leaves them while
// BETPILOT.lock is held by another caller.
TEST_F(CallFrameTest, ExchangeFilesLeftBehindAreRemovedAtLoadAndAtTheNextCall) {
    // A crashed call's request lines hold the credentials.
    auto leave = [&] {
        write_file(dir.path() / "NAVIBOT.dat", "https://ipat.test/pw_020_i.cgi i=12345678&p=1234");
        write_file(dir.path() / "NAVIBOT.html", "<p>old</p>");
    };
    leave();
    library_load();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.html"));
    library_state().mode = 0;  // MODE 0 keeps a call's own files, not an earlier one's
    leave();
    EXPECT_EQ(call(220), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.html"));
    // While another caller holds the directory, loading leaves its files alone.
    leave();
    bool busy = false;
    // The lock stays held until the test ends, so the load sees the directory busy. The busy flag
    // is not checked.
    std::unique_ptr<platform::FileLock> held =
        platform::env().try_lock_file(dir.base() + "BETPILOT.lock", &busy, nullptr);
    library_load();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
}

#if !defined(_WIN32)
// Files the library writes must end with mode 0600. This holds for the request file even when one
// was already there with mode 0644.
TEST_F(CallFrameTest, FilesTheLibraryWritesAreForTheirOwnerOnly) {
    auto mode_of = [&](const char* name) {
        struct stat st {};
        // A missing file gives 0, which cannot match 0600.
        return ::stat((dir.path() / name).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    };
    library_state().mode = 0;
    write_file(dir.path() / "NAVIBOT.dat", "");
    ::chmod((dir.path() / "NAVIBOT.dat").c_str(), 0644);
    // The request file is gone when the call ends: its mode is taken as the
    // driver is started on it.
    unsigned dat_mode = 0;
    // Taken when the driver starts, because the request file is removed by the time the call
    // returns.
    env.before_run = [&] { dat_mode = mode_of("NAVIBOT.dat"); };
    driver.queue_page("<p>balance</p>");
    ASSERT_EQ(call(740, 2, "", nullptr, (dir.base() + "call.log").c_str()), 0);
    env.before_run = nullptr;
    EXPECT_EQ(dat_mode, 0600u);
    EXPECT_EQ(mode_of("BETPILOT.ini"), 0600u);
    EXPECT_EQ(mode_of("BETPILOT.lock"), 0600u);
    EXPECT_EQ(mode_of("call.log"), 0600u);
}
#endif

// A login refusal page ends the call with the refused error before any document is written. The
// next call, with no page queued, gets the no-page error because the driver saved nothing.
TEST_F(CallFrameTest, FailedLoginStopsTheCallWithoutDocument) {
    driver.queue_page("<p>INET-IDが違います。ご確認の上、再度入力してください。</p>");
    std::memset(scratch, 'Z', 8);
    EXPECT_EQ(call(110), BETPILOT_ERR_LOGIN_REFUSED);
    EXPECT_EQ(scratch[0], 'Z');
    EXPECT_EQ(driver.runs().size(), 1u);
    EXPECT_EQ(call(120), BETPILOT_ERR_NO_PAGE);  // no page left: the driver saved nothing
}

// Only the table of class news is read. Its cells are joined without the full-width space, the
// half-width space, the tab or the link tag, giving "システムメンテナンスのお知らせ". The second table is
// ignored.
const char kNoticesPage[] =
    "<HTML><BODY><H2>重要なお知らせ</H2>\r\n<TABLE class=news><TBODY>\r\n"
    "<TR><TD>　システム メンテナンス\t</TD></TR>\r\n<TR><TD><A href=x>のお知らせ</A></TD></TR>\r\n"
    "</TBODY></TABLE><TABLE><TBODY><TR><TD>other</TD></TR></TBODY></TABLE></BODY></HTML>";

// The buffer gets the exact document. The byte after it keeps its 'Z', so ipat_call writes no
// terminating zero.
TEST_F(CallFrameTest, NoticesDocumentLeavesTheBufferBeyondItAlone) {
    driver.queue_page(kNoticesPage);
    std::memset(scratch, 'Z', 1024);
    EXPECT_EQ(call(120), 0);
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n"
        "  <important_news>システムメンテナンスのお知らせ</important_news>\r\n</ipat>\r\n";
    EXPECT_EQ(std::string(scratch, doc.size()), doc);
    EXPECT_EQ(scratch[doc.size()], 'Z');

    // A page without a news table still gives the document, with an empty important_news element.
    driver.queue_page("<p>no notices today</p>");
    EXPECT_EQ(call(120), 0);
    const std::string empty =
        "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n  "
        "<important_news></important_news>\r\n</ipat>\r\n";
    EXPECT_EQ(std::string(scratch, empty.size()), empty);
}

// The advice of a refusal page stays readable through betpilot_last_advice until the next call. It
// is emptied by an accepted call and by one refused before any page.
TEST_F(CallFrameTest, TheAdviceOfTheCallsRefusalPageUntilTheNextCall) {
    auto advice = [] {
        char text[512] = {};
        int32_t length = -1;
        EXPECT_EQ(betpilot_last_advice(text, sizeof text, &length), 0);
        // The reported length is the text's length without the terminating zero.
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(text)));
        return std::string(text);
    };
    driver.queue_page("<p>INET-IDが違います。ご確認の上、再度入力してください。</p>");
    EXPECT_EQ(call(110), BETPILOT_ERR_LOGIN_REFUSED);
    const std::string expected =
        "加入者番号,暗証番号,P-ARS番号,INET-IDを環境設定画面ＩＰＡＴで確認後、再実行して下さい。Code = (043/2010)";
    EXPECT_EQ(advice(), expected);
    char small[8];
    int32_t length = 0;
    // An 8-byte buffer is too small. The call still reports the full length, so the caller can
    // size a second buffer.
    EXPECT_EQ(betpilot_last_advice(small, sizeof small, &length), BETPILOT_ERR_BUFFER_SMALL);
    EXPECT_EQ(length, static_cast<int32_t>(expected.size()));

    EXPECT_EQ(call(220), 0);  // accepted without a page
    EXPECT_EQ(advice(), "");
    driver.queue_page("<p>セッションが無効となったか、又はタイムアウトとなりました。</p>");
    EXPECT_EQ(call(120), BETPILOT_ERR_SESSION);
    EXPECT_EQ(advice(), "セッションが無効となったか、又はタイムアウトとなりました。Code = WE0Z02");
    EXPECT_EQ(call(999), BETPILOT_ERR_ARGUMENT);  // refused before any page
    EXPECT_EQ(advice(), "");
}

// The progress handler receives the same steps as the window, including the result-data step at 90
// for code 120. With the window removed it still gets every set_progress step, and a null handler
// stops the reporting even though a context is passed.
TEST_F(CallFrameTest, TheProgressHandlerIsToldEveryStepOfTheWindowAlsoWithoutOne) {
    Steps steps;
    betpilot_set_progress_handler(record_step, &steps);
    driver.queue_page(kNoticesPage);
    EXPECT_EQ(call(120), 0);
    EXPECT_EQ(steps, env.progress);
    EXPECT_EQ(steps,
              (Steps{{"IPAT制御開始", 0}, {"IPAT開催要項", 30}, {"IPAT結果データセット", 90}, {"IPAT制御終了", 100}}));

    steps.clear();
    library_state().f_web.reset();  // a host without the window
    set_progress(0, "ラベル", -1);
    set_progress(0, "x", 42);
    EXPECT_EQ(steps, (Steps{{"ラベル", -1}, {"x", 42}}));

    betpilot_set_progress_handler(nullptr, &steps);
    set_progress(0, "y", 50);
    EXPECT_EQ(steps.size(), 2u);
}

// Every result code needs a non-empty text in each language. The two texts differ, and the English
// one is printable ASCII only. An unknown code such as 7 gives an empty string.
TEST(ResultText, EveryCodeOfTheEntryPointsInBothLanguages) {
    for (int32_t code : {BETPILOT_OK,
                         BETPILOT_ERR_DRIVER,
                         BETPILOT_ERR_ARGUMENT,
                         BETPILOT_ERR_XML_STRUCTURE,
                         BETPILOT_ERR_BUFFER_SMALL,
                         BETPILOT_ERR_CREDENTIALS,
                         BETPILOT_ERR_CLOSED,
                         BETPILOT_ERR_LOGIN_REFUSED,
                         BETPILOT_ERR_NO_INFORMATION,
                         BETPILOT_ERR_ODDS_NOT_READY,
                         BETPILOT_ERR_SESSION,
                         BETPILOT_ERR_TRANSITION,
                         BETPILOT_ERR_LIMIT,
                         BETPILOT_ERR_VOTE_REFUSED,
                         BETPILOT_ERR_LOGIN_IMPOSSIBLE,
                         BETPILOT_ERR_NO_FILE,
                         BETPILOT_ERR_BUSY,
                         BETPILOT_ERR_INTERRUPTED,
                         BETPILOT_ERR_OUTCOME_UNKNOWN,
                         BETPILOT_ERR_NO_PAGE,
                         BETPILOT_ERR_EXCEPTION}) {
        const std::string japanese = betpilot_result_text(code, BETPILOT_TEXT_JAPANESE);
        const std::string english = betpilot_result_text(code, BETPILOT_TEXT_ENGLISH);
        EXPECT_FALSE(japanese.empty()) << code;
        EXPECT_FALSE(english.empty()) << code;
        EXPECT_NE(japanese, english) << code;
        for (char c : english) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;  // plain ASCII
    }
    EXPECT_STREQ(betpilot_result_text(BETPILOT_ERR_LOGIN_REFUSED, BETPILOT_TEXT_ENGLISH),
                 "login refused: wrong INET-ID, subscriber number, PIN or P-ARS number");
    EXPECT_STREQ(betpilot_result_text(7, BETPILOT_TEXT_JAPANESE), "");
}

// ipat_call_s leaves a buffer that is too small untouched and reports the document's full length.
// The document is kept, so betpilot_last_document can copy it without a second request. That copy
// needs room for a terminating zero: with a length of 130, a 130-byte buffer is too small and 131
// bytes fit.
TEST_F(CallFrameTest, SizedCallNeverOverrunsAndKeepsTheDocument) {
    driver.queue_page(kNoticesPage);
    char small[40];
    std::memset(small, 'Z', sizeof small);
    int32_t length = -1;
    EXPECT_EQ(ipat_call_s(120, 2, "", small, sizeof small, &length, ""), 0);
    EXPECT_EQ(small[0], 'Z');
    ASSERT_GT(length, 40);
    std::vector<char> whole(length + 1);
    int32_t again = 0;
    EXPECT_EQ(betpilot_last_document(whole.data(), length, &again), BETPILOT_ERR_BUFFER_SMALL);  // no room for the zero
    EXPECT_EQ(betpilot_last_document(whole.data(), length + 1, &again), 0);
    EXPECT_EQ(again, length);
    EXPECT_EQ(std::string(whole.data()).rfind("<?xml", 0), 0u);
    EXPECT_EQ(driver.runs().size(), 1u);  // fetched without asking the service again

    driver.queue_page(kNoticesPage);
    std::vector<char> big(length);
    // Here a buffer of exactly the document's length is enough, since ipat_call_s writes no
    // terminating zero.
    EXPECT_EQ(ipat_call_s(120, 2, "", big.data(), length, &again, ""), 0);  // exactly fits
    EXPECT_EQ(std::string(big.data(), length), std::string(whole.data()));

    // A call refused on its arguments reports length 0 and discards the kept document.
    EXPECT_EQ(ipat_call_s(999, 2, "", big.data(), length, &again, ""), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(betpilot_last_document(whole.data(), length + 1, &again), 0);
    EXPECT_EQ(again, 0);
}

// A meeting-outline page: the Kyoto meeting comes first in the page, Tokyo
// second; each meeting's markers follow its heading. Tokyo shows
// tokyo_races races.
std::string outline_page(int tokyo_races = 12) {
    // One row of a meeting table: a header cell with class h, then one centered cell per race.
    auto row = [](const char* label, const std::vector<std::string>& cells) {
        std::string r = "<TR><TD class=h>" + std::string(label) + "</TD>";
        for (const std::string& c : cells) r += "<TD align=center>" + c + "</TD>";
        return r + "</TR>\r\n";
    };
    std::vector<std::string> k_runners, k_close, k_sale, k_cancel, t_runners, t_close, t_sale, t_cancel;
    // Kyoto: race 2 shows "-" for its runners (0 in the document), races 1 and 2 have ended sales,
    // and race 1's scratched horses "3&nbsp;7" come out as "37".
    for (int r = 1; r <= 12; ++r) {
        k_runners.push_back(r == 2 ? "-" : std::to_string(6 + r));
        k_close.push_back(std::to_string(9 + r) + ":05");
        k_sale.push_back(r < 3 ? "発売終了" : "発売中");
        k_cancel.push_back(r == 1 ? "3&nbsp;7" : "&nbsp;");
    }
    // Tokyo's runners are 18 - r % 3: race 1 gives 17, race 2 16, race 3 18. Race 11 has horse 12
    // scratched.
    for (int r = 1; r <= tokyo_races; ++r) {
        t_runners.push_back(std::to_string(18 - r % 3));
        t_close.push_back(std::to_string(9 + r) + ":40");
        t_sale.push_back("発売前");
        t_cancel.push_back(r == 11 ? "12" : "&nbsp;");
    }
    std::string p = "<HTML><HEAD><TITLE>メニュー</TITLE></HEAD><BODY>\r\n<TABLE><TR><TD>ようこそ</TD></TR></TABLE>\r\n";
    // The heading the meeting's values come from: course name in TH, the kai in bold, then day
    // number and weekday, then weather, turf and dirt separated by &nbsp;. For Kyoto these give
    // kai 5, nitime 3, day 土, 晴, 良 and 稍重.
    p += "<TABLE><TR><TH>京都競馬</TH><TD><B>第5回</B>&nbsp;第3日（土）</TD>"
         "<TD>天候：&nbsp;晴&nbsp;芝：&nbsp;良&nbsp;ダート：&nbsp;稍重</TD></TR></TABLE>\r\n<TABLE>\r\n";
    p += row("出走頭数", k_runners) + row("締切時刻", k_close) + row("発売状況", k_sale) + row("取消馬番", k_cancel);
    p += "</TABLE>\r\n<TABLE><TR><TH>東京競馬</TH><TD><B>第4回</B>&nbsp;第8日（土）</TD>"
         "<TD>天候：&nbsp;曇&nbsp;芝：&nbsp;稍重&nbsp;ダート：&nbsp;重</TD></TR></TABLE>\r\n<TABLE>\r\n";
    p += row("出走頭数", t_runners) + row("締切時刻", t_close) + row("発売状況", t_sale) + row("取消馬番", t_cancel);
    return p + "</TABLE></BODY></HTML>\r\n";
}

// Builds the expected XML of one meeting, with two-space indentation and CRLF endings. Each race
// row holds close time, runner count, sale state and scratched horses, in that order.
std::string meeting(int no, const char* kai, const char* course, const char* name, const char* nitime, const char* day,
                    const char* weather, const char* turf, const char* dirt,
                    const std::vector<std::vector<std::string>>& races) {
    std::string m = "  <data no=\"" + std::to_string(no) + "\">\r\n    <kai>" + kai + "</kai>\r\n    <course>" +
                    course + "</course>\r\n    <course_name>" + name + "</course_name>\r\n    <nitime>" + nitime +
                    "</nitime>\r\n    <day>" + day + "</day>\r\n    <weather>" + weather +
                    "</weather>\r\n    <turf_stat>" + turf + "</turf_stat>\r\n    <dirt_stat>" + dirt +
                    "</dirt_stat>\r\n";
    for (size_t r = 0; r < races.size(); ++r) {
        m += "    <race no=\"" + std::to_string(r + 1) + "\">\r\n      <close_time>" + races[r][0] +
             "</close_time>\r\n      <run_num>" + races[r][1] + "</run_num>\r\n      <sale_stat>" + races[r][2] +
             "</sale_stat>\r\n      <cancel_no>" + races[r][3] + "</cancel_no>\r\n    </race>\r\n";
    }
    return m + "  </data>\r\n";
}

// Meetings are ordered by course code, so Tokyo (05) comes before Kyoto (08) whatever the page
// order. The document is read in full through ipat_call_s.
TEST_F(CallFrameTest, MeetingOutlineInRacecourseOrderWithTwelveRaces) {
    driver.queue_page(outline_page());
    int32_t length = 0;
    ASSERT_EQ(ipat_call_s(110, 2, "", scratch, sizeof scratch, &length, ""), 0);
    const std::string doc(scratch, length);

    std::vector<std::vector<std::string>> tokyo, kyoto;
    for (int r = 1; r <= 12; ++r) {
        tokyo.push_back({std::to_string(9 + r) + ":40", std::to_string(18 - r % 3), "発売前", r == 11 ? "12" : ""});
        kyoto.push_back({std::to_string(9 + r) + ":05", r == 2 ? "0" : std::to_string(6 + r),
                         r < 3 ? "発売終了" : "発売中", r == 1 ? "37" : ""});
    }
    // Tokyo (05) is the first meeting although Kyoto (08) comes first in the page.
    const std::string want = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n" +
                             meeting(1, "4", "05", "東京", "8", "土", "曇", "稍重", "重", tokyo) +
                             meeting(2, "5", "08", "京都", "3", "土", "晴", "良", "稍重", kyoto) + "</ipat>\r\n";
    EXPECT_EQ(doc, want);
    // The runner counts a vote judges its bets against, from the same page.
    RunnerTable runners{};
    int error = 0;
    read_runner_counts(outline_page(), runners, error);
    EXPECT_EQ(runners[5][1], 17);
    EXPECT_EQ(runners[5][3], 18);
    EXPECT_EQ(runners[8][2], 0);
    EXPECT_EQ(runners[8][12], 18);
    EXPECT_EQ(runners[1][1], 0);
}

TEST_F(CallFrameTest, ARaceCellBeyondThePageEmptiesWhatFollows) {
    // Tokyo shows eleven races and is the last table of the page: its twelfth
    // scratched-horses cell cannot be found, which sets the shared error slot,
    // so every value read after it (Kyoto's) is empty; the lines are written.
    driver.queue_page(outline_page(11));
    int32_t length = 0;
    ASSERT_EQ(ipat_call_s(110, 2, "", scratch, sizeof scratch, &length, ""), 0);
    const std::string doc(scratch, length);
    // After the failed lookup every Kyoto value is empty, except run_num, which is written as 0.
    std::vector<std::vector<std::string>> kyoto(12, {"", "0", "", ""});
    // Tokyo's first race, read before the failure, is written in full.
    EXPECT_NE(doc.find("<race no=\"1\">\r\n      <close_time>10:40</close_time>\r\n      <run_num>17</run_num>"),
              std::string::npos);
    const std::string head = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
    EXPECT_NE(doc.find(meeting(2, "", "08", "京都", "", "", "", "", "", kyoto)), std::string::npos) << doc;
    EXPECT_EQ(doc.rfind(head, 0), 0u);
}

// A page without meetings returns success but writes nothing to the buffer.
TEST_F(CallFrameTest, OutlineWithoutMeetingsReturnsNoDocument) {
    driver.queue_page("<html><body>本日の開催はありません</body></html>");
    std::memset(scratch, 'Z', 8);
    EXPECT_EQ(call(110), 0);
    EXPECT_EQ(scratch[0], 'Z');
}

// Course codes 1 to 10 are accepted with or without a leading zero. Anything else, 0 and the empty
// string included, gives an empty name.
TEST(CourseName, Table) {
    EXPECT_EQ(course_name("5"), "東京");
    EXPECT_EQ(course_name("05"), "東京");
    EXPECT_EQ(course_name("1"), "札幌");
    EXPECT_EQ(course_name("10"), "小倉");
    for (const char* bad : {"11", "0", "x", ""}) EXPECT_EQ(course_name(bad), "") << bad;
}

}  // namespace
}  // namespace betpilot

namespace betpilot {
namespace {

// An Env whose settings reader fails with an error of the system's.
class FailingEnv : public testing::RecordingEnv {
  public:
    // Throws only for the URL section while fail is set. Credentials and the other settings still
    // read, so the failure comes once the call reads the addresses.
    std::string ini_read(const std::string& p, const std::string& s, const std::string& k,
                         const std::string& d) override {
        if (fail && s == "URL") throw std::runtime_error("設定ファイルを読めません");
        return RecordingEnv::ini_read(p, s, k, d);
    }
    bool fail = false;
};

// Runs without the fixture, so it sets up the shared library state itself. A system error thrown
// inside the call must reach the handler as its own text, return 999, leave the buffer alone,
// remove the leftover request file under MODE 1, and still log the result.
TEST(CallFrameError, AnErrorIsShownGives999AndTheCallStillCleansUpAndLogs) {
    FailingEnv env;
    testing::TempDir dir;
    testing::MessageCapture captured;
    // library_state() is shared by the whole process, so base_dir, mode and f_web are set here and
    // f_web is reset at the end.
    LibraryState& st = library_state();
    st.base_dir = dir.base();
    st.mode = 1;
    st.f_web = std::make_unique<Tf_web>();
    env.cwd = dir.path().string();
    write_file(dir.path() / platform::env().library_file_name(), "");
    ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    platform::env().ini_write(dir.base() + "BETPILOT.ini", "DLL", "ACCOUNT_DIR", dir.base() + "accounts");
    write_file(dir.path() / "NAVIBOT.dat", "left from before");
    // Turned on only after setup, so ipat_config and the settings writes above are not affected.
    env.fail = true;
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    const std::string log = dir.base() + "call.log";
    EXPECT_EQ(ipat_call(150, 1, "", buffer, log.c_str()), BETPILOT_ERR_EXCEPTION);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, "設定ファイルを読めません");
    EXPECT_EQ(buffer[0], 'Z');
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NAVIBOT.dat"));
    EXPECT_NE(read_file(log).find("処理コード=150[戻値:999]\r\n"), std::string::npos);
    st.f_web.reset();
}

}  // namespace
}  // namespace betpilot
