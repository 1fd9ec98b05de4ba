// Addresses, cookies and settings.
#include <gtest/gtest.h>

#include "cookies.h"
#include "settings.h"
#include "url.h"

namespace navibot {
namespace {

// Each case lists the expected parts: scheme and host come out lower-cased, a missing port becomes
// 80 for http and 443 for https, an empty path becomes "/", dot segments in the path collapse
// while the query stays as written, and the fragment and user info are dropped.
TEST(Url, Parse) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
    } cases[] = {
        {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/"},
        {"HTTPS://IPAT.Example.JP/pw_020_i.cgi", "https", "ipat.example.jp", 443, "/pw_020_i.cgi"},
        {"https://h?uh=1", "https", "h", 443, "/?uh=1"},
        {"http://h/a/./b/../c?x=/../y#frag", "http", "h", 80, "/a/c?x=/../y"},
        {"http://[::1]:99/x", "http", "[::1]", 99, "/x"},
        {"http://user:pw@h/", "http", "h", 80, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = parse_url(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
    }
    // Rejected inputs cover other schemes, a missing or malformed authority, ports of 0, above
    // 65535 or with trailing text, relative references, leading junk, and empty, non-numeric or
    // unclosed brackets.
    for (const char* bad : {"ftp://h/", "//h/", "http:/h", "http://", "http://h:0/", "http://h:99999/", "http://h:8x/",
                            "/pw_020_i.cgi", "[NEWSSKIP]http://h/", "http://h:x:/", "http://h:http://g:80/",
                            "http://[]/", "http://[]://wwE", "http://[h]/", "http://[::1/"}) {
        EXPECT_FALSE(parse_url(bad)) << bad;
    }
    // str() leaves out a port equal to the scheme's default, so 443 on https disappears, while
    // origin() keeps a non-default 81 and drops the target.
    EXPECT_EQ(parse_url("https://h:443/x")->str(), "https://h/x");
    EXPECT_EQ(parse_url("http://h:81/x?q")->origin(), "http://h:81");
}

TEST(Url, ResolveLocation) {
    // The base carries the non-default port 8443, so each expected result shows whether the port
    // is inherited; "//other:81/y" takes only the scheme https from it.
    Url base = *parse_url("https://h:8443/dir/page.cgi?q=1");
    struct Case {
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://other/x", "http://other/x"},   {"//other:81/y", "https://other:81/y"},
        {"/top?a=b", "https://h:8443/top?a=b"}, {"next.cgi", "https://h:8443/dir/next.cgi"},
        {"../up", "https://h:8443/up"},         {"?k=2", "https://h:8443/dir/page.cgi?k=2"},
        {" /sp \r\n", "https://h:8443/sp"},
    };
    // "next.cgi" replaces the last segment, "../up" climbs out of /dir, "?k=2" keeps the path but
    // swaps the query, and spaces and CR LF around the reference are stripped first.
    for (const auto& c : cases) {
        auto url = resolve_url(base, c.ref);
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->str(), c.out) << c.ref;
    }
    EXPECT_FALSE(resolve_url(base, "mailto:x@y"));
    // Both the space and the bytes above 0x7F are percent-encoded in upper-case hex, while the
    // existing %41 is passed through, so nothing is encoded twice.
    EXPECT_EQ(wire_target("/a?b=c d&e=\x82\xa0%41"), "/a?b=c%20d&e=%82%A0%41");
}

TEST(Cookies, KeptAndSentAsABrowserDoes) {
    CookieJar jar;
    const int64_t now = 1700000000;
    Url login = *parse_url("https://ipat.example/cgi/pw_020_i.cgi");
    jar.store(login, "SID=abc; Path=/; Secure; HttpOnly", now);
    jar.store(login, "LANG=ja", now);  // default path /cgi
    jar.store(login, "WIDE=1; Domain=.example; Path=/; Max-Age=60", now);
    jar.store(login, "EVIL=1; Domain=other.example", now);                  // not the host's domain
    jar.store(*parse_url("http://ipat.example/"), "PLAIN=1; Secure", now);  // Secure over HTTP refused
    // An Expires already past at now means the cookie is never stored.
    jar.store(login, "OLD=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", now);

    EXPECT_EQ(jar.header_for(*parse_url("https://ipat.example/cgi/pw_100_i.cgi"), now), "LANG=ja; SID=abc; WIDE=1");
    // LANG has the default path /cgi, which does not match /cgix because a cookie path matches
    // only itself or paths below it after a slash.
    EXPECT_EQ(jar.header_for(*parse_url("https://ipat.example/cgix"), now), "SID=abc; WIDE=1");
    // Over plain HTTP the Secure SID is withheld.
    EXPECT_EQ(jar.header_for(*parse_url("http://ipat.example/cgi/x"), now), "LANG=ja; WIDE=1");
    // Cookies without Domain are host-only, so a subdomain or sibling host gets only WIDE, which
    // was set for the parent domain.
    EXPECT_EQ(jar.header_for(*parse_url("https://sub.ipat.example/"), now), "WIDE=1");
    EXPECT_EQ(jar.header_for(*parse_url("https://www.example/"), now), "WIDE=1");
    // WIDE's 60-second Max-Age has run out at now + 61.
    EXPECT_EQ(jar.header_for(*parse_url("https://ipat.example/"), now + 61), "SID=abc");  // WIDE expired

    // A new value replaces the old one; an expiry in the past deletes it.
    jar.store(login, "SID=def; Path=/", now);
    // Max-Age=0 removes LANG, and the second SID replaced the first instead of being added beside
    // it.
    jar.store(login, "LANG=x; Max-Age=0", now);
    EXPECT_EQ(jar.header_for(*parse_url("https://ipat.example/cgi/a"), now), "SID=def; WIDE=1");

    // Saved and loaded between the runs of one login, session cookies too.
    CookieJar again;
    again.load(jar.serialize());
    EXPECT_EQ(again.header_for(*parse_url("https://ipat.example/cgi/a"), now), "SID=def; WIDE=1");
    // The jar held cookies before and is empty after loading unreadable lines, so a load does not
    // keep earlier contents.
    again.load("garbage\nx\ty\n");
    EXPECT_TRUE(again.cookies().empty());
}

TEST(Cookies, ControlCharactersRefusedSoTheSavedJarReadsBack) {
    CookieJar jar;
    Url page = *parse_url("https://ipat.example/cgi/pw_020_i.cgi");
    jar.store(page, "TAB=a\tb", 0);  // a tab inside a value is kept
    jar.store(page, "CR=a\rb", 0);
    jar.store(page, "N\tAME=1", 0);
    jar.store(page, "P=1; Path=/a\tb", 0);
    jar.store(*parse_url("https://ipat.example/a\tb/c"), "D=1", 0);  // the default path /a\tb
    // Of the five stores only the tab inside a value is accepted; a CR in a value, a tab in a
    // name, in a Path attribute or in the default path are each refused.
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies()[0].value, "a\tb");
    CookieJar again;
    again.load(jar.serialize());
    EXPECT_EQ(again.serialize(), jar.serialize());
}

TEST(Cookies, IpHostsAndDates) {
    CookieJar jar;
    Url ip = *parse_url("http://127.0.0.1:8080/");
    jar.store(ip, "A=1", 0);
    jar.store(ip, "B=2; Domain=0.0.1", 0);                                       // no domain cookies for an address
    EXPECT_EQ(jar.header_for(*parse_url("http://127.0.0.1:9090/x"), 0), "A=1");  // any port, as browsers do
    EXPECT_EQ(jar.header_for(*parse_url("http://127.0.0.2/"), 0), "");
    // The three accepted date styles name the same instant, so each must give the same second
    // count; unparseable text gives -1.
    EXPECT_EQ(parse_cookie_date("Wed, 09 Jun 2021 10:18:14 GMT"), 1623233894);
    EXPECT_EQ(parse_cookie_date("Wednesday, 09-Jun-21 10:18:14 GMT"), 1623233894);
    EXPECT_EQ(parse_cookie_date("Wed Jun  9 10:18:14 2021"), 1623233894);
    EXPECT_EQ(parse_cookie_date("not a date"), -1);

    // A Max-Age past the end of the clock (strtoll gives its largest value).
    jar.store(ip, "LONG=1; Max-Age=99999999999999999999999", 1700000000);
    // Adding the saturated Max-Age to the store time must not overflow, so LONG is still sent at a
    // far later clock.
    EXPECT_EQ(jar.header_for(ip, 4000000000000), "A=1; LONG=1");
}

TEST(Settings, IniFormatAndDefaults) {
    // The text mixes CRLF and LF line ends, differently cased sections and keys, padded values and
    // a ; comment line.
    IniFile ini(
        "; NAVIBOT settings\r\n[http]\r\n  timeout_ms = 2500 \r\nCONNECT_TIMEOUT_MS=abc\r\nCA_FILE=\"certs/ca.pem\"\r\n"
        "INSECURE=1\r\n[Window]\nAUTO_CLOSE_MS=300\nIDLE_CLOSE_MS=5000\nHEARTBEAT_TIMEOUT_MS=4000\n"
        "BROWSER=\"/opt/my browser\" --new-window %URL%\n[LOG]\nFILE=/var/log/navibot.log\nFILE=second\n");
    // read_settings reads through a callback with an opaque context, so the lambda casts it back
    // to the IniFile.
    auto lookup = [](const void* ctx, const char* s, const char* k) {
        return static_cast<const IniFile*>(ctx)->get(s, k);
    };
    Settings s = read_settings(lookup, &ini, "/opt/bp/");
    EXPECT_EQ(s.timeout_ms, 2500);
    EXPECT_EQ(s.connect_timeout_ms, 15000);  // not a number: the default
    // Quotes around the whole value are removed and the relative path is joined to the base
    // directory, while BROWSER, quoted only in part, stays verbatim.
    EXPECT_EQ(s.ca_file, "/opt/bp/certs/ca.pem");
    EXPECT_TRUE(s.insecure);
    EXPECT_EQ(s.auto_close_ms, 300);
    EXPECT_EQ(s.idle_close_ms, 5000);
    EXPECT_EQ(s.heartbeat_timeout_ms, 4000);
    EXPECT_EQ(s.browser, "\"/opt/my browser\" --new-window %URL%");
    // With FILE given twice the first value wins.
    EXPECT_EQ(s.log_file, "/var/log/navibot.log");

    IniFile empty("");
    Settings d = read_settings(lookup, &empty, "C:\\bp\\");
    EXPECT_EQ(d.timeout_ms, 60000);
    EXPECT_EQ(d.connect_timeout_ms, 15000);
    EXPECT_TRUE(d.ca_file.empty());
    EXPECT_FALSE(d.insecure);
    EXPECT_EQ(d.auto_close_ms, 0);
    EXPECT_EQ(d.idle_close_ms, 30 * 60 * 1000);
    EXPECT_EQ(d.heartbeat_timeout_ms, 60 * 1000);
    EXPECT_TRUE(d.browser.empty());
    EXPECT_TRUE(d.log_file.empty());

    IniFile win("[HTTP]\nCA_FILE=Z:\\tmp\\ca.pem\nTIMEOUT_MS=0\n[LOG]\nFILE=navibot.log\n");
    Settings w = read_settings(lookup, &win, "C:\\bp\\");
    // A drive-letter path counts as absolute, a relative FILE joins the backslash base, and
    // TIMEOUT_MS=0 falls back to 60000.
    EXPECT_EQ(w.ca_file, "Z:\\tmp\\ca.pem");
    EXPECT_EQ(w.timeout_ms, 60000);
    EXPECT_EQ(w.log_file, "C:\\bp\\navibot.log");
}

}  // namespace
}  // namespace navibot
