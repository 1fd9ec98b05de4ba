/*
 * Handles the slot side of a batch: checking a stake, finding the two-character type code through
 * the wire tables, fixed-width number formats, and reading a batch text back. read_batch_text
 * splits the text at each '&' and hands each piece to read_slot with the slot number the piece
 * must carry. It accepts only texts of exactly kBatchSize slots in which no used slot follows an
 * empty one.
 */
#include "bets/bet_slots.h"

#include <cstdio>

#include "betpilot/bet_wire.h"
#include "betpilot/text.h"

namespace betpilot {

// For example, 1,200 yen is 12 units, and the largest stake is 65535 units, which is 6,553,500
// yen.
bool valid_stake(std::int64_t yen) { return yen > 0 && yen % 100 == 0 && yen / 100 <= kMaxStakeUnits; }

std::string bet_type_code(const std::string& kind, const std::string& how) {
    // Win and place take no way of betting: whatever how says, they are normal.
    const bool without_method = kind == "TAN" || kind == "FUKU";
    const wire::BetType* type = wire::find_bet_type(kind, without_method ? "NORMAL" : how);
    return type ? type->code : "";
}

std::string pad_decimal(std::int64_t value, int width) {
    char buf[32];
    // The '*' takes the width from the argument and '0' pads with zeros: pad_decimal(7, 2) gives
    // "07".
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    return buf;
}

std::string pad_hex(std::int64_t value, int width) {
    char buf[32];
    // Upper-case hexadecimal with zero padding: pad_hex(255, 4) gives "00FF".
    std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(value));
    return buf;
}

namespace {

// "NN=" + a slot value: a used slot, or "NN=0" (*empty set).
std::optional<BetEntry> read_slot(std::string_view piece, int expected_slot, bool* empty) {
    *empty = false;
    // The first two characters must equal the expected slot number, so a missing or reordered slot
    // fails the whole text.
    if (piece.size() < 4 || piece[2] != '=' || to_int(piece.substr(0, 2), 0) != expected_slot) return std::nullopt;
    const std::string_view value = piece.substr(3);
    if (value == "0") {
        *empty = true;
        return std::nullopt;
    }
    std::optional<wire::SlotFields> fields = wire::read_slot_value(value);
    // The slot value's own index counts from 0 and must name this slot; course and race must be at
    // least 1.
    if (!fields || fields->index != expected_slot - 1 || fields->course < 1 || fields->race < 1) return std::nullopt;
    BetEntry e;
    e.slot = expected_slot;
    e.course = fields->course;
    e.race = fields->race;
    e.weekday = fields->weekday;
    e.type = std::move(fields->type);
    e.mask = std::move(fields->mask);
    e.stake = fields->stake;
    return e;
}

}  // namespace

std::vector<int> BetEntry::group(int g) const { return wire::mask_group(mask, g); }

std::optional<std::vector<BetEntry>> read_batch_text(std::string_view text) {
    std::vector<BetEntry> entries;
    int slot = 0;
    bool ended = false;  // an empty slot was met: only empty slots may follow
    while (!text.empty()) {
        if (text[0] != '&') return std::nullopt;
        text.remove_prefix(1);
        std::size_t end = text.find('&');
        std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        bool empty = false;
        std::optional<BetEntry> e = read_slot(piece, ++slot, &empty);
        if (empty) {
            ended = true;
            continue;
        }
        if (!e || ended) return std::nullopt;
        entries.push_back(std::move(*e));
    }
    // A text with more or fewer pieces than kBatchSize is not a batch text.
    if (slot != kBatchSize) return std::nullopt;
    return entries;
}

}  // namespace betpilot
