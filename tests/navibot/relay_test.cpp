// Window mode's session relay: the rewriting of the service's addresses and
// password fields, the requests it reads, the gate in front of the service,
// what it forwards and brings back (against a scripted service), the vote
// execution that goes out once, when it ends, and its socket side over
// loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "betpilot/exchange.h"
#include "bridge/error_pages.h"
#include "harness.h"
#include "html.h"
#include "relay.h"
#include "scripted_http.h"
#include "test_support.h"
#include "window.h"

namespace navibot {
namespace {

// The relay's own origin. Every rewritten address in these tests begins with it, followed by "/~"
// and an origin number.
const char* kRelay = "http://127.0.0.1:5000";

// Returns the value of the first header whose name matches exactly, or "" when there is none. The
// comparison is case-sensitive, so callers ask with the casing the relay writes.
std::string header_of(const ServerResponse& r, std::string_view name) {
    for (const auto& h : r.headers) {
        if (h.name == name) return h.value;
    }
    return "";
}

RelayMap test_map() { return RelayMap(kRelay, {"http://ipat.test", "https://ipat.test:8443", "https://account.test"}); }

TEST(RelayRewrite, AddressesOfTheSessionLeadToTheRelay) {
    const Url page = *parse_url("https://ipat.test:8443/dir/page.cgi?x=1");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(<a href="https://ipat.test:8443/pw_090_i.cgi">)", R"(<a href="http://127.0.0.1:5000/~1/pw_090_i.cgi">)"},
        {R"(<FORM ACTION="/pw_070_i.cgi" METHOD=POST>)",
         R"(<FORM ACTION="http://127.0.0.1:5000/~1/pw_070_i.cgi" METHOD=POST>)"},
        {"<form action=next.cgi>", "<form action=http://127.0.0.1:5000/~1/dir/next.cgi>"},
        {R"(<form action="">)", R"(<form action="http://127.0.0.1:5000/~1/dir/page.cgi?x=1">)"},
        {"<a href='?k=2#top'>", "<a href='http://127.0.0.1:5000/~1/dir/page.cgi?k=2#top'>"},
        {R"(<a HREF="HTTPS://IPAT.TEST:8443/X">)", R"(<a HREF="http://127.0.0.1:5000/~1/X">)"},
        {R"(<img src="//account.test/logo.gif">)", R"(<img src="http://127.0.0.1:5000/~2/logo.gif">)"},
        {R"(<a href="http://ipat.test:80/">)", R"(<a href="http://127.0.0.1:5000/~0/">)"},
        {R"(<button formaction="../up.cgi">)", R"(<button formaction="http://127.0.0.1:5000/~1/up.cgi">)"},
        {R"(<base href="https://account.test/a/"><a href="b.cgi">)",
         R"(<base href="http://127.0.0.1:5000/~2/a/"><a href="http://127.0.0.1:5000/~2/a/b.cgi">)"},
        {R"(<meta http-equiv="Refresh" content="0; URL='/pw_010_i.cgi'">)",
         R"(<meta http-equiv="Refresh" content="0; URL='http://127.0.0.1:5000/~1/pw_010_i.cgi'">)"},
        {R"(<script>location.href = "https://ipat.test:8443/pw_050_i.cgi";</script>)",
         R"(<script>location.href = "http://127.0.0.1:5000/~1/pw_050_i.cgi";</script>)"},
        {"<p>https://account.test?q</p>", "<p>http://127.0.0.1:5000/~2?q</p>"},
        // What stays: the page's own fragments, other schemes, other origins.
        {R"~(<a href="#" onclick="go()">)~", nullptr},
        {R"~(<a href="javascript:go('/pw_050_i.cgi')">)~", nullptr},
        {R"(<a href="mailto:help@ipat.test">)", nullptr},
        {R"(<a href="https://other.example/x">)", nullptr},
        {R"(<a href="https://ipat.test/x">)", nullptr},  // https on 443 is another origin
        {R"(<script>var u = "https://ipat.test:84430/x";</script>)", nullptr},
        {R"(<img src="">)", nullptr},
        // "ド" is 0x83 0x68: its second byte is an "h" that begins no address.
        {"<p>\x83\x68ttps://ipat.test:8443/x</p>", nullptr},
    };
    // The last argument true reads the page as Shift-JIS. A case whose expected output is null
    // must come back byte for byte unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(rewrite_page(c.in, page, test_map(), true), c.out ? c.out : c.in);
    }
    // With false the page is read byte by byte, so the 0x68 after 0x83 starts an "http" address
    // that gets rewritten.
    EXPECT_EQ(rewrite_page("<p>\x83\x68ttps://ipat.test:8443/x</p>", page, test_map(), false),
              "<p>\x83http://127.0.0.1:5000/~1/x</p>")
        << "read as single bytes (not Shift-JIS), the second byte begins an address";
}

TEST(RelayRewrite, PasswordFieldsAreNotOfferedForStoring) {
    // Each password field gets autocomplete="new-password". It is inserted right after the tag
    // name when the field has no autocomplete, and otherwise replaces the existing attribute in
    // place, whatever its value, casing or lack of a value. Fields inside comments or scripts, and
    // fields of other types, are left alone.
    const Url page = *parse_url("https://ipat.test:8443/pw_060_i.cgi");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<INPUT TYPE=PASSWORD NAME=p SIZE=4>", R"(<INPUT autocomplete="new-password" TYPE=PASSWORD NAME=p SIZE=4>)"},
        {"<input type='Password' name='p'/>", R"(<input autocomplete="new-password" type='Password' name='p'/>)"},
        {"<input\ttype = \"password\">", "<input autocomplete=\"new-password\"\ttype = \"password\">"},
        {R"(<input name="p" type="password" autocomplete="off" size="4">)",
         R"(<input name="p" type="password" autocomplete="new-password" size="4">)"},
        {"<input type=password AUTOCOMPLETE=current-password name=p>",
         R"(<input type=password autocomplete="new-password" name=p>)"},
        {"<input type=password autocomplete='' name=p>", R"(<input type=password autocomplete="new-password" name=p>)"},
        {"<input type=password autocomplete name=p>", R"(<input type=password autocomplete="new-password" name=p>)"},
        {"<input type=password autocomplete=on>", R"(<input type=password autocomplete="new-password">)"},
        // The confirmation page's form: its action and its PIN field.
        {"<FORM ACTION=\"/pw_070_i.cgi\" METHOD=POST>\x93\x8a<INPUT TYPE=password NAME=p></FORM>",
         "<FORM ACTION=\"http://127.0.0.1:5000/~1/pw_070_i.cgi\" METHOD=POST>\x93\x8a"
         "<INPUT autocomplete=\"new-password\" TYPE=password NAME=p></FORM>"},
        // What stays: other fields, and markup that is no field.
        {"<input type=text name=s autocomplete=off>", nullptr},
        {"<input type=hidden name=p value=password>", nullptr},
        {"<input name=password>", nullptr},
        {"<!-- <input type=password name=p> -->", nullptr},
        {"<script>document.write('<input type=password>');</script>", nullptr},
        {"<p>type=password</p>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(rewrite_page(c.in, page, test_map(), true), c.out ? c.out : c.in);
    }
}

TEST(RelayRewrite, LocationHeaders) {
    const Url request = *parse_url("https://ipat.test:8443/pw_020_i.cgi");
    // A relative Location resolves against the request's address before it is mapped. A fragment
    // is kept, and an address of no listed origin passes through unchanged.
    EXPECT_EQ(rewrite_location("/pw_030_i.cgi?a=1", request, test_map()), "http://127.0.0.1:5000/~1/pw_030_i.cgi?a=1");
    EXPECT_EQ(rewrite_location("https://account.test/m#x", request, test_map()), "http://127.0.0.1:5000/~2/m#x");
    EXPECT_EQ(rewrite_location("https://elsewhere.example/", request, test_map()), "https://elsewhere.example/");
}

// from_relay_path reads "/~N" followed by "/", "?" or the end of the path. A listed N gives
// kOrigin and the remaining target, which is "/" when nothing follows. A number past the list, or
// too long to read, gives kUnknown. A non-digit after the number, no number at all, or no "/~"
// gives kNone.
TEST(RelayRewrite, RelayPathsNameAnOriginByNumber) {
    const RelayMap map = test_map();
    using K = RelayMap::PathKind;
    struct Case {
        const char* path;
        K kind;
        size_t origin;
        const char* target;
    } cases[] = {
        {"/~1/pw_070_i.cgi?x=1", K::kOrigin, 1, "/pw_070_i.cgi?x=1"},
        {"/~2", K::kOrigin, 2, "/"},
        {"/~0?q", K::kOrigin, 0, "/?q"},
        {"/~3/x", K::kUnknown, 3, ""},
        {"/~99999999999999999999/x", K::kUnknown, 0, ""},
        {"/~1x/", K::kNone, 0, ""},
        {"/~/x", K::kNone, 0, ""},
        {"/pw_020_i.cgi", K::kNone, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RelayMap::Target t = map.from_relay_path(c.path);
        EXPECT_EQ(t.kind, c.kind);
        // Origin and target are compared only for kOrigin. The origin written in the other cases
        // is not checked.
        if (c.kind == K::kOrigin) {
            EXPECT_EQ(t.origin, c.origin);
            EXPECT_EQ(t.target, c.target);
        }
    }
}

TEST(RelayRewrite, TheBarSitsAtTheTopOfTheBodyInPlainAscii) {
    const std::string bar = relay_bar(kRelay);
    // Every byte must be below 0x80 so the bar can go into a page of any charset. Its Japanese
    // label is therefore written as numeric character references.
    for (unsigned char c : bar) ASSERT_LT(c, 0x80) << bar;
    EXPECT_NE(bar.find(R"(id="navibot-close")"), std::string::npos);
    EXPECT_NE(bar.find(">&#38281;&#12376;&#12427;</button>"), std::string::npos) << "閉じる";
    EXPECT_NE(bar.find(R"(action="http://127.0.0.1:5000/~navibot/close")"), std::string::npos);
    // insert_bar places the bar right after the opening body tag and keeps that tag's attributes.
    // A page with no body tag gets the bar at its very start.
    EXPECT_EQ(insert_bar("<HTML><BODY BGCOLOR=\"#FFF\"><p>x", "[BAR]"), "<HTML><BODY BGCOLOR=\"#FFF\">[BAR]<p>x");
    EXPECT_EQ(insert_bar("<p>no body</p>", "[BAR]"), "[BAR]<p>no body</p>");
    // The argument is the ping interval in milliseconds, and it appears as written in the script's
    // setInterval call.
    EXPECT_NE(heartbeat_script(10000).find("setInterval(ping,10000)"), std::string::npos);
}

TEST(RelayHttp, RequestsAreReadAsSentOrRefused) {
    // The buffer holds two requests back to back. Each successful parse_request removes one
    // complete request from the front, so the second call sees the POST.
    std::string buffer =
        "GET /~1/a HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nCookie: x=1\r\n\r\n"
        "POST /~1/b HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nContent-Length: 5\r\nConnection: close\r\n\r\nab";
    ServerRequest r;
    ASSERT_EQ(parse_request(buffer, r), Parse::kComplete);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/~1/a");
    EXPECT_EQ(r.header("cookie"), "x=1");
    EXPECT_TRUE(r.keep_alive);
    // The POST declares five body bytes but only two have arrived, so the parse waits and the
    // buffer keeps what it has.
    EXPECT_EQ(parse_request(buffer, r), Parse::kIncomplete) << "the body is not all there";
    buffer += "cde";
    ASSERT_EQ(parse_request(buffer, r), Parse::kComplete);
    EXPECT_EQ(r.body, "abcde");
    // "Connection: close" turns keep_alive off. The GET before it had no such header and kept it
    // on.
    EXPECT_FALSE(r.keep_alive);
    // Once the POST is complete, nothing is left in the buffer.
    EXPECT_TRUE(buffer.empty());

    // Each of these is refused outright instead of being waited on: a chunked body, two
    // Content-Length headers, a negative length, a length too large, an HTTP/2.0 request line, a
    // target with a space, and a folded header line.
    for (const char* bad :
         {"GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
          "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
          "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "GET /x HTTP/2.0\r\n\r\n", "GET /a b HTTP/1.1\r\n\r\n",
          "GET /x HTTP/1.1\r\n folded: line\r\n\r\n", "GET /x HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n"}) {
        std::string b = bad;
        EXPECT_EQ(parse_request(b, r), Parse::kBad) << bad;
    }
    // A header section of 70000 bytes with no end in sight is refused rather than buffered
    // further.
    std::string huge = "GET /x HTTP/1.1\r\nX: " + std::string(70000, 'a');
    EXPECT_EQ(parse_request(huge, r), Parse::kBad);
}

TEST(RelayBrowserCommand, PlaceholderAndWords) {
    // %URL% is replaced at every place it appears. A command without it gets the address appended
    // after one space.
    EXPECT_EQ(os::expand_browser_command("firefox --new-window %URL%", "http://a"), "firefox --new-window http://a");
    EXPECT_EQ(os::expand_browser_command("chromium", "http://a"), "chromium http://a");
    EXPECT_EQ(os::expand_browser_command("x %URL% %URL%", "u"), "x u u");
    // Splitting works like a shell: double and single quotes group words and are removed, a
    // backslash keeps the next character, and runs of spaces separate words.
    EXPECT_EQ(os::split_command_line(R"(  "/opt/my browser/b" --a='x y' "q\"z" a\ b  )"),
              (std::vector<std::string>{"/opt/my browser/b", "--a=x y", "q\"z", "a b"}));
    // Inside single quotes, double quotes and ">>" stay literal, so a whole shell command passes
    // as one argument.
    EXPECT_EQ(os::split_command_line(R"(sh -c 'echo "$0" >> f' http://u)"),
              (std::vector<std::string>{"sh", "-c", "echo \"$0\" >> f", "http://u"}));
}

// A relay session on port 5000 in front of a scripted service, started on
// the confirmation page of a vote.
class RelaySessionTest : public ::testing::Test {
  protected:
    // A one-minute heartbeat time-out and a thirty-minute idle close. The timing tests below count
    // from these two values.
    RelaySessionTest() {
        settings.heartbeat_timeout_ms = 60000;
        settings.idle_close_ms = 1800000;
        log_path = dir.path() / "navibot.log";
        log = Log(log_path.string());
        log.add_secret("12345678");
        // The driver's jar holds the service's session cookie. Forwarded requests must carry this
        // cookie, never the browser's.
        jar.store(*parse_url("https://ipat.test:8443/"), "SID=service-session; Path=/; Secure", 1700000000);
        // The start page is the confirmation page the run ended on. Its form posts to
        // /pw_070_i.cgi on origin ~1.
        start.url = *parse_url("https://ipat.test:8443/pw_060_i.cgi");
        start.status = 200;
        start.content_type = "text/html; charset=Shift_JIS";
        start.raw = start.sjis =
            "<HTML><BODY><H4>\x93\x8a\x95\x5b</H4><FORM ACTION=\"/pw_070_i.cgi\" METHOD=POST></FORM></BODY></HTML>";
        make_session();
    }

    // Builds a new session from the current settings and start page, so tests that change either
    // call it again. A new session starts with no votes marked sent. The fixed clock returns the
    // same epoch seconds the jar was filled at. The other clock returns now, which the tests
    // advance. Each page the person sees is appended to seen.
    void make_session() {
        session = std::make_unique<RelaySession>(
            5000, RelaySession::Secrets{kToken, kCookie},
            std::vector<std::string>{"http://ipat.test", "https://ipat.test:8443"}, start, http, jar, log, settings,
            nullptr, [] { return int64_t{1700000000}; }, [this] { return now; },
            [this](const Page& page) { seen.push_back(page); });
    }

    // The default headers are the relay's Host and this port's session cookie, which is all the
    // gate needs for a plain GET.
    static ServerRequest request(const std::string& method, const std::string& target,
                                 std::vector<Header> headers = {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}},
                                 std::string body = "") {
        ServerRequest r;
        r.method = method;
        r.target = target;
        r.headers = std::move(headers);
        r.body = std::move(body);
        return r;
    }

    // The confirmation page's form sent by the person's browser.
    static ServerRequest vote(const std::string& body, const std::string& target = "/~1/pw_070_i.cgi") {
        // Builds the same-origin, document-level form post a browser sends from the relay's
        // confirmation page.
        return request("POST", target,
                       {{"Host", "127.0.0.1:5000"},
                        {"Cookie", kSessionCookie},
                        {"Origin", kRelay},
                        {"Referer", "http://127.0.0.1:5000/~1/pw_060_i.cgi"},
                        {"Content-Type", "application/x-www-form-urlencoded"},
                        {"Sec-Fetch-Site", "same-origin"},
                        {"Sec-Fetch-Dest", "document"},
                        {"Accept", "text/html"}},
                       body);
    }

    std::string log_text() const {
        // Reads the log file as it stands on disk, so tests can check what was written and what
        // was scrubbed out.
        std::ifstream in(log_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The token opens the session through the start address. The cookie value is what the browser
    // then carries under navibot_5000, as kSessionCookie spells out.
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kCookie = "fedcba9876543210fedcba9876543210";
    static constexpr const char* kSessionCookie = "navibot_5000=fedcba9876543210fedcba9876543210";

    betpilot::testing::TempDir dir;
    std::filesystem::path log_path;
    Log log;
    Settings settings;
    ScriptedHttp http;
    CookieJar jar;
    Page start;
    // Milliseconds on the session's clock. Tests move it forward to reach the session's time
    // limits.
    int64_t now = 1000;
    std::vector<Page> seen;
    std::unique_ptr<RelaySession> session;
};

TEST_F(RelaySessionTest, TheStartAddressGivesTheCookieOnceAndShowsThePageTheRunEndedOn) {
    // The start address is the relay's origin, "/~navibot/start/" and the token.
    EXPECT_EQ(session->start_address(), std::string("http://127.0.0.1:5000/~navibot/start/") + kToken);
    const std::string start_path = std::string("/~navibot/start/") + kToken;
    const std::vector<Header> no_cookie{{"Host", "127.0.0.1:5000"}};
    // The Host is checked before the token is looked at: a rebinding page
    // cannot use it up.
    EXPECT_EQ(session->handle(request("GET", start_path, {{"Host", "evil.example:5000"}})).status, 403);
    // With a good Host and no cookie, the token is accepted. The reply redirects to the start
    // page's relayed address and sets the session cookie as HttpOnly and SameSite=Strict.
    ServerResponse r = session->handle(request("GET", start_path, no_cookie));
    ASSERT_EQ(r.status, 303);
    EXPECT_EQ(header_of(r, "Location"), "http://127.0.0.1:5000/~1/pw_060_i.cgi");
    EXPECT_EQ(header_of(r, "Set-Cookie"), std::string(kSessionCookie) + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(session->handle(request("GET", start_path, no_cookie)).status, 403) << "the token is used up";
    // Once the browser holds the cookie, the start address keeps leading to the page. Only a
    // cookieless use is refused.
    EXPECT_EQ(session->handle(request("GET", start_path)).status, 303) << "with the cookie it leads to the page again";

    r = session->handle(
        request("GET", "/~1/pw_060_i.cgi",
                {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(http.sent.empty()) << "the page is shown as fetched, not fetched again";
    EXPECT_EQ(header_of(r, "Content-Type"), "text/html; charset=Shift_JIS");
    // The body is the start page with its form action rewritten to ~1 and the bar after <BODY>.
    EXPECT_EQ(r.body, insert_bar("<HTML><BODY><H4>\x93\x8a\x95\x5b</H4><FORM ACTION=\"http://127.0.0.1:5000/~1/"
                                 "pw_070_i.cgi\" METHOD=POST></FORM></BODY></HTML>",
                                 relay_bar(kRelay)));
    // A document request for the page counts as one page seen and is handed to the callback as the
    // driver fetched it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].raw, start.raw);
    // Neither the token nor the cookie value may appear in the log.
    const std::string logged = log_text();
    EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kCookie), std::string::npos) << logged;
}

TEST_F(RelaySessionTest, TheGateRefusesAndForwardsNothing) {
    const std::string cookie = kSessionCookie;
    struct Case {
        const char* what;
        ServerRequest request;
    } cases[] = {
        {"no cookie", request("GET", "/~1/pw_100_i.cgi", {{"Host", "127.0.0.1:5000"}})},
        {"a wrong cookie",
         request("GET", "/~1/x", {{"Host", "127.0.0.1:5000"}, {"Cookie", "navibot_5000=" + std::string(32, '0')}})},
        {"another relay's cookie",
         request("GET", "/~1/x", {{"Host", "127.0.0.1:5000"}, {"Cookie", std::string("navibot_5001=") + kCookie}})},
        {"a foreign Host", request("GET", "/~1/x", {{"Host", "evil.example"}, {"Cookie", cookie}})},
        {"the relay's port on another name", request("GET", "/~1/x", {{"Host", "localhost:5000"}, {"Cookie", cookie}})},
        {"no Host", request("GET", "/~1/x", {{"Cookie", cookie}})},
        {"two Hosts",
         request("GET", "/~1/x", {{"Host", "127.0.0.1:5000"}, {"Host", "evil.example"}, {"Cookie", cookie}})},
        {"a proxy request", request("GET", "https://ipat.test:8443/pw_100_i.cgi")},
        {"CONNECT", request("CONNECT", "ipat.test:8443")},
        {"an origin the session does not have", request("GET", "/~2/x")},
        {"another site", request("POST", "/~1/pw_070_i.cgi",
                                 {{"Host", "127.0.0.1:5000"}, {"Cookie", cookie}, {"Origin", "http://evil.example"}})},
        {"another origin of this machine",
         request("GET", "/~1/x", {{"Host", "127.0.0.1:5000"}, {"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}})},
        {"a cross-site page",
         request("GET", "/~1/x", {{"Host", "127.0.0.1:5000"}, {"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}})},
        {"a wrong token", request("GET", "/~navibot/start/" + std::string(32, 'a'), {{"Host", "127.0.0.1:5000"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(session->handle(c.request).status, 403);
    }
    // None of the refused requests reached the scripted service.
    EXPECT_TRUE(http.sent.empty());
    // An unsupported method gets 405, and it is still not forwarded.
    EXPECT_EQ(session->handle(request("PUT", "/~1/x")).status, 405);
    EXPECT_TRUE(http.sent.empty());
    // Refusals leave the session running.
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
}

TEST_F(RelaySessionTest, ForwardsWithTheDriversCookiesAndBringsBackTheServicesBytes) {
    // The image holds bytes that would be rewritten if they stood in a page. It must come back
    // untouched because it is not HTML.
    static const char kGif[] = "GIF89a\x00\x01\x83\x68ttps://ipat.test:8443/";
    // Subtracting one from sizeof drops only the literal's final NUL. Building from a pointer and
    // a length keeps the embedded zero bytes that a plain C-string constructor would stop at.
    const std::string gif(kGif, sizeof kGif - 1);
    const std::string sjis_page =
        "<HTML><BODY>\x8e\xf3\x95\x74\x94\xd4\x8d\x86<a href=\"/pw_090_i.cgi\">x</a></BODY></HTML>";
    // The requests below use these replies in order: a redirect that renews the service cookie,
    // the image, a Shift-JIS page, a failure before sending, and a failure after sending with no
    // answer.
    http.replies = {
        {302, {{"Location", "https://ipat.test:8443/pw_080_i.cgi"}, {"Set-Cookie", "SID=renewed; Path=/; Secure"}}, ""},
        {200, {{"Content-Type", "image/gif"}}, gif},
        {200, {{"Content-Type", "text/html; charset=Shift_JIS"}}, sjis_page},
        {0, {}, "", true, SendFailure::kNotSent},
        {0, {}, "", true, SendFailure::kNoAnswer},
    };
    // The browser sends its own extra cookie next to the session's. Neither cookie goes to the
    // service.
    ServerResponse r = session->handle(request("POST", "/~1/pw_070_i.cgi",
                                               {{"Host", "127.0.0.1:5000"},
                                                {"Cookie", std::string(kSessionCookie) + "; other=1"},
                                                {"Origin", kRelay},
                                                {"Referer", "http://127.0.0.1:5000/~1/pw_060_i.cgi"},
                                                {"Content-Type", "application/x-www-form-urlencoded"},
                                                {"Sec-Fetch-Site", "same-origin"},
                                                {"Sec-Fetch-Dest", "document"},
                                                {"Accept", "text/html"}},
                                               "uh=U&t=T&p=1234&s=300"));
    ASSERT_EQ(http.sent.size(), 1u);
    const HttpRequest& sent = http.sent[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url.str(), "https://ipat.test:8443/pw_070_i.cgi");
    EXPECT_EQ(sent.body, "uh=U&t=T&p=1234&s=300");
    EXPECT_EQ(header(sent, "Cookie"), "SID=service-session") << "the driver's jar, never the browser's cookies";
    // Referer and Origin are recomputed for the service. The relay's Referer on ~1 becomes the
    // service's pw_060_i.cgi address.
    EXPECT_EQ(header(sent, "Referer"), "https://ipat.test:8443/pw_060_i.cgi");
    EXPECT_EQ(header(sent, "Origin"), "https://ipat.test:8443");
    EXPECT_EQ(header(sent, "User-Agent"), std::string(kUserAgent));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(header_of(r, "Location"), "http://127.0.0.1:5000/~1/pw_080_i.cgi");
    EXPECT_EQ(header_of(r, "Set-Cookie"), "") << "the service's cookies stay in the driver's jar";
    // The renewed SID from the redirect now stands in the driver's jar.
    EXPECT_EQ(jar.header_for(*parse_url("https://ipat.test:8443/"), 1700000000), "SID=renewed");
    EXPECT_TRUE(seen.empty()) << "a redirect is no page the person sees";

    // A non-HTML reply comes back byte for byte, with its own content type.
    r = session->handle(request("GET", "/~1/logo.gif"));
    EXPECT_EQ(r.body, gif);
    EXPECT_EQ(header_of(r, "Content-Type"), "image/gif");

    // A script's root-relative address goes to the origin of the page it came from.
    r = session->handle(request("GET", "/pw_090_i.cgi?k=1",
                                {{"Host", "127.0.0.1:5000"},
                                 {"Cookie", kSessionCookie},
                                 {"Referer", "http://127.0.0.1:5000/~0/menu"},
                                 {"Sec-Fetch-Dest", "empty"}}));
    // The path has no "/~N", so the origin comes from the Referer's "~0": the http origin, with
    // the query kept.
    EXPECT_EQ(http.sent.back().url.str(), "http://ipat.test/pw_090_i.cgi?k=1");
    EXPECT_EQ(header_of(r, "Content-Type"), "text/html; charset=Shift_JIS");
    EXPECT_EQ(r.body,
              "<HTML><BODY>\x8e\xf3\x95\x74\x94\xd4\x8d\x86<a href=\"http://127.0.0.1:5000/~0/pw_090_i.cgi\">x</a>"
              "</BODY></HTML>")
        << "rewritten, but no bar in what a script fetched";
    EXPECT_TRUE(seen.empty());

    // kNotSent means the request never left, and the person gets a 502 page saying the service
    // could not be reached.
    r = session->handle(request("GET", "/~1/pw_100_i.cgi"));
    EXPECT_EQ(r.status, 502);
    EXPECT_NE(r.body.find(u8"IPATに接続できませんでした。"), std::string::npos) << r.body;
    // kNoAnswer on a vote execution also gets 502, but its page warns that the vote may have been
    // taken.
    r = session->handle(request("POST", "/~1/pw_070_i.cgi"));
    EXPECT_EQ(r.status, 502);
    EXPECT_NE(r.body.find(u8"照会メニューでお確かめください"), std::string::npos) << "the vote may have gone through";
    EXPECT_TRUE(http.sent.back().fresh_connection) << "a vote execution goes out on a connection of its own";
    EXPECT_TRUE(http.sent[0].fresh_connection);
    EXPECT_FALSE(http.sent[1].fresh_connection) << "anything else keeps its connection";
    // The forwarded vote is logged with uh, t and s as sent and the PIN p masked.
    const std::string logged = log_text();
    EXPECT_NE(logged.find("relay: POST https://ipat.test:8443/pw_070_i.cgi uh=U&t=T&p=***&s=300"), std::string::npos)
        << logged;
}

// However a path is written, a forwarded request goes to an origin of the
// session: the relay is no proxy for any other host.
TEST_F(RelaySessionTest, RequestsNeverLeaveTheSessionsOrigins) {
    struct Case {
        const char* target;
        const char* sent;
    } cases[] = {
        {"/~1//evil.example/x", "https://ipat.test:8443//evil.example/x"},
        {"/~1@evil.example/x", "https://ipat.test:8443/~1@evil.example/x"},
        {"/~0/../../x", "http://ipat.test/x"},
        {"/~1/%2F%2Fevil.example", "https://ipat.test:8443/%2F%2Fevil.example"},
        {"/~1/x?u=https://evil.example/", "https://ipat.test:8443/x?u=https://evil.example/"},
        {"//evil.example/x", "https://ipat.test:8443//evil.example/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Each case gets its own 204 reply so that its forward can complete.
        http.replies = {{204, {}, ""}};
        session->handle(request("GET", c.target));
        ASSERT_FALSE(http.sent.empty());
        EXPECT_EQ(http.sent.back().url.str(), c.sent);
    }
}

TEST_F(RelaySessionTest, APageThePersonSeesIsKeptAsTheDriverWouldSaveIt) {
    // A document-level reply counts as a page the person sees. It is recorded as the service sent
    // it, without the bar, under the service's address.
    http.replies = {{200, {{"Content-Type", "text/html; charset=Shift_JIS"}}, "<html><body>\x8e\xf3</body></html>"}};
    ServerResponse r = session->handle(
        request("POST", "/~1/pw_070_i.cgi",
                {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}}, "x=1"));
    EXPECT_EQ(r.body, insert_bar("<html><body>\x8e\xf3</body></html>", relay_bar(kRelay)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sjis, "<html><body>\x8e\xf3</body></html>");
    EXPECT_EQ(seen[0].url.str(), "https://ipat.test:8443/pw_070_i.cgi");
}

// An acceptance page whose receipt number, 0005, stands in the cell after its heading.
const Reply kAccepted{200,
                      {{"Content-Type", "text/html; charset=Shift_JIS"}},
                      "<HTML><BODY>投票を受け付けました。<TABLE><TR><TH>受付番号</TH><TD>0005</TD></TR></TABLE>"
                      "</BODY></HTML>"};

// Counts overlapping matches too, because each search restarts one byte after the last match.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The text of the element with that id, markup left out; nothing when the
// page has no such element.
std::optional<std::string> text_of(const std::string& page, const std::string& id) {
    // depth counts open elements starting from the one whose id matches. Input and br get no
    // matching end tag, so they do not raise it. Text that follows a tag is collected while depth
    // is positive, and the end tag that brings depth back to zero returns the collected text. For
    // example, "<td id=x>0005</td>" gives "0005".
    HtmlScanner scanner(page);
    HtmlTag tag;
    std::string text;
    int depth = 0;
    std::string out;
    while (scanner.next(tag, &text)) {
        if (depth > 0) out += text;
        if (depth == 0) {
            const HtmlAttribute* a = tag.end_tag ? nullptr : tag.attribute("id");
            if (a && a->value == id) depth = 1;
        } else if (tag.end_tag) {
            if (--depth == 0) return out;
        } else if (!tag.is("input") && !tag.is("br")) {
            ++depth;
        }
    }
    return std::nullopt;
}

// What a browser posts for the form with that id: its action and its
// fields, url-encoded in their order.
struct FormPost {
    std::string action;
    std::string data;
};
std::optional<FormPost> submit(const std::string& page, const std::string& id) {
    // Collects the inputs between the start tag of the form with that id and its end tag. A form
    // that is not found, or never closes, gives nothing.
    HtmlScanner scanner(page);
    HtmlTag tag;
    std::optional<FormPost> form;
    while (scanner.next(tag)) {
        if (tag.is("form")) {
            if (form && tag.end_tag) return form;
            const HtmlAttribute* a = tag.attribute("id");
            if (!tag.end_tag && a && a->value == id)
                form = FormPost{decode_references(tag.attribute("action")->value), ""};
        } else if (form && !tag.end_tag && tag.is("input")) {
            // Letters, digits and "-_.*" are kept and every other byte becomes "%" plus two
            // upper-case hex digits. Attribute values have their character references decoded
            // first, so "S&amp;1" becomes "S&1" and then "S%261", and a space becomes "%20".
            auto encode = [](std::string_view text) {
                static const char digits[] = "0123456789ABCDEF";
                std::string out;
                for (unsigned char c : text) {
                    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
                        out += static_cast<char>(c);
                    } else {
                        out += '%';
                        out += digits[c >> 4];
                        out += digits[c & 15];
                    }
                }
                return out;
            };
            if (!form->data.empty()) form->data += '&';
            form->data += encode(decode_references(tag.attribute("name")->value)) + "=" +
                          encode(decode_references(tag.attribute("value")->value));
        }
    }
    return std::nullopt;
}

TEST_F(RelaySessionTest, AVoteExecutionGoesOutOnceForItsConfirmation) {
    // The first execution of confirmation t=T1 goes out. Every later request naming t=T1 then gets
    // 409, whatever its PIN, field order, percent-encoding, place of t (body or query), extra t
    // values, path casing, directory or method.
    http.replies = {kAccepted};
    EXPECT_EQ(session->handle(vote("uh=U&t=T1&p=1234&s=300")).status, 200);
    ASSERT_EQ(http.sent.size(), 1u);
    struct Case {
        const char* what;
        ServerRequest request;
    } cases[] = {
        {"the acceptance page reloaded", vote("uh=U&t=T1&p=1234&s=300")},
        {"back on the confirmation and voted again", vote("uh=U&t=T1&p=4321&s=400")},
        {"from a second tab, the fields in another order", vote("s=300&p=1234&t=T1&uh=U")},
        {"t percent-encoded", vote("uh=U&%74=%54%31&p=1234&s=300")},
        {"t in the query", vote("uh=U&p=1234&s=300", "/~1/pw_070_i.cgi?t=T1")},
        {"t twice, one of them sent", vote("t=T2&t=T1&p=1234")},
        {"the address in capitals", vote("t=T1", "/~1/PW_070_I.CGI")},
        {"the execution below a directory of the site", vote("t=T1", "/~1/ipat/pw_070_i.cgi")},
        {"a GET", request("GET", "/~1/pw_070_i.cgi?uh=U&t=T1&p=1234&s=300",
                          {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        ServerResponse r = session->handle(c.request);
        EXPECT_EQ(r.status, 409);
        // The 409 page is a Shift-JIS page carrying the vote-sent marker, advice in Japanese and
        // English, and the bar. Its receipt cell holds the number from kAccepted.
        EXPECT_EQ(header_of(r, "Content-Type"), "text/html; charset=Shift_JIS");
        EXPECT_NE(r.body.find("id=\"navibot-vote-sent\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("照会メニューで受付内容をお確かめください"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("check the receipts"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("id=\"navibot-close\""), std::string::npos) << "the bar, to end the session";
        EXPECT_EQ(text_of(r.body, "navibot-receipt"), "0005") << "the receipt number the service gave it";
        // Kept as the page the person saw; the library finds no error on it.
        ASSERT_EQ(seen.size(), 1u);
        // The person sees the relay's own page, and that page is the one kept.
        EXPECT_NE(seen[0].sjis.find("navibot-vote-sent"), std::string::npos);
        EXPECT_EQ(betpilot::check_ipat_error(seen[0].sjis), 0) << seen[0].sjis;
    }
    EXPECT_EQ(http.sent.size(), 1u) << "the service had the vote once";
    // The log has one "not forwarded" line for each refused case.
    EXPECT_EQ(count(log_text(), "relay: not forwarded, the vote of this confirmation was sent already"),
              std::size(cases));

    // Another confirmation is a vote of its own.
    http.replies = {kAccepted};
    // A different t is a different confirmation, so its vote goes out.
    EXPECT_EQ(session->handle(vote("uh=U&t=T2&p=1234&s=300")).status, 200);
    EXPECT_EQ(http.sent.size(), 2u);
}

// Whatever the first execution of a confirmation came to, the same
// confirmation goes out again only when that one surely placed no vote; the
// session tells its driver when a vote went out and the service's answer
// never came (its caller then cannot take absence for "not voted").
TEST_F(RelaySessionTest, AConfirmationGoesOutAgainOnlyAfterItSurelyPlacedNoVote) {
    // again says whether the identical second vote reaches the service, and unanswered says
    // whether vote_unanswered turns true. Only a failure before sending, a wrong-PIN page or a
    // wrong-total page frees the confirmation. A time-out, a broken connection or a 500 leave it
    // sent and unanswered. A redirect, an unknown page, or a receipt number next to a refusal
    // leave it sent.
    const std::vector<Header> sjis{{"Content-Type", "text/html; charset=Shift_JIS"}};
    struct Case {
        const char* what;
        Reply first;
        bool again;
        bool unanswered;
    } cases[] = {
        {"accepted", kAccepted, false, false},
        {"no answer in time", {0, {}, "", true, SendFailure::kNoAnswer}, false, true},
        {"the connection broke", {0, {}, "", true, SendFailure::kBroken}, false, true},
        {"a redirect", {302, {{"Location", "/pw_080_i.cgi"}}, ""}, false, false},
        {"a server error", {500, sjis, "<H1>Internal Server Error</H1>"}, false, true},
        {"a page of no known kind", {200, sjis, "<HTML><BODY>?</BODY></HTML>"}, false, false},
        {"a receipt number besides a refusal",
         {200, sjis, "投票が受け付けられませんでした。受付番号 0005"},
         false,
         false},
        {"never reached the service", {0, {}, "", true, SendFailure::kNotSent}, true, false},
        {"a wrong PIN",
         {200, sjis, "加入者番号、暗証番号、P-ARS番号が間違っています。ご確認の上、再度入力してください。"},
         true,
         false},
        {"a wrong total", {200, sjis, "投票が受け付けられませんでした。<BR>合計金額が一致しません。"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new session so the sent-vote record and vote_unanswered start clear.
        make_session();
        http.sent.clear();
        // kAccepted is used only if the repeated vote goes out.
        http.replies = {c.first, kAccepted};
        EXPECT_FALSE(session->vote_unanswered());
        const ServerResponse first = session->handle(vote("uh=U&t=T&p=1234&s=300"));
        EXPECT_EQ(session->vote_unanswered(), c.unanswered);
        // Only transport failures that leave the vote unanswered are checked for the 502 page. The
        // 500 case is unanswered, but its status is not compared here.
        if (c.first.fail && c.unanswered) {
            // The person is told so on a page with the bar, to close from.
            EXPECT_EQ(first.status, 502);
            EXPECT_NE(first.body.find("navibot-vote-unanswered"), std::string::npos) << first.body;
            EXPECT_NE(first.body.find("navibot-close"), std::string::npos) << first.body;
        }
        ServerResponse r = session->handle(vote("uh=U&t=T&p=1234&s=300"));
        EXPECT_EQ(http.sent.size(), c.again ? 2u : 1u);
        EXPECT_EQ(r.status, c.again ? 200 : 409);
    }
}

// The page a vote sent already gets tells the receipt number the service's
// acceptance page gave that vote; whenever none was seen, that the number
// is not known and the vote may have been taken.
TEST_F(RelaySessionTest, TheVoteSentAlreadyPageTellsItsReceiptNumber) {
    // The receipt number is read from the first reply. "受付番号：&nbsp;0012&nbsp;…" gives 0012, which
    // stops before the following text. A link whose text begins with the heading is passed over
    // for the later cell, and the CR LF and spaces around 0031 are dropped. An extra byte in front
    // shifts the heading off character boundaries. A "-" is not a number.
    const std::vector<Header> sjis{{"Content-Type", "text/html; charset=Shift_JIS"}};
    struct Case {
        const char* what;
        Reply first;
        std::optional<std::string> receipt;  // nothing: not known
    } cases[] = {
        {"the number in the cell after the heading", kAccepted, "0005"},
        {"after a colon and spaces", {200, sjis, "<P>受付番号：&nbsp;0012&nbsp;&nbsp;受付時刻：10:15:32</P>"}, "0012"},
        {"after a link to the receipt inquiry",
         {200, sjis, "<a href=\"/pw_130_i.cgi\">受付番号照会</a><TABLE><TR><TH>受付番号</TH><TD>\r\n 0031 </TD>"},
         "0031"},
        {"its bytes, but not on character boundaries",
         {200, sjis, "\x88\x8e\xf3\x95\x74\x94\xd4\x8d\x86 9999"},
         std::nullopt},
        {"a page without it", {200, sjis, "<HTML><BODY>?</BODY></HTML>"}, std::nullopt},
        {"the heading and no number", {200, sjis, "<TH>受付番号</TH><TD>-</TD>"}, std::nullopt},
        {"no answer in time", {0, {}, "", true, SendFailure::kNoAnswer}, std::nullopt},
        {"a server error", {500, sjis, "<H1>Internal Server Error</H1>"}, std::nullopt},
        {"a redirect", {302, {{"Location", "/pw_080_i.cgi"}}, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_session();
        http.sent.clear();
        http.replies = {c.first};
        // The first vote uses up the only reply. The second is refused and tells what the first
        // one brought back.
        session->handle(vote("uh=U&t=T&p=1234&s=300"));
        const ServerResponse r = session->handle(vote("uh=U&t=T&p=1234&s=300"));
        ASSERT_EQ(http.sent.size(), 1u);
        ASSERT_EQ(r.status, 409);
        EXPECT_EQ(text_of(r.body, "navibot-receipt"), c.receipt) << r.body;
        // Exactly one of the two elements is present: the receipt when it is known, the unknown
        // marker otherwise.
        EXPECT_EQ(text_of(r.body, "navibot-receipt-unknown").has_value(), !c.receipt) << r.body;
        if (c.receipt) {
            EXPECT_NE(r.body.find("Its receipt number is " + *c.receipt), std::string::npos) << r.body;
        }
    }
}

// The page links to the day's receipt list: it posts what the service's own
// inquiry sends, with the session's values as the service's pages of the
// vote's site last gave them, and through the relay the service gets just
// that.
TEST_F(RelaySessionTest, TheVoteSentAlreadyPageLinksToTheDaysReceiptList) {
    // The confirmation the run ended on holds uh, u and inetid; the
    // acceptance page a new uh, nm (in a link) and zj.
    start.raw = start.sjis =
        "<HTML><BODY><FORM ACTION=\"/pw_070_i.cgi\" METHOD=POST><input type=hidden value=UH1 name=uh>"
        "<input type=\"hidden\" name=\"u\" value=\"S&amp;1\"><input type=\"hidden\" name=\"inetid\" value=\"ID9\">"
        "</FORM></BODY></HTML>";
    // A new session takes up the changed start page.
    make_session();
    // The acceptance page gives a new uh, UH2, then nm NM3 inside a link's address, then zj ZJ4.
    const Reply accepted{
        200,
        {{"Content-Type", "text/html; charset=Shift_JIS"}},
        "<HTML><BODY>受付番号 0007<INPUT TYPE=HIDDEN NAME=uh VALUE=\"UH2\">"
        "<a href=/pw_090_i.cgi;nm=NM3 class=sub>x</a><input type=hidden value=ZJ4 name=zj></BODY></HTML>"};
    // A page of another site has values of its own, which are not the vote's site's.
    const Reply other_site{200,
                           {{"Content-Type", "text/html; charset=Shift_JIS"}},
                           "<HTML><BODY><INPUT TYPE=HIDDEN NAME=uh VALUE=\"OTHER\"></BODY></HTML>"};
    const Reply list{200, {{"Content-Type", "text/html; charset=Shift_JIS"}}, "<HTML><BODY>Ub[0]</BODY></HTML>"};
    // The replies go, in order, to the vote, to the GET of the ~0 menu, and to the later post of
    // the receipt-list form.
    http.replies = {accepted, other_site, list};
    session->handle(vote("uh=UH1&t=T&p=1234&s=300"));
    // This page is on origin ~0, so its uh value OTHER must not replace the vote site's.
    session->handle(request("GET", "/~0/menu",
                            {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}}));
    const ServerResponse sent = session->handle(vote("uh=UH1&t=T&p=1234&s=300"));
    const std::optional<FormPost> form = submit(sent.body, "navibot-receipts-form");
    ASSERT_TRUE(form) << sent.body;
    EXPECT_EQ(form->action, "http://127.0.0.1:5000/~1/pw_130_i.cgi");
    // The expected data is the post part of the library's receipt-list line, after its first
    // space. uh, nm and zj come from the acceptance page, and inetid and u from the confirmation,
    // with u already encoded.
    const std::string line = betpilot::exchange::receipt_list_line(
        "https://ipat.test:8443", {"UH2", "ID9", "S%261", "NM3", "ZJ4"}, betpilot::exchange::kToday);
    EXPECT_EQ(form->data, line.substr(line.find(' ') + 1));
    // Kept as the last page, it holds no field the library would read.
    ASSERT_FALSE(seen.empty());
    for (const char* name : {"uh", "inetid", "u", "nm", "zj"}) {
        EXPECT_EQ(betpilot::exchange::form_value(seen.back().sjis, name), "") << name;
    }

    // Followed in the browser: a post of the form from the relay's page.
    const ServerResponse r = session->handle(request("POST", "/~1/pw_130_i.cgi",
                                                     {{"Host", "127.0.0.1:5000"},
                                                      {"Cookie", kSessionCookie},
                                                      {"Origin", kRelay},
                                                      {"Referer", "http://127.0.0.1:5000/~1/pw_070_i.cgi"},
                                                      {"Content-Type", "application/x-www-form-urlencoded"},
                                                      {"Sec-Fetch-Site", "same-origin"},
                                                      {"Sec-Fetch-Dest", "document"}},
                                                     form->data));
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(http.sent.size(), 3u);
    // The relay forwards the form's body unchanged to pw_130_i.cgi on origin ~1.
    EXPECT_EQ(http.sent[2].url.str(), "https://ipat.test:8443/pw_130_i.cgi");
    EXPECT_EQ(http.sent[2].body, form->data);

    // Without every value (no page of the site gave nm and zj) there is no
    // link, only the advice to look in the inquiry menu.
    start.raw = start.sjis = "<input type=hidden name=uh value=U><input type=hidden name=u value=S>";
    // This start page has uh and u but no inetid, and the failed vote brings no page, so nm and zj
    // are missing too.
    make_session();
    http.replies = {{0, {}, "", true, SendFailure::kNoAnswer}};
    // The first vote gets no answer, so the repeat receives the vote-sent page with an unknown
    // receipt.
    session->handle(vote("t=T"));
    const ServerResponse unknown = session->handle(vote("t=T"));
    EXPECT_EQ(unknown.body.find("navibot-receipts"), std::string::npos) << unknown.body;
    EXPECT_NE(unknown.body.find("照会メニュー"), std::string::npos) << unknown.body;
}

TEST(RelaySentVotes, OfRequestsThatComeAtOnceOneIsSent) {
    // Four threads go through the same 500 keys together. For each key, exactly one take must
    // succeed.
    SentVotes votes;
    constexpr int kRounds = 500, kThreads = 4;
    std::vector<std::atomic<int>> wins(kRounds);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // Each thread waits until all have started, so the rounds really overlap.
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                // wins is atomic because several threads may count the same round at once.
                if (votes.take({"t" + std::to_string(r)})) ++wins[r];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int r = 0; r < kRounds; ++r) EXPECT_EQ(wins[r], 1) << "round " << r;
    // All or nothing: a request that names one sent confirmation marks none.
    EXPECT_FALSE(votes.take({"a", "t0"}));
    // "a" on its own was never marked, so it can be taken now.
    EXPECT_TRUE(votes.take({"a"}));
    // give_back frees t0 so that a later take of it succeeds.
    votes.give_back({"t0"});
    EXPECT_TRUE(votes.take({"t0"}));
}

TEST_F(RelaySessionTest, EndsWhenClosedOrNoLongerHeardFrom) {
    auto document = [] {
        return request("GET", "/~1/pw_060_i.cgi",
                       {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}});
    };
    // Before a page has been shown, only the idle time counts.
    now += settings.heartbeat_timeout_ms * 2;
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    // Showing a document starts the heartbeat time-out. One millisecond short of it, the session
    // still runs.
    session->handle(document());
    now += settings.heartbeat_timeout_ms - 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    // A ping answers 204 and restarts the time-out, so the session ends exactly 60000 ms after the
    // ping.
    EXPECT_EQ(session
                  ->handle(request("POST", "/~navibot/ping",
                                   {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Origin", kRelay}}))
                  .status,
              204);
    now += settings.heartbeat_timeout_ms - 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    now += 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kNoHeartbeat);

    // A relay that no browser comes to ends after the idle time.
    make_session();
    now += settings.idle_close_ms - 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    now += 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kIdle);

    // An auto close of 500 ms ends the session 500 ms after creation, before either of the other
    // limits.
    settings.auto_close_ms = 500;
    make_session();
    now += 499;
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    now += 1;
    EXPECT_EQ(session->check_end(), RelayEnd::kAutoClose);
}

// The time left that NAVIBOT's window shows is the time after which the
// session ends by itself, whichever of its ends comes first.
TEST_F(RelaySessionTest, TheTimeLeftIsWhenItEndsByItself) {
    // A document request, the ping that keeps it alive, and an image request, which is not a page.
    const ServerRequest page =
        request("GET", "/~1/pw_060_i.cgi",
                {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Sec-Fetch-Dest", "document"}});
    const ServerRequest ping =
        request("POST", "/~navibot/ping", {{"Host", "127.0.0.1:5000"}, {"Cookie", kSessionCookie}, {"Origin", kRelay}});
    const ServerRequest image = request("GET", "/~1/logo.gif");
    // left is ms_left right after the requests. The clock then goes to one millisecond before that
    // point and then to it, and end is the reason expected. Waiting 600000 ms with no request
    // leaves 1800000 − 600000 = 1200000. An image request restarts the idle time at 1800000. With
    // auto close 30000 after a 5000 ms wait, 25000 is left, sooner than the heartbeat's 60000.
    struct Case {
        const char* what;
        long auto_close_ms;
        int64_t wait_before;  // before the requests
        std::vector<ServerRequest> requests;
        int64_t left;
        RelayEnd end;
    } cases[] = {
        {"no browser came", 0, 0, {}, 1800000, RelayEnd::kIdle},
        {"no browser came for a while", 0, 600000, {}, 1200000, RelayEnd::kIdle},
        {"the idle time from the last request", 0, 600000, {image}, 1800000, RelayEnd::kIdle},
        {"AUTO_CLOSE_MS first", 300000, 1000, {}, 299000, RelayEnd::kAutoClose},
        {"a page shown", 0, 5000, {page}, 60000, RelayEnd::kNoHeartbeat},
        {"a page open, heard from", 0, 5000, {page, ping}, 60000, RelayEnd::kNoHeartbeat},
        {"AUTO_CLOSE_MS before the heartbeat", 30000, 5000, {page, ping}, 25000, RelayEnd::kAutoClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.auto_close_ms = c.auto_close_ms;
        make_session();
        // Only the image case forwards anything, and this is its reply.
        http.replies = {{200, {{"Content-Type", "image/gif"}}, "GIF89a"}};
        now += c.wait_before;
        for (const auto& r : c.requests) session->handle(r);
        EXPECT_EQ(session->ms_left(), c.left);
        now += c.left - 1;
        EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
        EXPECT_EQ(session->ms_left(), 1);
        now += 1;
        EXPECT_EQ(session->check_end(), c.end);
        EXPECT_EQ(session->ms_left(), 0);
    }
}

TEST(RelayWindow, SaysTheAddressToOpenAndTheTimeLeft) {
    const std::string address = "http://127.0.0.1:5000/~navibot/start/0123456789abcdef0123456789abcdef";
    // Without an address, the text names the page and gives no address, and the status line is
    // empty.
    const WindowText open = relay_window_text("投票確認", "", std::nullopt);
    EXPECT_NE(open.text.find("投票確認"), std::string::npos) << open.text;
    EXPECT_EQ(open.text.find("http"), std::string::npos) << open.text;
    EXPECT_EQ(open.line, "");
    // The address whole, on a line of its own, so it is copied as it is.
    const WindowText waiting = relay_window_text("投票確認", address, 90000);
    EXPECT_NE(waiting.text.find("\r\n" + address + "\r\n"), std::string::npos) << waiting.text;
    // With a time left, the status line shows it, here 90000 ms as one minute thirty seconds.
    EXPECT_NE(waiting.line.find("1分30秒"), std::string::npos) << waiting.line;
    EXPECT_EQ(relay_window_text("", address, std::nullopt).line, "");

    // wait_text rounds up to whole seconds: 1 ms shows as one second, 1001 ms as two, and 59001 ms
    // as one minute. Minutes are not carried into hours, so 3600000 ms is sixty minutes, and zero
    // seconds are left off.
    const std::pair<long long, const char*> waits[] = {{0, "0秒"},         {1, "1秒"},        {1000, "1秒"},
                                                       {1001, "2秒"},      {59001, "1分"},    {60000, "1分"},
                                                       {90000, "1分30秒"}, {3600000, "60分"}, {3601000, "60分1秒"}};
    for (const auto& [ms, text] : waits) EXPECT_EQ(wait_text(ms), text) << ms;
}

TEST_F(RelaySessionTest, ThePersonClosesItInTheBar) {
    ServerResponse js = session->handle(request("GET", "/~navibot/heartbeat.js"));
    // The heartbeat script is served by the relay itself and is not forwarded.
    EXPECT_EQ(header_of(js, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(js.body.find("setInterval(ping,10000)"), std::string::npos) << "a sixth of the time-out";
    // A GET of the close path is not found and leaves the session running.
    EXPECT_EQ(session->handle(request("GET", "/~navibot/close")).status, 404) << "closing takes a post";
    EXPECT_EQ(session->check_end(), RelayEnd::kRunning);
    // Posting close returns the closed page and ends the session without contacting the service.
    ServerResponse r = session->handle(request("POST", "/~navibot/close"));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("id=\"navibot-closed\""), std::string::npos);
    EXPECT_EQ(session->check_end(), RelayEnd::kClosed);
    EXPECT_TRUE(http.sent.empty());
}

// The socket side over loopback: one listener, keep-alive connections,
// pipelined requests; the port is closed once the session has ended.
TEST(RelayServe, AnswersOverLoopbackAndClosesThePortAtTheEnd) {
    // port starts at 0, and listen_loopback writes back the port it listens on. That port then
    // names the Host and the cookie.
    int port = 0;
    std::string error;
    os::Socket listener = os::listen_loopback(port, error);
    ASSERT_NE(listener, os::kNoSocket) << error;
    ScriptedHttp http;
    CookieJar jar;
    Log log;
    Settings settings;
    Page start;
    start.url = *parse_url("https://ipat.test:8443/menu");
    start.status = 200;
    start.content_type = "text/html";
    start.raw = start.sjis = "<html><body>MENU</body></html>";
    // random_hex gives 32 characters, and the token and cookie must differ.
    const std::string token = RelaySession::random_hex(), cookie = RelaySession::random_hex();
    ASSERT_EQ(token.size(), 32u);
    ASSERT_NE(token, cookie);
    RelaySession session(
        port, {token, cookie}, {"https://ipat.test:8443"}, start, http, jar, log, settings, nullptr,
        [] { return int64_t{0}; }, [] { return int64_t{0}; }, nullptr);
    std::atomic<bool> stop{false};
    RelayEnd end = RelayEnd::kRunning;
    // serve runs on its own thread and returns how the session ended.
    std::thread server([&] { end = serve(session, listener, stop, log, nullptr); });

    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string with_cookie = host + "Cookie: navibot_" + std::to_string(port) + "=" + cookie + "\r\n";
    std::string reply =
        test::exchange(port, "GET /~navibot/start/" + token + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    // Using the start token over a real socket gives a 303.
    EXPECT_EQ(reply.rfind("HTTP/1.1 303 See Other\r\n", 0), 0u) << reply;
    // Two requests go out in one write on one connection, the second one closing it. Both must be
    // answered.
    reply = test::exchange(port, "GET /~0/menu HTTP/1.1\r\n" + with_cookie + "\r\nGET /~0/menu HTTP/1.1\r\n" +
                                     with_cookie + "Connection: close\r\n\r\n");
    size_t first = reply.find("MENU"), second = reply.find("MENU", first + 1);
    EXPECT_NE(second, std::string::npos) << "both pipelined requests answered: " << reply;
    // Bytes that are no HTTP request get a 400 reply.
    EXPECT_EQ(test::exchange(port, "NOT HTTP\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
    // The close post ends the session, and serve then returns.
    EXPECT_EQ(test::exchange(port, "POST /~navibot/close HTTP/1.1\r\n" + with_cookie + "Content-Length: 0\r\n\r\n")
                  .rfind("HTTP/1.1 200 OK\r\n", 0),
              0u)
        << "the relay closes the connection once the session has ended";
    server.join();
    EXPECT_EQ(end, RelayEnd::kClosed);
    // Once serve has returned, the port no longer takes connections.
    EXPECT_FALSE(test::port_open(port));
    EXPECT_TRUE(http.sent.empty());
}

// Two tabs voting on the same confirmation at once, over loopback: one vote
// reaches the service, the other tab gets the relay's page.
TEST(RelayServe, TwoTabsVotingAtOnceSendOneVote) {
    int port = 0;
    std::string error;
    os::Socket listener = os::listen_loopback(port, error);
    ASSERT_NE(listener, os::kNoSocket) << error;
    ScriptedHttp http;
    http.replies = {kAccepted};
    CookieJar jar;
    Log log;
    Settings settings;
    Page start;
    start.url = *parse_url("https://ipat.test:8443/pw_060_i.cgi");
    start.status = 200;
    start.content_type = "text/html";
    start.raw = start.sjis = "<html><body><form action=/pw_070_i.cgi method=post></form></body></html>";
    const std::string token = RelaySession::random_hex(), cookie = RelaySession::random_hex();
    RelaySession session(
        port, {token, cookie}, {"https://ipat.test:8443"}, start, http, jar, log, settings, nullptr,
        [] { return int64_t{0}; }, [] { return int64_t{0}; }, nullptr);
    std::atomic<bool> stop{false};
    std::thread server([&] { serve(session, listener, stop, log, nullptr); });

    const std::string with_cookie = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nCookie: navibot_" +
                                    std::to_string(port) + "=" + cookie + "\r\n";
    const std::string body = "uh=U&t=T&p=1234&s=300";
    // Both tabs send this same vote on separate connections at the same time.
    const std::string post = "POST /~0/pw_070_i.cgi HTTP/1.1\r\n" + with_cookie +
                             "Content-Type: application/x-www-form-urlencoded\r\nSec-Fetch-Dest: document\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::string replies[2];
    std::thread tabs[2];
    // Each thread captures its own i and writes only its own reply slot.
    for (int i = 0; i < 2; ++i) tabs[i] = std::thread([&, i] { replies[i] = test::exchange(port, post); });
    for (auto& tab : tabs) tab.join();
    // The first 12 characters are "HTTP/1.1 " plus the status code. Sorting removes which tab won.
    std::vector<std::string> statuses{replies[0].substr(0, 12), replies[1].substr(0, 12)};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"HTTP/1.1 200", "HTTP/1.1 409"})) << replies[0] << replies[1];
    EXPECT_EQ(http.sent.size(), 1u);
    // The session itself has not ended, so stop is what makes serve return.
    stop = true;
    server.join();
}

}  // namespace
}  // namespace navibot
