#include "ops/vote.h"

#include <random>

#include "betpilot.h"
#include "betpilot_comlib.h"
#include "bets/bet_check.h"
#include "betpilot/exchange.h"
#include "bets/bet_encoding.h"
#include "bridge/browser.h"
#include "bridge/error_pages.h"
#include "core/journal_file.h"
#include "betpilot/journal.h"
#include "library_state.h"
#include "betpilot/text.h"
#include "ops/outline.h"
#include "ops/result_document.h"
#include "ops/vote_check.h"
#include "ops/vote_pages.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

// The runner count of every race from the meeting-outline page the login
// left, read from each racecourse's heading on.
void read_runner_counts(CallContext& ctx) {
    LibraryState& state = library_state();
    const std::string_view page = ctx.login_page;
    for (int c = 1; c <= kCourses; ++c) {
        const std::size_t p = find_text(page, course_heading(c));
        if (p == 0) continue;
        const std::string_view from_heading = page.substr(p - 1);
        for (int r = 1; r <= kRaces; ++r)
            state.runner_table[c][r] = read_runner_count(from_heading, r, ctx.extract_error);
    }
}

// A name for one intent of the journal, unique across calls and processes.
std::string new_intent_id(int batch) {
    static std::random_device device;
    static std::mt19937_64 bits((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                                static_cast<std::uint64_t>(platform::env().now_ms()));
    const std::string t = journal_time();  // "YYYY/MM/DD HH:NN:SS"
    std::string id;
    for (char c : t)
        if (c >= '0' && c <= '9') id += c;
    static const char hex[] = "0123456789abcdef";
    id += '-';
    for (std::uint64_t v = bits(), i = 0; i < 12; ++i, v >>= 4) id += hex[v & 15];
    return id + "-" + std::to_string(batch);
}

// The votes of one 320 call: every execution is written to the journal
// before it goes out and its outcome after. An execution whose page is not
// the acceptance page is looked for among the day's receipts: found, it is
// placed; not found after the service itself refused it, the refusal
// stands; not found after no answer came (a time-out, a broken connection,
// a server error, an unknown page), nothing is known until the sales of its
// races have closed, and the batch is reported BETPILOT_ERR_OUTCOME_UNKNOWN.
class Execution {
  public:
    Execution(CallContext& ctx, std::string day)
        : ctx_(ctx), journal_(library_state().base_dir + journal::kFileName), day_(std::move(day)) {
        const JournalFileText file = read_journal_file(journal_.path());
        if (file.ok()) claimed_ = claimed_receipts(journal::read(file.text), day_);
        for (const std::string& r : account_claims(ctx, day_)) claimed_.insert(r);
    }

    // The receipts of the day before the first execution: a lost batch is
    // looked for among the receipts that come after them.
    std::int32_t take_baseline() {
        if (baseline_taken_) return 0;
        baseline_taken_ = true;
        return count_receipts(ctx_, &known_);
    }

    // Executes a batch confirmed by the page confirmation. Returns the
    // batch's result code.
    std::int32_t execute(const EncodedBatch& batch, int k, std::string_view confirmation) {
        const Credentials& c = ctx_.credentials;
        const std::string uh = exchange::form_value(confirmation, "uh");
        const std::string t = exchange::form_value(confirmation, "t");
        const std::string total = std::to_string(batch.total);
        const std::string execution = "uh=" + uh + "&inetid=" + c.inet_id + "&g=060&u=" + c.member_no + c.pswd +
                                      c.pars + "&t=" + t + "&i=" + c.member_no + "&p=" + c.pswd + "&r=" + c.pars;
        journal::Intent intent;
        // No vote goes out that the journal does not know of.
        if (!write_intent(batch, k, t, &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);

        const PageReply reply =
            browser_request("IPAT投票実行", 50,
                            exchange::post_line(ctx_.addresses.ipat, exchange::kVoteExecuteCgi,
                                                execution + batch.text + "&s=" + total + "&l=" + total),
                            DriverWindow::kHidden);
        const std::int32_t rc = reply.code;
        if (rc == 0) {
            const std::string receipt = accepted_receipt_number(reply.page);
            if (!receipt.empty()) {
                ++known_;
                claim(intent, receipt);
                outcome(intent, 0, receipt, "page");
                return placed(k, receipt);
            }
        }
        // Without a page the driver's word decides: when it says no byte of
        // the request reached the service, the vote was not placed.
        if (!reply.page_saved && reply.run.nothing_sent()) {
            outcome(intent, rc, "", "page");
            return not_placed(k, rc);
        }
        // Otherwise it is looked for among the receipts. The service's own
        // refusal page is its answer; a server error page is no answer of
        // the service.
        const bool refused = is_refusal(rc) && !is_server_error_page(reply.page);
        return look_for(intent, batch, k, rc == 0 ? BETPILOT_ERR_NO_PAGE : rc, refused);
    }

    // Shows a batch's confirmation to a person in the driver's window
    // (310): they may vote it there. When the window has closed, the day's
    // receipts tell whether they did. Returns the batch's result code: the
    // last page's, but never a failure for a batch the receipts hold.
    std::int32_t in_window(const EncodedBatch& batch, int k, const std::string& confirmation) {
        journal::Intent intent;
        if (!write_intent(batch, k, "", &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);
        const PageReply reply = browser_request("IPAT投票確認", 40, confirmation, DriverWindow::kShown);
        const std::int32_t rc = reply.code;
        if (!reply.run.started) {
            outcome(intent, rc, "", "page");
            return not_sent(k, rc);
        }
        // The person has seen the service's answer to what they sent, unless
        // the driver says a vote went out without one: that vote may still
        // land, and its absence proves nothing before its races close.
        const bool unanswered = reply.run.ended && reply.run.exit_code == exchange::kExitVoteUnanswered;
        BatchQuery q = query(batch);
        q.in_flight_until = unanswered ? platform::env().now_ms() + ctx_.check_wait_ms : 0;
        const BatchCheck check = check_batch(ctx_, q);
        switch (check.status) {
            case BatchCheck::Status::kRecorded:
                known_ = check.known_after;
                claim(intent, check.receipt);
                outcome(intent, 0, check.receipt, "window");
                return placed(k, check.receipt);
            case BatchCheck::Status::kAbsent:
                if (unanswered && !check.sales_closed) {
                    outcome(intent, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
                    record(k, "unknown", "");
                    return BETPILOT_ERR_OUTCOME_UNKNOWN;
                }
                known_ = check.known_after;
                outcome(intent, rc != 0 ? rc : BETPILOT_ERR_VOTE_REFUSED, "", "window");
                return not_placed(k, rc);
            default:
                outcome(intent, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
                record(k, "unknown", "");
                return rc;
        }
    }

    // A batch that never reached an execution (or a window).
    std::int32_t not_sent(int k, std::int32_t rc) {
        record(k, "not_sent", "");
        return rc;
    }

    // The document of what became of each batch (betpilot_last_votes).
    std::string votes_document() const { return votes_.empty() ? std::string() : result_document(votes_); }

  private:
    // Writes the intent of a batch to the journal and makes sure it is on
    // the disk. False (with the message shown) when it cannot be written.
    bool write_intent(const EncodedBatch& batch, int k, const std::string& t, journal::Intent* intent) {
        intent->time = journal_time();
        intent->id = new_intent_id(k);
        intent->at = platform::env().now_ms();
        intent->batch = k;
        intent->total = batch.total;
        intent->known = known_;
        intent->t = t;
        intent->bets = batch.text;
        intent->day = day_;
        if (journal_.append(journal::intent_line(*intent), true)) return true;
        show_message(journal_.path() + " に書き込めません");
        return false;
    }

    BatchQuery query(const EncodedBatch& batch) const {
        BatchQuery q;
        q.bets = read_batch_text(batch.text).value_or(std::vector<BetEntry>{});
        q.total = batch.total;
        q.known = known_;
        q.day = day_;
        q.claimed = claimed_;
        return q;
    }

    std::int32_t look_for(const journal::Intent& intent, const EncodedBatch& batch, int k, std::int32_t failure,
                          bool refused) {
        BatchQuery q = query(batch);
        // Without an answer the request may still be on its way.
        q.in_flight_until = platform::env().now_ms() + (refused ? 0 : ctx_.check_wait_ms);
        const BatchCheck check = check_batch(ctx_, q);
        if (check.status == BatchCheck::Status::kRecorded) {
            known_ = check.known_after;
            claim(intent, check.receipt);
            outcome(intent, 0, check.receipt, "check");
            return placed(k, check.receipt);
        }
        if (check.status == BatchCheck::Status::kAbsent && (refused || check.sales_closed)) {
            known_ = check.known_after;
            outcome(intent, failure, "", refused ? "check" : "closed");
            return not_placed(k, failure);
        }
        outcome(intent, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
        record(k, "unknown", "");
        return BETPILOT_ERR_OUTCOME_UNKNOWN;
    }

    // Before the outcome: a call that dies between the two leaves a claim
    // that hides the receipt from every batch but its owner.
    void claim(const journal::Intent& intent, const std::string& receipt) {
        claimed_.insert(receipt);
        record_claim(ctx_, day_, receipt, intent.id);
    }

    std::int32_t placed(int k, const std::string& receipt) {
        record(k, "placed", receipt);
        return 0;
    }
    std::int32_t not_placed(int k, std::int32_t rc) {
        record(k, "not_placed", "");
        return rc;
    }
    void record(int k, const char* status, const std::string& receipt) {
        append_record_start(votes_, 1, "vote", k);
        append_element(votes_, 2, "status", status);
        append_element(votes_, 2, "receipt", receipt);
        append_record_end(votes_, 1, "vote");
    }

    void outcome(const journal::Intent& intent, std::int32_t result, const std::string& receipt, const char* by) {
        append_outcome(journal_, intent.id, result, receipt, by);
    }

    CallContext& ctx_;
    JournalFile journal_;
    const std::string day_;          // the service's day
    std::set<std::string> claimed_;  // receipts of the day that batches have claimed
    std::string votes_;              // what became of each batch, as document lines
    bool baseline_taken_ = false;
    int known_ = 0;
};

// The first open vote of an earlier call that the batch repeats a bet of.
const OpenVote* repeated_open_vote(const CallContext& ctx, const std::string& batch_text) {
    if (ctx.open_votes.empty()) return nullptr;
    const std::optional<std::vector<BetEntry>> bets = read_batch_text(batch_text);
    if (!bets) return nullptr;
    for (const OpenVote& v : ctx.open_votes)
        for (const BetEntry& b : *bets)
            if (v.bets.count(bet_identity(b))) return &v;
    return nullptr;
}

std::string confirmation_params(const CallContext& ctx) {
    return "uh=" + ctx.session.uh + "&inetid=" + ctx.credentials.inet_id + "&g=050&u=" + ctx.session.u;
}

}  // namespace

void run_vote_submission(CallContext& ctx) {
    read_runner_counts(ctx);
    const bool automatic = ctx.code == 320;
    if (!automatic) ctx.window = DriverWindow::kShown;
    // Built once: every batch is confirmed with the values of the login
    // (of the latest login, once a check has had to log in again).
    std::string confirmation = confirmation_params(ctx);
    BatchEncoder encoder(ctx.request_list, library_state().runner_table);
    Execution execution(ctx, service_day(ctx.login_page));
    while (ctx.result == 0) {
        const int k = ctx.item_counter;
        EncodedBatch batch = encoder.next();
        if (batch.text.empty()) {
            // A request without any bet is no request.
            if (k == 1) {
                ctx.result = BETPILOT_ERR_ARGUMENT;
                if (library_state().last_advice.empty()) library_state().last_advice = kNoBetAdvice;
            }
            break;
        }
        const std::string confirmation_line =
            exchange::post_line(ctx.addresses.ipat, exchange::kVoteConfirmCgi, confirmation + batch.text);
        const std::string session_before = ctx.session.uh + "&" + ctx.session.u;
        if (batch.text == "ERR") {
            ctx.result = execution.not_sent(k, BETPILOT_ERR_ARGUMENT);
            if (library_state().last_advice.empty()) library_state().last_advice = encoder.refusal();
        } else if (const OpenVote* open = repeated_open_vote(ctx, batch.text)) {
            // Its fate decides whether this batch would double it.
            ctx.result = execution.not_sent(k, BETPILOT_ERR_OUTCOME_UNKNOWN);
            if (library_state().last_advice.empty())
                library_state().last_advice =
                    "結果不明の投票 " + open->id +
                    " と同じ買い目を含むため送信しませんでした。当日の受付を照会し、betpilot journal settle " +
                    open->id + " placed|not-placed で確定してください。(not sent: it repeats a bet of the open vote " +
                    open->id + "; check the day's receipts and settle it)";
        } else if ((ctx.result = execution.take_baseline()) != 0) {
            // The day's receipts could not be read: nothing is sent.
            execution.not_sent(k, ctx.result);
        } else if (!automatic) {
            ctx.result = execution.in_window(batch, k, confirmation_line);
        } else {
            const PageReply confirmed = browser_request("IPAT投票確認", 40, confirmation_line, DriverWindow::kHidden);
            ctx.result = confirmed.code;
            if (ctx.result != 0) {
                execution.not_sent(k, ctx.result);
            } else {
                ctx.result = execution.execute(batch, k, confirmed.page);
            }
        }
        // A check logged in afresh: the next batch goes on with its session.
        if (ctx.session.uh + "&" + ctx.session.u != session_before) confirmation = confirmation_params(ctx);
        append_numbered_element(ctx.body, 1, "result", k, std::to_string(ctx.result));
        ++ctx.item_counter;
    }
    library_state().last_votes = execution.votes_document();
}

}  // namespace betpilot
