#include "ops/vote.h"

#include "betpilot.h"
#include "betpilot/bet_wire.h"
#include "betpilot/exchange.h"
#include "betpilot/journal.h"
#include "betpilot/text.h"
#include "betpilot_comlib.h"
#include "betpilot_web.h"
#include "bets/bet_check.h"
#include "bets/bet_encoding.h"
#include "bets/bet_identity.h"
#include "bridge/error_pages.h"
#include "bridge/outline_page.h"
#include "call/account_lock.h"
#include "call/interrupt.h"
#include "call/result_document.h"
#include "ledger/repeats.h"
#include "ledger/call_ledger.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

// The request's name in the journal: the combinations and stakes of its
// bets, batch by batch, so that the same bets written another way give the
// same name.
std::string request_name(const std::vector<EncodedBatch>& batches, const std::string& day, const RunnerTable& runners) {
    std::string text;
    for (const EncodedBatch& b : batches)
        text += (b.text == "ERR" ? std::string("ERR") : canonical_text(identities_of(b.text, day, runners))) + "|";
    return sha256_hex(text).substr(0, 16);
}

// A combination for a person: "中山11R 馬連複 03-07" and "Nakayama 11R quinella 03-07".
std::string combination_ja(const BetIdentity& b, int combination) {
    return std::string(wire::course_name(b.course)) + std::to_string(b.race) + "R " + wire::kind_name(b.kind) + " " +
           combination_text(combination, b.kind);
}
std::string combination_en(const BetIdentity& b, int combination) {
    const wire::BetKind* kind = wire::find_kind(b.kind);
    return std::string(wire::course_reading(b.course)) + " " + std::to_string(b.race) + "R " +
           (kind ? kind->english : "?") + " " + combination_text(combination, b.kind);
}

// An earlier vote a batch buys a combination of again, and which.
struct Repeat {
    const OpenVote* vote = nullptr;
    std::string ja, en;  // the shared combinations, at most three named
};

std::optional<Repeat> repeated_vote(const std::vector<const OpenVote*>& votes, const std::vector<BetIdentity>& batch,
                                    const RunnerTable& runners) {
    for (const OpenVote* v : votes) {
        Repeat r{v, "", ""};
        int shown = 0, more = 0;
        for (const BetIdentity& earlier : identities_of(v->bets, v->day, runners)) {
            for (const BetIdentity& b : batch) {
                for (int c : shared_combinations(earlier, b)) {
                    if (shown == 3) {
                        ++more;
                        continue;
                    }
                    r.ja += (shown ? "、" : "") + combination_ja(b, c);
                    r.en += (shown ? ", " : "") + combination_en(b, c);
                    ++shown;
                }
            }
        }
        if (shown == 0) continue;
        if (more) {
            r.ja += " ほか" + std::to_string(more) + "点";
            r.en += " and " + std::to_string(more) + " more";
        }
        return r;
    }
    return std::nullopt;
}

std::string repeat_advice(const Repeat& r) {
    const std::string& id = r.vote->id;
    if (r.vote->placed_now)
        return "以前の投票 " + id + " は受付番号 " + r.vote->receipt + " で投票済みと分かりました。同じ組み合わせ（" +
               r.ja +
               "）を含むため送信しませんでした。もう一度買うときは、もう一度呼び出してください。(not sent: the "
               "earlier vote " +
               id + " turned out placed, receipt " + r.vote->receipt + ", and this batch buys its combinations (" +
               r.en + ") again; call again to buy them once more)";
    return "結果不明の投票 " + id + " と同じ組み合わせ（" + r.ja +
           "）を含むため送信しませんでした。当日の受付を照会し、betpilot journal settle " + id +
           " placed|not-placed で確定してください。(not sent: it buys combinations of the open vote " + id + " (" +
           r.en + "), whose outcome is unknown; check the day's receipts and settle it)";
}

// The votes of one 310/320 call: every execution is written to the journal
// before it goes out and its outcome after. An execution whose page is not
// the acceptance page is looked for among the day's receipts: found, it is
// placed; not found after the service itself refused it, the refusal
// stands; not found after no answer came (a time-out, a broken connection,
// a server error, an unknown page), nothing is known until the sales of its
// races have closed, and the batch is reported BETPILOT_ERR_OUTCOME_UNKNOWN.
class Execution {
  public:
    Execution(CallContext& ctx, std::string day, std::string request, AccountClaims& claims, int batches)
        : batches_(batches), ctx_(ctx), ledger_(ctx, ctx.code, std::move(day), std::move(request), claims) {}

    // A step's progress label with the batch it is for: "IPAT投票実行 2/5".
    std::string step(const char* label, int k) const {
        return std::string(label) + " " + std::to_string(k) + "/" + std::to_string(batches_);
    }

    std::int32_t take_baseline() { return ledger_.take_baseline(); }

    // Executes a batch confirmed by the page confirmation. Returns the
    // batch's result code.
    std::int32_t execute(const EncodedBatch& batch, int k, std::string_view confirmation) {
        const Credentials& c = ctx_.credentials;
        const std::string uh = exchange::form_value(confirmation, "uh");
        const std::string t = exchange::form_value(confirmation, "t");
        const std::string total = std::to_string(batch.total);
        const std::string execution = "uh=" + uh + "&inetid=" + c.inet_id + "&g=" + exchange::kVoteExecuteStep +
                                      "&u=" + c.member_no + c.pswd + c.pars + "&t=" + t + "&i=" + c.member_no +
                                      "&p=" + c.pswd + "&r=" + c.pars;
        journal::Intent intent;
        // No vote goes out that the journal does not know of.
        if (!ledger_.intend(batch, k, t, &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);

        const PageReply reply = ctx_.fetch(step("IPAT投票実行", k), 50,
                                           exchange::post_line(ctx_.addresses.ipat, exchange::kVoteExecuteCgi,
                                                               execution + batch.text + "&s=" + total + "&l=" + total),
                                           DriverWindow::kHidden);
        const std::int32_t rc = reply.code;
        if (rc == 0) {
            const std::string receipt = accepted_receipt_number(reply.page);
            if (!receipt.empty()) {
                ledger_.count_receipt();
                ledger_.placed(intent, receipt, journal::By::kPage);
                return placed(k, receipt);
            }
        }
        // Without a page the driver's word decides: when it says no byte of
        // the request reached the service, the vote was not placed.
        if (!reply.page_saved && reply.run.nothing_sent()) {
            ledger_.not_placed(intent, rc, journal::By::kPage);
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
    // last page's, but never a failure for a batch the receipts hold, and
    // BETPILOT_ERR_OUTCOME_UNKNOWN whenever the receipts could not tell.
    std::int32_t in_window(const EncodedBatch& batch, int k, const std::string& confirmation) {
        journal::Intent intent;
        if (!ledger_.intend(batch, k, "", &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);
        const PageReply reply = ctx_.fetch(step("IPAT投票確認", k), 40, confirmation, DriverWindow::kShown);
        const std::int32_t rc = reply.code;
        if (!reply.run.started) {
            ledger_.not_placed(intent, rc, journal::By::kPage);
            return not_sent(k, rc);
        }
        // The person has seen the service's answer to what they sent, unless
        // the driver says a vote went out without one: that vote may still
        // land, and its absence proves nothing before its races close.
        const bool unanswered = reply.run.ended && reply.run.exit_code == exchange::kExitVoteUnanswered;
        const BatchCheck check =
            ledger_.look_for(batch, unanswered ? platform::env().now_ms() + ctx_.check_wait_ms : 0);
        switch (check.status) {
            case BatchCheck::Status::kRecorded:
                ledger_.receipts_known(check.known_after);
                ledger_.placed(intent, check.receipt, journal::By::kWindow);
                return placed(k, check.receipt);
            case BatchCheck::Status::kAbsent:
                if (unanswered && !check.sales_closed) return unknown(intent, k);
                ledger_.receipts_known(check.known_after);
                ledger_.not_placed(intent, rc != 0 ? rc : BETPILOT_ERR_VOTE_REFUSED, journal::By::kWindow);
                return not_placed(k, rc);
            default:
                return unknown(intent, k);
        }
    }

    // A batch that takes the outcome of the earlier vote `of` instead of
    // voting (a repeated call): placed with its receipt, or still unknown.
    // Written to the journal, on the disk, before it is reported.
    std::int32_t take(int k, const std::string& of, const VoteFate& fate) {
        const bool was_placed = fate.state == VoteFate::State::kPlaced;
        const std::int32_t result = was_placed ? 0 : BETPILOT_ERR_OUTCOME_UNKNOWN;
        const std::string receipt = was_placed ? fate.receipt : "";
        if (!ledger_.retry(k, of, result, receipt)) return not_sent(k, BETPILOT_ERR_EXCEPTION);
        record(k, result == 0 ? "placed" : "unknown", receipt, of);
        return result;
    }

    // A batch that never reached an execution (or a window).
    std::int32_t not_sent(int k, std::int32_t rc) {
        record(k, "not_sent", "");
        return rc;
    }

    void end(std::int32_t result, const std::vector<std::int32_t>& results) { ledger_.end(result, results); }

    // The document of what became of each batch (betpilot_last_votes).
    std::string votes_document() const { return votes_.empty() ? std::string() : result_document(votes_); }

  private:
    std::int32_t look_for(const journal::Intent& intent, const EncodedBatch& batch, int k, std::int32_t failure,
                          bool refused) {
        // Without an answer the request may still be on its way.
        const BatchCheck check = ledger_.look_for(batch, platform::env().now_ms() + (refused ? 0 : ctx_.check_wait_ms));
        if (check.status == BatchCheck::Status::kRecorded) {
            ledger_.receipts_known(check.known_after);
            ledger_.placed(intent, check.receipt, journal::By::kCheck);
            return placed(k, check.receipt);
        }
        if (check.status == BatchCheck::Status::kAbsent && (refused || check.sales_closed)) {
            ledger_.receipts_known(check.known_after);
            ledger_.not_placed(intent, failure, refused ? journal::By::kCheck : journal::By::kClosed);
            return not_placed(k, failure);
        }
        return unknown(intent, k);
    }

    std::int32_t unknown(const journal::Intent& intent, int k) {
        ledger_.unknown(intent);
        record(k, "unknown", "");
        return BETPILOT_ERR_OUTCOME_UNKNOWN;
    }

    std::int32_t placed(int k, const std::string& receipt) {
        record(k, "placed", receipt);
        return 0;
    }
    std::int32_t not_placed(int k, std::int32_t rc) {
        record(k, "not_placed", "");
        return rc;
    }
    void record(int k, const char* status, const std::string& receipt, const std::string& earlier = "") {
        append_record_start(votes_, 1, "vote", k);
        append_element(votes_, 2, "status", status);
        append_element(votes_, 2, "receipt", receipt);
        if (!earlier.empty()) append_element(votes_, 2, "earlier", earlier);
        append_record_end(votes_, 1, "vote");
    }

    const int batches_;  // of the request
    CallContext& ctx_;
    CallLedger ledger_;
    std::string votes_;  // what became of each batch, as document lines
};

// Why the service may have refused the bets of batch k, as far as the day's
// outline (the login's page) shows it: a reason a bet, as the bet check
// gives it. Empty when the outline shows none.
std::string day_reasons(const CallContext& ctx, int k, const std::string& day) {
    RunnerTable runners{};
    int error = 0;
    std::optional<Outline> outline = read_outline(result_document(outline_body(ctx.login_page, runners, error)));
    if (!outline) return {};
    outline->today = day;
    BetReader reader(ctx.request_list);
    BetItem item;
    int number = 0;
    std::string reasons;
    while (reader.next(&item, &number) == BetReader::Step::kItem) {
        const int batch = (number - 1) / kBatchSize + 1;
        if (batch > k) break;
        if (batch < k) continue;
        const JudgedBet judged = judge_bet(item, (number - 1) % kBatchSize + 1,
                                           runners_of(runners, to_int(item.course, 0), to_int(item.race, 0)));
        std::optional<BetFault> fault = judged.fault;
        if (!fault) fault = judge_against_day(item, judged, *outline);
        if (fault) reasons += (reasons.empty() ? "" : " / ") + bet_advice(number, batch, *fault);
    }
    return reasons;
}

std::string confirmation_params(const CallContext& ctx) {
    return "uh=" + ctx.session.uh + "&inetid=" + ctx.credentials.inet_id + "&g=" + exchange::kVoteConfirmStep +
           "&u=" + ctx.session.u;
}

// The advice of the batch that decides the call's result: it replaces what
// pages read on the way (a check's, say) left.
void set_advice(CallContext& ctx, const std::string& advice) { ctx.advice = advice; }

}  // namespace

AccountClaims* call_claims(CallContext& ctx) {
    if (ctx.claims) return ctx.claims.get();
    std::string error;
    ctx.claims = AccountClaims::open(ctx.base_dir, ctx.credentials, &error);
    if (!ctx.claims) {
        show_message(error);
        ctx.result = BETPILOT_ERR_EXCEPTION;
    }
    return ctx.claims.get();
}

namespace {

// Every batch of the request, judged against the day as the outline shows
// it; the first refused one ("ERR") ends the list, and *refusal says why.
std::vector<EncodedBatch> encode_request(const CallContext& ctx, const std::string& day, std::string* refusal) {
    std::vector<EncodedBatch> batches;
    BatchEncoder encoder(ctx.request_list, ctx.runners, outline_sale_days(ctx.login_page, day));
    for (;;) {
        EncodedBatch b = encoder.next();
        if (b.text.empty()) break;
        batches.push_back(std::move(b));
        if (batches.back().text == "ERR") {
            *refusal = encoder.refusal();
            break;
        }
    }
    return batches;
}

// The open votes a batch must not repeat: all but the repeated call's own,
// whose outcomes its batches take.
std::vector<const OpenVote*> votes_kept_apart(const CallContext& ctx, const std::optional<RepeatedCall>& repeated) {
    std::vector<const OpenVote*> apart;
    for (const OpenVote& v : ctx.open_votes) {
        bool own = false;
        if (repeated)
            for (const auto& [k, id] : repeated->votes) own = own || id == v.id;
        if (!own) apart.push_back(&v);
    }
    return apart;
}

// The earlier vote batch k takes the outcome of, when the call repeats a
// call told 980 and its batch k bought the same bets: its id (empty when
// none) and what became of it.
struct EarlierVote {
    std::string of;
    VoteFate fate;
    // Its outcome is this batch's: placed, or still unknown. One proven not
    // placed is voted again.
    bool taken() const { return !of.empty() && fate.state != VoteFate::State::kNotPlaced; }
};

EarlierVote earlier_vote(const journal::Journal& journal, const std::optional<RepeatedCall>& repeated, int k,
                         const std::vector<BetIdentity>& identities, const RunnerTable& runners) {
    EarlierVote e;
    if (!repeated) return e;
    const auto it = repeated->votes.find(k);
    if (it == repeated->votes.end()) return e;
    e.fate = fate_of(journal, it->second);
    if (e.fate.entry &&
        same_bets(identities_of(e.fate.entry->intent.bets, e.fate.entry->intent.day, runners), identities))
        e.of = it->second;
    return e;
}

// Batch k takes the outcome of the earlier vote.
std::int32_t take_earlier(CallContext& ctx, Execution& execution, int k, const EarlierVote& earlier) {
    set_progress(0, execution.step("IPAT投票結果引継ぎ", k), -1);
    const std::int32_t result = execution.take(k, earlier.of, earlier.fate);
    const std::string& of = earlier.of;
    if (result == BETPILOT_ERR_OUTCOME_UNKNOWN)
        set_advice(ctx, "同じ買い目の以前の投票 " + of +
                            " の結果がまだ分からないため、送信しませんでした。当日の受付を照会し、betpilot "
                            "journal settle " +
                            of + " placed|not-placed で確定してください。(not sent: this call repeats the vote " + of +
                            ", whose outcome is still unknown; check the day's receipts and settle it)");
    return result;
}

// Batch k sent: its confirmation, then its execution (320) or the window
// that shows the confirmation to a person (310).
std::int32_t send_batch(CallContext& ctx, Execution& execution, const EncodedBatch& batch, int k,
                        const std::string& confirmation, const std::string& day) {
    std::int32_t result = execution.take_baseline();
    if (result != 0) {
        // The day's receipts could not be read: nothing is sent.
        execution.not_sent(k, result);
        return result;
    }
    const std::string confirmation_line =
        exchange::post_line(ctx.addresses.ipat, exchange::kVoteConfirmCgi, confirmation + batch.text);
    if (ctx.info->window) return execution.in_window(batch, k, confirmation_line);
    const PageReply confirmed =
        ctx.fetch(execution.step("IPAT投票確認", k), 40, confirmation_line, DriverWindow::kHidden);
    if (confirmed.code == 0) return execution.execute(batch, k, confirmed.page);
    execution.not_sent(k, confirmed.code);
    // The advice is this batch's: the service's words, and what of its bets
    // the day's outline shows it would refuse.
    std::string advice = is_refusal(confirmed.code) && !is_server_error_page(confirmed.page)
                             ? ipat_error_advice(confirmed.page)
                             : run_failure_advice(confirmed.report);
    if (confirmed.code == BETPILOT_ERR_VOTE_REFUSED) {
        const std::string reasons = day_reasons(ctx, k, day);
        if (!reasons.empty()) advice += " " + reasons;
    }
    if (!advice.empty()) set_advice(ctx, advice);
    return confirmed.code;
}

}  // namespace

void run_vote_submission(CallContext& ctx) {
    read_runner_counts(ctx.login_page, ctx.runners, ctx.extract_error);
    const RunnerTable& runners = ctx.runners;
    const std::string day = service_day(ctx.login_page);
    // No vote goes out while the receipts the account's votes claimed cannot be seen.
    AccountClaims* claims = call_claims(ctx);
    if (!claims) return;

    std::string refusal;
    const std::vector<EncodedBatch> batches = encode_request(ctx, day, &refusal);
    if (batches.empty()) {
        // A request without any bet is no request.
        ctx.result = BETPILOT_ERR_ARGUMENT;
        set_advice(ctx, kNoBetAdvice);
        return;
    }
    const std::string request = request_name(batches, day, runners);

    // A call that repeats the request of the latest one told 980 takes its
    // votes' outcomes; earlier votes whose outcome is open, or was found out
    // only now, keep any batch that buys their combinations from going out.
    const JournalFileText file = read_journal_file(ctx.base_dir + journal::kFileName);
    const journal::Journal journal = file.ok() ? journal::read_journal(file.text) : journal::Journal{};
    const std::optional<RepeatedCall> repeated = repeated_call(journal, request);
    const std::vector<const OpenVote*> apart = votes_kept_apart(ctx, repeated);

    // Built once: every batch is confirmed with the values of the login
    // (of the latest login, once a check has had to log in again).
    std::string confirmation = confirmation_params(ctx);
    Execution execution(ctx, day, request, *claims, static_cast<int>(batches.size()));
    std::vector<std::int32_t> reported;
    for (const EncodedBatch& batch : batches) {
        if (ctx.result != 0) break;
        if (call_interrupted()) {
            // No batch begins after the caller asked to stop.
            ctx.result = BETPILOT_ERR_INTERRUPTED;
            break;
        }
        const int k = ctx.item_counter;
        const std::string session_before = ctx.session.uh + "&" + ctx.session.u;
        const bool refused = batch.text == "ERR";
        const std::vector<BetIdentity> identities =
            refused ? std::vector<BetIdentity>{} : identities_of(batch.text, day, runners);
        const EarlierVote earlier = refused ? EarlierVote{} : earlier_vote(journal, repeated, k, identities, runners);
        std::optional<Repeat> repeat;
        if (!refused && !earlier.taken()) repeat = repeated_vote(apart, identities, runners);
        if (refused) {
            ctx.result = execution.not_sent(k, BETPILOT_ERR_ARGUMENT);
            set_advice(ctx, refusal);
        } else if (earlier.taken()) {
            ctx.result = take_earlier(ctx, execution, k, earlier);
        } else if (repeat) {
            // Its fate decides whether this batch would double it.
            set_progress(0, execution.step("IPAT投票見送り", k), -1);
            ctx.result = execution.not_sent(k, BETPILOT_ERR_OUTCOME_UNKNOWN);
            set_advice(ctx, repeat_advice(*repeat));
        } else {
            ctx.result = send_batch(ctx, execution, batch, k, confirmation, day);
        }
        // A check logged in afresh: the next batch goes on with its session.
        if (ctx.session.uh + "&" + ctx.session.u != session_before) confirmation = confirmation_params(ctx);
        append_numbered_element(ctx.body, 1, "result", k, std::to_string(ctx.result));
        if (earlier.taken()) append_numbered_element(ctx.body, 1, "earlier", k, earlier.of);
        reported.push_back(ctx.result);
        ++ctx.item_counter;
    }
    if (!reported.empty()) execution.end(ctx.result, reported);
    // The batches after the last one handled were not sent: the vote
    // document lists them too, so that a caller sees the whole request.
    for (std::size_t k = reported.size() + 1; k <= batches.size(); ++k) execution.not_sent(static_cast<int>(k), 0);
    ctx.votes = execution.votes_document();
}

}  // namespace betpilot
