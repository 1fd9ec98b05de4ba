// Bets encoded into the service's 50 numbered bet slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bets/bet_check.h"
#include "bets/bet_request.h"
#include "bets/runners.h"

namespace betpilot {

constexpr int kBatchSize = 50;

struct EncodedBatch {
    std::string text;        // 50 slots; empty: no bet in the batch; "ERR": it cannot be encoded
    std::int64_t total = 0;  // the sum of the batch's money fields, in yen
};

// The largest stake of one bet, in units of 100 yen (four hexadecimal digits).
constexpr std::int64_t kMaxStakeUnits = 0xFFFF;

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

// A stake the service takes: a positive multiple of 100 yen, at most
// kMaxStakeUnits hundreds.
bool valid_stake(std::int64_t yen);

// One bet's slot text ("&NN=1..."), or empty when the bet is invalid
// (judge_bet says why). runners: the race's runner count, 0 when unknown.
std::string encode_bet(const BetItem& item, int slot, int runners);

// The two-character bet type code of kind and how (upper case), or empty.
std::string bet_type_code(const std::string& kind, const std::string& how);

// One used slot of a batch text, read back.
struct BetEntry {
    int slot = 0;
    int course = 0;
    int race = 0;
    int weekday = 0;         // 1 = Sunday .. 7 = Saturday
    std::string type;        // bet type code
    std::string mask;        // selection mask, 14 hexadecimal digits
    std::int64_t stake = 0;  // in hundreds of yen
    // The numbers of group g (1..3), ascending.
    std::vector<int> group(int g) const;
};

// The used slots of a batch text in order; nothing when the text is not a
// batch text as encode_bets writes it.
std::optional<std::vector<BetEntry>> read_batch_text(std::string_view text);

std::string pad_decimal(std::int64_t value, int width);
std::string pad_hex(std::int64_t value, int width);

}  // namespace betpilot
