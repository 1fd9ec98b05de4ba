// The service's 50 numbered bet slots of a batch: their size, the stake a
// slot takes, its number formats, and a batch text read back slot by slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace betpilot {

constexpr int kBatchSize = 50;

// The largest stake of one bet, in units of 100 yen (four hexadecimal digits).
constexpr std::int64_t kMaxStakeUnits = 0xFFFF;

// A stake the service takes: a positive multiple of 100 yen, at most
// kMaxStakeUnits hundreds.
bool valid_stake(std::int64_t yen);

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
