// Finding out from the service whether a vote execution whose answer was
// lost has been recorded, and settling the journal's open votes.
//
// A batch is looked for among the receipts of the day that were not known
// before its execution went out and that no other batch has claimed: a
// receipt whose vote contents hold exactly the same bets (racecourse, race,
// kind, way of betting, the number groups in their order, stake; as many
// bets) and the same total is that batch.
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
#include <set>
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "bets/bet_encoding.h"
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
    std::set<std::string> claimed;  // receipts of that day that other batches have claimed
};

// Logs in afresh and looks for the batch. On return ctx.session holds the
// session of the check's login when it got that far.
BatchCheck check_batch(CallContext& ctx, const BatchQuery& query);

// True when a receipt's vote contents are exactly those bets with that total.
bool same_bets(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total);

// The number of the day's receipts, asked with the session of the login
// exchange (one page line). Returns the page request's code, or
// BETPILOT_ERR_NO_PAGE when the answer is not a receipt list.
std::int32_t count_receipts(CallContext& ctx, int* count);

// The service's day as the meeting outline shows it ("YYYY/MM/DD" on the
// page), as "YYYYMMDD"; the machine's date when the page shows none.
std::string service_day(std::string_view page);

// True when the race's sales have closed according to the meeting outline.
bool race_sales_closed(std::string_view outline, int course, int race);

// A bet of a batch text without its slot: two bets that are equal so are the
// same bet whatever their stakes and places in a batch.
std::string bet_identity(const BetEntry& bet);

// Settles the journal's open votes at the start of a call: each is looked
// for among the receipts; a vote found is placed, a vote absent from a list
// read after all its races closed is not. Returns the votes still open.
std::vector<OpenVote> settle_journal(CallContext& ctx);

// The local time stamp of journal records.
std::string journal_time();

// Appends the outcome of the journal's vote id: its result code, its
// receipt number when placed, and what settled it (by).
void append_outcome(JournalFile& journal, const std::string& id, std::int32_t result, const std::string& receipt,
                    const char* by);

// The receipts the account's batches claimed on the service day `day`, in
// any base directory (but those the journal vote except_id claimed itself),
// and the record of a new claim by the journal vote id. The claims lie
// beside the account's lock (account_folder + account_key + ".claims"),
// "DAY RECEIPT ID" a line.
std::set<std::string> account_claims(const CallContext& ctx, const std::string& day, const std::string& except_id = "");
void record_claim(const CallContext& ctx, const std::string& day, const std::string& receipt, const std::string& id);

// The receipts the journal's settled votes claimed, for the service day `day`.
std::set<std::string> claimed_receipts(const std::vector<journal::Entry>& entries, const std::string& day);

}  // namespace betpilot
