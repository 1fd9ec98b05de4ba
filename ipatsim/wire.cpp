/*
 * Decodes the 50 slot parameters of a vote post into Bet values and checks each field against its
 * range and the bet type table. On the first bad field it throws WireError with the slot number.
 * decode_batch reads slots 01..50 in order through a lookup callback and keeps the used ones.
 * batch_signature joins the raw slot values so that two posts can be compared.
 */
#include "wire.h"

#include <cstdio>

namespace ipatsim {
namespace {

// Two-digit parameter names, 1 giving "01"; the buffer holds two digits and the terminator.
std::string slot_name(int slot) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", slot);
    return buf;
}

}  // namespace

std::optional<Bet> decode_slot(int slot, std::string_view v) {
    auto fail = [slot](const std::string& why) { return WireError{slot, why}; };
    // An empty slot is exactly "0"; any other value must parse as a full slot.
    if (v == "0") return std::nullopt;
    std::string why;
    std::optional<betpilot::wire::SlotFields> fields = betpilot::wire::read_slot_value(v, &why);
    if (!fields) throw fail(why);
    // The encoded index starts at zero, so slot 1 must carry index 0.
    if (fields->index != slot - 1) throw fail("index does not match the slot number");

    Bet bet;
    bet.slot = slot;
    bet.course = fields->course;
    if (bet.course < 1 || bet.course > 10) throw fail("racecourse digit out of 1..A");
    bet.race = fields->race;
    if (bet.race < 1 || bet.race > 12) throw fail("race digit out of 1..C");
    bet.weekday = fields->weekday;
    if (bet.weekday < 1 || bet.weekday > 7) throw fail("weekday digit out of 1..7");
    bet.type = std::move(fields->type);
    const BetType* type = find_bet_type(bet.type);
    if (!type) throw fail("unknown bet type code " + bet.type);
    bet.mask = std::move(fields->mask);
    bet.stake = static_cast<long>(fields->stake);

    using betpilot::wire::mask_position;
    // Positions 1..54 hold three groups of 18; 55 and 56 must be clear.
    if (mask_position(bet.mask, 55) || mask_position(bet.mask, 56))
        throw fail("selection positions 55 and 56 must be off");
    for (int g = 1; g <= 3; ++g) bet.groups[static_cast<size_t>(g - 1)] = betpilot::wire::mask_group(bet.mask, g);
    if (type->kind_digit == 8 && mask_position(bet.mask, 54)) {
        // Position 54 is both the multi flag and horse 18 of group 3: the
        // checks against the race decide whether 18 stays in group 3.
        bet.multi = true;
    }
    return bet;
}

std::vector<Bet> decode_batch(const std::function<std::optional<std::string>(const std::string&)>& param) {
    std::vector<Bet> bets;
    for (int slot = 1; slot <= 50; ++slot) {
        const auto value = param(slot_name(slot));
        if (!value) throw WireError{slot, "slot parameter missing"};
        if (auto bet = decode_slot(slot, *value)) bets.push_back(std::move(*bet));
    }
    // Slot 0 in the error marks a fault of the whole batch, not of one slot.
    if (bets.empty()) throw WireError{0, "no bet in the batch"};
    return bets;
}

std::string batch_signature(const std::function<std::optional<std::string>(const std::string&)>& param) {
    std::string sig;
    for (int slot = 1; slot <= 50; ++slot) {
        // A missing slot is written as "?" instead of throwing, so a batch with missing parameters
        // still yields a signature.
        sig += '&' + slot_name(slot) + '=' + param(slot_name(slot)).value_or("?");
    }
    return sig;
}

}  // namespace ipatsim
