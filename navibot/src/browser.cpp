/*
 * Plays a list of request lines as a browser would. For each line, run fills the address and form
 * body from the previous page's form values, sends it as GET or POST, and stops at the first
 * failed send or at a page with an error status. fetch sends one line and follows its redirects,
 * sending and storing cookies in the shared jar at each hop. make_page then turns the last
 * response into a Page whose text is converted to Shift-JIS when the page declares another
 * charset. The last line's address, status and elapsed time are kept in members across lines for
 * later inspection.
 */
#include "browser.h"

#include <algorithm>
#include <chrono>

#include "betpilot/exchange.h"

#include "html.h"

namespace navibot {

const std::string_view kImportantNotices = "重要なお知らせ";
const std::string_view kUserAgent = "Mozilla/5.0 (compatible; NAVIBOT/1.0)";

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Page carries the URL of the final hop. Its text is converted only when a charset is
// declared, is not Shift-JIS, and a converter is present. Otherwise, or when the converter returns
// nothing, sjis holds a copy of the raw bytes.
Page make_page(const Url& url, HttpResponse&& response, const CharsetConverter& convert) {
    Page page;
    page.url = url;
    page.status = response.status;
    page.content_type = response.header("Content-Type");
    page.raw = std::move(response.body);
    std::string charset = declared_charset(page.content_type, page.raw);
    std::optional<std::string> converted;
    if (!charset.empty() && !is_shift_jis_name(charset) && convert) converted = convert(page.raw, charset);
    page.converted = converted.has_value();
    page.sjis = converted ? std::move(*converted) : page.raw;
    return page;
}

namespace {

// Byte-wise suffix test on the path only, so a query string does not matter. A path "/x/b.cgi"
// matches the name "b.cgi", and so does "/x/ab.cgi".
bool posts_to(const RequestLine& line, std::string_view page) {
    std::optional<Url> url = parse_url(line.address);
    if (!line.post || !url) return false;
    const std::string path = url->path();
    return path.size() >= page.size() && path.compare(path.size() - page.size(), page.size(), page) == 0;
}

}  // namespace

bool is_vote_execution(const RequestLine& line) { return posts_to(line, betpilot::exchange::kVoteExecuteCgi); }

bool is_vote_confirmation(const RequestLine& line) { return posts_to(line, betpilot::exchange::kVoteConfirmCgi); }

bool should_skip_notices(const std::optional<Page>& before) {
    return before && contains_sjis(before->sjis, kImportantNotices);
}

std::string referer_for(const Url& from, const Url& to) {
    if (from.secure() && !to.secure()) return {};
    if (from.origin() == to.origin()) return from.str();
    return from.origin() + "/";
}

Browser::Browser(HttpClient& http, CookieJar& jar, const Log& log, CharsetConverter convert, Clock clock)
    : http_(http), jar_(jar), log_(log), convert_(std::move(convert)), clock_(std::move(clock)) {}

RunResult Browser::run(const std::vector<RequestLine>& lines) {
    RunResult result;
    std::optional<Page>& last = result.last;
    for (size_t n = 0; n < lines.size(); ++n) {
        const RequestLine& line = lines[n];
        const std::string label = "line " + std::to_string(n + 1) + ": ";
        // last is the page of the latest line that was carried out, so a skipped line leaves it
        // unchanged for the next line.
        if (line.news_skip && !should_skip_notices(last)) {
            log_.write(label + "[NEWSSKIP] not carried out: the page before is not the important-notices page");
            continue;
        }
        // Values are looked up in the raw bytes, not the converted text. Before the first page
        // every lookup yields the empty text.
        FieldLookup lookup = [&last](std::string_view name) {
            return last ? find_form_value(last->raw, name) : std::string();
        };
        std::string address = fill_address(line.address, lookup);
        std::string body = line.post ? fill_placeholders(line.form_data, lookup) : std::string();
        std::string method = line.post ? "POST" : "GET";
        log_.write(label + (line.news_skip ? "[NEWSSKIP] " : "") + method + " " + mask_address(address) +
                   (line.post ? " " + mask_params(body) : std::string()));
        std::optional<Url> url = parse_url(address);
        if (!url) {
            result.error = "not an http or https address";
            result.failed_address = mask_address(address);
            result.failure = SendFailure::kNotSent;
            log_.write(label + "failed: " + result.error);
            return result;
        }
        Page page;
        // Reset before sending, so a failed send leaves the masked address, status 0 and the
        // elapsed time of this attempt.
        last_address_ = mask_address(address);
        last_status_ = 0;
        const auto started = std::chrono::steady_clock::now();
        const bool fetched = fetch(method, *url, std::move(body), is_vote_execution(line), is_vote_confirmation(line),
                                   last, page, result.error, result.failure);
        last_ms_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (!fetched) {
            result.failed_address = last_address_;
            log_.write(label + "failed: " + result.error);
            return result;
        }
        last_status_ = page.status;
        // Conversion is reported only when the Shift-JIS text differs from the raw bytes.
        log_.write(label + "status " + std::to_string(page.status) + ", " + std::to_string(page.raw.size()) + " bytes" +
                   (page.sjis.data() != page.raw.data() && page.sjis != page.raw ? ", converted to Shift-JIS" : "") +
                   (page.opened_ahead ? ", on a connection opened ahead" : ""));
        const bool http_error = page.status >= betpilot::exchange::kFirstErrorStatus;
        last = std::move(page);
        // An error of the server is no page to go on from: the lines after it
        // would be sent without the values they take from it.
        if (http_error) {
            if (n + 1 < lines.size()) log_.write(label + "an HTTP error: the lines after it are not carried out");
            break;
        }
    }
    // ok is also set after stopping at an HTTP error; result.last then holds the error page.
    result.ok = true;
    return result;
}

bool Browser::fetch(std::string method, Url url, std::string body, bool never_repeated, bool execution_follows,
                    const std::optional<Page>& before, Page& page, std::string& error, SendFailure& failure) {
    // hop counts the redirects followed for this line. Each origin reached is recorded once in
    // origins_.
    for (int hop = 0;; ++hop) {
        if (std::find(origins_.begin(), origins_.end(), url.origin()) == origins_.end())
            origins_.push_back(url.origin());
        HttpRequest req;
        req.method = method;
        req.url = url;
        // Every hop that still carries the vote's body.
        req.fresh_connection = never_repeated && method != "GET";
        req.fresh_follows = execution_follows && hop == 0;
        req.headers.push_back({"User-Agent", std::string(kUserAgent)});
        req.headers.push_back({"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"});
        req.headers.push_back({"Accept-Language", "ja,en;q=0.5"});
        if (before) {
            std::string referer = referer_for(before->url, url);
            if (!referer.empty()) req.headers.push_back({"Referer", referer});
        }
        // The cookie header is built anew at each hop, so cookies set by a redirect response are
        // sent on the next hop.
        std::string cookie = jar_.header_for(url, clock_());
        if (!cookie.empty()) req.headers.push_back({"Cookie", cookie});
        if (method == "POST") req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
        req.body = body;

        HttpResponse res;
        if (!http_.send(req, res, error, failure)) {
            // After a redirect the service has answered the line's request.
            if (hop > 0 && failure == SendFailure::kNotSent) failure = SendFailure::kBroken;
            return false;
        }
        // Cookies are stored before the redirect check, so a redirect's Set-Cookie headers also
        // count.
        for (const auto& set_cookie : res.headers_named("Set-Cookie")) jar_.store(url, set_cookie, clock_());

        std::string location = res.header("Location");
        if (is_redirect(res.status) && !location.empty()) {
            // A redirect that arrives when hop already equals kMaxRedirects fails, so at most
            // kMaxRedirects redirects are followed.
            if (hop >= kMaxRedirects) {
                error = "too many redirects";
                failure = SendFailure::kBroken;  // answered, but no page came of it
                return false;
            }
            std::optional<Url> next = resolve_url(url, location);
            if (!next) {
                error = "redirect to an address that is not http or https";
                failure = SendFailure::kBroken;
                return false;
            }
            // 303 always, and 301 or 302 after a POST, go on as a GET without body.
            if (res.status == 303 || ((res.status == 301 || res.status == 302) && method == "POST")) {
                if (method != "HEAD") method = "GET";
                body.clear();
            }
            log_.write("  " + std::to_string(res.status) + " redirect to " + mask_address(next->str()));
            url = *next;
            continue;
        }

        // Read before res is moved into make_page.
        const bool opened_ahead = res.opened_ahead;
        page = make_page(url, std::move(res), convert_);
        page.opened_ahead = opened_ahead;
        return true;
    }
}

}  // namespace navibot
