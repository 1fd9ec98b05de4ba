// The journal's side of one vote call (310, 320): every execution is written
// to the journal before it goes out and its outcome after; a receipt the
// call takes for a vote's is claimed for the account first; a batch whose
// answer was lost is looked for among the day's receipts; a batch that takes
// an earlier vote's outcome and the end of the call are written too.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "bets/bet_encoding.h"
#include "bridge/service.h"
#include "ledger/account_claims.h"
#include "ledger/journal_file.h"
#include "ledger/receipt_check.h"

namespace betpilot {

class CallLedger {
  public:
    // The call's votes go to the journal of link.base_dir. day: the service's
    // day; request: the request's name (request_name); code: the call's
    // process code.
    CallLedger(ServiceLink& link, std::int32_t code, std::string day, std::string request, AccountClaims& claims);

    // The receipts of the day before the first execution, read once: a lost
    // batch is looked for among the receipts that come after them. The page
    // request's code (0: read).
    std::int32_t take_baseline();

    // Writes the intent of batch k (confirmation value t; "" in window mode)
    // to the journal and makes sure it is on the disk. False (with the
    // message shown) when it cannot be written: the batch must not go out.
    bool intend(const EncodedBatch& batch, int k, const std::string& t, journal::Intent* intent);

    // The outcomes. A placed vote's receipt is claimed for the account before
    // its outcome is written: a call that dies between leaves a claim that
    // hides the receipt from every vote but its owner.
    void placed(const journal::Intent& intent, const std::string& receipt, journal::By by);
    void not_placed(const journal::Intent& intent, std::int32_t result, journal::By by);
    void unknown(const journal::Intent& intent);

    // The receipts of the day known from now on: one more when an
    // execution's own page showed its receipt, the list's when a check
    // settled a batch.
    void count_receipt() { ++known_; }
    void receipts_known(int count) { known_ = count; }

    // Looks for batch among the day's receipts after those known and those
    // claimed, until in_flight_until (milliseconds since 1970) while it is
    // not found.
    BatchCheck look_for(const EncodedBatch& batch, std::int64_t in_flight_until);

    // A batch k that took the outcome of the earlier vote `of` instead of
    // voting: its retry record, on the disk. False (message shown) when it
    // cannot be written.
    bool retry(int k, const std::string& of, std::int32_t result, const std::string& receipt);

    // The end of the call, on the disk: a later call with the same request
    // knows which outcomes its caller was told.
    void end(std::int32_t result, const std::vector<std::int32_t>& results);

  private:
    std::string batch_id(int k) const { return call_ + "-" + std::to_string(k); }
    void outcome(const journal::Intent& intent, std::int32_t result, const std::string& receipt, journal::By by);

    ServiceLink& link_;
    const std::int32_t code_;
    JournalFile journal_;
    const std::string day_;  // the service's day
    const std::string call_;
    const std::string request_;
    AccountClaims& claims_;
    std::set<std::string> claimed_;  // receipts of the day that votes have claimed
    bool baseline_taken_ = false;
    int known_ = 0;
};

// A name for one vote call, unique across calls and processes: the time and
// 48 random bits. Its batches are named CALL-K.
std::string new_call_id();

}  // namespace betpilot
