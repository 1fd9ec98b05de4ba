// Finding out from the service whether a vote execution whose answer was
// lost has been recorded, settling the journal's open votes, and what the
// journal says of earlier vote calls.
//
// A batch is looked for among the receipts of the day that were not known
// before its execution went out and that no other vote has claimed: a
// receipt whose vote contents hold the same bets (the same combinations of
// the same race and kind with the same stake, as many bets; see
// bet_identity.h) and the same total is that batch.
//
// Nothing is presumed. Every page a check relies on must be recognised as
// that page: the meeting outline of its own login (it carries the session),
// the receipt list (its receipt script) and each vote-contents page (the
// receipt number asked for). Anything else (an empty answer, an error page,
// a refusal, a page of another kind) means the check could not read the
// service: it logs in afresh once, and then gives up with kUnknown.
//
// Absence proves nothing while a race of the batch is still on sale: a vote
// sent a moment ago may land later. A receipt list read after the sales of
// every race of the batch had closed, and still without it, does prove that
// it was not placed (sales_closed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "bets/bet_encoding.h"
#include "bets/bet_identity.h"
#include "core/account_claims.h"
#include "core/journal_file.h"
#include "ops/call_context.h"
#include "ops/vote_pages.h"

namespace betpilot {

struct BatchCheck {
    enum class Status {
        kRecorded,  // the service holds the batch: receipt says under which number
        kAbsent,    // the receipt list was read and does not hold it (see sales_closed)
        kUnknown,   // the service could not be read (failure holds the last page's code)
        kTooOld     // the batch's day is neither the service's day nor the one before
    };
    Status status = Status::kUnknown;
    std::string receipt;
    int known_after = 0;        // receipts of the batch's day known now
    std::int32_t failure = 0;   // the code of the page that could not be read
    bool sales_closed = false;  // every race of the batch had closed before the list was read
};

// What is being looked for.
struct BatchQuery {
    std::vector<BetEntry> bets;
    std::int64_t total = 0;
    int known = 0;    // receipts of the batch's day known before the execution went out
    std::string day;  // the service's day of the execution, "YYYYMMDD"; empty: the service's day now
    // While the clock (milliseconds since 1970) is before this, the
    // execution may still be on its way: a batch not found yet is looked for
    // again until then.
    std::int64_t in_flight_until = 0;
    std::set<std::string> claimed;  // receipts of that day that other votes have claimed
};

// Logs in afresh and looks for the batch. On return ctx.session holds the
// session of the check's login when it got that far.
BatchCheck check_batch(CallContext& ctx, const BatchQuery& query);

// True when a receipt's vote contents are the batch's bets (those of a
// batch text, voted on the service day `day`) with that total: the same
// combinations and stakes as far as the page shows them.
bool receipt_holds(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total,
                   const std::string& day);

// The number of the day's receipts, asked with the session of the login
// exchange (one page line). Returns the page request's code, or
// BETPILOT_ERR_NO_PAGE when the answer is not a receipt list.
std::int32_t count_receipts(CallContext& ctx, int* count);

// The service's day as the meeting outline shows it ("YYYY/MM/DD" on the
// page), as "YYYYMMDD"; the machine's date when the page shows none.
std::string service_day(std::string_view page);

// The days the meeting outline page offers bets for, on the service day `day`.
SaleDays outline_sale_days(std::string_view page, const std::string& day);

// True when the race's sales have closed according to the meeting outline.
bool race_sales_closed(std::string_view outline, int course, int race);

// The account's claims of the call, opened on first use. Null when the
// claims file cannot be read or written: the message naming it has been
// shown and ctx.result is BETPILOT_ERR_EXCEPTION.
AccountClaims* call_claims(CallContext& ctx);

// Settles the journal's open votes at the start of a call: each is looked
// for among the receipts; a vote found is placed, a vote absent from a list
// read after all its races closed is not. Returns the votes still open and
// those found placed now (placed_now). Sets ctx.result when the account's
// claims cannot be had (nothing is asked of the service then).
std::vector<OpenVote> settle_journal(CallContext& ctx);

// Appends the outcome of the journal's vote id: its result code, its
// receipt number when placed, and what settled it (by).
void append_outcome(JournalFile& journal, const std::string& id, std::int32_t result, const std::string& receipt,
                    const char* by);

// The receipts the journal's settled votes claimed, for the service day `day`.
std::set<std::string> claimed_receipts(const std::vector<journal::Entry>& entries, const std::string& day);

// ---- By hand ------------------------------------------------------------

// Settles the open vote id of the base directory's journal with what a
// person found out among the day's receipts: placed (with its receipt
// number when known, which the vote then claims for the account) or not
// placed. The caller holds the base directory's and the account's locks.
// Returns 0 (*text: the vote's journal line as settled), or
// BETPILOT_ERR_ARGUMENT for an unknown id, a vote settled already or a
// receipt another vote claimed, BETPILOT_ERR_EXCEPTION for a file that
// cannot be read or written (*text: why, naming the file).
std::int32_t settle_by_hand(const std::string& base_dir, AccountClaims& claims, const std::string& id, bool placed,
                            const std::string& receipt, std::string* text);

// The journal of the base directory for a person: its earlier part
// (kFileName + kOldSuffix) and itself, one line a vote (journal::describe),
// and the damaged records of the account's claims (when claims is given).
// Returns 0, or BETPILOT_ERR_EXCEPTION when a file exists and cannot be
// read (*problem names it and why; the text holds what could be read).
std::int32_t journal_text(const std::string& base_dir, const AccountClaims* claims, std::string* text,
                          std::string* problem);

// ---- Earlier vote calls ----------------------------------------------------

// What became of a vote of the journal, as far as it is known now.
struct VoteFate {
    enum class State { kPlaced, kNotPlaced, kOpen, kMissing } state = State::kMissing;
    std::string receipt;  // when placed
    const journal::Entry* entry = nullptr;
};
VoteFate fate_of(const journal::Journal& journal, const std::string& vote_id);

// What the calls with the request `request` left untold: the votes, by
// batch number, of a call whose caller was not told how it ended (it
// returned 980, was interrupted or died), as later calls with that request
// took them over. A call with that request repeats them: nothing when none
// is left. id is the latest call with that request.
struct RepeatedCall {
    std::string id;
    std::map<int, std::string> votes;
};
std::optional<RepeatedCall> repeated_call(const journal::Journal& journal, const std::string& request);

}  // namespace betpilot
