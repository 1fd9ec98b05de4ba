// The cookie jar of a login: cookies kept as a browser keeps them (domain,
// path, Secure, expiry), sent back with every request they match, and saved
// between the runs of one login in a small text file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "url.h"

namespace navibot {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path;
    bool host_only = true;  // no Domain attribute: only the host that set it
    bool secure = false;
    int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
};

class CookieJar {
  public:
    // Takes one Set-Cookie header of a response from the address; now is the
    // current time in seconds since 1970. Cookies a browser would refuse
    // (a Domain the host does not belong to, Secure over plain HTTP) are
    // dropped; an expiry in the past removes the cookie.
    void store(const Url& from, std::string_view set_cookie, int64_t now);

    // The Cookie header value for a request to the address ("a=1; b=2"),
    // longer paths first; empty when no cookie matches.
    std::string header_for(const Url& to, int64_t now) const;

    // One cookie a line, tab-separated; session cookies are kept too, because
    // the runs of one login are one browser session.
    std::string serialize() const;
    void load(std::string_view text);

    void clear() { cookies_.clear(); }
    const std::vector<Cookie>& cookies() const { return cookies_; }

  private:
    std::vector<Cookie> cookies_;  // in order of creation
};

// Reads a cookie date ("Wed, 09 Jun 2021 10:18:14 GMT" and the older forms)
// into seconds since 1970; -1 when it cannot be read.
int64_t parse_cookie_date(std::string_view text);

}  // namespace navibot
