#include "ops/vote.h"

#include <random>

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
#include "bridge/browser.h"
#include "bridge/error_pages.h"
#include "core/account_lock.h"
#include "core/journal_file.h"
#include "library_state.h"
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

// A name for one vote call, unique across calls and processes: the time and
// 48 random bits. Its batches are named CALL-K.
std::string new_call_id() {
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
    return id;
}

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
        : batches_(batches),
          ctx_(ctx),
          journal_(library_state().base_dir + journal::kFileName),
          day_(std::move(day)),
          call_(new_call_id()),
          request_(std::move(request)),
          claims_(claims) {
        const JournalFileText file = read_journal_file(journal_.path());
        if (file.ok()) claimed_ = claimed_receipts(journal::read(file.text), day_);
        for (const std::string& r : claims_.of_day(day_)) claimed_.insert(r);
    }

    // A step's progress label with the batch it is for: "IPAT投票実行 2/5".
    std::string step(const char* label, int k) const {
        return std::string(label) + " " + std::to_string(k) + "/" + std::to_string(batches_);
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
        const std::string execution = "uh=" + uh + "&inetid=" + c.inet_id + "&g=" + exchange::kVoteExecuteStep +
                                      "&u=" + c.member_no + c.pswd + c.pars + "&t=" + t + "&i=" + c.member_no +
                                      "&p=" + c.pswd + "&r=" + c.pars;
        journal::Intent intent;
        // No vote goes out that the journal does not know of.
        if (!write_intent(batch, k, t, &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);

        const PageReply reply =
            browser_request(step("IPAT投票実行", k), 50,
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
    // last page's, but never a failure for a batch the receipts hold, and
    // BETPILOT_ERR_OUTCOME_UNKNOWN whenever the receipts could not tell.
    std::int32_t in_window(const EncodedBatch& batch, int k, const std::string& confirmation) {
        journal::Intent intent;
        if (!write_intent(batch, k, "", &intent)) return not_sent(k, BETPILOT_ERR_EXCEPTION);
        const PageReply reply = browser_request(step("IPAT投票確認", k), 40, confirmation, DriverWindow::kShown);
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
                if (unanswered && !check.sales_closed) return unknown(intent, k);
                known_ = check.known_after;
                outcome(intent, rc != 0 ? rc : BETPILOT_ERR_VOTE_REFUSED, "", "window");
                return not_placed(k, rc);
            default:
                return unknown(intent, k);
        }
    }

    // A batch that takes the outcome of the earlier vote `of` instead of
    // voting (a repeated call): placed with its receipt, or still unknown.
    // Written to the journal, on the disk, before it is reported.
    std::int32_t take(int k, const std::string& of, const VoteFate& fate) {
        journal::Retry r;
        r.time = journal_time();
        r.id = batch_id(k);
        r.batch = k;
        r.of = of;
        r.result = fate.state == VoteFate::State::kPlaced ? 0 : BETPILOT_ERR_OUTCOME_UNKNOWN;
        r.receipt = fate.state == VoteFate::State::kPlaced ? fate.receipt : "";
        r.request = request_;
        if (!journal_.append(journal::retry_line(r), true)) {
            show_message(journal_.path() + " に書き込めません");
            return not_sent(k, BETPILOT_ERR_EXCEPTION);
        }
        record(k, r.result == 0 ? "placed" : "unknown", r.receipt, of);
        return r.result;
    }

    // A batch that never reached an execution (or a window).
    std::int32_t not_sent(int k, std::int32_t rc) {
        record(k, "not_sent", "");
        return rc;
    }

    // The end of the call in the journal, on the disk: a later call with the
    // same request knows which outcomes its caller was told.
    void end(std::int32_t result, const std::vector<std::int32_t>& results) {
        journal::Call c;
        c.time = journal_time();
        c.id = call_;
        c.code = ctx_.code;
        c.result = result;
        c.request = request_;
        c.results = results;
        (void)journal_.append(journal::call_line(c), true);
    }

    // The document of what became of each batch (betpilot_last_votes).
    std::string votes_document() const { return votes_.empty() ? std::string() : result_document(votes_); }

  private:
    std::string batch_id(int k) const { return call_ + "-" + std::to_string(k); }

    // Writes the intent of a batch to the journal and makes sure it is on
    // the disk. False (with the message shown) when it cannot be written.
    bool write_intent(const EncodedBatch& batch, int k, const std::string& t, journal::Intent* intent) {
        intent->time = journal_time();
        intent->id = batch_id(k);
        intent->at = platform::env().now_ms();
        intent->batch = k;
        intent->total = batch.total;
        intent->known = known_;
        intent->t = t;
        intent->bets = batch.text;
        intent->day = day_;
        intent->request = request_;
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
        return unknown(intent, k);
    }

    std::int32_t unknown(const journal::Intent& intent, int k) {
        outcome(intent, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
        record(k, "unknown", "");
        return BETPILOT_ERR_OUTCOME_UNKNOWN;
    }

    // Before the outcome: a call that dies between the two leaves a claim
    // that hides the receipt from every batch but its owner.
    void claim(const journal::Intent& intent, const std::string& receipt) {
        claimed_.insert(receipt);
        if (!claims_.add(day_, receipt, intent.id) && library_state().last_advice.empty())
            library_state().last_advice = claims_.path() + " に受付番号 " + receipt +
                                          " を書き込めませんでした (the claim of receipt " + receipt +
                                          " could not be written)";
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

    void outcome(const journal::Intent& intent, std::int32_t result, const std::string& receipt, const char* by) {
        append_outcome(journal_, intent.id, result, receipt, by);
    }

    const int batches_;  // of the request
    CallContext& ctx_;
    JournalFile journal_;
    const std::string day_;  // the service's day
    const std::string call_;
    const std::string request_;
    AccountClaims& claims_;
    std::set<std::string> claimed_;  // receipts of the day that votes have claimed
    std::string votes_;              // what became of each batch, as document lines
    bool baseline_taken_ = false;
    int known_ = 0;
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
void set_advice(const std::string& advice) { library_state().last_advice = advice; }

}  // namespace

void run_vote_submission(CallContext& ctx) {
    read_runner_counts(ctx);
    const RunnerTable& runners = library_state().runner_table;
    const bool automatic = ctx.code == 320;
    if (!automatic) ctx.window = DriverWindow::kShown;
    const std::string day = service_day(ctx.login_page);
    // No vote goes out while the receipts the account's votes claimed cannot be seen.
    AccountClaims* claims = call_claims(ctx);
    if (!claims) return;

    // Every batch of the request, judged against the day as the outline shows it.
    std::vector<EncodedBatch> batches;
    std::string refusal;
    {
        BatchEncoder encoder(ctx.request_list, runners, outline_sale_days(ctx.login_page, day));
        for (;;) {
            EncodedBatch b = encoder.next();
            if (b.text.empty()) break;
            batches.push_back(std::move(b));
            if (batches.back().text == "ERR") {
                refusal = encoder.refusal();
                break;
            }
        }
    }
    if (batches.empty()) {
        // A request without any bet is no request.
        ctx.result = BETPILOT_ERR_ARGUMENT;
        set_advice(kNoBetAdvice);
        return;
    }
    const std::string request = request_name(batches, day, runners);

    // A call that repeats the request of the latest one told 980 takes its
    // votes' outcomes; earlier votes whose outcome is open, or was found out
    // only now, keep any batch that buys their combinations from going out.
    const JournalFileText file = read_journal_file(library_state().base_dir + journal::kFileName);
    const journal::Journal journal = file.ok() ? journal::read_journal(file.text) : journal::Journal{};
    const std::optional<RepeatedCall> repeated = repeated_call(journal, request);
    std::vector<const OpenVote*> earlier;
    for (const OpenVote& v : ctx.open_votes) {
        bool own = false;  // a vote of the repeated call is its batch's own
        if (repeated)
            for (const auto& [k, id] : repeated->votes) own = own || id == v.id;
        if (!own) earlier.push_back(&v);
    }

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
        const std::vector<BetIdentity> identities =
            batch.text == "ERR" ? std::vector<BetIdentity>{} : identities_of(batch.text, day, runners);
        // The earlier vote this batch repeats, when the call repeats a call told 980.
        std::string of;
        VoteFate fate;
        if (repeated && batch.text != "ERR") {
            const auto it = repeated->votes.find(k);
            if (it != repeated->votes.end()) {
                fate = fate_of(journal, it->second);
                if (fate.entry &&
                    same_bets(identities_of(fate.entry->intent.bets, fate.entry->intent.day, runners), identities))
                    of = it->second;
            }
        }
        const bool taken = !of.empty() && fate.state != VoteFate::State::kNotPlaced;
        std::optional<Repeat> repeat;
        if (!taken && batch.text != "ERR") repeat = repeated_vote(earlier, identities, runners);
        if (batch.text == "ERR") {
            ctx.result = execution.not_sent(k, BETPILOT_ERR_ARGUMENT);
            set_advice(refusal);
        } else if (taken) {
            // Its outcome is the earlier vote's: placed, or still unknown.
            set_progress(0, execution.step("IPAT投票結果引継ぎ", k), -1);
            ctx.result = execution.take(k, of, fate);
            if (ctx.result == BETPILOT_ERR_OUTCOME_UNKNOWN)
                set_advice(
                    "同じ買い目の以前の投票 " + of +
                    " の結果がまだ分からないため、送信しませんでした。当日の受付を照会し、betpilot journal settle " +
                    of + " placed|not-placed で確定してください。(not sent: this call repeats the vote " + of +
                    ", whose outcome is still unknown; check the day's receipts and settle it)");
        } else if (repeat) {
            // Its fate decides whether this batch would double it.
            set_progress(0, execution.step("IPAT投票見送り", k), -1);
            ctx.result = execution.not_sent(k, BETPILOT_ERR_OUTCOME_UNKNOWN);
            set_advice(repeat_advice(*repeat));
        } else if ((ctx.result = execution.take_baseline()) != 0) {
            // The day's receipts could not be read: nothing is sent.
            execution.not_sent(k, ctx.result);
        } else {
            const std::string confirmation_line =
                exchange::post_line(ctx.addresses.ipat, exchange::kVoteConfirmCgi, confirmation + batch.text);
            if (!automatic) {
                ctx.result = execution.in_window(batch, k, confirmation_line);
            } else {
                const PageReply confirmed =
                    browser_request(execution.step("IPAT投票確認", k), 40, confirmation_line, DriverWindow::kHidden);
                ctx.result = confirmed.code;
                if (ctx.result != 0) {
                    execution.not_sent(k, ctx.result);
                    // The advice is this batch's: the service's words, and what
                    // of its bets the day's outline shows it would refuse.
                    std::string advice = is_refusal(ctx.result) && !is_server_error_page(confirmed.page)
                                             ? ipat_error_advice(confirmed.page)
                                             : run_failure_advice(confirmed.report);
                    if (ctx.result == BETPILOT_ERR_VOTE_REFUSED) {
                        const std::string reasons = day_reasons(ctx, k, day);
                        if (!reasons.empty()) advice += " " + reasons;
                    }
                    if (!advice.empty()) set_advice(advice);
                } else {
                    ctx.result = execution.execute(batch, k, confirmed.page);
                }
            }
        }
        // A check logged in afresh: the next batch goes on with its session.
        if (ctx.session.uh + "&" + ctx.session.u != session_before) confirmation = confirmation_params(ctx);
        append_numbered_element(ctx.body, 1, "result", k, std::to_string(ctx.result));
        if (taken) append_numbered_element(ctx.body, 1, "earlier", k, of);
        reported.push_back(ctx.result);
        ++ctx.item_counter;
    }
    if (!reported.empty()) execution.end(ctx.result, reported);
    // The batches after the last one handled were not sent: the vote
    // document lists them too, so that a caller sees the whole request.
    for (std::size_t k = reported.size() + 1; k <= batches.size(); ++k) execution.not_sent(static_cast<int>(k), 0);
    library_state().last_votes = execution.votes_document();
}

}  // namespace betpilot
