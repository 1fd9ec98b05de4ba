// ipatsim over the network, read the way the library reads the pages.
// Runs through with-ipatsim, which names the simulator in IPATSIM_HTTP_URL,
// IPATSIM_HTTPS_URL and IPATSIM_CA_FILE.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "page_scan.h"
#include "test_support.h"

namespace {

using ipatsim::scan::between;
using ipatsim::scan::find;
using ipatsim::scan::form_value;
using nlohmann::json;

// The INET-ID of the default account; inetid_ starts from it, and the inquiry and balance posts
// send it directly.
const std::string kInetId = "A1B2C3D4";
// The login post's fields after uh. u is i, p and r run together (12345678 + 1234 + 5678 gives
// 1234567812345678); bad_pin further down builds its u the same way.
const std::string kLogin = "&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678";
// The i, p and r of kLogin again; execute sends them with the slots, which is why the library's
// execution form needs no PIN typed in.
const std::string kCredentials = "&i=12345678&p=1234&r=5678";
const char* kForm = "application/x-www-form-urlencoded";

// A missing variable becomes a test failure, not an abort: the empty result still lets the clients
// be built, and their requests then fail.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset.
    if (!v || !*v) {
        ADD_FAILURE() << name << " is not set: run these tests through tests/support/with-ipatsim";
        return "";
    }
    return v;
}

// The refusal table the library classifies pages with: the row of the
// first signature found, 0 for none.
int classify(const std::string& page) {
    // One refusal: with both set, the page needs both texts; otherwise either text is enough.
    struct Row {
        const char* first;
        const char* second;
        bool both;
    };
    // Order is meaningful: classify returns the first row that matches, so a row's 1-based
    // position is the number the tests compare against (5 for a wrong PIN, 10 for a second use of
    // a page, 12 for a refused batch).
    static const Row rows[] = {
        {"時間帯は、投票のお申込みを受け付けておりません", "Internal Server Error", false},
        {"ご利用ありがとうございます", "初期画面からINET-IDを入力してやり直してください", true},
        {"認証エラー", "ＩＮＥＴ－ＩＤが違います。正しいＩＮＥＴ－ＩＤを入力して下さい", true},
        {"INET-IDが間違っています。", "ブラウザのバックボタンで戻って再度入力してください。", true},
        {"加入者番号、暗証番号、P-ARS番号が間違っています", "ご確認の上、再度入力してください。", true},
        {"INET-IDが違います", "ご確認の上、再度入力してください。", true},
        {"指定された年次、回次、競馬場、日次、レース番号では該当する情報がありませんでした。", "", false},
        {"指定されたレースのオッズはまだ発表されておりません。", "", false},
        {"セッションが無効となったか、又はタイムアウトとなりました。", "", false},
        {"無効な画面遷移です。", "", false},
        {"購入限度額を超えました。", "", false},
        {"投票が受け付けられませんでした。", "", false},
        {"ログインできません。", "", false},
    };
    // 13 is the row count; a refusal the simulator is asked for beyond it (14) is rejected with
    // status 400 in FaultsFireAsAskedThenStop.
    for (int i = 0; i < 13; ++i) {
        const bool a = find(page, rows[i].first) != std::string::npos;
        // The *second test keeps an empty second text from counting as found, so rows with ""
        // match on their first text alone.
        const bool b = *rows[i].second && find(page, rows[i].second) != std::string::npos;
        // Row 1 is an either-text row: a 500 page carrying only "Internal Server Error" still
        // classifies as 1, as FaultsFireAsAskedThenStop expects.
        if (rows[i].both ? (a && b) : (a || b)) return i + 1;
    }
    // 0 means no refusal signature at all, which is what every test takes as a page that worked.
    return 0;
}

// The values a logged-in caller sends back on its later posts, plus the two login pages for tests
// that read them.
struct Session {
    // Read from the menu by take_session_values, so they are the menu's values, not the notices
    // page's.
    std::string uh, u, nm, zj;
    std::string notices;  // the page the login post reached
    std::string menu;     // the page past the notices
};

// Talks to with-ipatsim's simulator through its control paths (/__sim/...) and through the
// service's pages, and resets it around each test so every test starts from an empty ledger and
// receipt 0001.
class Sim : public ::testing::Test {
  protected:
    // Both clients come from the environment: http_ for the top page, https_ for everything else.
    Sim() : http_(env("IPATSIM_HTTP_URL")), https_(env("IPATSIM_HTTPS_URL")) {
        std::signal(SIGPIPE, SIG_IGN);  // a dropped connection is an error, not the end
        // The HTTPS client verifies the simulator's certificate against the CA file with-ipatsim
        // names; a mismatch fails the request.
        https_.set_ca_cert_path(env("IPATSIM_CA_FILE").c_str());
        https_.enable_server_certificate_verification(true);
    }

    // The reset before each test is what makes the fixed receipt numbers and empty-ledger checks
    // hold; the one after leaves the simulator clean for the next process.
    void SetUp() override { control("/__sim/reset", json::object()); }
    void TearDown() override { control("/__sim/reset", json::object()); }

    // Posts a JSON body to a control path and expects status 200; the reply is parsed without
    // throwing, so a reply that is not JSON comes back as a discarded value.
    json control(const std::string& path, const json& body) {
        auto res = main_->Post(path, body.dump(), "application/json");
        EXPECT_TRUE(res && res->status == 200) << path << " " << body.dump();
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // Unlike control, a body that is not JSON throws here and fails the test.
    json ledger() {
        auto res = main_->Get("/__sim/ledger");
        EXPECT_TRUE(res);
        return res ? json::parse(res->body) : json();
    }

    // A page of the service; an empty text when no answer came.
    std::string post(const std::string& path, const std::string& form) {
        // Every service page must come back 200 with the Shift_JIS content type; the body is still
        // returned on a wrong status so classify can name the refusal it carries.
        auto res = main_->Post(path, form, kForm);
        EXPECT_TRUE(res) << path;
        if (!res) return "";
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=Shift_JIS");
        return res->body;
    }

    // The simulator's internal state, read for account balances, receipts_today and
    // session_timeout_ms.
    json state() {
        auto res = main_->Get("/__sim/state");
        EXPECT_TRUE(res);
        return res ? json::parse(res->body) : json();
    }

    // Every login starts from a fresh top page, since its uh is what the login post must carry.
    std::string top_uh() {
        auto res = plain_->Get("/");
        EXPECT_TRUE(res && res->status == 200);
        return res ? form_value(res->body, "uh").value : "";
    }

    // On with-ipatsim's day this post lands on the notices page, not the menu.
    std::string notices_page() { return post("/pw_020_i.cgi", "uh=" + top_uh() + kLogin); }

    // Two posts: kLogin reaches the notices, and a second post, built from the notices page's own
    // form values, reaches the menu.
    Session login() {
        const std::string notices = notices_page();
        auto v = [&](const char* n) { return form_value(notices, n).value; };
        Session s;
        s.notices = notices;
        s.menu = post("/pw_020_i.cgi", "uh=" + v("uh") + "&inetid=" + inetid_ + "&g=" + v("g") + "&u=" + v("u") +
                                           "&nm=" + v("nm") + "&zj=" + v("zj"));
        // The menu hands out a new uh (LoginPagesCarryEveryFieldInItsForm checks it differs), so
        // later posts use the menu's values.
        take_session_values(s);
        return s;
    }

    // The login of a day without notices: the login post leads straight to
    // the menu.
    Session login_without_notices(const std::string& login_form) {
        // For days whose data has no notices; the login form is given whole because these days use
        // other accounts.
        Session s;
        s.menu = post("/pw_020_i.cgi", "uh=" + top_uh() + login_form);
        // Finding the notices heading here means the day has notices after all, and the menu
        // values would be wrong.
        EXPECT_EQ(find(s.menu, "重要なお知らせ"), std::string::npos);
        take_session_values(s);
        return s;
    }

    // The menu page from just before a meeting's heading on; empty when the
    // meeting is not there.
    static std::string meeting_section(const std::string& menu, const char* heading) {
        // Starts 20 bytes ahead of the heading so text just before it is kept; the meeting's later
        // cells are found by searching forward from there.
        const size_t p = find(menu, heading);
        return p == std::string::npos ? std::string() : menu.substr(p - 20);
    }

    // Overwrites all four values from the menu page; a page without one of them leaves it empty.
    static void take_session_values(Session& s) {
        s.uh = form_value(s.menu, "uh").value;
        s.u = form_value(s.menu, "u").value;
        s.nm = form_value(s.menu, "nm").value;
        s.zj = form_value(s.menu, "zj").value;
    }

    // The confirmation post: session values from the login, then the 50 slots.
    std::string confirm(const Session& s, const std::vector<std::string>& entries) {
        // g=050 and the session's uh and u, then exactly 50 slots: the given entries in order,
        // "=0" for every unused slot. Entries past the fiftieth are ignored.
        std::string form = "uh=" + s.uh + "&inetid=" + inetid_ + "&g=050&u=" + s.u;
        for (size_t i = 0; i < 50; ++i) {
            if (i < entries.size()) {
                form += entries[i];
            } else {
                // Eight bytes hold the longest "&50=0" and its terminator.
                char empty[8];
                // Two-digit, 1-based slot numbers: i = 0 gives "&01=0", i = 49 gives "&50=0".
                std::snprintf(empty, sizeof empty, "&%02zu=0", i + 1);
                form += empty;
            }
        }
        return form;
    }

    // Re-sends the confirmed slots with the confirmation page's uh and t, the fixed u and
    // credentials of the default account, and the total in both s and l; passing another form or
    // total lets tests make the execution disagree with what was confirmed.
    std::string execute(const std::string& confirm_form, const std::string& confirm_page, long total) {
        // Everything from the first slot on; confirm always writes "&01=", so the find cannot miss
        // for its forms.
        const std::string slots = confirm_form.substr(confirm_form.find("&01="));
        return post("/pw_070_i.cgi", "uh=" + form_value(confirm_page, "uh").value + "&inetid=" + inetid_ +
                                         "&g=060&u=1234567812345678&t=" + form_value(confirm_page, "t").value +
                                         kCredentials + slots + "&s=" + std::to_string(total) +
                                         "&l=" + std::to_string(total));
    }

    // The menu-page style post: session values, the screen's g, then a test-chosen tail.
    std::string inquiry(const Session& s, const std::string& path, const std::string& g, const std::string& tail) {
        return post(
            path, "uh=" + s.uh + "&inetid=" + inetid_ + "&g=" + g + "&u=" + s.u + "&nm=" + s.nm + "&zj=" + s.zj + tail);
    }

    httplib::Client http_;
    httplib::Client https_;
    // The simulator the helpers talk to: the top page over plain_, the rest
    // over main_ (with-ipatsim's unless a test starts one of its own).
    httplib::Client* plain_ = &http_;
    // Switched to a simulator of a test's own by OwnSim::start and back by its TearDown.
    httplib::Client* main_ = &https_;
    // Sent by login, confirm, execute and inquiry; a test on another account sets it before
    // logging in.
    std::string inetid_ = kInetId;
};

// Four bets written by hand in the wire format, 1,600 yen: a win on horse 5
// of Nakayama 11R, an exacta wheel 5 over 1 2 3 7 8 there, a trifecta wheel
// with multi on Nakayama 10R, and a bracket formation 1-2 on 11R.
const std::vector<std::string> kSample = {
    "&01=10006B101080000000000000001",
    "&02=10016B136080000000E3000000A",
    "&03=10026A138800000000600040002",
    "&04=10036B113800010000C00000003",
};
// The sum of the sample's four bets: the ledger keeps stakes 1, 10, 2 and 3, and the inquiry page
// shows 100, 1,000, 200 and 300 yen, so 1,600.
const long kSampleTotal = 1600;

// Checks which form of each page holds each field, as the library looks them up by form index, and
// that none is empty.
TEST_F(Sim, LoginPagesCarryEveryFieldInItsForm) {
    auto res = http_.Get("/");
    ASSERT_TRUE(res);
    // On the top page uh is in the second form.
    EXPECT_EQ(form_value(res->body, "uh").form, 2);

    const Session s = login();
    const std::string& notices = s.notices;
    EXPECT_EQ(classify(notices), 0);
    // The notices carry a table body after their heading.
    EXPECT_NE(between(notices, "重要なお知らせ", 1, "<TBODY>", "</TBODY>"), "");
    struct Expect {
        const char* name;
        int form;
    };
    for (const Expect& e : {Expect{"g", 1}, {"uh", 3}, {"u", 4}, {"nm", 2}, {"zj", 1}}) {
        const auto f = form_value(notices, e.name);
        EXPECT_EQ(f.form, e.form) << e.name;
        EXPECT_FALSE(f.value.empty()) << e.name;
    }

    EXPECT_EQ(classify(s.menu), 0);
    // If the menu still showed the notices, the library would take it for the notices page.
    EXPECT_EQ(find(s.menu, "重要なお知らせ"), std::string::npos) << "the driver would skip the notices again";
    for (const Expect& e :
         {Expect{"g", 1}, {"uh", 1}, {"u", 3}, {"nm", 2}, {"zj", 3}, {"nbc", 4}, {"nbf", 4}, {"mpnf", 2}}) {
        const auto f = form_value(s.menu, e.name);
        EXPECT_EQ(f.form, e.form) << e.name;
        EXPECT_FALSE(f.value.empty()) << e.name;
    }
    // u survives the login while uh changes on every page.
    EXPECT_EQ(s.u, form_value(notices, "u").value);
    EXPECT_NE(s.uh, form_value(notices, "uh").value) << "every page hands on a new uh";
}

TEST_F(Sim, MenuOutlineReadsAsTheLibraryReadsIt) {
    const std::string page = login().menu;
    // Indexed by course number minus one: names[5] is course 6.
    const char* names[] = {"札幌", "函館", "福島", "新潟", "東京", "中山", "中京", "京都", "阪神", "小倉"};
    std::vector<int> held;
    for (int c = 1; c <= 10; ++c)
        if (find(page, std::string(names[c - 1]) + "競馬") != std::string::npos) held.push_back(c);
    // With-ipatsim's day holds meetings at courses 6, 7 and 9 only.
    EXPECT_EQ(held, (std::vector<int>{6, 7, 9}));

    auto section = [&](int c) {
        const size_t p = find(page, std::string(names[c - 1]) + "競馬");
        // Starts up to 20 bytes before the meeting's heading, clamped at the page start.
        return page.substr(p < 20 ? 0 : p - 20);
    };
    // The race-th "<TD" cell after the label, with every "&nbsp;" removed so an empty cell
    // compares equal to "".
    auto cell = [](const std::string& sec, const char* label, int race) {
        const size_t p = find(sec, label);
        std::string v = between(p == std::string::npos ? sec : sec.substr(p), "<TD", race, ">", "<");
        // 6 is the length of "&nbsp;".
        for (size_t q; (q = v.find("&nbsp;")) != std::string::npos;) v.erase(q, 6);
        return v;
    };
    struct Meeting {
        int course;
        const char *kai, *nichi, *weather, *turf, *dirt;
    };
    for (const Meeting& m : {Meeting{6, "3", "2", "晴", "良", "良"}, Meeting{9, "2", "2", "曇", "稍重", "重"},
                             Meeting{7, "1", "4", "小雨", "重", "不良"}}) {
        const std::string sec = section(m.course);
        SCOPED_TRACE(m.course);
        EXPECT_EQ(between(sec, ">第", 1, "", "回"), m.kai);
        EXPECT_EQ(between(sec, ";第", 1, "", "日"), m.nichi);
        EXPECT_EQ(between(sec, "（", 1, "", "）"), "日");
        EXPECT_EQ(between(sec, "天候：", 1, "&nbsp;", "&nbsp;"), m.weather);
        EXPECT_EQ(between(sec, "芝：", 1, "&nbsp;", "&nbsp;"), m.turf);
        EXPECT_EQ(between(sec, "ダート：", 1, "&nbsp;", "<"), m.dirt);
        for (int r = 1; r <= 12; ++r) {
            // Every race of each meeting has at least 9 runners and a closing time of 5
            // characters.
            EXPECT_GE(std::stoi(cell(sec, "出走頭数", r)), 9);
            EXPECT_EQ(cell(sec, "締切時刻", r).size(), 5u);
        }
    }
    struct Race {
        int course, race;
        const char *runners, *sale, *scratched;
    };
    for (const Race& r :
         {Race{6, 11, "18", "発売中", ""}, Race{9, 1, "9", "発売中", ""}, Race{6, 7, "13", "発売中", "211"},
          Race{9, 5, "12", "発売中", "312"}, Race{7, 1, "12", "締切", ""}, Race{7, 12, "13", "発売中", ""}}) {
        SCOPED_TRACE(std::to_string(r.course) + "-" + std::to_string(r.race));
        const std::string sec = section(r.course);
        EXPECT_EQ(cell(sec, "出走頭数", r.race), r.runners);
        EXPECT_EQ(cell(sec, "発売状況", r.race), r.sale);
        EXPECT_EQ(cell(sec, "取消馬番", r.race), r.scratched);
    }
}

// A hand-written batch goes through confirmation and execution, is recorded once, and decodes into
// the expected bets.
TEST_F(Sim, HandEncodedBatchRoundTripsOnce) {
    const Session s = login();
    const std::string form = confirm(s, kSample);
    const std::string page = post("/pw_060_i.cgi", form);
    ASSERT_EQ(classify(page), 0) << page;
    EXPECT_EQ(form_value(page, "t").form, 1);
    EXPECT_EQ(form_value(page, "uh").form, 2);

    EXPECT_EQ(classify(execute(form, page, kSampleTotal)), 0);
    // Executing with the same t a second time gets row 10 and records nothing more, which the
    // single vote below confirms.
    EXPECT_EQ(classify(execute(form, page, kSampleTotal)), 10) << "a second execution of one t";

    const json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);
    const json& vote = l["votes"][0];
    // The first receipt after the reset in SetUp.
    EXPECT_EQ(vote["receipt"], "0001");
    EXPECT_EQ(vote["total"], kSampleTotal);
    ASSERT_EQ(vote["bets"].size(), 4u);
    struct Expect {
        int course, race;
        const char *kind, *how;
        json groups;
        bool multi;
        int stake;
    };
    const Expect expect[] = {
        {6, 11, "TAN", "NORMAL", json::parse("[[5],[],[]]"), false, 1},
        {6, 11, "UMATAN", "WHEEL1", json::parse("[[5],[],[1,2,3,7,8]]"), false, 10},
        {6, 10, "SANTAN", "WHEEL1", json::parse("[[1],[],[2,3]]"), true, 2},
        {6, 11, "WAKU", "FORMATION", json::parse("[[1],[2],[1,2]]"), false, 3},
    };
    for (size_t i = 0; i < 4; ++i) {
        const json& b = vote["bets"][i];
        SCOPED_TRACE(b.dump());
        // slot is the bet's 1-based position in the batch.
        EXPECT_EQ(b["slot"], i + 1);
        EXPECT_EQ(b["course"], expect[i].course);
        EXPECT_EQ(b["race"], expect[i].race);
        // Every sample bet is on the same weekday of with-ipatsim's day.
        EXPECT_EQ(b["weekday"], 1);
        EXPECT_EQ(b["kind"], expect[i].kind);
        EXPECT_EQ(b["how"], expect[i].how);
        EXPECT_EQ(b["groups"], expect[i].groups);
        EXPECT_EQ(b["multi"], expect[i].multi);
        // Stakes count 100-yen units: 1, 10, 2 and 3 units make the 1,600 yen of kSampleTotal.
        EXPECT_EQ(b["stake"], expect[i].stake);
    }
    ASSERT_EQ(l["confirmations"].size(), 1u);
    // The one confirmation is marked executed by the successful execution.
    EXPECT_TRUE(l["confirmations"][0]["executed"]);
}

TEST_F(Sim, ExecutionNeedsTheConfirmedBatchAndTotal) {
    const Session s = login();
    const std::string form = confirm(s, kSample);
    const std::string page = post("/pw_060_i.cgi", form);
    // A total 50 yen off, sent in s and l, is refused with row 12.
    EXPECT_EQ(classify(execute(form, page, kSampleTotal + 50)), 12) << "s and l are the confirmed total";
    // A form whose slots differ from the confirmed batch is refused even with its own matching
    // total of 100.
    EXPECT_EQ(classify(execute(confirm(s, {kSample[0]}), page, 100)), 12) << "other bets than confirmed";
    // Neither refusal records a vote.
    EXPECT_TRUE(ledger()["votes"].empty());
    // The refusals leave the confirmation usable: the right execution still goes through.
    EXPECT_EQ(classify(execute(form, page, kSampleTotal)), 0);
}

// The confirmation page as a person uses it: its form posts its own fields
// with the PIN and the total typed in; the service takes the rest from the
// session and the confirmation.
TEST_F(Sim, ConfirmationPageIsAFormAPersonSubmits) {
    const Session s = login();
    const std::string page = post("/pw_060_i.cgi", confirm(s, kSample));
    // The execution form as the page writes it, with its target and method.
    const size_t form_at = find(page, "<FORM NAME=exec ACTION=\"/pw_070_i.cgi\" METHOD=POST>");
    ASSERT_NE(form_at, std::string::npos);
    // Only the text up to this form's closing tag, so fields of other forms are not read.
    const std::string form = page.substr(form_at, page.find("</FORM>", form_at) - form_at);
    EXPECT_NE(find(form, "type=password size=6 name=p "), std::string::npos) << form;
    EXPECT_NE(find(form, "name=s "), std::string::npos) << form;
    EXPECT_NE(find(form, "type=submit value=\"投票する\""), std::string::npos) << form;
    std::string fields;
    // Only the fields the form itself carries; the typed PIN and total are appended per case.
    for (const char* name : {"uh", "t", "u", "g", "inetid"}) {
        const std::string v = form_value(form, name).value;
        EXPECT_FALSE(v.empty()) << name;
        fields += std::string(fields.empty() ? "" : "&") + name + "=" + v;
    }
    const std::string total = std::to_string(kSampleTotal);
    struct Case {
        std::string typed;
        int row;
    } refused[] = {
        {"&p=9999&s=" + total, 5},                          // wrong PIN
        {"&p=1234&s=1500", 12},                             // wrong total
        {"&p=1234&s=1,600", 12},                            // the total as digits only
        {"&p=1234", 12},                                    // no total
        {"&p=1234&s=" + total + "&i=12345678&r=5678", 10},  // numbers typed in: the library's form, u is not i+p+r
    };
    // Each refused submission is checked to leave the ledger empty.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(classify(post("/pw_070_i.cgi", fields + c.typed)), c.row);
        EXPECT_TRUE(ledger()["votes"].empty());
    }
    const std::string accepted = post("/pw_070_i.cgi", fields + "&p=1234&s=" + total);
    EXPECT_EQ(classify(accepted), 0);
    // The accepted page shows the first receipt number.
    EXPECT_NE(find(accepted, "<TH>受付番号</TH><td>0001</td>"), std::string::npos) << accepted;
    const json l = ledger();
    ASSERT_EQ(l["votes"].size(), 1u);
    EXPECT_EQ(l["votes"][0]["bets"].size(), kSample.size());
    EXPECT_EQ(l["votes"][0]["total"], kSampleTotal);
    // Submitting the same form again gets row 10, and the ledger still holds one vote.
    EXPECT_EQ(classify(post("/pw_070_i.cgi", fields + "&p=1234&s=" + total)), 10) << "a batch is voted once";
    EXPECT_EQ(ledger()["votes"].size(), 1u);
}

// After the sample is voted, the balance, receipt list and vote contents pages must read back the
// same vote.
TEST_F(Sim, InquiryPagesShowTheVote) {
    const Session s = login();
    const std::string form = confirm(s, kSample);
    ASSERT_EQ(classify(execute(form, post("/pw_060_i.cgi", form), kSampleTotal)), 0);

    // Balance: each label ends a cell and the amount is the next cell.
    const std::string balance = post("/pw_100_i.cgi", "uh=" + s.uh + "&inetid=" + kInetId + "&g=090&u=" + s.u);
    // The text between the next ">" and "<" after the label, which is the following cell's
    // content.
    auto amount = [&](const char* label) { return between(balance, label, 1, ">", "<"); };
    EXPECT_EQ(amount("１日分購入金額</TD>"), "1,600円");
    EXPECT_EQ(amount("累計購入金額</TD>"), "3,100円");  // the day before: 1,000 + 200 + 300
    EXPECT_EQ(amount("累計払戻金額</TD>"), "2,400円");
    EXPECT_EQ(amount("１日分払戻金額</TD>"), "0円");
    // 100,000 less the 1,600 voted; the account starts at 100,000
    // (ExecutionAfterARaceClosedIsRefused).
    EXPECT_EQ(amount("購入限度額</TD>"), "98,400円");
    EXPECT_EQ(amount("購入可能件数</TD>"), "996件");

    // Receipt numbers: the quoted value after each "Ub[".
    auto receipts = [&](const char* k) {
        // k chooses the list; each receipt is a quoted value after "Ub[".
        const std::string page = inquiry(s, "/pw_130_i.cgi", "090", std::string("&k=") + k);
        std::vector<std::string> numbers;
        // At most nine receipts, stopping at the first one missing.
        for (int n = 1; n < 10; ++n) {
            const std::string v = between(page, "Ub[", n, "\"", "\"");
            if (v.empty()) break;
            // Only the first four characters, the receipt number itself.
            numbers.push_back(v.substr(0, 4));
        }
        return numbers;
    };
    EXPECT_EQ(receipts("1"), (std::vector<std::string>{"0001"}));
    // k=2 also lists the day before's receipt 0002.
    EXPECT_EQ(receipts("2"), (std::vector<std::string>{"0001", "0002"}));

    // Vote contents of the latest vote.
    const std::string page = inquiry(s, "/pw_110_i.cgi", "090", "&k=3&n=0000");
    EXPECT_EQ(between(page, "受付番号", 1, "：", "&"), "0001");
    EXPECT_EQ(between(page, "受付時刻", 1, "：", "&").size(), 8u);
    EXPECT_EQ(between(page, "購入金額", 1, ";", "&"), "1,600円");
    EXPECT_EQ(between(page, "払戻金額", 1, ";", " "), "0円");
    // A four-bet vote has no fifth row.
    EXPECT_EQ(find(page, ">(5)<"), std::string::npos);
    struct Row {
        const char *course, *race, *kind, *how, *buy, *money;
    };
    const Row rows[] = {
        {"中山", "11R", "単勝　", "通常", "05", "100円"},
        {"中山", "11R", "馬連単", "１着流し", "05－01,02,03,07,08", "1,000円"},
        {"中山", "10R", "３連単", "１着流しマルチ", "01－02,03", "200円"},
        {"中山", "11R", "枠連　", "フォーメーション", "1－2", "300円"},
    };
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const std::string label = ">(" + std::to_string(k) + ")<";
        // The cells of row k, from its first "<TD>" to the row's end.
        const std::string row = between(page, label, 1, "<TD>", "</TR>", false);
        ASSERT_FALSE(row.empty());
        const Row& r = rows[k - 1];
        EXPECT_EQ(between(row, "<NOBR>", 1, "", "("), r.course);
        EXPECT_EQ(between(row, "<NOBR>", 1, "(", ")"), "日");
        EXPECT_EQ(between(row, "<NOBR>", 2, "", "<"), r.race);
        const std::string third = between(row, "<NOBR>", 3, "", "<", false);
        // The kind fills the start of the third cell and the way of buying begins 8 bytes in.
        EXPECT_EQ(third.substr(0, 6), r.kind);
        EXPECT_EQ(third.substr(8), r.how);
        std::string buy = between(row, "align=left", 1, ">", "</NOBR", false);
        // Each group starts a new line in the cell; joining them with "－" gives e.g.
        // "05－01,02,03,07,08".
        for (size_t q; (q = buy.find("<BR><NOBR>")) != std::string::npos;) buy.replace(q, 10, "－");
        for (size_t q; (q = buy.find("<NOBR>")) != std::string::npos;) buy.erase(q, 6);
        EXPECT_EQ(buy, r.buy);
        EXPECT_EQ(between(row, "<NOBR>", 5, "", "<"), r.money);
        // The sixth cell is "－" for every bet of an undecided vote.
        EXPECT_EQ(between(row, "<NOBR>", 6, "", "<"), "－");
    }

    // A receipt of the day before, asked by its number.
    const std::string before = inquiry(s, "/pw_110_i.cgi", "130", "&k=2&n=0002");
    EXPECT_EQ(between(before, "受付番号", 1, "：", "&"), "0002");
    // The day before's bet is on a Saturday.
    EXPECT_EQ(between(between(before, ">(1)<", 1, "<TD>", "</TR>", false), "<NOBR>", 1, "(", ")"), "土");
}

// Every batch the day cannot sell is refused at confirmation; the why texts name the reason each
// entry carries.
TEST_F(Sim, ConfirmationRefusesWhatTheDayCannotSell) {
    struct Case {
        const char* why;
        const char* entry;
        int row;
    };
    const Case cases[] = {
        {"a Saturday", "&01=10006B701080000000000000001", 12},
        {"no meeting at Tokyo", "&01=10005B101080000000000000001", 12},
        {"horse 10 in a race of 9", "&01=100091101004000000000000001", 12},
        {"horse 4 scratched", "&01=100063101100000000000000001", 12},
        {"sale closed", "&01=100071101080000000000000001", 12},
        {"exacta with one number", "&01=10006B106080000000000000001", 12},
        {"stake 0", "&01=10006B101080000000000000000", 12},
        {"index of another slot", "&01=10056B101080000000000000001", 12},
        {"100,100 yen over the limit", "&01=10006B1010800000000000003E9", 11},
    };
    // One session serves every case, so refusals must not end it.
    const Session s = login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {c.entry}))), c.row);
    }
    // After all the refusals the same session confirms a good batch.
    EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {kSample[0]}))), 0) << "the session is still good";
    EXPECT_TRUE(ledger()["votes"].empty());
}

// A race of the batch closes between the confirmation and the execution:
// the execution is refused as the service refuses it, nothing recorded,
// nothing charged.
TEST_F(Sim, ExecutionAfterARaceClosedIsRefused) {
    // The race closes after confirmation succeeded, so only the execution can refuse.
    const Session s = login();
    const std::string form = confirm(s, kSample);
    const std::string page = post("/pw_060_i.cgi", form);
    ASSERT_EQ(classify(page), 0) << page;
    // Nakayama 10R is the race of the third bet only.
    control("/__sim/config", json::parse(R"({"sales": [{"course": 6, "race": 10, "sale": "closed"}]})"));
    const std::string refused = execute(form, page, kSampleTotal);
    EXPECT_EQ(classify(refused), 12);
    // The refusal names the closed race.
    EXPECT_NE(find(refused, "中山10Rの発売は締め切られました。"), std::string::npos) << refused;
    const json l = ledger();
    EXPECT_TRUE(l["votes"].empty());
    ASSERT_EQ(l["confirmations"].size(), 1u);
    EXPECT_FALSE(l["confirmations"][0]["executed"]);
    const json account = state()["accounts"][0];
    // The balance is untouched and no receipt was issued.
    EXPECT_EQ(account["balance"], 100000);
    EXPECT_TRUE(account["receipts_today"].empty());
}

// The login refusal each configured setting gives, and the refusal later pages give without a
// session.
TEST_F(Sim, WrongCredentialsAnswerTheConfiguredRefusal) {
    struct Case {
        json config;
        std::string form;
        int row;
    };
    const std::string good = "&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678";
    // u follows the same i+p+r rule with the wrong PIN, so only the PIN is wrong.
    const std::string bad_pin = "&i=12345678&p=9999&r=5678&inetid=A1B2C3D4&g=080&u=1234567899995678";
    const std::string bad_id = "&i=12345678&p=1234&r=5678&inetid=ZZZZZZZZ&g=080&u=1234567812345678";
    // Unconfigured, a wrong PIN gives row 5 and a wrong INET-ID row 4; the settings pick a row by
    // number or, as "auth_error", by name.
    const Case cases[] = {
        {json::object(), bad_pin, 5},
        {json::object(), bad_id, 4},
        {{{"wrong_credentials_refusal", 13}}, bad_pin, 13},
        {{{"wrong_inetid_refusal", "auth_error"}}, bad_id, 3},
        {{{"wrong_inetid_refusal", 2}}, bad_id, 2},
        {json::object(), good, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form + " " + c.config.dump());
        // Each case sets only its own setting.
        control("/__sim/config", c.config);
        EXPECT_EQ(classify(post("/pw_020_i.cgi", "uh=" + top_uh() + c.form)), c.row);
        // The driver's next line in the same run reaches a page without a
        // session: a refused login's refusal again, else the time-out.
        const std::string inetid = c.form.find("ZZZZZZZZ") != std::string::npos ? "ZZZZZZZZ" : kInetId;
        for (const char* path : {"/pw_100_i.cgi", "/pw_130_i.cgi"})
            EXPECT_EQ(classify(post(path, "uh=&inetid=" + inetid + "&g=090&u=&nm=&zj=&k=1")), c.row == 0 ? 9 : c.row)
                << path;
    }
}

// The login's values keep working after newer pages, wrong values are refused, and an idle session
// times out.
TEST_F(Sim, LoginValuesStayValidAndIdleSessionsTimeOut) {
    const Session s = login();
    // Later pages hand out newer values; the login's ones keep working.
    const std::string balance = post("/pw_100_i.cgi", "uh=" + s.uh + "&inetid=" + kInetId + "&g=090&u=" + s.u);
    ASSERT_EQ(classify(balance), 0);
    // The balance page hands out a newer uh, yet the login's one is used next and still works.
    EXPECT_NE(form_value(balance, "uh").value, s.uh);
    EXPECT_EQ(classify(inquiry(s, "/pw_130_i.cgi", "090", "&k=1")), 0);
    // k=4 is refused with row 10 where k=1 works.
    EXPECT_EQ(classify(inquiry(s, "/pw_130_i.cgi", "090", "&k=4")), 10);
    EXPECT_EQ(classify(post("/pw_100_i.cgi", "uh=" + s.uh + "&inetid=" + kInetId + "&g=090&u=X")), 10);

    // With a 1 ms time-out, 20 ms of idleness is enough for the next page to answer row 9.
    control("/__sim/config", {{"session_timeout_ms", 1}});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(classify(post("/pw_100_i.cgi", "uh=" + s.uh + "&inetid=" + kInetId + "&g=090&u=" + s.u)), 9);
}

// Each screen accepts the g the menu gave and refuses another one with row 10.
TEST_F(Sim, ScreensCheckTheirParameters) {
    const Session s = login();
    const std::string g = form_value(s.menu, "g").value;
    for (const char* path : {"/pw_050_i.cgi", "/pw_090_i.cgi", "/pw_400_i.cgi", "/pw_510_i.cgi", "/pw_800_i.cgi"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(classify(inquiry(s, path, g, "")), 0);
        EXPECT_EQ(classify(inquiry(s, path, "050", "")), 10);
    }
    // The query of the account pages, built from the menu's values.
    const std::string account = "?uh=" + s.uh + "&inetid=" + kInetId + "&i=12345678&u=" + s.u +
                                "&nbc=" + form_value(s.menu, "nbc").value + "&nbf=" + form_value(s.menu, "nbf").value +
                                "&mpnf=" + form_value(s.menu, "mpnf").value;
    for (const char* path : {"/jraaccount2036/menu", "/jraaccount2036/password"}) {
        SCOPED_TRACE(path);
        auto ok = https_.Get(path + account);
        ASSERT_TRUE(ok);
        EXPECT_EQ(classify(ok->body), 0);
        // A trailing "x" spoils the last value, and the page refuses with row 10.
        auto bad = https_.Get(path + account + "x");
        ASSERT_TRUE(bad);
        EXPECT_EQ(classify(bad->body), 10);
        // A person's link carries no subscriber number; a wrong one is refused.
        std::string without_i = account;
        // 11 is the length of "&i=12345678".
        without_i.erase(without_i.find("&i=12345678"), 11);
        // substr(1) drops the "?" so the query becomes a form body.
        EXPECT_EQ(classify(post(path, without_i.substr(1))), 0);
        std::string wrong_i = account;
        wrong_i.replace(wrong_i.find("&i=12345678"), 11, "&i=12345679");
        EXPECT_EQ(classify(post(path, wrong_i.substr(1))), 10);
    }
    // The /p/s screen takes Mnu02 and refuses Mnu01.
    EXPECT_EQ(classify(post("/p/s", "i=" + kInetId + "&g=Mnu02")), 0);
    EXPECT_EQ(classify(post("/p/s", "i=" + kInetId + "&g=Mnu01")), 10);
}

// Each fault action fires for as many requests as asked, then the pages come back normal.
TEST_F(Sim, FaultsFireAsAskedThenStop) {
    for (int row = 1; row <= 13; ++row) {
        // A count of 1 makes each refusal answer one request, so the loop goes through all 13 rows
        // in turn.
        control("/__sim/fault", {{"path", "/"}, {"count", 1}, {"action", "refusal"}, {"refusal", row}});
        auto res = http_.Get("/");
        ASSERT_TRUE(res);
        EXPECT_EQ(classify(res->body), row);
    }
    // After the thirteen one-shot faults the top page is normal again.
    EXPECT_EQ(form_value(http_.Get("/")->body, "uh").form, 2) << "the faults are used up";

    // "any" path: the next two requests, whatever their path, get a 500 page.
    control("/__sim/fault", {{"path", "any"}, {"count", 2}, {"action", "server_error"}});
    for (int i = 0; i < 2; ++i) {
        auto res = https_.Post("/pw_100_i.cgi", "", kForm);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        EXPECT_EQ(classify(res->body), 1);
    }
    // With the faults used up, an empty post reaches the page and gets row 9.
    EXPECT_EQ(classify(post("/pw_100_i.cgi", "")), 9) << "past the faults: no session";

    control("/__sim/fault", {{"path", "/pw_020_i.cgi"}, {"action", "drop"}});
    // The drop fault closes the connection, so httplib returns no result.
    EXPECT_FALSE(https_.Post("/pw_020_i.cgi", "uh=" + top_uh() + kLogin, kForm)) << "dropped connection";
    // The next login goes through.
    EXPECT_EQ(classify(notices_page()), 0);

    control("/__sim/fault", {{"path", "/"}, {"action", "delay"}, {"ms", 5000}});
    httplib::Client impatient(env("IPATSIM_HTTP_URL"));
    // 0 seconds and 300,000 microseconds: 0.3 s against a 5,000 ms delay, so the read times out.
    impatient.set_read_timeout(0, 300000);
    EXPECT_FALSE(impatient.Get("/")) << "the answer came before the delay";

    const Session s = login();
    // With sales closed, confirmation and the betting screen answer row 1 while the balance page
    // still works.
    control("/__sim/fault", {{"closed", true}});
    EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {kSample[0]}))), 1);
    EXPECT_EQ(classify(inquiry(s, "/pw_050_i.cgi", form_value(s.menu, "g").value, "")), 1);
    EXPECT_EQ(classify(post("/pw_100_i.cgi", "uh=" + s.uh + "&inetid=" + kInetId + "&g=090&u=" + s.u)), 0);
    control("/__sim/fault", {{"closed", false}});
    EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {kSample[0]}))), 0);

    // Refusal 14 is past the table's 13 rows and is rejected with status 400.
    auto bad = https_.Post("/__sim/fault", R"({"action":"refusal","refusal":14})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

// A client that keeps its connection: a fault answered in place of a page
// leaves it whole, so the next request on it is read as it was sent.
TEST_F(Sim, AFaultLeavesAKeptConnectionWhole) {
    // A keep-alive HTTPS client of its own, verified like https_.
    httplib::Client kept(env("IPATSIM_HTTPS_URL"));
    kept.set_ca_cert_path(env("IPATSIM_CA_FILE").c_str());
    kept.enable_server_certificate_verification(true);
    kept.set_keep_alive(true);
    struct Case {
        const char* action;
        int status;
        int row;  // of the page answered in place of the login
    } cases[] = {{"refusal", 200, 13}, {"server_error", 500, 1}, {"empty", 200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A reset per case so the last ledger request is this case's.
        control("/__sim/reset", json::object());
        control("/__sim/fault", {{"path", "/pw_020_i.cgi"}, {"action", c.action}, {"refusal", 13}});
        auto faulted = kept.Post("/pw_020_i.cgi", "uh=" + top_uh() + kLogin, kForm);
        ASSERT_TRUE(faulted);
        EXPECT_EQ(faulted->status, c.status);
        EXPECT_EQ(classify(faulted->body), c.row);
        auto next = kept.Post("/pw_020_i.cgi", "uh=" + top_uh() + kLogin, kForm);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
        EXPECT_EQ(classify(next->body), 0);
        EXPECT_NE(form_value(next->body, "uh").value, "") << next->body;
        const json requests = ledger()["requests"];
        ASSERT_GE(requests.size(), 2u);
        // The last recorded request came on the kept connection.
        EXPECT_EQ(requests.back()["new_connection"], false) << requests.dump();
    }
}

// Run with IPATSIM_DATA naming tests/ipatsim/data/small-day.json.
TEST_F(Sim, DataFileGivesTheDay) {
    // The small day's account; confirm and inquiry pick it up from inetid_.
    inetid_ = "ZX98YW76";
    // u is again i, p and r run together: 87654321, 4321, 8765.
    const Session s = login_without_notices(
        "&i=87654321&p=4321&r=8765&inetid=ZX98YW76&g=080&u=87654321"
        "4321"
        "8765");
    const std::string sec = meeting_section(s.menu, "東京競馬");
    ASSERT_FALSE(sec.empty());
    EXPECT_EQ(between(sec, ">第", 1, "", "回"), "3");
    EXPECT_EQ(between(sec, "（", 1, "", "）"), "土");
    EXPECT_EQ(between(sec, "天候：", 1, "&nbsp;", "&nbsp;"), "雨");
    EXPECT_EQ(between(sec, "ダート：", 1, "&nbsp;", "<"), "不良");
    const size_t sale = find(sec, "発売状況");
    // The second race's sale cell reads "発売前".
    EXPECT_EQ(between(sec.substr(sale), "<TD", 2, ">", "<"), "発売前");
    // This day has no Nakayama meeting.
    EXPECT_EQ(find(s.menu, "中山競馬"), std::string::npos);

    // The day before's receipt 0007, with its 500-yen payout.
    const std::string before = inquiry(s, "/pw_110_i.cgi", "130", "&k=2&n=0007");
    EXPECT_EQ(between(before, "払戻金額", 1, ";", " "), "500円");
    const std::string row = between(before, ">(1)<", 1, "<TD>", "</TR>", false);
    EXPECT_EQ(between(row, "<NOBR>", 3, "", "<", false).substr(0, 6), "複勝　");

    struct Case {
        const char* why;
        const char* entry;
        int row;
    };
    const Case cases[] = {
        {"horse 2 scratched", "&01=100051701400000000000000001", 12},
        {"race 2 not on sale yet", "&01=100052701080000000000000001", 12},
        {"over the balance of 3,000 yen", "&01=100051701080000000000000020", 11},
        {"a place bet on horse 5", "&01=100051702080000000000000001", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {c.entry}))), c.row);
    }
    // On this day a wrong PIN gets row 6.
    EXPECT_EQ(classify(post("/pw_020_i.cgi",
                            "uh=" + top_uh() + "&i=87654321&p=0000&r=8765&inetid=ZX98YW76&g=080&u=8765432100008765")),
              6);
}

// Run with IPATSIM_DATA naming tests/ipatsim/data/defaults-day.json, a day
// that leaves out every optional text and setting.
TEST_F(Sim, DataFileDefaults) {
    // A day whose data leaves everything optional out: the menu, the day before and the refusals
    // show the defaults.
    const Session s = login_without_notices(kLogin);
    const std::string sec = meeting_section(s.menu, "東京競馬");
    ASSERT_FALSE(sec.empty());
    EXPECT_EQ(between(sec, ">第", 1, "", "回"), "1");
    EXPECT_EQ(between(sec, ";第", 1, "", "日"), "1");
    EXPECT_EQ(between(sec, "天候：", 1, "&nbsp;", "&nbsp;"), "晴");
    EXPECT_EQ(between(sec, "芝：", 1, "&nbsp;", "&nbsp;"), "良");
    EXPECT_EQ(between(sec, "ダート：", 1, "&nbsp;", "<"), "良");
    EXPECT_EQ(between(sec.substr(find(sec, "発売状況")), "<TD", 1, ">", "<"), "発売中");
    // between keeps "&nbsp;", unlike cell in MenuOutlineReadsAsTheLibraryReadsIt, so an empty
    // scratched cell reads "&nbsp;".
    EXPECT_EQ(between(sec.substr(find(sec, "取消馬番")), "<TD", 1, ">", "<"), "&nbsp;");

    const std::string before = inquiry(s, "/pw_110_i.cgi", "130", "&k=2&n=0001");
    EXPECT_EQ(between(before, "払戻金額", 1, ";", " "), "0円");
    const std::string row = between(before, ">(1)<", 1, "<TD>", "</TR>", false);
    EXPECT_EQ(between(row, "<NOBR>", 3, "", "<", false).substr(0, 6), "単勝　");
    EXPECT_EQ(between(row, "<NOBR>", 6, "", "<", false), "－");  // no hit

    // The refusals of a wrong INET-ID and of wrong credentials.
    EXPECT_EQ(classify(post("/pw_020_i.cgi",
                            "uh=" + top_uh() + "&i=12345678&p=1234&r=5678&inetid=ZZZZZZZZ&g=080&u=1234567812345678")),
              4);
    // The defaults day refuses a wrong PIN with row 5.
    EXPECT_EQ(classify(post("/pw_020_i.cgi",
                            "uh=" + top_uh() + "&i=12345678&p=0000&r=5678&inetid=A1B2C3D4&g=080&u=1234567800005678")),
              5);
}

// ---------------------------------------------------------------- simulators of a test's own

// Simulators that a test starts itself (the program in IPATSIM_BINARY), on
// plain HTTP with their files in a folder of the test's own; the helpers
// of Sim talk to the one started last.
class OwnSim : public Sim {
  protected:
    // One started simulator: its process, its output file and what was read from it.
    struct Run {
        std::unique_ptr<betpilot::testing::Process> process;
        std::filesystem::path out;
        std::string lines;  // its standard output up to the ready line
        // Filled by start from the ready line.
        std::string url;    // empty when it did not start

        // Standard error goes to the output file's name with ".err" added.
        std::string err() const { return betpilot::testing::read_file(out.string() + ".err"); }
    };

    // Points the helpers back at with-ipatsim's simulator first, so the inherited reset goes to it
    // and not to a killed one.
    void TearDown() override {
        main_ = &https_;
        plain_ = &http_;
        Sim::TearDown();
    }

    // --exit-with-parent and the test's folder as the working directory; each run gets its own
    // numbered output file in dir_.
    Run launch(const std::vector<std::string>& args) {
        Run run;
        // runs_ numbers the files: sim1.out, sim2.out and so on.
        run.out = dir_.path() / ("sim" + std::to_string(++runs_) + ".out");
        std::vector<std::string> argv = {env("IPATSIM_BINARY"), "--bind", "127.0.0.1", "--exit-with-parent"};
        argv.insert(argv.end(), args.begin(), args.end());
        run.process = std::make_unique<betpilot::testing::Process>(argv, dir_.path(), run.out);
        EXPECT_TRUE(run.process->started());
        return run;
    }

    // Starts one on a free port, waits for its ready line and talks to it.
    Run start(std::vector<std::string> args) {
        // Port 0 lets the system pick a free port; the ready line reports it.
        args.insert(args.end(), {"--http-port", "0"});
        Run run = launch(args);
        // Up to 600 polls 50 ms apart, about 30 s.
        for (int i = 0; i < 600 && run.url.empty(); ++i) {
            run.lines = betpilot::testing::read_file(run.out);
            const size_t at = run.lines.find("ipatsim http=");
            const size_t end = at == std::string::npos ? at : run.lines.find('\n', at);
            if (end != std::string::npos)
                run.url = "http://127.0.0.1:" + run.lines.substr(at + 13, end - at - 13);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(run.url.empty()) << "no ready line: " << run.lines << run.err();
        own_ = std::make_unique<httplib::Client>(run.url);
        // Every helper now talks to this simulator over plain HTTP.
        main_ = plain_ = own_.get();
        return run;
    }

    // One that must refuse to start: its exit status once it said why on
    // standard error; -1 (and it is stopped) when it started after all.
    int refused(Run& run) {
        // Stops waiting as soon as it is ready, or returns its exit status once standard error has
        // text.
        for (int i = 0; i < 600; ++i) {
            if (betpilot::testing::read_file(run.out).find("ipatsim http=") != std::string::npos) break;
            if (!run.err().empty()) return run.process->wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Reached when it became ready or never wrote an error within about 30 s.
        run.process->kill();
        return -1;
    }

    // Votes the sample batch; the receipt number, "" when it was refused.
    std::string vote() {
        // A full login, confirmation and execution of kSample.
        const Session s = login();
        const std::string form = confirm(s, kSample);
        if (classify(execute(form, post("/pw_060_i.cgi", form), kSampleTotal)) != 0) return "";
        // The newest vote in the ledger is the one just made.
        return ledger()["votes"].back()["receipt"];
    }

    betpilot::testing::TempDir dir_{"ipatsim-test-"};
    int runs_ = 0;
    std::unique_ptr<httplib::Client> own_;
};

// The day's record outlives the simulator: votes, receipts, balance, the
// ledger and the controls' changes; the next receipt is the next number.
// Each simulator is killed, as in a crash: what it answered is in the file
// already.
TEST_F(OwnSim, TheDayGoesOnFromTheStateFile) {
    // One file shared by all three runs.
    const std::string file = (dir_.path() / "day.json").string();
    Run first = start({"--state", file});
    // The first start finds no file and begins a new day.
    EXPECT_NE(first.lines.find("ipatsim state new 2009-03-29\n"), std::string::npos) << first.lines;
    EXPECT_EQ(vote(), "0001");
    control("/__sim/config",
            json::parse(R"({"session_timeout_ms": 600000, "sales": [{"course": 9, "race": 1, "sale": "closed"}]})"));
    const json before = ledger();
    // Killed, not stopped, so only what was already written survives.
    first.process->kill();

    Run second = start({"--state", file});
    // The second run reports the kept day, one vote, last receipt 0001.
    EXPECT_NE(second.lines.find("ipatsim state kept 2009-03-29 votes=1 last=0001\n"), std::string::npos)
        << second.lines;
    const json after = ledger();
    EXPECT_EQ(after["votes"], before["votes"]);
    EXPECT_EQ(after["confirmations"], before["confirmations"]);
    const json st = state();
    EXPECT_EQ(st["session_timeout_ms"], 600000);
    // 100,000 less kSampleTotal: 98,400.
    EXPECT_EQ(st["accounts"][0]["balance"], 100000 - kSampleTotal);
    EXPECT_EQ(st["accounts"][0]["receipts_today"], json::parse(R"(["0001"])"));
    const Session s = login();
    EXPECT_EQ(between(inquiry(s, "/pw_110_i.cgi", "090", "&k=3&n=0000"), "受付番号", 1, "：", "&"), "0001");
    // The closed sale set before the kill still holds.
    EXPECT_EQ(classify(post("/pw_060_i.cgi", confirm(s, {"&01=100091101080000000000000001"}))), 12)
        << "Hanshin 1R stays closed";
    // Receipts continue from the file: 0002.
    EXPECT_EQ(vote(), "0002");

    // A reset is the first day again, in the file too.
    control("/__sim/reset", json::object());
    // Killed after the reset, so the file must already hold the empty day.
    second.process->kill();
    Run third = start({"--state", file});
    // A kept day with no votes reports "-" as the last receipt.
    EXPECT_NE(third.lines.find("ipatsim state kept 2009-03-29 votes=0 last=-\n"), std::string::npos) << third.lines;
    EXPECT_EQ(vote(), "0001");
}

// A state file that is not a state of this day stops the start, and is
// left as it is.
TEST_F(OwnSim, AStateFileNotOfThisDayIsRefused) {
    // A good file made by a real run; the bad cases are altered copies of it.
    const std::filesystem::path good = dir_.path() / "good.json";
    {
        Run run = start({"--state", good.string()});
        ASSERT_EQ(vote(), "0001");
        run.process->kill();
    }
    const std::string text = betpilot::testing::read_file(good);
    // A copy of the good file with the first occurrence replaced; a text not found fails the test
    // and leaves the copy unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from << " in " << text;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"garbage", "garbage\n"},
        {"cut short", text.substr(0, text.size() / 2)},
        {"JSON of something else", R"({"votes": []})"},
        {"another day", replaced(R"("2009-03-29")", R"("2009-03-28")")},
        {"an account the day has not", replaced(R"("A1B2C3D4")", R"("ZZZZZZZZ")")},
        {"a vote without its receipt", replaced(R"("no": "0001")", R"("no": "0002")")},
    };
    const std::filesystem::path bad = dir_.path() / "bad.json";
    // Each bad file in turn must stop the start with exit status 2, a message on standard error,
    // and the file unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        betpilot::testing::write_file(bad, c.text);
        Run run = launch({"--state", bad.string(), "--http-port", "0"});
        EXPECT_EQ(refused(run), 2);
        EXPECT_NE(run.err().find("the state file " + bad.string() + " cannot be taken"), std::string::npos)
            << run.err();
        EXPECT_EQ(betpilot::testing::read_file(bad), c.text);
    }
    // The good file still starts after the refused ones.
    Run again = start({"--state", good.string()});
    EXPECT_NE(again.lines.find("votes=1 last=0001"), std::string::npos) << again.lines;
}

// A port another simulator listens on is refused, never shared.
TEST_F(OwnSim, ATakenPortIsRefused) {
    // The ports with-ipatsim's simulator listens on.
    const std::string http = env("IPATSIM_HTTP_PORT"), https = env("IPATSIM_HTTPS_PORT");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string port;
    } cases[] = {
        {"HTTP", {"--http-port", http}, http},
        {"HTTPS",
         {"--http-port", "0", "--https-port", https, "--cert", env("IPATSIM_CERT_FILE"), "--key",
          env("IPATSIM_DIR") + "/key.pem"},
         https},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run run = launch(c.args);
        // A taken port stops the start with exit status 1.
        EXPECT_EQ(refused(run), 1);
        EXPECT_NE(run.err().find("cannot listen on 127.0.0.1 port " + c.port + " "), std::string::npos) << run.err();
    }
    // The simulator holding the ports still answers.
    EXPECT_EQ(classify(notices_page()), 0) << "the first simulator goes on";
}

}  // namespace
