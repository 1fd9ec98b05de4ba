// Finding out from the service whether a vote execution whose answer was
// lost has been recorded, and settling the journal's open votes.
//
// A batch is looked for among the receipts of the day that were not known
// before its execution went out: a receipt whose vote contents hold the
// same bets (racecourse, race, kind, selected numbers, stake) and the same
// total is that batch. Every question is a run of the driver of its own
// that logs in afresh, so it works whatever became of the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bets/bet_encoding.h"
#include "ops/call_context.h"
#include "ops/vote_pages.h"

namespace betpilot {

struct BatchCheck {
    enum class Status {
        kRecorded,     // the service holds the batch: receipt says under which number
        kNotRecorded,  // it does not, and the execution can no longer land
        kUnknown       // the service could not be asked (failure holds why)
    };
    Status status = Status::kUnknown;
    std::string receipt;
    int known_after = 0;       // receipts of the day known now
    std::int32_t failure = 0;  // the code of the question that failed
};

// What is being looked for.
struct BatchQuery {
    std::vector<BetEntry> bets;
    std::int64_t total = 0;
    int known = 0;          // receipts of the day known before the execution went out
    const char* day = "1";  // "1" the current day, "2" the day before
    // While the clock (seconds since 1970) is before this, the execution
    // may still be on its way: a batch not found yet is looked for again
    // until then.
    std::int64_t in_flight_until = 0;
};

BatchCheck check_batch(CallContext& ctx, const BatchQuery& query);

// True when a receipt's vote contents are those bets with that total.
bool same_bets(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total);

// The number of the day's receipts, asked with the session of the login
// exchange (one page line). Returns the page request's code.
std::int32_t count_receipts(CallContext& ctx, int* count);

// After a check the session may be a new one: takes the session values the
// last page carries.
void refresh_session(CallContext& ctx);

// Settles the journal's open votes at the start of a call: each is looked
// for among the receipts and its outcome written. Returns 0, or
// BETPILOT_ERR_OUTCOME_UNKNOWN when an open vote could not be settled.
std::int32_t settle_journal(CallContext& ctx);

// Seconds since 1970, and the local time stamp of journal records.
std::int64_t clock_seconds();
std::string journal_time();

}  // namespace betpilot
