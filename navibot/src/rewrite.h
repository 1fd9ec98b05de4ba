// The relay's addresses for the session's origins, and the rewriting that
// keeps every link, form and redirect of the service on the relay.
//
// Origin n of the session (an origin of a request line or of a redirect the
// driver followed) is reached through the relay as
//   http://127.0.0.1:PORT/~n/path?query
// The number is all a relay address says of the service: the host is
// always the session's own, never one taken from a request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url.h"

namespace navibot {

class RelayMap {
  public:
    // relay_origin: "http://127.0.0.1:PORT"; origins: "https://host:port" as
    // Url::origin() writes them, in the order of their numbers.
    RelayMap(std::string relay_origin, std::vector<std::string> origins);

    const std::string& relay_origin() const { return relay_origin_; }
    size_t size() const { return origins_.size(); }
    const std::string& origin(size_t n) const { return origins_[n]; }
    std::optional<size_t> index_of(const Url& url) const;

    // The relay address of a service address whose origin is the session's
    // ("http://127.0.0.1:PORT/~n" + target); nothing for any other.
    std::optional<std::string> to_relay(const Url& url) const;

    // A relay path of the form "/~n/...": its origin number and the target
    // on the service. kNone for a path of another form, kUnknown for a number
    // that names no origin of the session.
    enum class PathKind { kNone, kUnknown, kOrigin };
    struct Target {
        PathKind kind = PathKind::kNone;
        size_t origin = 0;
        std::string target;  // "/path?query" on the service
    };
    Target from_relay_path(std::string_view path) const;

  private:
    std::string relay_origin_;
    std::vector<std::string> origins_;
};

// A page of the service as the relay hands it to the browser: every address
// that leads to one of the session's origins (absolute, relative or
// root-relative in the URL attributes of the markup, including a <base> and
// a meta refresh; absolute anywhere else, as in scripts) is written as its
// relay address. Everything else stays byte for byte. shift_jis: the page is
// Shift-JIS, so scans step over double-byte characters.
std::string rewrite_page(std::string_view page, const Url& page_url, const RelayMap& map, bool shift_jis);

// A Location header of an answer to request_url, as the browser must see it.
std::string rewrite_location(std::string_view location, const Url& request_url, const RelayMap& map);

// The bar the relay puts at the top of every page it serves: the close
// control (id "navibot-close", text 閉じる) posting to the relay's close
// address, and the heartbeat that tells the relay the page is still open.
// Plain ASCII (the Japanese text as character references), so it fits a
// page in any charset.
std::string relay_bar(const std::string& relay_origin);

// The page with the bar right after its <body> start tag (at the very
// start when there is none).
std::string insert_bar(std::string_view page, std::string_view bar);

// The script of the heartbeat worker: it posts to the relay's ping address
// every interval_ms.
std::string heartbeat_script(long interval_ms);

}  // namespace navibot
