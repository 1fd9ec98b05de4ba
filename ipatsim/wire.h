// The vote wire format: 50 numbered slot parameters "&NN=..." on the
// vote-confirmation and vote-execution posts.
//
// A used slot is "1", the slot's index (slot - 1) in three decimal digits,
// the racecourse (one upper-case hex digit, 1..A), the race (1..C), the day
// of week (1 = Sunday .. 7 = Saturday), the two-digit bet type code (method
// digit, kind digit), the 56-position selection mask in 14 upper-case hex
// digits (position 1 is the most significant bit of the first digit; number
// n of group g is position 18(g-1)+n; position 54 is also the multi flag of
// a trifecta) and the stake in hundreds of yen in at least four upper-case
// hex digits. An empty slot is "0".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace ipatsim {

// Decodes one slot's value; nullopt for an empty slot. Throws WireError.
struct WireError {
    int slot;
    std::string reason;  // ASCII
};
std::optional<Bet> decode_slot(int slot, std::string_view value);

// Reads slots 01..50 through `param` (which gives nullopt for a missing
// parameter). Throws WireError for a missing or malformed slot, or a
// batch without any bet.
std::vector<Bet> decode_batch(const std::function<std::optional<std::string>(const std::string&)>& param);

// The 50 slot values of a batch, in order, for comparing a confirmed batch
// with the one sent for execution.
std::string batch_signature(const std::function<std::optional<std::string>(const std::string&)>& param);

}  // namespace ipatsim
