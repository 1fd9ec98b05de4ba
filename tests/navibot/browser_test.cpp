// The browser's run of the lines against a scripted HTTP client: which
// requests go out, with which placeholders filled, cookies, redirects and
// the "[NEWSSKIP]" decision.
#include <gtest/gtest.h>

#include "browser.h"
#include "scripted_http.h"

namespace navibot {
namespace {

// Each text goes through `parse_request_line` and is dereferenced unchecked, so every text passed
// here must parse; the lines keep the order given, which is the order the browser runs them.
std::vector<RequestLine> lines_of(std::initializer_list<const char*> texts) {
    std::vector<RequestLine> out;
    for (const char* t : texts) out.push_back(*parse_request_line(t));
    return out;
}

// The first page of a login: its one hidden field gives UH0 to the next line's "[uh]". The
// upper-case tag and attribute names here, against the lower-case and quoted forms in `kNotices`,
// show that the fill matches markup in either form.
const char* kTop = R"(<html><form><INPUT TYPE=HIDDEN NAME=uh VALUE="UH0"></form></html>)";
// The notices page, whose heading makes a following "[NEWSSKIP]" line go out. Values come
// unquoted, double- and single-quoted, and `g` has its value before its name; `nm` is taken from
// the ";nm=" in the link's address rather than from an input.
const char* kNotices =
    R"(<html><h1>重要なお知らせ</h1><input type=hidden value=080 name=g><input name="u" value="U1">)"
    R"(<input name='uh' value='UH1'><a href="/pw_020_i.cgi;nm=N1">next</a><input name=zj value=Z1></html>)";
// The page after login; no line follows it, so its `uh` and link feed nothing and it is checked
// only as `run.last`.
const char* kMenu = R"(<html><title>MENU</title><input name=uh value=UH2><a href="x;u=U2">)";

// Each test gets a fresh fixture: `http` hands out `replies` in order and records every request in
// `sent`, `conversions` logs every call to the charset converter, and `now` is what the browser's
// clock returns.
class BrowserTest : public ::testing::Test {
  protected:
    ScriptedHttp http;
    CookieJar jar;
    Log log;
    int64_t now = 1700000000;
    std::vector<std::pair<std::string, std::string>> conversions;
    // The converter accepts only "utf-8", returning the bytes prefixed with "SJIS:" so a test can
    // tell a converted page; any other charset gets nullopt, and the CookiesRefererAndCharset test
    // shows the run still succeeds then.
    Browser browser{http, jar, log,
                    [this](std::string_view bytes, std::string_view charset) -> std::optional<std::string> {
                        conversions.emplace_back(bytes, charset);
                        if (charset != "utf-8") return std::nullopt;
                        return "SJIS:" + std::string(bytes);
                    },
                    [this] { return now; }};
    // Holds the result of the latest `browser.run`, so one test can run the browser several times
    // in a row.
    RunResult run;
};

// The first reply declares Shift_JIS and the others declare nothing, and none of them is
// converted. The third line is marked "[NEWSSKIP]" but goes out because the page before it is
// `kNotices`; every placeholder is filled from that page, and "[nbc]", found on no page, becomes
// empty.
TEST_F(BrowserTest, LoginFillsEveryPlaceholderFromThePageBefore) {
    http.replies = {
        {200, {{"Content-Type", "text/html; charset=Shift_JIS"}}, kTop}, {200, {}, kNotices}, {200, {}, kMenu}};
    auto lines =
        lines_of({"http://ipat/", "https://ipat/pw_020_i.cgi uh=[uh]&i=11&p=22&r=33&inetid=ID&g=080&u=112233",
                  "[NEWSSKIP]https://ipat/pw_020_i.cgi uh=[uh]&inetid=ID&g=[g]&u=[u]&nm=[nm]&zj=[zj]&x=[nbc]"});
    run = browser.run(lines);
    ASSERT_TRUE(run.ok) << run.error;
    // A line with no text after the address goes out as a GET with an empty body. A line with a
    // form after a space goes out as a form-urlencoded POST.
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[0].method, "GET");
    EXPECT_EQ(http.sent[0].url.str(), "http://ipat/");
    EXPECT_EQ(http.sent[0].body, "");
    EXPECT_EQ(http.sent[1].method, "POST");
    EXPECT_EQ(http.sent[1].body, "uh=UH0&i=11&p=22&r=33&inetid=ID&g=080&u=112233");
    EXPECT_EQ(header(http.sent[1], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(http.sent[2].body, "uh=UH1&inetid=ID&g=080&u=U1&nm=N1&zj=Z1&x=");
    // The last page is the one the third line fetched.
    ASSERT_TRUE(run.last);
    EXPECT_EQ(run.last->sjis, kMenu);
    EXPECT_EQ(run.last->url.str(), "https://ipat/pw_020_i.cgi");
    EXPECT_TRUE(conversions.empty());
}

// Only two replies are scripted, and exactly two requests go out, so both "[NEWSSKIP]" lines must
// be skipped. The first follows `kTop` and the second follows the error page, and neither of those
// is the notices page. A status of 500 still leaves the run ok.
TEST_F(BrowserTest, NewsSkipLineSkippedUnlessThePageBeforeIsTheNotices) {
    http.replies = {{200, {}, kTop}, {500, {}, "<html>Internal Server Error</html>"}};
    auto lines = lines_of({"http://ipat/", "[NEWSSKIP]https://ipat/pw_020_i.cgi uh=[uh]",
                           "https://ipat/pw_100_i.cgi uh=[uh]", "[NEWSSKIP]https://ipat/pw_020_i.cgi uh=[uh]"});
    run = browser.run(lines);
    ASSERT_TRUE(run.ok) << run.error;
    // Line 2 is skipped, so line 3 is filled from the top page; line 4 is
    // skipped after the error page, which stays the last page.
    ASSERT_EQ(http.sent.size(), 2u);
    // The skipped line fetched nothing, so the third line's "[uh]" still comes from `kTop`.
    EXPECT_EQ(http.sent[1].url.str(), "https://ipat/pw_100_i.cgi");
    EXPECT_EQ(http.sent[1].body, "uh=UH0");
    ASSERT_TRUE(run.last);
    EXPECT_EQ(run.last->status, 500);
    EXPECT_EQ(run.last->sjis, "<html>Internal Server Error</html>");

    // A first line marked "[NEWSSKIP]" has no page before it: skipped.
    http.sent.clear();
    run = browser.run(lines_of({"[NEWSSKIP]http://ipat/"}));
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(http.sent.empty());
    EXPECT_FALSE(run.last);
}

TEST_F(BrowserTest, RedirectsFollowedAsABrowserDoes) {
    struct Case {
        int status;
        const char* method_after;
        bool body_kept;
    } cases[] = {
        {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        http.sent.clear();
        http.replies = {{c.status, {{"Location", "/next.cgi?k=1"}, {"Set-Cookie", "S=1; Path=/"}}, ""},
                        {200, {}, "done"}};
        run = browser.run(lines_of({"https://ipat:8443/a/pw.cgi uh=1&p=2"}));
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(http.sent.size(), 2u);
        EXPECT_EQ(http.sent[1].url.str(), "https://ipat:8443/next.cgi?k=1");
        EXPECT_EQ(http.sent[1].method, c.method_after);
        EXPECT_EQ(http.sent[1].body, c.body_kept ? "uh=1&p=2" : "");
        EXPECT_EQ(header(http.sent[1], "Cookie"), "S=1");  // a cookie set by the redirect counts at once
        EXPECT_EQ(run.last->url.str(), "https://ipat:8443/next.cgi?k=1");
    }
    // A GET that redirects stays a GET; a 3xx without Location is a page.
    http.sent.clear();
    // The first request is a GET, so following the 302 to another host sends a GET. The 304 has no
    // Location, so the browser keeps it as the final page.
    http.replies = {{302, {{"Location", "https://other/"}}, ""}, {304, {}, "not modified"}};
    run = browser.run(lines_of({"http://ipat/"}));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(http.sent[1].method, "GET");
    EXPECT_EQ(run.last->status, 304);

    // A redirect loop ends the run as a failure.
    http.sent.clear();
    http.replies.clear();
    // The script holds more redirects than `kMaxRedirects`, so the loop reaches the limit and the
    // run fails with that exact error text.
    for (int i = 0; i <= Browser::kMaxRedirects + 1; ++i) http.replies.push_back({302, {{"Location", "/loop"}}, ""});
    run = browser.run(lines_of({"http://ipat/"}));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "too many redirects");
}

// Two Set-Cookie headers in one reply are sent back joined by "; " in the order received. The
// Referer is the full URL within one host, only the origin to another host, and none from HTTPS to
// HTTP. The header charset "UTF-8" reaches the converter lower-cased, and a body with no header
// charset is read for its meta charset, here euc-jp.
TEST_F(BrowserTest, CookiesRefererAndCharset) {
    http.replies = {{200, {{"Set-Cookie", "SID=a1; Path=/"}, {"Set-Cookie", "T=2"}}, kTop},
                    {200, {{"Content-Type", "text/html; charset=UTF-8"}}, "<p>page</p>"},
                    {200, {}, "<meta charset=euc-jp><p>x</p>"},
                    {200, {}, "plain"}};
    auto lines = lines_of(
        {"http://ipat/", "https://ipat/pw_020_i.cgi uh=[uh]", "https://acct/menu?uh=[uh]", "http://ipat/again"});
    run = browser.run(lines);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(header(http.sent[0], "Cookie"), "<none>");
    EXPECT_EQ(header(http.sent[0], "Referer"), "<none>");
    EXPECT_EQ(header(http.sent[1], "Cookie"), "SID=a1; T=2");  // not Secure: also sent over HTTPS
    EXPECT_EQ(header(http.sent[1], "Referer"), "http://ipat/");
    EXPECT_EQ(header(http.sent[2], "Cookie"), "<none>");          // another host
    EXPECT_EQ(header(http.sent[2], "Referer"), "https://ipat/");  // only the origin across sites
    // The `uh` placeholder is filled from the converted UTF-8 page, and that page has no such
    // field, so the query carries an empty value.
    EXPECT_EQ(http.sent[2].url.str(), "https://acct/menu?uh=");   // the UTF-8 page had no uh
    EXPECT_EQ(header(http.sent[3], "Referer"), "<none>");         // HTTPS to HTTP
    ASSERT_EQ(conversions.size(), 2u);
    EXPECT_EQ(conversions[0].second, "utf-8");
    EXPECT_EQ(conversions[1].second, "euc-jp");
    EXPECT_EQ(jar.cookies().size(), 2u);
}

// When conversion succeeds, `raw` keeps the bytes as received, `sjis` holds the converter's output
// and `converted` is set.
TEST_F(BrowserTest, ConvertedPageIsWhatIsSavedAndChecked) {
    http.replies = {{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<input name=uh value=R>"}};
    run = browser.run(lines_of({"http://ipat/"}));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.last->raw, "<input name=uh value=R>");
    EXPECT_EQ(run.last->sjis, "SJIS:<input name=uh value=R>");
    EXPECT_TRUE(run.last->converted);
}

// A scripted reply with the `true` flag is a connection failure; it ends the run, so the third
// reply is never requested. In `failed_address`, `uh` keeps its filled value while the `inetid`
// and `i` values appear as "***". An ftp address is never sent and is reported as written, with
// `kNotSent`.
TEST_F(BrowserTest, UnfetchableLineEndsTheRun) {
    http.replies = {{200, {}, kTop}, {0, {}, "", true}, {200, {}, "never"}};
    auto lines =
        lines_of({"http://ipat/", "https://ipat/jraaccount2036/menu?uh=[uh]&inetid=SECRET&i=1", "http://ipat/third"});
    run = browser.run(lines);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(run.error, "Couldn't connect to server");
    EXPECT_EQ(run.failed_address, "https://ipat/jraaccount2036/menu?uh=UH0&inetid=***&i=***");

    run = browser.run(lines_of({"ftp://ipat/"}));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.failed_address, "ftp://ipat/");
    EXPECT_EQ(run.failure, SendFailure::kNotSent);
}

// `lines[1]` is a POST to pw_060 and `lines[2]` a POST to pw_070. Running the first three lines
// sends four requests because the 307 re-posts to pw_070. That redirected request is flagged
// `fresh_connection` as well, since it repeats the vote.
TEST_F(BrowserTest, OnlyTheVoteExecutionGoesOutOnANewConnectionAndItsFateIsPassedOn) {
    http.replies = {
        {200, {}, kTop}, {200, {}, "confirm"}, {307, {{"Location", "/pw_070_i.cgi"}}, ""}, {200, {}, "done"}};
    auto lines = lines_of({"http://ipat/", "https://ipat/pw_060_i.cgi uh=[uh]&t=1",
                           "https://ipat/pw_070_i.cgi uh=1&t=1", "https://ipat/x/pw_070_i.cgi?uh=1"});
    run = browser.run({lines[0], lines[1], lines[2]});
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(http.sent.size(), 4u);
    EXPECT_FALSE(http.sent[0].fresh_connection);
    EXPECT_FALSE(http.sent[1].fresh_connection);  // a post that is no vote keeps its connection
    EXPECT_TRUE(http.sent[2].fresh_connection);
    EXPECT_TRUE(http.sent[3].fresh_connection);  // the 307 still carries the vote
    EXPECT_FALSE(is_vote_execution(lines[3]));   // a GET is no execution
    // The confirmation alone tells that a request for a new connection follows.
    for (size_t i = 0; i < http.sent.size(); ++i) EXPECT_EQ(http.sent[i].fresh_follows, i == 1) << i;

    // What became of a failed request reaches the caller; after a redirect
    // the service has answered, so the request is no longer "not sent".
    for (SendFailure f : {SendFailure::kNotSent, SendFailure::kNoAnswer, SendFailure::kBroken}) {
        // Each kind of failure scripted for the vote request comes back unchanged in
        // `run.failure`.
        http.replies = {{0, {}, "", true, f}};
        run = browser.run({lines[2]});
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.failure, f);
    }
    // The redirect is answered first and the scripted `kNotSent` comes second, yet the run reports
    // `kBroken`.
    http.replies = {{302, {{"Location", "/elsewhere"}}, ""}, {0, {}, "", true, SendFailure::kNotSent}};
    run = browser.run({lines[2]});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.failure, SendFailure::kBroken);
}

// HTTP/1.1 by hand, for a request on a connection opened ahead.
TEST(Http1, TheRequestAsItGoesOnTheWire) {
    // The expected request puts only the path in the request line and the port in Host, keeps the
    // given headers in order, and takes Content-Length 8 from the eight bytes of "uh=1&t=2".
    // Connection: close comes last before the blank line.
    HttpRequest req;
    req.method = "POST";
    req.url = *parse_url("https://ipat.test:8443/pw_070_i.cgi");
    req.headers = {{"User-Agent", "UA"}, {"Cookie", "a=1"}};
    req.body = "uh=1&t=2";
    EXPECT_EQ(http1_request(req),
              "POST /pw_070_i.cgi HTTP/1.1\r\nHost: ipat.test:8443\r\nUser-Agent: UA\r\nCookie: a=1\r\n"
              "Content-Length: 8\r\nConnection: close\r\n\r\nuh=1&t=2");
}

// `parse_response` says whether the bytes so far make a whole response, and `at_end` says whether
// the connection has closed. A body without Content-Length or chunking counts as whole only at the
// end. Chunk sizes are hex, so "5" and "A" give 5 + 10 = 15 bytes, "hello, world!!!". A 100
// Continue is skipped and the 302 after it is returned.
TEST(Http1, TheResponseIsWholeOnlyWhenItsFramingSaysSo) {
    struct Case {
        const char* what;
        std::string bytes;
        bool at_end;
        bool whole;
        int status;
        const char* body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: y\r\n\r\nhello", false, true, 200, "hello"},
        {"length, short", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello", false, false, 0, ""},
        {"length, cut off by the end", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello", true, false, 0, ""},
        {"headers not yet whole", "HTTP/1.1 200 OK\r\nContent-Le", false, false, 0, ""},
        {"chunks, an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n, world!!!\r\n0\r\nT: 1\r\n\r\n",
         false, true, 200, "hello, world!!!"},
        {"chunks, the last one missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false,
         false, 0, ""},
        {"to the end of the connection", "HTTP/1.1 500 Internal Server Error\r\n\r\nbroken", true, true, 500, "broken"},
        {"to the end, not there yet", "HTTP/1.1 200 OK\r\n\r\npart", false, false, 0, ""},
        {"an interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\n"
         "Content-Length: 0\r\n\r\n",
         false, true, 302, ""},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", true, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse r;
        EXPECT_EQ(parse_response(c.bytes, c.at_end, r), c.whole);
        if (!c.whole) continue;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    HttpResponse r;
    // The lookup is case-insensitive: "location" finds "Location".
    ASSERT_TRUE(parse_response("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, r));
    EXPECT_EQ(r.header("location"), "/x");
}

}  // namespace
}  // namespace navibot
