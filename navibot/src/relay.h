// Window mode's session relay: the page the run ended on, and the logged-in
// session behind it, handed to the person's own browser.
//
// A small HTTP server on 127.0.0.1 forwards the browser's requests to the
// service with the driver's cookies and TLS checks, and brings back the
// service's answers (status, content type and bytes) with the session's
// addresses rewritten to its own (rewrite.h). The browser comes in once
// through a one-time start address carrying a random token; it gets an
// HttpOnly, SameSite=Strict cookie for it. Everything else is refused with
// 403 and reaches no service: a request without that cookie, with a Host
// header that is not the relay's own address (DNS rebinding), sent from
// another site or origin, in proxy form, or for an origin number the
// session does not have.
//
// A vote execution (a request to betpilot::exchange::kVoteExecuteCgi) goes
// to the service at most once for each confirmation (its form field t): a
// reload, the form sent again after going back, or a second tab gets a page
// of the relay instead, with the receipt number the service gave the vote
// (read from its acceptance page as it went by) and a link to the day's
// receipt list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser.h"
#include "cookies.h"
#include "http.h"
#include "log.h"
#include "relay_http.h"
#include "relay_os.h"
#include "rewrite.h"
#include "settings.h"

namespace navibot {

// Why a relay session ended.
enum class RelayEnd {
    kRunning,
    kClosed,        // the person pressed the bar's close control
    kWindowClosed,  // the person closed NAVIBOT's own window (Windows)
    kNoHeartbeat,   // no page has been heard from for HEARTBEAT_TIMEOUT_MS
    kIdle,          // no request for IDLE_CLOSE_MS
    kAutoClose,     // AUTO_CLOSE_MS have passed
};
const char* relay_end_text(RelayEnd end);

// Milliseconds of a steady clock.
using Millis = std::function<int64_t()>;

// What the relay knows of a vote execution it sent.
struct SentVote {
    enum class State {
        kSent,        // no answer yet, or one without a receipt number
        kAccepted,    // the service's acceptance page gave it a receipt number
        kUnanswered,  // no answer of the service came (it may still be carried out)
    };
    State state = State::kSent;
    std::string receipt;  // kAccepted: the receipt number, digits
};

// The confirmations (the values of t) whose vote execution has been sent.
// Taking is a check and a mark in one step, so of two requests for the same
// confirmation that come at once only one is sent.
class SentVotes {
  public:
    // True, and every one of ts marked as sent, when none of them was; false
    // (nothing marked) when one of them was, and earlier (when given) is
    // what is known of the first of them that was.
    bool take(const std::vector<std::string>& ts, SentVote* earlier = nullptr);
    // Unmarks them again: their request never reached the service, or the
    // service said it took no vote.
    void give_back(const std::vector<std::string>& ts);
    // Records what became of the vote sent for ts.
    void settle(const std::vector<std::string>& ts, const SentVote& vote);

  private:
    std::mutex mutex_;
    std::map<std::string, SentVote> sent_;
};

// The relay's answers, without sockets: one request in, one answer out.
class RelaySession {
  public:
    struct Secrets {
        std::string token;   // the start address's one-time token, hex
        std::string cookie;  // the value of the session cookie, hex
    };
    // Called with every page the person is shown in the browser's window (a
    // top-level document of the service), as the driver would save it.
    using DocumentSeen = std::function<void(const Page&)>;

    RelaySession(int port, Secrets secrets, std::vector<std::string> origins, Page start, HttpClient& http,
                 CookieJar& jar, const Log& log, const Settings& settings, CharsetConverter convert, Clock seconds,
                 Millis millis, DocumentSeen seen);

    // "http://127.0.0.1:PORT/~navibot/start/TOKEN": the browser's first address.
    std::string start_address() const;
    // "http://127.0.0.1:PORT": the relay's origin, for messages.
    const std::string& origin() const { return map_.relay_origin(); }

    ServerResponse handle(const ServerRequest& request);

    // Why the session has ended by now, or kRunning.
    RelayEnd check_end();
    // Milliseconds until the session ends by itself unless a request (or,
    // once a page is open, a sign of it) comes in.
    int64_t ms_left() const;
    // True once a request has come in (the browser found the relay).
    bool visited() const { return visited_; }
    // True once a vote execution went out to the service and no answer of
    // the service came back (no answer in time, a broken connection, a
    // server error): the service may still carry it out.
    bool vote_unanswered() const { return vote_unanswered_; }

    // Makes 128 random bits from the system's generator, hex; empty on failure.
    static std::string random_hex();

  private:
    ServerResponse refuse(const ServerRequest& request, const std::string& why);
    ServerResponse forward(const ServerRequest& request, size_t origin, const std::string& target);
    ServerResponse page_response(const Url& url, int status, const std::vector<Header>& service_headers,
                                 std::string body, bool document, bool top_level);
    ServerResponse own_page(int status, const std::string& html) const;
    ServerResponse vote_notice_page(const Url& url, int status, const char* id, const std::string& japanese,
                                    const std::string& english, const std::string& receipt, bool document,
                                    bool top_level);
    void note_session_values(const Url& url, std::string_view page);
    std::string receipt_list_form(const Url& vote_url) const;
    bool has_session_cookie(const ServerRequest& request) const;
    std::optional<size_t> referring_origin(const ServerRequest& request, std::string* page_target) const;
    std::string log_path(const std::string& target) const;

    const std::string host_;
    const Secrets secrets_;
    const std::string cookie_name_;
    RelayMap map_;
    Page start_;
    size_t start_origin_ = 0;
    std::string start_path_;
    HttpClient& http_;
    CookieJar& jar_;
    const Log& log_;
    Settings settings_;
    CharsetConverter convert_;
    Clock seconds_;
    Millis millis_;
    DocumentSeen seen_;
    SentVotes sent_votes_;
    // For each site, the session's values (uh, inetid, u, nm, zj) as its
    // pages last gave them: what its inquiries are sent with. Empty where
    // none was seen.
    std::map<std::string, std::vector<std::string>> session_values_;

    bool token_used_ = false;
    bool visited_ = false;
    bool closed_ = false;
    bool vote_unanswered_ = false;
    int64_t started_ms_ = 0;
    int64_t last_request_ms_ = 0;
    std::optional<int64_t> last_sign_ms_;  // the last page served or heartbeat heard
};

// The socket side: accepts the browser's connections on the listening
// socket and hands their requests to the session until it ends or stop is
// set. tick runs about five times a second on the same thread.
RelayEnd serve(RelaySession& session, os::Socket listener, const std::atomic<bool>& stop, const Log& log,
               const std::function<void()>& tick);

}  // namespace navibot
