/*
 * Parses absolute http and https addresses into Url with scheme and host in lower case, the
 * default port filled in and the target normalised, and resolves references against a base.
 * parse_url and resolve_url both pass targets through normalise_target, so equal addresses give
 * equal targets and origins. wire_target is the last step before a target goes out,
 * percent-encoding bytes a request line can't carry.
 */
#include "url.h"

#include <cctype>
#include <vector>

namespace navibot {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// RFC 3986 section 5.2.4, on a path without query.
std::string remove_dot_segments(std::string_view path) {
    // Splits after the leading '/': ".." drops the last kept segment but never climbs above the
    // root, "." is dropped, and either one last leaves a trailing slash. "/a/b/../c/." gives
    // "/a/c/"; "/.." gives "/"; empty segments stay, so "/a//b" is kept.
    std::vector<std::string_view> segments;
    size_t pos = 1;  // path begins with "/"
    bool trailing_slash = false;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        std::string_view seg = path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        bool last = next == std::string_view::npos;
        if (seg == ".") {
            trailing_slash = last;
        } else if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else {
            segments.push_back(seg);
            trailing_slash = false;
        }
        if (last) break;
        pos = next + 1;
    }
    std::string out;
    for (auto seg : segments) {
        out += '/';
        out += seg;
    }
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

// The query is left untouched; an empty path counts as "/", so "?x" gives "/?x".
std::string normalise_target(std::string_view target) {
    size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string out = remove_dot_segments(path.empty() ? std::string_view("/") : path);
    if (q != std::string_view::npos) out.append(target.substr(q));
    return out;
}

bool scheme_prefix(std::string_view ref, size_t& colon) {
    for (size_t i = 0; i < ref.size(); ++i) {
        char c = ref[i];
        if (c == ':') {
            colon = i;
            return i > 0;
        }
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

}  // namespace

// The default port is left out, so origins compare equal however the port was written.
std::string Url::authority() const { return default_port() ? host : host + ":" + std::to_string(port); }

std::string Url::origin() const { return scheme + "://" + authority(); }

std::string Url::path() const { return target.substr(0, target.find('?')); }

std::string Url::query() const {
    size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<Url> parse_url(std::string_view text) {
    size_t colon = 0;
    if (!scheme_prefix(text, colon)) return std::nullopt;
    Url url;
    url.scheme = lower(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    // Only the "//" form counts; "http:host" is refused.
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    // The authority ends at the first '/' or '?'; anything after the last '@' in it is the host.
    size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user info is not sent
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // Between the brackets stands an IPv6 address: hex digits, colons and
        // dots, never nothing.
        const std::string_view address = authority.substr(1, close - 1);
        if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // The last colon starts the port; any other colon outside brackets refuses the address.
        size_t c = authority.rfind(':');
        if (c != std::string_view::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        // A colon outside brackets only ever starts the port.
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    url.host = lower(host);
    url.port = url.scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        // More than five digits is refused before adding up, so value fits an int; "00080" gives
        // 80, and port 0 is refused.
        if (port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return std::nullopt;
        url.port = value;
    }
    if (target.empty() || target.front() == '?') {
        url.target = "/" + std::string(target);
    } else {
        url.target = std::string(target);
    }
    url.target = normalise_target(url.target);
    return url;
}

std::optional<Url> resolve_url(const Url& base, std::string_view ref) {
    // Browsers drop surrounding white space and line breaks inside a Location.
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front()))) ref.remove_prefix(1);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) ref.remove_suffix(1);
    size_t hash = ref.find('#');
    if (hash != std::string_view::npos) ref = ref.substr(0, hash);
    size_t colon = 0;
    // Any scheme goes to parse_url, which refuses all but http and https.
    if (scheme_prefix(ref, colon)) return parse_url(ref);
    // A scheme-relative reference takes the base's scheme.
    if (ref.substr(0, 2) == "//") return parse_url(base.scheme + ":" + std::string(ref));
    Url url = base;
    // An empty reference is the base itself, query included.
    if (ref.empty()) return url;
    if (ref.front() == '/') {
        url.target = normalise_target(ref);
    } else if (ref.front() == '?') {
        // A query-only reference keeps the base path and replaces its query.
        url.target = base.path() + std::string(ref);
    } else {
        // A relative path is joined to the directory of the base path, which always holds a '/':
        // base "/a/b/c?q" and "../d" give "/a/b/../d", normalised to "/a/d".
        std::string dir = base.path();
        dir.erase(dir.rfind('/') + 1);
        url.target = normalise_target(dir + std::string(ref));
    }
    return url;
}

// Each byte at or below 0x20 or at or above 0x7F becomes %XX in upper-case hex, a space "%20"; an
// existing "%41" stays, not encoded twice.
std::string wire_target(std::string_view target) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char ch : target) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace navibot
