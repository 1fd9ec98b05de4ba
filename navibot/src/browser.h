// The browser: carries out the lines of a request file in order, the way a
// person at a browser would, keeping the page each line reached for the
// placeholders and the "[NEWSSKIP]" decision of the next line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cookies.h"
#include "http.h"
#include "log.h"
#include "request_line.h"
#include "url.h"

namespace navibot {

// The heading of the important-notices page that follows the login.
extern const std::string_view kImportantNotices;

// Converts a page declared in another charset to Shift-JIS (nothing when the
// charset is unknown); the platform's converter, or a stand-in in the tests.
using CharsetConverter = std::function<std::optional<std::string>(std::string_view bytes, std::string_view charset)>;

struct Page {
    Url url;  // where the page was reached, after redirects
    int status = 0;
    std::string content_type;
    std::string raw;            // the bytes received
    std::string sjis;           // what is saved: converted when a charset other than Shift-JIS is declared
    bool converted = false;     // sjis differs from raw by a conversion
    bool opened_ahead = false;  // fetched on a connection opened ahead for it
};

// True for the post that executes a vote: it must reach the service at
// most once, so it goes out on a connection of its own (http.h).
bool is_vote_execution(const RequestLine& line);
// True for the post that confirms a vote: its execution is likely to follow.
bool is_vote_confirmation(const RequestLine& line);

// The page of a response from that address: the bytes received, and the
// Shift-JIS text that is saved (converted when the response declares
// another charset and the converter knows it).
Page make_page(const Url& url, HttpResponse&& response, const CharsetConverter& convert);

// True for the statuses a browser follows the Location of.
bool is_redirect(int status);

// The User-Agent of the driver's requests.
extern const std::string_view kUserAgent;

// True when a "[NEWSSKIP]" line is to be carried out after that page.
bool should_skip_notices(const std::optional<Page>& before);

using Clock = std::function<int64_t()>;

// What a run of the lines came to.
struct RunResult {
    // True unless a line failed: every line was carried out or skipped, or
    // a line answered with an HTTP error ended the run (the lines after it
    // are not carried out, and its page is the run's page).
    bool ok = false;
    // The page the last line carried out reached: the run's page on
    // success (nothing when no line was carried out), the page before the
    // failed line on failure.
    std::optional<Page> last;
    // On failure: why, which line failed (its address masked) and what
    // became of its request.
    std::string error;
    std::string failed_address;
    SendFailure failure = SendFailure::kNotSent;
};

class Browser {
  public:
    Browser(HttpClient& http, CookieJar& jar, const Log& log, CharsetConverter convert, Clock clock);

    // Carries out the lines, until the first that fails.
    RunResult run(const std::vector<RequestLine>& lines);

    // The most redirects one line follows.
    static constexpr int kMaxRedirects = 20;

    // The origins ("https://host:port") of every address requested so far,
    // redirects included, in the order first reached.
    const std::vector<std::string>& origins() const { return origins_; }

    // The last line carried out or tried: its address (masked), the HTTP
    // status of its answer (0: none came) and how long it took.
    const std::string& last_address() const { return last_address_; }
    int last_status() const { return last_status_; }
    int64_t last_ms() const { return last_ms_; }

  private:
    bool fetch(std::string method, Url url, std::string body, bool never_repeated, bool execution_follows,
               const std::optional<Page>& before, Page& page, std::string& error, SendFailure& failure);

    HttpClient& http_;
    CookieJar& jar_;
    const Log& log_;
    CharsetConverter convert_;
    Clock clock_;
    std::vector<std::string> origins_;
    std::string last_address_;
    int last_status_ = 0;
    int64_t last_ms_ = 0;
};

// The Referer a browser sends from that page to that address (policy
// "strict-origin-when-cross-origin"): the whole address within one origin,
// the origin alone across origins, nothing from HTTPS to HTTP.
std::string referer_for(const Url& from, const Url& to);

}  // namespace navibot
