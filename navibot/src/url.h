// Absolute http and https addresses: parsing, resolving a Location against
// the page it came from, and the origin used for Referer decisions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace navibot {

struct Url {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // lower case; an IPv6 literal keeps its brackets
    int port = 0;        // the explicit port, or the scheme's default
    std::string target;  // path and query, always beginning with "/"; no fragment

    bool secure() const { return scheme == "https"; }
    bool default_port() const { return port == (secure() ? 443 : 80); }
    // "host" or "host:port" as it goes into the Host header.
    std::string authority() const;
    // scheme "://" authority, without a trailing slash.
    std::string origin() const;
    std::string str() const { return origin() + target; }
    std::string path() const;   // target up to "?"
    std::string query() const;  // after "?", empty when there is none
    bool has_query() const { return target.find('?') != std::string::npos; }
};

// Parses an absolute http or https address. Returns nothing for other
// schemes, a missing host or a bad port.
std::optional<Url> parse_url(std::string_view text);

// Resolves a reference (absolute, scheme-relative, absolute path, query only
// or relative path) against the address of the page that holds it.
std::optional<Url> resolve_url(const Url& base, std::string_view ref);

// The request target as it is put on the wire: bytes outside printable
// ASCII (spaces, controls, the bytes of Shift-JIS characters) are
// percent-encoded, as a browser does; everything else stays as written.
std::string wire_target(std::string_view target);

}  // namespace navibot
