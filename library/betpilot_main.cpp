// The exported entry points, the library's load and unload work, and the
// frame of ipat_call.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <type_traits>

#include "betpilot.h"
#include "betpilot/exchange.h"
#include "betpilot/text.h"
#include "betpilot_comlib.h"
#include "betpilot_web.h"
#include "bets/bet_check.h"
#include "call/account_lock.h"
#include "call/call_lock.h"
#include "call/call_log.h"
#include "call/credentials.h"
#include "call/interrupt.h"
#include "call/result_document.h"
#include "call/result_text.h"
#include "call/xmldat.h"
#include "ledger/account_claims.h"
#include "ledger/settle.h"
#include "library_state.h"
#include "ops/call_context.h"
#include "ops/inquiries.h"
#include "ops/login.h"
#include "ops/outline.h"
#include "ops/process_codes.h"
#include "ops/screens.h"
#include "ops/vote.h"
#include "platform/platform.h"

namespace betpilot {

namespace {

// Step 4 of the frame: the four credentials, decoded. BETPILOT_ERR_CREDENTIALS when the settings
// file or a value is missing (or a value is too long to be one of ours).
std::int32_t read_credentials(const std::string& base_dir, Credentials* credentials) {
    platform::Env& env = platform::env();
    const std::string key = setting_key();
    const std::string ini = base_dir + kSettingsFile;
    if (!env.file_exists(ini)) return BETPILOT_ERR_CREDENTIALS;
    Credentials decoded;
    for (const CredentialKey& entry : kCredentialKeys) {
        const std::string stored = env.ini_read(ini, kCredentialSection, entry.name, "");
        if (stored.empty() || stored.size() > kMaxEncodedSetting) return BETPILOT_ERR_CREDENTIALS;
        decoded.*entry.field = decode_setting(stored, key);
    }
    *credentials = std::move(decoded);
    return BETPILOT_OK;
}

void run_operation(CallContext& ctx, Operation operation) {
    switch (operation) {
        case Operation::kOutline:
            return run_meeting_outline(ctx);
        case Operation::kNotices:
            return run_important_notices(ctx);
        case Operation::kVote:
            return run_vote_submission(ctx);
        case Operation::kLatestVote:
            return run_latest_vote(ctx);
        case Operation::kReceipts:
            return run_receipt_numbers(ctx);
        case Operation::kContents:
            return run_vote_contents(ctx);
        case Operation::kBalance:
            return run_balance(ctx);
        case Operation::kNothing:
            return;
        case Operation::kScreen:
            run_screen(ctx);
            return;
    }
}

// A whole number of milliseconds from section "DLL" of the settings file;
// def when missing, not a number or negative.
int dll_setting_ms(const char* key, int def) {
    const std::string value =
        platform::env().ini_read(library_state().base_dir + kSettingsFile, "DLL", key, std::to_string(def));
    const std::int32_t ms = to_int(value, -1);
    return ms >= 0 ? ms : def;
}

constexpr int kDefaultLockWaitMs = 10 * 60 * 1000;
constexpr int kDefaultCheckWaitMs = 60 * 1000;

// The call log's line at the end of a call: the process code and the result
// and, after a failure, what the call knows of its cause (the advice), on
// the same line.
std::string end_line(std::int32_t code, std::int32_t result, std::string advice) {
    std::string line = "処理コード=" + std::to_string(code) + "[戻値:" + std::to_string(result) + "]";
    if (result == BETPILOT_OK || advice.empty()) return line;
    for (char& c : advice)
        if (c == '\r' || c == '\n') c = ' ';
    return line + " " + advice;
}

// The request list of a call: the request file's or text's lines, broken at
// every "><". False when the file cannot be read.
bool load_request(const ProcessCodeInfo* info, std::int32_t type, const std::string& data,
                  std::vector<std::string>* list) {
    platform::Env& env = platform::env();
    if (type == BETPILOT_TYPE_FILE && info->needs_request) {
        std::string raw;
        if (!env.file_exists(data) || !env.read_file(data, &raw)) return false;
        *list = split_lines(raw);
    } else if (type == BETPILOT_TYPE_TEXT) {
        *list = split_lines(data);
    }
    *list = split_lines(replace_all(join_lines(*list), "><", ">\n<"));
    return true;
}

// The exchange files of a call: the request lines hold the credentials,
// so none may outlive the call that made it (MODE 1) or be found by the
// next one (any MODE).
void remove_exchange_files() {
    platform::Env& env = platform::env();
    for (const char* name :
         {exchange::kRequestFile, exchange::kPageFile, exchange::kNoticeFile, exchange::kReportFile}) {
        const std::string path = library_state().base_dir + name;
        if (env.file_exists(path)) env.remove_file(path);
    }
}

}  // namespace

LibraryState& library_state() {
    // Destroyed when the library is unloaded (its progress window with it),
    // so a caller that loads and unloads the library keeps no memory of it.
    static LibraryState state;
    return state;
}

void library_load() {
    LibraryState& state = library_state();
    try {
        platform::Env& env = platform::env();
        state.f_web = std::make_unique<Tf_web>();
        state.base_dir = env.current_directory();
        // "C:\\競馬\\表" ends in the second byte of 表, 0x5C, and still needs its delimiter.
        if (!ends_with_delimiter(state.base_dir, env.path_delimiter())) state.base_dir += env.path_delimiter();
        // Files a crashed call left behind, unless a call of another
        // process is using them right now.
        if (std::unique_ptr<CallLock> lock = CallLock::try_acquire(state.base_dir)) remove_exchange_files();
        // Asked for before the caller could set a handler: the message
        // below is then kept for the first call.
        set_unattended(unattended_asked(state.base_dir));
        if (env.file_exists(state.base_dir + exchange::kDriverProgram)) {
            state.mode = to_int(env.ini_read(state.base_dir + kSettingsFile, "DLL", "MODE", "1"), 1);
        } else {
            show_message(std::string(exchange::kDriverProgram) +
                         "が見つかりません。\n（確認ディレクトリ:" + state.base_dir + "）");
        }
    } catch (const std::exception& ex) {
        show_message(ex.what());
    }
}

void library_unload() { library_state().f_web.reset(); }

namespace {

// A call that waits for another says so, and how long it has waited.
void say_waiting(std::int64_t waited_ms) {
    set_progress(0, "ほかの呼び出しの終了を待っています " + std::to_string(waited_ms / 1000) + "秒", -1);
}

// Why a lock could not be had: it cannot be locked at all (error), the
// caller asked the call to stop while it waited, or the wait ran out.
std::int32_t lock_failure(const std::string& error, bool interrupted) {
    return !error.empty() ? BETPILOT_ERR_EXCEPTION : interrupted ? BETPILOT_ERR_INTERRUPTED : BETPILOT_ERR_BUSY;
}

// A call that could not have the base directory's lock: nothing was done.
// The running call's log is not this call's: unattended, the message goes
// to this call's own, which also gets the request it was given.
std::int32_t refuse_busy_call(std::int32_t code, std::int32_t type, const std::string& data, const std::string& log,
                              const std::string& lock_error) {
    const std::int32_t result = lock_failure(lock_error, take_interrupt());
    if (!lock_error.empty() && unattended() && !log.empty())
        write_log(log, "メッセージ: " + lock_error);
    else if (!lock_error.empty())
        show_message(lock_error);
    if (!log.empty()) {
        std::vector<std::string> request;
        if (const ProcessCodeInfo* info = find_process_code(code))
            if (type == BETPILOT_TYPE_FILE || type == BETPILOT_TYPE_TEXT) load_request(info, type, data, &request);
        write_log(log, "処理データ:[" + join_lines(request) + "]");
        write_log(log, end_line(code, result, ""));
    }
    return result;
}

// The start of a call that holds the base directory: nothing of the call
// before it is left to be read, and nothing of a crashed one in the folder.
void begin_call(LibraryState& state, const std::string& log) {
    state.last_document.clear();
    state.last_votes.clear();
    state.last_advice.clear();
    state.call_log = log;
    set_unattended(unattended_asked(state.base_dir));
    deliver_kept_messages();
    remove_exchange_files();
}

// The checks before the service is touched: the credentials, the code, the
// type and the request. Sets ctx.result; the request goes to the call log.
void read_call_request(CallContext& ctx, std::int32_t type, const std::string& data, const std::string& log) {
    ctx.result = read_credentials(ctx.base_dir, &ctx.credentials);
    if (!ctx.info) ctx.result = BETPILOT_ERR_ARGUMENT;
    if (type != BETPILOT_TYPE_FILE && type != BETPILOT_TYPE_TEXT) ctx.result = BETPILOT_ERR_ARGUMENT;
    if (ctx.info && ctx.info->needs_request && data.empty()) ctx.result = BETPILOT_ERR_ARGUMENT;
    if (ctx.result == BETPILOT_OK && !load_request(ctx.info, type, data, &ctx.request_list))
        ctx.result = BETPILOT_ERR_NO_FILE;
    if (!log.empty()) write_log(log, "処理データ:[" + join_lines(ctx.request_list) + "]");
}

// One call at a time per account, whatever base directory it comes from:
// taken after the base directory's, before the journal or the service is
// touched, with the same wait (until deadline) and the same outcomes.
std::unique_ptr<AccountLock> lock_account(CallContext& ctx, std::int64_t deadline) {
    std::string error;
    const std::int64_t left_ms = std::max<std::int64_t>(0, deadline - platform::env().now_ms());
    std::unique_ptr<AccountLock> lock =
        AccountLock::acquire(ctx.base_dir, ctx.credentials, static_cast<int>(left_ms), &error, say_waiting);
    if (!lock) {
        ctx.result = lock_failure(error, call_interrupted());
        if (!error.empty()) show_message(error);
    }
    return lock;
}

// The work with the service, under the account's lock: the open votes of
// the journal settled, the login, the operation and the result document.
void work_with_service(CallContext& ctx, std::unique_ptr<AccountLock>& account_lock, Tf_web* form) {
    ctx.addresses = load_service_addresses(ctx.base_dir + kSettingsFile);
    if (form) form->Show();
    set_progress(0, "IPAT制御開始", 0);
    // Votes an earlier call left open are settled first; those still open
    // keep a vote that repeats their bets from going out.
    ctx.open_votes = settle_journal(ctx, ctx.check_wait_ms, [&ctx] { return call_claims(ctx); });
    // What the checks of the open votes met is no outcome of this call.
    if (ctx.result == BETPILOT_OK) ctx.advice.clear();
    // Window mode hands the service to a person, who may keep the window
    // open for as long as a session lasts: the account is not held for that
    // long. What the library itself votes and checks (320, the settling
    // above) is done under the account's lock.
    if (ctx.info->window) account_lock.reset();
    build_login_lines(ctx);
    if (ctx.result == BETPILOT_OK) login_exchange(ctx);
    if (ctx.result == BETPILOT_OK) run_operation(ctx, ctx.info->operation);
    if (!ctx.body.empty()) {
        set_progress(0, "IPAT結果データセット", 90);
        ctx.document = result_document(ctx.body);
    }
    set_progress(0, "IPAT制御終了", 100);
    // A person sees the last state for a moment; nothing to see headless.
    if (form && !form->window().headless()) wait_ms(100);
    if (form) form->Close();
}

// The end of a call: its driver ended, its exchange files gone as MODE
// says, what callers may read of it copied to the library's state, and the
// call log's end line.
void end_call(LibraryState& state, CallContext& ctx, const std::string& log) {
    ctx.driver.end();
    // An interrupt is for the call it came in: the next one starts afresh.
    take_interrupt();
    platform::Env& env = platform::env();
    if (state.mode == 1) {
        remove_exchange_files();
    } else {
        // The request lines carry the PIN and the P-ARS number: they never
        // outlive the call, whatever MODE keeps of the exchange.
        const std::string request = state.base_dir + exchange::kRequestFile;
        if (env.file_exists(request)) env.remove_file(request);
    }
    state.last_document = ctx.document;
    state.last_votes = std::move(ctx.votes);
    state.last_advice = ctx.advice;
    if (ctx.outline) {
        state.outline_body = std::move(ctx.outline->body);
        state.outline_day = std::move(ctx.outline->day);
    }
    state.call_log.clear();
    if (!log.empty()) write_log(log, end_line(ctx.code, ctx.result, ctx.advice));
}

}  // namespace

// The frame of one ipat_call. Returns the result code; *document receives
// the result document when there is one (else it is left empty).
std::int32_t run_ipat_call(std::int32_t code, std::int32_t type, const char* procdata, const char* log_path,
                           std::string* document) {
    LibraryState& state = library_state();
    platform::Env& env = platform::env();
    const std::string log = log_path ? log_path : "";
    const std::string data = procdata ? procdata : "";
    document->clear();
    // One call at a time per base directory; a caller that cannot have the
    // lock in time gets BETPILOT_ERR_BUSY, one whose lock file cannot be
    // locked at all BETPILOT_ERR_EXCEPTION, and nothing else is touched.
    // LOCK_WAIT_MS is the longest a call waits for others, for both locks.
    const int lock_wait_ms = dll_setting_ms("LOCK_WAIT_MS", kDefaultLockWaitMs);
    const std::int64_t lock_deadline = env.now_ms() + lock_wait_ms;
    std::string lock_error;
    const std::unique_ptr<CallLock> lock = CallLock::acquire(state.base_dir, lock_wait_ms, &lock_error, say_waiting);
    if (!lock) return refuse_busy_call(code, type, data, log, lock_error);

    begin_call(state, log);
    // The call's hidden requests go to one driver, which keeps its
    // connections from one to the next; it ends with the call.
    CallContext ctx(state.base_dir, code);
    ctx.check_wait_ms = dll_setting_ms("VOTE_CHECK_WAIT_MS", kDefaultCheckWaitMs);
    ctx.window = ctx.info && ctx.info->window ? DriverWindow::kShown : DriverWindow::kHidden;
    try {
        env.set_wait_cursor(true);
        read_call_request(ctx, type, data, log);
        std::unique_ptr<AccountLock> account_lock;
        if (ctx.result == BETPILOT_OK) account_lock = lock_account(ctx, lock_deadline);
        if (ctx.result == BETPILOT_OK) work_with_service(ctx, account_lock, state.f_web.get());
    } catch (const std::exception& ex) {
        show_message(ex.what());
        ctx.result = BETPILOT_ERR_EXCEPTION;
    } catch (...) {
        show_message("不明なエラーが発生しました。");
        ctx.result = BETPILOT_ERR_EXCEPTION;
    }
    end_call(state, ctx, log);
    *document = ctx.document;
    env.set_wait_cursor(false);
    return ctx.result;
}

std::int32_t run_ipat_config(const char* inet_id, const char* member_no, const char* pswd, const char* pars) {
    try {
        const std::string key = setting_key();
        // In the order of kCredentialKeys.
        const char* values[] = {inet_id, member_no, pswd, pars};
        static_assert(std::size(values) == std::size(kCredentialKeys));
        for (const char* value : values)
            if (!value || !storable_credential(value)) return BETPILOT_ERR_ARGUMENT;
        const std::string path = library_state().base_dir + kSettingsFile;
        for (std::size_t i = 0; i < std::size(values); ++i) {
            if (!platform::env().ini_write(path, kCredentialSection, kCredentialKeys[i].name,
                                           encode_setting(values[i], key))) {
                show_message(path + " に書き込めません");
                return BETPILOT_ERR_EXCEPTION;
            }
        }
        return BETPILOT_OK;
    } catch (const std::exception& ex) {
        show_message(ex.what());
        return BETPILOT_ERR_EXCEPTION;
    }
}

std::int32_t run_get_xmldat(const char* xml, const char* key, char* data, std::int64_t data_size) {
    try {
        const XmlLookup lookup = lookup_xml_value(xml ? xml : "", key ? key : "");
        if (lookup.result != BETPILOT_OK || !lookup.found) return lookup.result;
        if (!data || (data_size >= 0 && static_cast<std::int64_t>(lookup.value.size()) + 1 > data_size))
            return BETPILOT_ERR_BUFFER_SMALL;
        std::memcpy(data, lookup.value.data(), lookup.value.size());
        data[lookup.value.size()] = '\0';
        return BETPILOT_OK;
    } catch (const std::exception& ex) {
        show_message(ex.what());
        return BETPILOT_ERR_EXCEPTION;
    }
}

// The bet check: reads the request as 310 and 320 read it, judges every bet
// (against the outline when given) and sends nothing. Returns 0 when every
// bet can be sent, else the code 320 would return before any vote page.
// The document goes to the library's last document.
std::int32_t run_check_bets(std::int32_t type, const char* procdata, const char* outline) {
    LibraryState& state = library_state();
    state.last_document.clear();
    state.last_advice.clear();
    try {
        const std::string data = procdata ? procdata : "";
        if ((type != BETPILOT_TYPE_FILE && type != BETPILOT_TYPE_TEXT) || data.empty()) return BETPILOT_ERR_ARGUMENT;
        std::vector<std::string> lines;
        if (type == BETPILOT_TYPE_FILE) {
            std::string raw;
            platform::Env& env = platform::env();
            if (!env.file_exists(data) || !env.read_file(data, &raw)) return BETPILOT_ERR_NO_FILE;
            lines = split_lines(raw);
        } else {
            lines = split_lines(data);
        }
        lines = split_lines(replace_all(join_lines(lines), "><", ">\n<"));
        Outline day;
        if (outline && *outline) {
            std::optional<Outline> read = read_outline(outline);
            if (!read) {
                state.last_advice =
                    "開催要項が 110 の結果文書ではありません (the outline is no document of 110: no <ipat> element)";
                return BETPILOT_ERR_ARGUMENT;
            }
            day = *read;
            // The outline holds no date: the day it was read on is known
            // when it is this process's latest one.
            if (!state.outline_body.empty() && outline == result_document(state.outline_body))
                day.today = state.outline_day;
        }
        RequestCheck check = check_request(lines, day);
        // One allocation of the whole document, whose bets may run to megabytes.
        std::string& document = state.last_document;
        document = result_document(check.summary);
        document.reserve(document.size() + check.bets.size());
        document.insert(document.rfind("</ipat>"), check.bets);
        state.last_advice = std::move(check.advice);
        return check.valid ? BETPILOT_OK : BETPILOT_ERR_ARGUMENT;
    } catch (const std::exception& ex) {
        show_message(ex.what());
        return BETPILOT_ERR_EXCEPTION;
    }
}

// Settles an open vote of the journal by hand, under the base directory's
// and the account's locks; the advice says what became of it, or why not.
std::int32_t run_settle_vote(const char* id_text, std::int32_t placed, const char* receipt_text) {
    LibraryState& state = library_state();
    state.last_document.clear();
    state.last_advice.clear();
    try {
        const std::string id = id_text ? id_text : "";
        const std::string receipt = receipt_text ? receipt_text : "";
        const bool valid_receipt =
            receipt.size() <= 16 &&
            receipt.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
                std::string::npos;
        if (id.empty() || (placed != 0 && placed != 1) || !valid_receipt || (!placed && !receipt.empty())) {
            state.last_advice =
                "投票の id と placed（受付番号は英数字16文字まで）か not-placed を指定してください (give the "
                "vote's id and placed, with a receipt number of at most 16 letters and digits, or "
                "not-placed)";
            return BETPILOT_ERR_ARGUMENT;
        }
        const int wait_ms = dll_setting_ms("LOCK_WAIT_MS", kDefaultLockWaitMs);
        const std::int64_t deadline = platform::env().now_ms() + wait_ms;
        std::string error;
        const char* const busy =
            "ほかの呼び出しが終わらないため確定できません。何も書き込んでいません (another call holds the "
            "base directory or the account for longer than LOCK_WAIT_MS: nothing written)";
        const std::unique_ptr<CallLock> lock = CallLock::acquire(state.base_dir, wait_ms, &error);
        if (!lock) {
            state.last_advice = error.empty() ? busy : error;
            return error.empty() ? BETPILOT_ERR_BUSY : BETPILOT_ERR_EXCEPTION;
        }
        Credentials credentials;
        if (read_credentials(state.base_dir, &credentials) != BETPILOT_OK) {
            state.last_advice =
                "BETPILOT.ini に認証情報がありません: 口座の受付番号の記録が分かりません (no credentials in "
                "BETPILOT.ini: the account's claims cannot be found)";
            return BETPILOT_ERR_CREDENTIALS;
        }
        const std::unique_ptr<AccountLock> account = AccountLock::acquire(
            state.base_dir, credentials,
            static_cast<int>(std::max<std::int64_t>(0, deadline - platform::env().now_ms())), &error);
        if (!account) {
            state.last_advice = error.empty() ? busy : error;
            return error.empty() ? BETPILOT_ERR_BUSY : BETPILOT_ERR_EXCEPTION;
        }
        const std::unique_ptr<AccountClaims> claims = AccountClaims::open(state.base_dir, credentials, &error);
        if (!claims) {
            state.last_advice = error;
            return BETPILOT_ERR_EXCEPTION;
        }
        return settle_by_hand(state.base_dir, *claims, id, placed == 1, receipt, &state.last_advice);
    } catch (const std::exception& ex) {
        state.last_advice = ex.what();
        return BETPILOT_ERR_EXCEPTION;
    }
}

// The journal for a person (betpilot_journal_text): the text goes to the
// last document, a file that cannot be read to the advice.
std::int32_t run_journal_text() {
    LibraryState& state = library_state();
    state.last_document.clear();
    state.last_advice.clear();
    try {
        Credentials credentials;
        std::unique_ptr<AccountClaims> claims;
        std::string error;
        if (read_credentials(state.base_dir, &credentials) == BETPILOT_OK) {
            claims = AccountClaims::read_only(state.base_dir, credentials, &error);
            if (!claims) state.last_advice = error;
        }
        std::int32_t result = journal_text(state.base_dir, claims.get(), &state.last_document, &state.last_advice);
        return error.empty() ? result : BETPILOT_ERR_EXCEPTION;
    } catch (const std::exception& ex) {
        state.last_advice = ex.what();
        return BETPILOT_ERR_EXCEPTION;
    }
}

// Copies text and a terminating zero into buffer when they fit; *length
// receives the text's length. BETPILOT_OK, or BETPILOT_ERR_BUFFER_SMALL with
// nothing written.
std::int32_t copy_out(const std::string& text, char* buffer, std::int32_t buffer_size, std::int32_t* length) {
    if (length) *length = static_cast<std::int32_t>(text.size());
    if (!buffer || buffer_size < 0 || text.size() + 1 > static_cast<std::size_t>(buffer_size))
        return BETPILOT_ERR_BUFFER_SMALL;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return BETPILOT_OK;
}

}  // namespace betpilot

using namespace betpilot;

// The typedefs of the header are the entry points' own types.
template <typename Fn, typename Entry>
constexpr bool same_type(Entry entry) {
    return std::is_same_v<Fn, Entry>;
}
static_assert(same_type<betpilot_ipat_call_fn>(&ipat_call));
static_assert(same_type<betpilot_ipat_call_s_fn>(&ipat_call_s));
static_assert(same_type<betpilot_ipat_config_fn>(&ipat_config));
static_assert(same_type<betpilot_get_xmldat_fn>(&get_xmldat));
static_assert(same_type<betpilot_get_xmldat_s_fn>(&get_xmldat_s));
static_assert(same_type<betpilot_last_document_fn>(&betpilot_last_document));
static_assert(same_type<betpilot_last_votes_fn>(&betpilot_last_votes));
static_assert(same_type<betpilot_last_advice_fn>(&betpilot_last_advice));
static_assert(same_type<betpilot_set_message_handler_fn>(&betpilot_set_message_handler));
static_assert(same_type<betpilot_set_progress_handler_fn>(&betpilot_set_progress_handler));
static_assert(same_type<betpilot_result_text_fn>(&betpilot_result_text));
static_assert(same_type<betpilot_check_bets_fn>(&betpilot_check_bets));
static_assert(same_type<betpilot_settle_vote_fn>(&betpilot_settle_vote));
static_assert(same_type<betpilot_journal_text_fn>(&betpilot_journal_text));
static_assert(same_type<betpilot_interrupt_fn>(&betpilot_interrupt));
static_assert(same_type<betpilot_version_fn>(&betpilot_version));

extern "C" {

BETPILOT_API int32_t BETPILOT_CALL ipat_call(int32_t code, int32_t type, const char* procdata, char* result,
                                             const char* log_path) {
    std::string document;
    int32_t rc = run_ipat_call(code, type, procdata, log_path, &document);
    if (!document.empty() && result) std::memcpy(result, document.data(), document.size());
    return rc;
}

BETPILOT_API int32_t BETPILOT_CALL ipat_call_s(int32_t code, int32_t type, const char* procdata, char* result,
                                               int32_t result_size, int32_t* document_length, const char* log_path) {
    std::string document;
    int32_t rc = run_ipat_call(code, type, procdata, log_path, &document);
    if (document_length) *document_length = static_cast<int32_t>(document.size());
    if (!document.empty() && result && result_size >= 0 && document.size() <= static_cast<std::size_t>(result_size))
        std::memcpy(result, document.data(), document.size());
    return rc;
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_last_document(char* buffer, int32_t buffer_size, int32_t* document_length) {
    return copy_out(library_state().last_document, buffer, buffer_size, document_length);
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_last_votes(char* buffer, int32_t buffer_size, int32_t* document_length) {
    return copy_out(library_state().last_votes, buffer, buffer_size, document_length);
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_last_advice(char* buffer, int32_t buffer_size, int32_t* advice_length) {
    return copy_out(library_state().last_advice, buffer, buffer_size, advice_length);
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_check_bets(int32_t type, const char* procdata, const char* outline,
                                                       char* result, int32_t result_size, int32_t* document_length) {
    const int32_t rc = run_check_bets(type, procdata, outline);
    const std::string& document = library_state().last_document;
    if (document_length) *document_length = static_cast<int32_t>(document.size());
    if (!document.empty() && result && result_size >= 0 && document.size() <= static_cast<std::size_t>(result_size))
        std::memcpy(result, document.data(), document.size());
    return rc;
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_settle_vote(const char* id, int32_t placed, const char* receipt) {
    return run_settle_vote(id, placed, receipt);
}

BETPILOT_API int32_t BETPILOT_CALL betpilot_journal_text(char* buffer, int32_t buffer_size, int32_t* text_length) {
    const int32_t rc = run_journal_text();
    const int32_t copied = copy_out(library_state().last_document, buffer, buffer_size, text_length);
    return rc != BETPILOT_OK ? rc : copied;
}

BETPILOT_API void BETPILOT_CALL betpilot_interrupt(void) { request_interrupt(); }

BETPILOT_API const char* BETPILOT_CALL betpilot_version(void) { return BETPILOT_VERSION; }

BETPILOT_API const char* BETPILOT_CALL betpilot_result_text(int32_t code, int32_t language) {
    return result_text(code, language);
}

BETPILOT_API int32_t BETPILOT_CALL ipat_config(const char* inet_id, const char* member_no, const char* pswd,
                                               const char* pars) {
    return run_ipat_config(inet_id, member_no, pswd, pars);
}

BETPILOT_API int32_t BETPILOT_CALL get_xmldat(const char* xml, const char* key, char* data) {
    return run_get_xmldat(xml, key, data, -1);
}

BETPILOT_API int32_t BETPILOT_CALL get_xmldat_s(const char* xml, const char* key, char* data, int32_t data_size) {
    return run_get_xmldat(xml, key, data, data_size < 0 ? 0 : data_size);
}

BETPILOT_API void BETPILOT_CALL betpilot_set_message_handler(betpilot_message_handler handler, void* context) {
    set_message_handler(handler, context);
}

BETPILOT_API void BETPILOT_CALL betpilot_set_progress_handler(betpilot_progress_handler handler, void* context) {
    set_progress_handler(handler, context);
}

}  // extern "C"
