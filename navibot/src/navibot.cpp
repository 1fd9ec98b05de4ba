#include "navibot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "browser.h"
#include "html.h"
#include "platform.h"
#include "relay.h"
#include "request_line.h"
#include "settings.h"
#include "window.h"

namespace navibot {

namespace {

// A run that begins at the top page of a site is a new login: it starts
// with an empty cookie jar. Any other run goes on with the saved jar.
bool starts_new_login(const std::vector<RequestLine>& lines) {
    if (lines.empty() || lines.front().post || lines.front().news_skip) return false;
    std::optional<Url> url = parse_url(lines.front().address);
    return url && url->target == "/";
}

// `own` is shown as it stands (see Log::write).
void report(const Log& log, const std::string& text, const std::string& own = {}) {
    log.write(text, own);
    std::fprintf(stderr, "NAVIBOT: %s%s\n", log.scrub(text).c_str(), own.c_str());
}

bool save_page(const Log& log, const std::string& page_path, const Page& page) {
    if (!sys::write_file(page_path, page.sjis)) {
        report(log, std::string("cannot write ") + page_path);
        sys::remove_file(page_path);
        return false;
    }
    log.write(std::string("saved ") + exchange::kPageFile + " (" + std::to_string(page.sjis.size()) + " bytes)");
    return true;
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Window mode: the session goes on in the person's browser through the
// relay until the person ends it (or it ends by itself); every page the
// person is shown becomes NAVIBOT.html, as if the driver had fetched it.
// Returns the run's exit code: kExitVoteUnanswered when a vote the person
// sent got no answer of the service, else kExitOk.
int run_relay(const Log& log, const Settings& settings, HttpClient& http, CookieJar& jar,
              const std::vector<std::string>& origins, Page start, const std::string& page_path,
              const std::string& cookie_path, const std::string& notice_path) {
    const std::string title = page_title(start.sjis);
    RelaySession::Secrets secrets{RelaySession::random_hex(), RelaySession::random_hex()};
    if (secrets.token.empty() || secrets.cookie.empty()) {
        report(log, "window mode: the system's random generator failed; no relay");
        return exchange::kExitOk;
    }
    int port = 0;
    std::string error;
    os::Socket listener = os::listen_loopback(port, error);
    if (listener == os::kNoSocket) {
        report(log, "window mode: " + error);
        return exchange::kExitOk;
    }
    RelaySession session(port, secrets, origins, std::move(start), http, jar, log, settings, sys::to_shift_jis,
                         sys::now_seconds, steady_ms, [&](const Page& page) {
                             save_page(log, page_path, page);
                             sys::write_file(cookie_path, jar.serialize());
                         });
    log.write("relay: listening on " + session.origin() + "/");

    // When no browser can be started, the person opens the address by hand.
    bool address_shown = false;
    auto show_address = [&](const std::string& why) {
        if (address_shown) return;
        address_shown = true;
        report(log, "no browser could be started (" + why + "); open ", session.start_address());
        // The caller waits for this run, maybe unattended: the notice tells it
        // at once what to pass on. Made anew, so it is the owner's only.
        const long wait_ms = settings.auto_close_ms > 0 ? std::min(settings.auto_close_ms, settings.idle_close_ms)
                                                        : settings.idle_close_ms;
        sys::remove_file(notice_path);
        if (!sys::write_file(notice_path, exchange::notice_text(session.start_address(), wait_ms)))
            report(log, std::string("cannot write ") + exchange::kNoticeFile);
    };
    os::BrowserProcess browser = os::start_browser(settings.browser, session.start_address());
    if (!browser.started) show_address(browser.error);

    // What the window says, made on the relay's thread (the session is its)
    // and read on the window's: the address to open and the time left until
    // the page has been opened.
    std::mutex window_mutex;
    auto window_text = [&] {
        const bool waiting = address_shown && !session.visited();
        return relay_window_text(title, waiting ? session.start_address() : std::string(),
                                 waiting ? std::optional<long long>(session.ms_left()) : std::nullopt);
    };
    WindowText shown = window_text();

    std::atomic<bool> person_closed{false}, finished{false};
    RelayEnd end = RelayEnd::kRunning;
    std::thread relay([&] {
        end = serve(session, listener, person_closed, log, [&] {
            // A browser command that ended with a failure before the browser came.
            std::optional<int> status = os::browser_exit_status(browser);
            if (status && *status != 0 && !session.visited())
                show_address("the browser command ended with status " + std::to_string(*status));
            WindowText now = window_text();
            std::lock_guard<std::mutex> lock(window_mutex);
            shown = std::move(now);
        });
        finished = true;
    });
    run_window(
        [&] {
            std::lock_guard<std::mutex> lock(window_mutex);
            return shown;
        },
        [&] { return finished.load(); }, person_closed, log);
    relay.join();
    sys::write_file(cookie_path, jar.serialize());
    log.write(std::string("window mode ended: ") + relay_end_text(end));
    if (!session.vote_unanswered()) return exchange::kExitOk;
    log.write("window mode: a vote execution got no answer of the service; it may still be carried out");
    return exchange::kExitVoteUnanswered;
}

// Carries out NAVIBOT.dat once. kept: the client of a driver that stays,
// made at its first request and kept for the next ones (nullptr: a client
// for this run alone).
int carry_out(const std::string& base_dir, const Settings& settings, bool window_mode,
              std::unique_ptr<HttpClient>* kept) {
    Log log(settings.log_file);
    const std::string page_path = base_dir + exchange::kPageFile;

    // A page left by an earlier run must not pass for this run's, nor its
    // notice or report.
    if (!sys::remove_file(page_path)) {
        report(log, std::string("cannot remove the old ") + exchange::kPageFile);
        return exchange::kExitCannotWrite;
    }
    sys::remove_file(base_dir + exchange::kNoticeFile);
    const std::string report_path = base_dir + exchange::kReportFile;
    sys::remove_file(report_path);

    std::string request;
    if (!sys::read_file(base_dir + exchange::kRequestFile, request)) {
        report(log, std::string("no ") + exchange::kRequestFile + " in " + base_dir);
        return exchange::kExitNothingToDo;
    }
    std::vector<RequestLine> lines;
    for (const auto& text : split_request_lines(request)) {
        // Whatever the line looks like, its credentials are never printed.
        for (auto& s : secret_values_in_text(text)) log.add_secret(s);
        std::optional<RequestLine> line = parse_request_line(text);
        if (!line) {
            log.write("a line without an address is ignored");
            continue;
        }
        size_t q = line->address.find('?');
        if (q != std::string::npos) {
            for (auto& s : secret_values(std::string_view(line->address).substr(q + 1))) log.add_secret(s);
        }
        for (auto& s : secret_values(line->form_data)) log.add_secret(s);
        lines.push_back(std::move(*line));
    }
    log.write("run: " + std::to_string(lines.size()) + " line(s)" + (window_mode ? ", window mode" : ""));
    if (lines.empty()) {
        report(log, std::string("no request line in ") + exchange::kRequestFile);
        return exchange::kExitNothingToDo;
    }

    std::string error;
    std::unique_ptr<HttpClient> own;
    if (!kept || !*kept) {
        // In window mode the person may vote through the relay as well; a
        // driver that stays may be handed a vote execution at any time.
        const bool votes = kept || window_mode || std::any_of(lines.begin(), lines.end(), is_vote_execution);
        own = make_http_client(settings, error, votes, kept != nullptr);
        if (!own) {
            report(log, error);
            return exchange::kExitSetupFailed;
        }
        if (kept) *kept = std::move(own);
    }
    HttpClient* http = kept ? kept->get() : own.get();

    CookieJar jar;
    const std::string cookie_path = base_dir + exchange::kCookieFile;
    if (!starts_new_login(lines)) {
        std::string saved;
        if (sys::read_file(cookie_path, saved)) jar.load(saved);
    }

    Browser browser(*http, jar, log, sys::to_shift_jis, sys::now_seconds);
    RunResult run = browser.run(lines);
    // Made anew, so that a jar left readable by others does not stay so.
    sys::remove_file(cookie_path);
    sys::write_file(cookie_path, jar.serialize());
    // What the caller tells a person when no page of the service came.
    exchange::RunReport run_report;
    run_report.address = log.scrub(browser.last_address());
    run_report.status = browser.last_status();
    run_report.failure = run.ok ? std::string() : log.scrub(run.error);
    run_report.waited_ms = browser.last_ms();
    if (!sys::write_file(report_path, exchange::report_text(run_report)))
        report(log, std::string("cannot write ") + exchange::kReportFile);

    if (!run.ok) {
        report(log, "cannot fetch " + run.failed_address + ": " + run.error);
        const int code = run.failure == SendFailure::kNotSent    ? exchange::kExitNotSent
                         : run.failure == SendFailure::kNoAnswer ? exchange::kExitNoAnswer
                                                                 : exchange::kExitBroken;
        if (window_mode) {
            // Nothing to hand to the browser: the window says why, until it is
            // closed or AUTO_CLOSE_MS have passed.
            const auto shown_at = std::chrono::steady_clock::now();
            std::atomic<bool> closed{false};
            const WindowText text{"IPATのページを取得できませんでした。\r\n" + log.scrub(run.failed_address) + "\r\n" +
                                      log.scrub(run.error) + "\r\n",
                                  ""};
            run_window([&] { return text; },
                       [&] {
                           return settings.auto_close_ms > 0 && std::chrono::steady_clock::now() - shown_at >=
                                                                    std::chrono::milliseconds(settings.auto_close_ms);
                       },
                       closed, log);
        }
        return code;
    }
    if (!run.last) {
        report(log, "no line was carried out");
        return exchange::kExitNothingToDo;
    }
    if (!save_page(log, page_path, *run.last)) return exchange::kExitCannotWrite;
    if (window_mode) {
        return run_relay(log, settings, *http, jar, browser.origins(), std::move(*run.last), page_path, cookie_path,
                         base_dir + exchange::kNoticeFile);
    }
    return exchange::kExitOk;
}

}  // namespace

int run_driver(const std::string& base_dir, bool window_mode) {
    const Settings settings = load_settings(base_dir + exchange::kSettingsFile, base_dir);
    return carry_out(base_dir, settings, window_mode, nullptr);
}

int serve_driver(const std::string& base_dir) {
    const Settings settings = load_settings(base_dir + exchange::kSettingsFile, base_dir);
    std::unique_ptr<HttpClient> http;
    for (;;) {
        const int code = carry_out(base_dir, settings, false, &http);
        if (!sys::write_control_line(exchange::kStayDone + std::to_string(code))) return code;
        std::string line;
        if (!sys::read_control_line(line) || line != exchange::kStayNext) return exchange::kExitOk;
    }
}

}  // namespace navibot
