#include "relay.h"

#include <algorithm>
#include <chrono>

#include "betpilot/exchange.h"
#include "betpilot/text.h"
#include "html.h"
#include "request_line.h"

namespace navibot {

namespace {

constexpr std::string_view kOwnPrefix = "/~navibot/";
constexpr std::string_view kStartPrefix = "/~navibot/start/";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Compares two secrets in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string header_of(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return {};
}

bool is_html(std::string_view content_type) {
    return istarts_with(content_type, "text/html") || istarts_with(content_type, "application/xhtml+xml");
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The charset the build writes narrow literals in: Shift-JIS, except where
// the compiler knows no other execution charset than UTF-8.
constexpr const char* kLiteralCharset = sizeof("票") == 3 ? "Shift_JIS" : "utf-8";

// A page of the relay's own, in the charset of its texts.
std::string own_document(std::string_view charset, const std::string& html) {
    return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"" + std::string(charset) +
           "\"><title>NAVIBOT</title></head><body>" + html + "</body></html>\n";
}

// The address of the vote execution, in any letter case.
bool is_vote_execution_address(const Url& url) {
    static constexpr std::string_view kVoteExecution = betpilot::exchange::kVoteExecuteCgi;
    const std::string path = url.path();
    return path.size() >= kVoteExecution.size() &&
           iequals(std::string_view(path).substr(path.size() - kVoteExecution.size()), kVoteExecution);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name or value of form data as the service reads it: "+" is a space and
// "%XX" the byte XX.
std::string form_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Appends the values of every field t of the form data. Pieces are taken
// apart at "&" and at ";", which some CGI readers take as a separator too.
void add_confirmations(std::string_view params, std::vector<std::string>& out) {
    while (!params.empty()) {
        size_t end = params.find_first_of("&;");
        std::string_view piece = params.substr(0, end);
        params = end == std::string_view::npos ? std::string_view() : params.substr(end + 1);
        size_t eq = piece.find('=');
        if (form_decode(piece.substr(0, eq)) != "t") continue;
        out.push_back(eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1)));
    }
}

// The confirmations a request to the vote execution names: every value of
// a field t in the query and, for form data, in the body, decoded as the
// service decodes them. A request without one names the empty value.
std::vector<std::string> vote_confirmations(std::string_view target, std::string_view content_type,
                                            std::string_view body) {
    std::vector<std::string> out;
    if (size_t q = target.find('?'); q != std::string_view::npos) add_confirmations(target.substr(q + 1), out);
    if (content_type.empty() || istarts_with(content_type, "application/x-www-form-urlencoded"))
        add_confirmations(body, out);
    if (out.empty()) out.emplace_back();
    return out;
}

// True when the page the service answered a vote execution with says that
// it took no vote (a PIN or total typed wrong, the vote refused), so the
// person may send the same confirmation again.
bool says_no_vote_taken(std::string_view page) {
    // A page with a receipt number accepted something, whatever else it says.
    if (contains_sjis(page, "受付番号")) return false;
    for (std::string_view refusal :
         {"加入者番号、暗証番号、P-ARS番号が間違っています", "投票が受け付けられませんでした", "購入限度額を超えました",
          "時間帯は、投票のお申込みを受け付けておりません"}) {
        if (contains_sjis(page, refusal)) return true;
    }
    return false;
}

// The receipt number the service's acceptance page gives: the digits after
// 受付番号, past markup, spaces and a colon. An occurrence that no number
// follows (a link to the receipt inquiry, a heading) is passed over. Empty
// when the page has none.
std::string receipt_number(std::string_view page) {
    static constexpr std::string_view kReceipt = "受付番号";
    for (size_t from = 0;;) {
        const size_t found = betpilot::find_text(page.substr(from), kReceipt);
        if (found == 0) return {};
        from += found - 1 + kReceipt.size();
        std::string_view rest = page.substr(from);
        while (!rest.empty()) {
            if (rest[0] == '<') {
                const size_t close = rest.find('>');
                rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
            } else if (rest.substr(0, 6) == "&nbsp;") {
                rest.remove_prefix(6);
            } else if (rest.substr(0, 2) == "：" || rest.substr(0, 2) == "　") {
                rest.remove_prefix(2);
            } else if (rest[0] == ':' || rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n') {
                rest.remove_prefix(1);
            } else {
                break;
            }
        }
        size_t digits = 0;
        while (digits < rest.size() && digits <= 12 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits > 0 && digits <= 12) return std::string(rest.substr(0, digits));
    }
}

// The session's values the service's receipt inquiry is sent with.
constexpr std::string_view kSessionNames[] = {"uh", "inetid", "u", "nm", "zj"};

// Text for an attribute value in double quotes.
std::string attribute_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool SentVotes::take(const std::vector<std::string>& ts, SentVote* earlier) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : ts) {
        auto it = sent_.find(t);
        if (it == sent_.end()) continue;
        if (earlier) *earlier = it->second;
        return false;
    }
    for (const auto& t : ts) sent_[t] = SentVote{};
    return true;
}

void SentVotes::give_back(const std::vector<std::string>& ts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : ts) sent_.erase(t);
}

void SentVotes::settle(const std::vector<std::string>& ts, const SentVote& vote) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : ts) {
        auto it = sent_.find(t);
        if (it != sent_.end()) it->second = vote;
    }
}

const char* relay_end_text(RelayEnd end) {
    switch (end) {
        case RelayEnd::kRunning:
            return "running";
        case RelayEnd::kClosed:
            return "closed in the browser";
        case RelayEnd::kWindowClosed:
            return "closed in NAVIBOT's window";
        case RelayEnd::kNoHeartbeat:
            return "the page is gone (no heartbeat for HEARTBEAT_TIMEOUT_MS)";
        case RelayEnd::kIdle:
            return "no request for IDLE_CLOSE_MS";
        case RelayEnd::kAutoClose:
            return "closed by AUTO_CLOSE_MS";
    }
    return "";
}

std::string RelaySession::random_hex() {
    unsigned char bytes[16];
    if (!os::random_bytes(bytes, sizeof bytes)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

RelaySession::RelaySession(int port, Secrets secrets, std::vector<std::string> origins, Page start, HttpClient& http,
                           CookieJar& jar, const Log& log, const Settings& settings, CharsetConverter convert,
                           Clock seconds, Millis millis, DocumentSeen seen)
    : host_("127.0.0.1:" + std::to_string(port)),
      secrets_(std::move(secrets)),
      cookie_name_("navibot_" + std::to_string(port)),
      map_("http://127.0.0.1:" + std::to_string(port), std::move(origins)),
      start_(std::move(start)),
      http_(http),
      jar_(jar),
      log_(log),
      settings_(settings),
      convert_(std::move(convert)),
      seconds_(std::move(seconds)),
      millis_(std::move(millis)),
      seen_(std::move(seen)) {
    start_origin_ = map_.index_of(start_.url).value_or(0);
    start_path_ = start_.url.path();
    started_ms_ = last_request_ms_ = millis_();
    note_session_values(start_.url, start_.raw);
}

// Keeps the session's values a page of the service holds (as the driver
// reads the fields of a page for its placeholders), for the page's site; a
// value the page does not hold stays as an earlier page of the site gave it.
void RelaySession::note_session_values(const Url& url, std::string_view page) {
    std::vector<std::string>& values = session_values_[url.origin()];
    values.resize(std::size(kSessionNames));
    for (size_t i = 0; i < std::size(kSessionNames); ++i) {
        std::string value = decode_references(find_form_value(page, kSessionNames[i]));
        if (!value.empty()) values[i] = std::move(value);
    }
}

// A form that posts what the service's receipt inquiry of the day takes
// (betpilot::exchange::receipt_list_line) to the receipt list beside the
// vote execution's address; written with the service's address, which the
// relay rewrites to its own as on the service's pages. The fields are
// written in none of the four ways the library reads a field (exchange.h),
// so the page, kept as the last one, holds no field for it. Empty while one
// of the session's values has not been seen on a page of that site.
std::string RelaySession::receipt_list_form(const Url& vote_url) const {
    auto site = session_values_.find(vote_url.origin());
    if (site == session_values_.end()) return {};
    const std::vector<std::string>& values = site->second;
    for (const auto& value : values) {
        if (value.empty()) return {};
    }
    Url list = vote_url;
    const std::string path = vote_url.path();
    list.target = path.substr(0, path.size() - std::string_view(betpilot::exchange::kVoteExecuteCgi).size()) +
                  betpilot::exchange::kReceiptListCgi;
    const std::vector<std::pair<std::string_view, std::string_view>> fields{
        {"uh", values[0]}, {"inetid", values[1]}, {"g", betpilot::exchange::kInquiryStep}, {"u", values[2]},
        {"nm", values[3]}, {"zj", values[4]},     {"k", betpilot::exchange::kToday}};
    std::string form =
        "<form id=\"navibot-receipts-form\" method=\"post\" action=\"" + attribute_text(list.str()) + "\">";
    for (const auto& [name, value] : fields) {
        form += "<input type=hidden name=" + std::string(name) + " value=\"" + attribute_text(value) + "\">";
    }
    return form +
           "<p><button type=\"submit\" id=\"navibot-receipts\">受付番号照会（当日）</button> "
           "本日の受付番号の一覧を表示します。<span lang=\"en\">(the day's receipts)</span></p></form>";
}

std::string RelaySession::start_address() const {
    return map_.relay_origin() + std::string(kStartPrefix) + secrets_.token;
}

// A relay path as it may be written: the start token and queries masked.
std::string RelaySession::log_path(const std::string& target) const {
    if (starts_with(target, kStartPrefix)) return std::string(kStartPrefix) + std::string(kMask);
    return log_.scrub(mask_address(target));
}

// The relay's own pages, in UTF-8 (their texts are u8 literals, whatever the
// charset the build writes other literals in).
ServerResponse RelaySession::own_page(int status, const std::string& html) const {
    ServerResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-store"},
                 {"Content-Security-Policy", "frame-ancestors 'self'"}};
    r.body = own_document("utf-8", html);
    return r;
}

// A page of the relay about a vote execution, like the pages of the service
// (with the bar, and kept as the page the person saw): what became of the
// vote, in Japanese and English, what is known of its receipt (markup,
// maybe none), that the person is to look among the receipts instead of
// voting again, and the way to the day's receipt list. It holds none of the
// service's refusal texts, so the library finds no error on it.
ServerResponse RelaySession::vote_notice_page(const Url& url, int status, const char* id, const std::string& japanese,
                                              const std::string& english, const std::string& receipt, bool document,
                                              bool top_level) {
    const std::string html = std::string("<div id=\"") + id + "\"><p>NAVIBOT: " + japanese + "</p>" + receipt +
                             "<p>もう一度投票せず、照会メニューで受付内容をお確かめください。</p>" +
                             receipt_list_form(url) + "<p lang=\"en\">NAVIBOT: " + english +
                             " Do not vote again: check the receipts in the inquiry menu (照会) instead.</p></div>";
    return page_response(url, status, {{"Content-Type", std::string("text/html; charset=") + kLiteralCharset}},
                         own_document(kLiteralCharset, html), document, top_level);
}

ServerResponse RelaySession::refuse(const ServerRequest& request, const std::string& why) {
    log_.write("relay: 403 (" + why + ") for " + request.method + " " + log_path(request.target));
    return own_page(403, "<h1>403 Forbidden</h1>");
}

bool RelaySession::has_session_cookie(const ServerRequest& request) const {
    bool found = false;
    for (const auto& h : request.headers) {
        if (!iequals(h.name, "Cookie")) continue;
        std::string_view rest = h.value;
        while (!rest.empty()) {
            size_t semi = rest.find(';');
            std::string_view piece = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos || piece.substr(0, eq) != cookie_name_) continue;
            found = same_secret(piece.substr(eq + 1), secrets_.cookie) || found;
        }
    }
    return found;
}

// The origin number of the relay page the request came from (its Referer),
// and that page's target on the service.
std::optional<size_t> RelaySession::referring_origin(const ServerRequest& request, std::string* page_target) const {
    std::string referer = request.header("Referer");
    const std::string prefix = map_.relay_origin() + "/";
    if (!starts_with(referer, prefix)) return std::nullopt;
    RelayMap::Target t = map_.from_relay_path(std::string_view(referer).substr(prefix.size() - 1));
    if (t.kind != RelayMap::PathKind::kOrigin) return std::nullopt;
    if (page_target) *page_target = t.target;
    return t.origin;
}

ServerResponse RelaySession::handle(const ServerRequest& request) {
    // The relay's own address, and only that, in the Host header: a page of
    // another site that has its name resolve to 127.0.0.1 gets nothing.
    if (request.count("Host") != 1 || request.header("Host") != host_) return refuse(request, "foreign Host header");
    // A path, never an address of another host (no proxy requests).
    if (request.target.empty() || request.target.front() != '/') return refuse(request, "not a path");
    const std::string& target = request.target;
    const std::string path = target.substr(0, target.find('?'));

    if (starts_with(path, kStartPrefix)) {
        ServerResponse r;
        r.status = 303;
        r.headers = {{"Location", map_.relay_origin() + "/~" + std::to_string(start_origin_) + start_path_},
                     {"Cache-Control", "no-store"}};
        if (!token_used_ && same_secret(std::string_view(path).substr(kStartPrefix.size()), secrets_.token)) {
            token_used_ = true;
            visited_ = true;
            last_request_ms_ = millis_();
            r.headers.push_back(
                {"Set-Cookie", cookie_name_ + "=" + secrets_.cookie + "; Path=/; HttpOnly; SameSite=Strict"});
            log_.write("relay: the browser came in through the start address");
            return r;
        }
        if (has_session_cookie(request)) return r;
        return refuse(request, "start address used or wrong");
    }
    if (!has_session_cookie(request)) return refuse(request, "no session cookie");
    // Only the relay's own pages may send requests here: not another site,
    // nor another origin of this machine (another port is the same site).
    std::string site = request.header("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin" && site != "none") return refuse(request, "sent from " + site);
    std::string from = request.header("Origin");
    if (!from.empty() && from != map_.relay_origin()) return refuse(request, "sent from another origin");

    if (starts_with(path, kOwnPrefix)) {
        std::string own = path.substr(kOwnPrefix.size());
        if (own == "ping" && request.method == "POST") {
            last_sign_ms_ = millis_();
            return ServerResponse{204, {{"Cache-Control", "no-store"}}, ""};
        }
        if (own == "heartbeat.js" && (request.method == "GET" || request.method == "HEAD")) {
            long interval = std::max(250L, settings_.heartbeat_timeout_ms / 6);
            return ServerResponse{200,
                                  {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                                  heartbeat_script(interval)};
        }
        if (own == "close" && request.method == "POST") {
            closed_ = true;
            log_.write("relay: the person closed the session in the browser");
            return own_page(200,
                            u8"<p id=\"navibot-closed\">IPATの画面を閉じました。このタブは閉じてかまいません。</p>");
        }
        return own_page(404, "<h1>404 Not Found</h1>");
    }
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        log_.write("relay: 405 for " + request.method + " " + log_path(target));
        ServerResponse r = own_page(405, "<h1>405 Method Not Allowed</h1>");
        r.headers.push_back({"Allow", "GET, HEAD, POST"});
        return r;
    }

    RelayMap::Target t = map_.from_relay_path(target);
    if (t.kind == RelayMap::PathKind::kUnknown) return refuse(request, "no origin " + std::to_string(t.origin));
    if (t.kind == RelayMap::PathKind::kNone) {
        // A root-relative address a script built: the origin of the page it
        // came from, else the one the session started on.
        t.origin = referring_origin(request, nullptr).value_or(start_origin_);
        t.target = target;
    }
    last_request_ms_ = millis_();
    visited_ = true;
    // The page the run ended on is shown as it was fetched: it cannot be
    // fetched again (a form post), nor with the credentials of its address.
    if ((request.method == "GET" || request.method == "HEAD") && t.origin == start_origin_ && t.target == start_path_) {
        log_.write("relay: the page the run ended on, " + log_path(start_.url.str()));
        return page_response(start_.url, start_.status, {{"Content-Type", start_.content_type}}, start_.raw, true,
                             true);
    }
    return forward(request, t.origin, t.target);
}

ServerResponse RelaySession::forward(const ServerRequest& request, size_t origin, const std::string& target) {
    std::optional<Url> url = parse_url(map_.origin(origin) + target);
    if (!url) return own_page(400, "<h1>400 Bad Request</h1>");
    std::string dest = request.header("Sec-Fetch-Dest");
    const bool asks_html = request.header("Accept").find("text/html") != std::string::npos;
    const bool document = dest.empty() ? asks_html : dest == "document" || dest == "iframe" || dest == "frame";
    const bool top_level = dest.empty() ? asks_html : dest == "document";

    // A vote execution goes out at most once for its confirmation, whatever
    // became of the first one: a reload, the form sent again after going back
    // or from a second tab must not place the vote twice.
    const bool vote = is_vote_execution_address(*url);
    std::vector<std::string> confirmations;
    if (vote) {
        confirmations = vote_confirmations(target, request.header("Content-Type"), request.body);
        SentVote earlier;
        if (!sent_votes_.take(confirmations, &earlier)) {
            log_.write("relay: not forwarded, the vote of this confirmation was sent already: " + request.method + " " +
                       mask_address(url->str()));
            std::string receipt, receipt_english;
            switch (earlier.state) {
                case SentVote::State::kAccepted:
                    receipt =
                        "<p id=\"navibot-receipt-known\">IPATが受け付けたときの受付番号は <strong "
                        "id=\"navibot-receipt\">" +
                        earlier.receipt + "</strong> です。</p>";
                    receipt_english = " Its receipt number is " + earlier.receipt + ".";
                    break;
                case SentVote::State::kUnanswered:
                    receipt =
                        "<p id=\"navibot-receipt-unknown\">最初の送信にIPATから応答がなかったため、受付番号は"
                        "分かりません。投票は受け付けられているかもしれません。</p>";
                    receipt_english =
                        " No answer came to it, so its receipt number is not known: it may have been "
                        "accepted.";
                    break;
                case SentVote::State::kSent:
                    receipt =
                        "<p id=\"navibot-receipt-unknown\">IPATの応答に受付番号がなかったため、受付番号は"
                        "分かりません。投票は受け付けられているかもしれません。</p>";
                    receipt_english = " Its receipt number is not known: it may have been accepted.";
                    break;
            }
            return vote_notice_page(*url, 409, "navibot-vote-sent",
                                    "この確認画面の投票は、すでにIPATへ送信しています。同じ投票が二度にならないよう、"
                                    "今回の送信は取りやめました。",
                                    "The vote of this confirmation has already been sent to IPAT, so it was not sent "
                                    "again." +
                                        receipt_english,
                                    receipt, document, top_level);
        }
    }

    HttpRequest out;
    // A HEAD goes out as a GET; its body is dropped on the way back.
    out.method = request.method == "HEAD" ? "GET" : request.method;
    out.url = *url;
    out.headers.push_back({"User-Agent", std::string(kUserAgent)});
    std::string accept = request.header("Accept");
    out.headers.push_back({"Accept", accept.empty() ? "*/*" : accept});
    std::string language = request.header("Accept-Language");
    if (!language.empty()) out.headers.push_back({"Accept-Language", language});
    // The Referer and Origin a browser would send from the service's page
    // behind the relay page the request came from.
    std::string page_target;
    if (std::optional<size_t> from = referring_origin(request, &page_target)) {
        std::optional<Url> page = *from == start_origin_ && page_target == start_path_
                                      ? std::optional<Url>(start_.url)
                                      : parse_url(map_.origin(*from) + page_target);
        if (page) {
            std::string referer = referer_for(*page, *url);
            if (!referer.empty()) out.headers.push_back({"Referer", referer});
            if (!request.header("Origin").empty()) out.headers.push_back({"Origin", page->origin()});
        }
    }
    std::string cookie = jar_.header_for(*url, seconds_());
    if (!cookie.empty()) out.headers.push_back({"Cookie", cookie});
    std::string type = request.header("Content-Type");
    if (out.method == "POST") {
        out.headers.push_back({"Content-Type", type.empty() ? "application/x-www-form-urlencoded" : type});
        out.body = request.body;
    }
    std::string shown_body = out.method != "POST" ? std::string()
                             : istarts_with(type, "application/x-www-form-urlencoded") || type.empty()
                                 ? " " + mask_params(out.body)
                                 : " (" + std::to_string(out.body.size()) + " bytes)";
    log_.write("relay: " + out.method + " " + mask_address(url->str()) + shown_body);

    // On a connection of its own, as from the request lines, so no HTTP stack
    // sends it a second time on its own.
    out.fresh_connection = vote;
    HttpResponse res;
    std::string error;
    SendFailure failure = SendFailure::kNotSent;
    if (!http_.send(out, res, error, failure)) {
        log_.write("relay: failed: " + error);
        // Only a vote that never reached the service may be sent again.
        if (vote && failure == SendFailure::kNotSent) sent_votes_.give_back(confirmations);
        if (vote && failure != SendFailure::kNotSent) {
            vote_unanswered_ = true;
            sent_votes_.settle(confirmations, {SentVote::State::kUnanswered, {}});
            if (document) {
                return vote_notice_page(*url, 502, "navibot-vote-unanswered",
                                        "この投票はIPATへ送信しましたが、IPATから応答がありませんでした。"
                                        "受け付けられたかどうかは分かりません。",
                                        "This vote was sent to IPAT and no answer came back: it may have been "
                                        "accepted.",
                                        "", true, top_level);
            }
        }
        // Once the request went out, the service may have carried it out (a
        // vote among them): the person is told to look before trying again.
        const std::string what =
            failure == SendFailure::kNotSent
                ? u8"IPATに接続できませんでした。"
                : u8"IPATから応答がありませんでした。受け付けられたかどうかは照会メニューでお確かめください。";
        return own_page(502, u8"<p>NAVIBOT: " + what + "</p><p>" + log_.scrub(error) + "</p>");
    }
    for (const auto& set_cookie : res.headers_named("Set-Cookie")) jar_.store(*url, set_cookie, seconds_());
    log_.write("relay: status " + std::to_string(res.status) + ", " + std::to_string(res.body.size()) + " bytes");
    // A server error is no answer of the service to the vote.
    if (vote && res.status >= 500) {
        vote_unanswered_ = true;
        sent_votes_.settle(confirmations, {SentVote::State::kUnanswered, {}});
    }
    if (vote && says_no_vote_taken(res.body)) {
        // A PIN or total typed wrong: the person goes back and votes again.
        sent_votes_.give_back(confirmations);
        log_.write("relay: the service took no vote; the confirmation may be sent again");
    } else if (vote && res.status < 500) {
        // Kept for the page a reload of this one gets.
        std::string receipt = receipt_number(res.body);
        if (!receipt.empty()) {
            log_.write("relay: the service accepted the vote, receipt number " + receipt);
            sent_votes_.settle(confirmations, {SentVote::State::kAccepted, std::move(receipt)});
        }
    }
    if (document && !is_redirect(res.status) && is_html(res.header("Content-Type")))
        note_session_values(*url, res.body);
    return page_response(*url, res.status, res.headers, std::move(res.body), document, top_level);
}

ServerResponse RelaySession::page_response(const Url& url, int status, const std::vector<Header>& service_headers,
                                           std::string body, bool document, bool top_level) {
    ServerResponse r;
    r.status = status;
    const std::string type = header_of(service_headers, "Content-Type");
    if (!type.empty()) r.headers.push_back({"Content-Type", type});
    std::string location = header_of(service_headers, "Location");
    if (!location.empty()) r.headers.push_back({"Location", rewrite_location(location, url, map_)});
    std::string disposition = header_of(service_headers, "Content-Disposition");
    if (!disposition.empty()) r.headers.push_back({"Content-Disposition", disposition});
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"Referrer-Policy", "same-origin"});
    r.headers.push_back({"Content-Security-Policy", "frame-ancestors 'self'"});
    const bool shown = document && !is_redirect(status) && status != 204 && status != 304;
    if (!is_html(type)) {
        r.body = std::move(body);
        return r;
    }
    const std::string charset = declared_charset(type, body);
    r.body = rewrite_page(body, url, map_, charset.empty() || is_shift_jis_name(charset));
    if (shown) {
        r.body = insert_bar(r.body, relay_bar(map_.relay_origin()));
        last_sign_ms_ = millis_();
        if (top_level && seen_) {
            HttpResponse as_received{status, service_headers, std::move(body)};
            seen_(make_page(url, std::move(as_received), convert_));
        }
    }
    return r;
}

RelayEnd RelaySession::check_end() {
    const int64_t now = millis_();
    if (closed_) return RelayEnd::kClosed;
    if (settings_.auto_close_ms > 0 && now - started_ms_ >= settings_.auto_close_ms) return RelayEnd::kAutoClose;
    if (last_sign_ms_ && now - *last_sign_ms_ >= settings_.heartbeat_timeout_ms) return RelayEnd::kNoHeartbeat;
    if (now - last_request_ms_ >= settings_.idle_close_ms) return RelayEnd::kIdle;
    return RelayEnd::kRunning;
}

int64_t RelaySession::ms_left() const {
    const int64_t now = millis_();
    int64_t left = settings_.idle_close_ms - (now - last_request_ms_);
    if (settings_.auto_close_ms > 0) left = std::min<int64_t>(left, settings_.auto_close_ms - (now - started_ms_));
    if (last_sign_ms_) left = std::min<int64_t>(left, settings_.heartbeat_timeout_ms - (now - *last_sign_ms_));
    return std::max<int64_t>(left, 0);
}

RelayEnd serve(RelaySession& session, os::Socket listener, const std::atomic<bool>& stop, const Log& log,
               const std::function<void()>& tick) {
    struct Connection {
        os::Socket socket;
        std::string input;
        int64_t last;
        bool done = false;
    };
    constexpr size_t kMaxConnections = 32;
    constexpr int64_t kKeepAliveMs = 60 * 1000;
    std::vector<Connection> connections;
    RelayEnd end = RelayEnd::kRunning;
    while (true) {
        if (stop) {
            end = RelayEnd::kWindowClosed;
            break;
        }
        if ((end = session.check_end()) != RelayEnd::kRunning) break;
        if (tick) tick();
        std::vector<os::Socket> watched{listener};
        for (const auto& c : connections) watched.push_back(c.socket);
        for (os::Socket ready : os::wait_readable(watched, 200)) {
            if (ready == listener) {
                for (os::Socket s; (s = os::accept_connection(listener)) != os::kNoSocket;) {
                    if (connections.size() >= kMaxConnections) {
                        auto oldest =
                            std::min_element(connections.begin(), connections.end(),
                                             [](const Connection& a, const Connection& b) { return a.last < b.last; });
                        os::close_socket(oldest->socket);
                        connections.erase(oldest);
                    }
                    connections.push_back({s, {}, steady_ms()});
                }
                continue;
            }
            auto it = std::find_if(connections.begin(), connections.end(),
                                   [&](const Connection& c) { return c.socket == ready; });
            if (it == connections.end()) continue;
            Connection& c = *it;
            c.last = steady_ms();
            char buffer[16384];
            long n = 0;
            while ((n = os::receive(c.socket, buffer, sizeof buffer)) > 0)
                c.input.append(buffer, static_cast<size_t>(n));
            const bool peer_gone = n == 0 || n == -2;
            while (!c.done) {
                ServerRequest request;
                Parse parsed = parse_request(c.input, request);
                if (parsed == Parse::kIncomplete) break;
                if (parsed == Parse::kBad) {
                    log.write("relay: 400 for a request that is not HTTP/1.1 as the relay reads it");
                    ServerResponse bad{400, {{"Content-Type", "text/plain"}}, "400 Bad Request\n"};
                    os::send_all(c.socket, serialize_response(bad, false, false), 5000);
                    c.done = true;
                    break;
                }
                ServerResponse response = session.handle(request);
                const bool keep = request.keep_alive;
                if (!os::send_all(c.socket, serialize_response(response, request.method == "HEAD", keep), 30000) ||
                    !keep)
                    c.done = true;
                if (session.check_end() != RelayEnd::kRunning) break;
            }
            if (peer_gone) c.done = true;
        }
        const int64_t now = steady_ms();
        for (auto& c : connections) {
            if (c.done || now - c.last > kKeepAliveMs) {
                os::close_socket(c.socket);
                c.socket = os::kNoSocket;
            }
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.socket == os::kNoSocket; }),
                          connections.end());
    }
    for (auto& c : connections) os::close_socket(c.socket);
    os::close_socket(listener);
    log.write(std::string("relay: ended, ") + relay_end_text(end));
    return end;
}

}  // namespace navibot
