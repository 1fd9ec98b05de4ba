/*
 * Implements the cookie jar. store parses one Set-Cookie header against the address it came from,
 * applying Domain, Path, Secure, Max-Age and Expires, then replaces, adds or removes the cookie
 * with the same name, domain and path. header_for picks the unexpired cookies that match a
 * request's host, path and scheme and joins them, longest path first. serialize and load turn the
 * jar into tab-separated lines, one cookie each, and read them back. parse_cookie_date turns an
 * Expires value into seconds since 1970 through the civil-date conversion.
 */
#include "cookies.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "betpilot/civil_date.h"

namespace navibot {

namespace {

// Strips only spaces and tabs; other white space stays part of the text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Drops the brackets of an IPv6 literal ("[::1]" becomes "::1"), so is_ip_literal sees its colons
// and cookie domains are stored and compared without brackets.
std::string bare_host(const Url& url) {
    std::string host = url.host;
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    return host;
}

bool is_ip_literal(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

bool domain_matches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (is_ip_literal(host) || host.size() <= domain.size()) return false;
    return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// Cookie path "/a" matches "/a" and "/a/b" but not "/ab"; cookie path "/a/" matches "/a/b".
// cookie_path must be non-empty, which store and load ensure by requiring a leading '/'.
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// The directory of the request path: "/a/b/c" gives "/a/b", while "/a" or a path with no slash
// gives "/".
std::string default_path(const Url& url) {
    std::string path = url.path();
    size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

// Control characters (a tab only inside the value): browsers refuse such a
// cookie, and the jar file keeps one cookie a line in tab-separated fields.
bool has_control(std::string_view s, bool tab_allowed) {
    return std::any_of(s.begin(), s.end(), [tab_allowed](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7F;
    });
}

}  // namespace

// For "Wed, 09 Jun 2021 10:18:14 GMT": "Wed" matches nothing, "09" is the day, "Jun" the month,
// "2021" the year (day and month are taken), "10:18:14" the time, and "GMT" is ignored.
int64_t parse_cookie_date(std::string_view text) {
    // RFC 6265 section 5.1.1: tokens separated by delimiters; the first time,
    // day of month, month and year found win.
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    auto delimiter = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
               (u >= 0x7B && u <= 0x7E);
    };
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiter(text[i])) ++i;
        size_t b = i;
        while (i < text.size() && !delimiter(text[i])) ++i;
        std::string_view tok = text.substr(b, i - b);
        if (tok.empty()) continue;
        if (hour < 0) {
            int h, m, s;
            char tail;
            std::string t(tok);
            // A result of 3 means exactly h:m:s; any trailing character fills tail and gives 4, so
            // "10:18:14x" is not taken as the time.
            if (std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) == 3) {
                hour = h, minute = m, second = s;
                continue;
            }
        }
        bool digits = std::isdigit(static_cast<unsigned char>(tok[0])) != 0;
        if (day < 0 && digits && tok.size() <= 2) {
            day = std::atoi(std::string(tok).c_str());
            continue;
        }
        // Only the first three letters are compared, so "June" also gives month 6.
        if (month < 0 && tok.size() >= 3) {
            std::string m = lower(tok.substr(0, 3));
            for (int k = 0; k < 12; ++k) {
                if (m == months[k]) month = k + 1;
            }
            if (month > 0) continue;
        }
        if (year < 0 && digits && tok.size() >= 2 && tok.size() <= 4) {
            year = std::atoi(std::string(tok).c_str());
            continue;
        }
    }
    // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069, so "21"
    // gives 2021.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    // The date is refused when any part is missing or out of range.
    if (hour < 0 || day < 1 || day > 31 || month < 1 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
        return -1;
    }
    return betpilot::civil::days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// The name and value come from the text before the first ';'. A pair with no '=' or with an empty
// name is dropped.
void CookieJar::store(const Url& from, std::string_view set_cookie, int64_t now) {
    size_t semi = set_cookie.find(';');
    std::string_view pair = set_cookie.substr(0, semi);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    if (c.name.empty()) return;
    const std::string host = bare_host(from);
    if (host.empty()) return;  // no host to keep it for (nor to save it under)
    // Defaults: a host-only cookie for the requesting host, with the directory of the request
    // path.
    c.domain = host;
    c.path = default_path(from);
    bool expired = false;
    bool have_max_age = false;
    std::string_view attrs = semi == std::string_view::npos ? std::string_view() : set_cookie.substr(semi + 1);
    while (!attrs.empty()) {
        size_t next = attrs.find(';');
        std::string_view attr = attrs.substr(0, next);
        attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
        size_t aeq = attr.find('=');
        std::string key = lower(trim(attr.substr(0, aeq)));
        std::string_view val = aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
        // The Domain value loses a leading dot and is lower-cased. If the host does not fall under
        // it, the whole cookie is dropped; when it equals the host, the cookie stays host-only.
        if (key == "domain" && !val.empty()) {
            std::string d = lower(val);
            if (d.front() == '.') d.erase(0, 1);
            if (d.empty()) continue;
            if (!domain_matches(host, d)) return;  // a domain the host does not belong to
            c.domain = d;
            c.host_only = d == host;
        } else if (key == "path") {
            if (!val.empty() && val.front() == '/') c.path = std::string(val);
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "max-age" && !val.empty()) {
            char* end = nullptr;
            std::string v(val);
            long long seconds = std::strtoll(v.c_str(), &end, 10);
            if (end && *end == '\0') {
                have_max_age = true;
                expired = seconds <= 0;
                // A lifetime that runs past the end of the clock keeps the cookie to its end.
                const int64_t latest = std::numeric_limits<int64_t>::max();
                c.expires = expired ? 1 : (seconds > latest - now ? latest : now + seconds);
            }
        } else if (key == "expires" && !have_max_age) {
            int64_t t = parse_cookie_date(val);
            if (t >= 0) {
                expired = t <= now;
                c.expires = expired ? 1 : t;
            }
        }
    }
    // Checked after all attributes are read, so the position of Secure in the header does not
    // matter.
    if (c.secure && !from.secure()) return;
    if (has_control(c.name, false) || has_control(c.value, true) || has_control(c.domain, false) ||
        has_control(c.path, false))
        return;
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& k) {
        return k.name == c.name && k.domain == c.domain && k.path == c.path;
    });
    // An expired cookie is never stored; it only deletes the cookie with the same name, domain and
    // path.
    if (expired) {
        if (same != cookies_.end()) cookies_.erase(same);
        return;
    }
    if (same != cookies_.end()) {
        *same = c;  // keeps its place, so its creation order
    } else {
        cookies_.push_back(c);
    }
}

// An expiry of 0 marks a session cookie, which is sent until the jar is cleared. Host-only cookies
// need the exact host. For path /x/y, cookie a with path "/" and cookie b with path "/x" give
// "b=..; a=..".
std::string CookieJar::header_for(const Url& to, int64_t now) const {
    const std::string host = bare_host(to);
    const std::string path = to.path();
    std::vector<const Cookie*> match;
    for (const auto& c : cookies_) {
        if (c.expires != 0 && c.expires <= now) continue;
        if (c.secure && !to.secure()) continue;
        if (c.host_only ? host != c.domain : !domain_matches(host, c.domain)) continue;
        if (!path_matches(path, c.path)) continue;
        match.push_back(&c);
    }
    // The stable sort keeps creation order among paths of equal length.
    std::stable_sort(match.begin(), match.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    std::string out;
    for (const Cookie* c : match) {
        if (!out.empty()) out += "; ";
        out += c->name + "=" + c->value;
    }
    return out;
}

// The value is the last field, so a tab allowed inside it is read back whole; store refuses
// newlines in any field, so each cookie stays on one line.
std::string CookieJar::serialize() const {
    std::string out;
    for (const auto& c : cookies_) {
        out += c.domain + "\t" + (c.host_only ? "1" : "0") + "\t" + c.path + "\t" + (c.secure ? "1" : "0") + "\t" +
               std::to_string(c.expires) + "\t" + c.name + "\t" + c.value + "\n";
    }
    return out;
}

// Replaces the whole jar. Only the first six tabs split the fields, and the rest of the line is
// the value. Lines with fewer fields are skipped.
void CookieJar::load(std::string_view text) {
    cookies_.clear();
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> f;
        size_t fb = 0;
        while (f.size() < 6) {
            size_t tab = line.find('\t', fb);
            if (tab == std::string_view::npos) break;
            f.push_back(line.substr(fb, tab - fb));
            fb = tab + 1;
        }
        if (f.size() != 6) continue;
        Cookie c;
        c.domain = std::string(f[0]);
        c.host_only = f[1] == "1";
        c.path = std::string(f[2]);
        c.secure = f[3] == "1";
        c.expires = std::strtoll(std::string(f[4]).c_str(), nullptr, 10);
        c.name = std::string(f[5]);
        c.value = std::string(line.substr(fb));
        // Skips entries header_for could not use safely, such as a path without the leading '/'
        // that path_matches relies on. Cookies already expired are kept, and header_for leaves
        // them out.
        if (c.domain.empty() || c.name.empty() || c.path.empty() || c.path.front() != '/') continue;
        cookies_.push_back(std::move(c));
    }
}

}  // namespace navibot
