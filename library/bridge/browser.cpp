#include "bridge/browser.h"

#include <exception>
#include <memory>
#include <optional>

#include "betpilot.h"
#include "betpilot_comlib.h"
#include "betpilot_web.h"
#include "betpilot/exchange.h"
#include "betpilot/ini_text.h"
#include "bridge/error_pages.h"
#include "betpilot/text.h"
#include "platform/platform.h"

namespace betpilot {

namespace {

// Records how a run went (when run is given) and says so when it failed.
std::int32_t take_run_result(const platform::RunResult& r, DriverRun* run = nullptr) {
    if (run) {
        run->started = r.status != platform::RunResult::Status::kStartFailed;
        run->ended = r.status == platform::RunResult::Status::kEnded;
        run->exit_code = r.exit_code;
    }
    switch (r.status) {
        case platform::RunResult::Status::kEnded:
            return BETPILOT_OK;
        case platform::RunResult::Status::kStartFailed:
            show_message("アプリケーション実行に失敗しました。(エラーコード:" + std::to_string(r.error) + ")");
            return BETPILOT_ERR_DRIVER;
        case platform::RunResult::Status::kExitCheckFailed:
            break;
    }
    show_message(
        "アプリケーションプロセスの終了チェックでエラーが発生しました。(エラーコード:" + std::to_string(r.error) + ")");
    return BETPILOT_ERR_DRIVER;
}

// The exit code in a "DONE n" line, or nothing for any other line.
std::optional<int> done_code(std::string_view line) {
    const std::string_view done = exchange::kStayDone;
    if (line.substr(0, done.size()) != done || line.size() == done.size() || line.size() > done.size() + 9)
        return std::nullopt;
    int code = 0;
    for (char c : line.substr(done.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
    }
    return code;
}

}  // namespace

DriverSession::DriverSession(std::string base_dir, bool stays) : base_dir_(std::move(base_dir)), stays_(stays) {}

DriverSession::~DriverSession() { end(); }

void DriverSession::end() { staying_.reset(); }

// One hidden request through the driver that stays: the one there is,
// asked for the next request, else one started on this request. As a run:
// the request is carried out when the driver says it is done, with its
// exit code, or when it ended without saying so (the exit code it ended
// with; a driver that does not stay ends so after each request).
platform::RunResult DriverSession::run_staying(const std::string& program) {
    platform::Env& env = platform::env();
    platform::RunResult r;
    // A driver that cannot take the next request has ended: nothing of the
    // request reached it, and a new one is started on it.
    if (staying_ && !staying_->write_input(std::string(exchange::kStayNext) + "\n")) staying_.reset();
    if (!staying_) {
        staying_ = env.start_connected(program, exchange::kStayAssignment, &r);
        if (!staying_ && r.status == platform::RunResult::Status::kStartFailed && r.error == 0)
            return env.run_and_wait(program, "", nullptr);  // this Env starts no connected programs
        if (!staying_) return r;
    }
    std::string line;
    const platform::ConnectedProgram::Read read = staying_->read_line(&line, nullptr);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (read.status) {
        case platform::ConnectedProgram::Read::Status::kLine:
            if (const std::optional<int> code = done_code(line)) {
                r.status = platform::RunResult::Status::kEnded;
                r.exit_code = *code;
                return r;
            }
            // Not the driver's answer: what became of the request is unknown.
            r.status = platform::RunResult::Status::kExitCheckFailed;
            break;
        case platform::ConnectedProgram::Read::Status::kEnded:
            r.status = platform::RunResult::Status::kEnded;
            r.exit_code = read.exit_code;
            break;
        case platform::ConnectedProgram::Read::Status::kFailed:
            r.status = platform::RunResult::Status::kExitCheckFailed;
            r.error = read.error;
            break;
    }
    staying_.reset();
    return r;
}

bool DriverRun::nothing_sent() const { return !started || (ended && exit_code == exchange::kExitNotSent); }

std::int32_t run_program(const std::string& program, const std::string& argument,
                         const std::function<void()>& while_waiting, DriverRun* run) {
    platform::Env& env = platform::env();
    env.set_wait_cursor(true);
    std::int32_t result = BETPILOT_OK;
    if (!program.empty()) result = take_run_result(env.run_and_wait(program, argument, while_waiting), run);
    env.set_wait_cursor(false);
    return result;
}

std::string browser_notice_text(const std::string& address, long long wait_ms) {
    const long long seconds = wait_ms <= 0 ? 0 : (wait_ms + 999) / 1000;
    std::string wait;
    if (seconds >= 60) wait = std::to_string(seconds / 60) + "分";
    if (seconds % 60 != 0 || seconds < 60) wait += std::to_string(seconds % 60) + "秒";
    return "ブラウザを起動できませんでした。IPATの画面は次のアドレスをブラウザで開くと表示されます。" + address +
           " （開かれないまま" + wait + "たつと終了します）";
}

namespace {

// Passes the driver's notice on once, as soon as it is there: to the
// message handler and to the progress window's status. Never as a box: the
// caller may be a program nobody watches, and the driver goes on waiting
// whether or not the text is read. Nor to the call log, which keeps two
// lines a call (its request, and its process code with the result).
class NoticeWatch {
  public:
    explicit NoticeWatch(std::string path) : path_(std::move(path)) {}
    void check() {
        if (done_) return;
        platform::Env& env = platform::env();
        std::string text;
        if (!env.file_exists(path_) || !env.read_file(path_, &text)) return;
        const std::optional<std::string> url =
            platform::ini_text_find(text, exchange::kNoticeSection, exchange::kNoticeUrl);
        const std::optional<std::string> wait =
            platform::ini_text_find(text, exchange::kNoticeSection, exchange::kNoticeWaitMs);
        // Still being written: looked at again next time.
        if (!url || url->empty() || !wait || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return;
        done_ = true;
        const std::string message = browser_notice_text(*url, to_int(*wait, 0));
        show_message_to_handler(message, kBoxInformation);
        set_progress(0, message, -1);
    }

  private:
    std::string path_;
    bool done_ = false;
};

}  // namespace

namespace {

// The driver's report of its run, when it wrote a whole one.
exchange::RunReport read_run_report(const std::string& path) {
    exchange::RunReport r;
    std::string text;
    platform::Env& env = platform::env();
    if (!env.file_exists(path) || !env.read_file(path, &text)) return r;
    auto value = [&](const char* key) {
        return platform::ini_text_find(text, exchange::kReportSection, key).value_or(std::string());
    };
    r.address = value(exchange::kReportAddress);
    r.status = to_int(value(exchange::kReportStatus), 0);
    r.failure = value(exchange::kReportFailure);
    r.waited_ms = to_int(value(exchange::kReportWaitedMs), 0);
    return r;
}

// "https://host:port/path?.." -> "host:port".
std::string host_of(std::string_view address) {
    const std::size_t scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/?")));
}

std::string seconds_text(long long ms) { return std::to_string((ms + 500) / 1000); }

}  // namespace

std::string run_failure_advice(const exchange::RunReport& r) {
    const std::string host = host_of(r.address);
    if (!r.failure.empty())
        return "IPAT（" + host + "）からページを取得できませんでした（" + seconds_text(r.waited_ms) +
               "秒）。ネットワークと BETPILOT.ini の [URL] を確かめてください。(the browser driver could not fetch " +
               r.address + ": " + r.failure + ", after " + seconds_text(r.waited_ms) + " s)";
    if (r.status >= exchange::kFirstErrorStatus)
        return "IPAT（" + host + "）がエラー HTTP " + std::to_string(r.status) +
               " を返しました。サービス側の障害です。しばらくしてから確かめてください。(the service answered " +
               r.address + " with HTTP " + std::to_string(r.status) + ")";
    return {};
}

std::string normalize_page(std::string_view raw) {
    std::string page;
    page.reserve(raw.size() + raw.size() / 32);
    for_each_line(raw, [&](std::string_view line) {
        page.append(line);
        page.append("\r\n");
    });
    return page;
}

PageReply DriverSession::request(std::string_view label, int percent, std::string_view request, DriverWindow window) {
    PageReply reply;
    try {
        platform::Env& env = platform::env();
        set_progress(0, label, percent);

        const std::string request_path = base_dir_ + exchange::kRequestFile;
        const std::string page_path = base_dir_ + exchange::kPageFile;
        const std::string program = base_dir_ + exchange::kDriverProgram;
        std::string data(request);
        data += "\r\n";
        if (!env.write_file(request_path, data)) {
            show_message(request_path + " に書き込めません");
            reply.code = BETPILOT_ERR_EXCEPTION;
            return reply;
        }
        // A page left from an earlier run must never pass for this run's
        // page, nor its report for this run's.
        env.remove_file(page_path);
        const std::string report_path = base_dir_ + exchange::kReportFile;
        env.remove_file(report_path);

        if (window == DriverWindow::kShown) {
            // The driver may wait long for a person: what it has to say
            // meanwhile is passed on at once.
            const std::string notice_path = base_dir_ + exchange::kNoticeFile;
            env.remove_file(notice_path);
            NoticeWatch notice(notice_path);
            reply.code = run_program(
                program, exchange::kWindowOption, [&notice] { notice.check(); }, &reply.run);
            notice.check();  // one the driver wrote as it ended
        } else if (stays_) {
            env.set_wait_cursor(true);
            reply.code = take_run_result(run_staying(program), &reply.run);
            env.set_wait_cursor(false);
        } else {
            reply.code = run_program(program, "", nullptr, &reply.run);
        }
        if (reply.code != BETPILOT_OK) return reply;
        reply.report = read_run_report(report_path);
        auto advise = [&reply](const std::string& advice) { reply.advice = advice; };
        std::string raw;
        if (!env.read_file(page_path, &raw)) {
            reply.code = BETPILOT_ERR_NO_PAGE;
            const std::string why = run_failure_advice(reply.report);
            advise(!why.empty() ? why
                                : "ブラウザドライバがページを保存せずに終了しました（終了コード " +
                                      std::to_string(reply.run.exit_code) +
                                      "）。(the browser driver ended without saving a page, exit code " +
                                      std::to_string(reply.run.exit_code) + ")");
            return reply;
        }
        reply.page = normalize_page(raw);
        reply.page_saved = true;
        reply.code = check_ipat_error(reply.page);
        if (reply.report.status >= exchange::kFirstErrorStatus) {
            // An error page of the server is no page of the service: one the
            // service's texts do not name is no page at all.
            if (reply.code == 0) reply.code = BETPILOT_ERR_NO_PAGE;
            advise(run_failure_advice(reply.report));
        } else if (reply.code != 0) {
            advise(ipat_error_advice(reply.page));
        }
        return reply;
    } catch (const std::exception& ex) {
        show_message(ex.what());
    } catch (...) {
        show_message("不明なエラーが発生しました。");
    }
    reply.code = BETPILOT_ERR_EXCEPTION;
    return reply;
}

}  // namespace betpilot
