// Bets encoded into the service's 50 numbered bet slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bets/bet_request.h"

namespace betpilot {

constexpr int kBatchSize = 50;

struct EncodedBatch {
    std::string text;        // 50 slots; empty: no bet in the batch; "ERR": it cannot be encoded
    std::int64_t total = 0;  // the sum of the batch's money fields, in yen
};

// Batch k (k >= 1: the bets numbered 50(k-1)+1 .. 50k) of the request.
EncodedBatch encode_bets(const std::vector<std::string>& request_list, int k);

// One bet's slot text ("&NN=1..."), or empty when the bet is invalid.
// runners: the race's runner count (for a bracket-quinella formation).
std::string encode_bet(const BetItem& item, int slot, int runners);

// The two-character bet type code of kind and how (upper case), or empty.
std::string bet_type_code(const std::string& kind, const std::string& how);

// Runners in frame f (1..8) of a race of r runners.
int frame_runners(int r, int f);

std::string pad_decimal(std::int64_t value, int width);
std::string pad_hex(std::int64_t value, int width);

}  // namespace betpilot
