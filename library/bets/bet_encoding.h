// Bets encoded into the service's 50 numbered bet slots, batch by batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bets/bet_check.h"
#include "bets/bet_slots.h"
#include "bets/bet_request.h"
#include "bets/runners.h"

namespace betpilot {

struct EncodedBatch {
    std::string text;        // 50 slots; empty: no bet in the batch; "ERR": it cannot be encoded
    std::int64_t total = 0;  // the sum of the batch's money fields, in yen
};

// The batches of a request in order, reading the request once: batch k holds
// the bets numbered 50(k-1)+1 .. 50k. A malformed line or an invalid bet makes
// the batch that reaches it "ERR" and ends the request. A bet is judged
// against its race's runner count in runners (not when that is 0) and its
// date against the days on sale (not when their service day is empty).
class BatchEncoder {
  public:
    explicit BatchEncoder(const std::vector<std::string>& request_list, const RunnerTable& runners = {});
    BatchEncoder(const std::vector<std::string>& request_list, const RunnerTable& runners, const SaleDays& days);
    // The next batch: text empty when the request is used up, "ERR" when the
    // batch cannot be encoded.
    EncodedBatch next();
    // Why the batch was "ERR", for a person: the first bet that cannot be
    // sent, its element and the reason, in Japanese and English (as
    // bet_advice writes it). Empty otherwise.
    const std::string& refusal() const { return refusal_; }

  private:
    const std::vector<std::string>& lines_;
    RunnerTable runners_;
    SaleDays days_;
    BetReader reader_;
    int batch_ = 0;
    bool done_ = false;
    std::string refusal_;
};

// Batch k (k >= 1) of the request, read from its first line (runners as
// for BatchEncoder).
EncodedBatch encode_bets(const std::vector<std::string>& request_list, int k, const RunnerTable& runners = {});

// One bet's slot text ("&NN=1..."), or empty when the bet is invalid
// (judge_bet says why). runners: the race's runner count, 0 when unknown.
std::string encode_bet(const BetItem& item, int slot, int runners);

}  // namespace betpilot
