// Finding out from the service whether a vote execution whose answer was
// lost has been recorded.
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
#include <set>
#include <string>
#include <vector>

#include "bets/bet_slots.h"
#include "bridge/service.h"
#include "bridge/vote_pages.h"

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

// Logs in afresh and looks for the batch. On return link.session holds the
// session of the check's login when it got that far.
BatchCheck check_batch(ServiceLink& link, const BatchQuery& query);

// True when a receipt's vote contents are the batch's bets (those of a
// batch text, voted on the service day `day`) with that total: the same
// combinations and stakes as far as the page shows them.
bool receipt_holds(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total,
                   const std::string& day);

// The number of the day's receipts, asked with the session of the login
// exchange (one page line). Returns the page request's code, or
// BETPILOT_ERR_NO_PAGE when the answer is not a receipt list.
std::int32_t count_receipts(ServiceLink& link, int* count);

}  // namespace betpilot
