#include "wire.h"

#include <cstdio>

namespace ipatsim {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what the service is sent
}

bool all_hex(std::string_view s) {
  for (char c : s)
    if (hex_value(c) < 0) return false;
  return !s.empty();
}

std::string slot_name(int slot) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", slot);
  return buf;
}

}  // namespace

std::optional<Bet> decode_slot(int slot, std::string_view v) {
  auto fail = [slot](const std::string& why) { return WireError{slot, why}; };
  if (v == "0") return std::nullopt;
  if (v.empty() || v[0] != '1') throw fail("slot value must be 0 or start with 1");
  // 1 + index(3) + course + race + weekday + type(2) + mask(14) + stake(>=4)
  if (v.size() < 27) throw fail("slot value too short");
  const std::string_view index = v.substr(1, 3);
  for (char c : index)
    if (c < '0' || c > '9') throw fail("index is not decimal");
  if (std::stoi(std::string(index)) != slot - 1) throw fail("index does not match the slot number");

  Bet bet;
  bet.slot = slot;
  bet.course = hex_value(v[4]);
  if (bet.course < 1 || bet.course > 10) throw fail("racecourse digit out of 1..A");
  bet.race = hex_value(v[5]);
  if (bet.race < 1 || bet.race > 12) throw fail("race digit out of 1..C");
  bet.weekday = v[6] - '0';
  if (bet.weekday < 1 || bet.weekday > 7) throw fail("weekday digit out of 1..7");
  bet.type = std::string(v.substr(7, 2));
  const BetType* type = find_bet_type(bet.type);
  if (!type) throw fail("unknown bet type code " + bet.type);
  bet.mask = std::string(v.substr(9, 14));
  if (!all_hex(bet.mask)) throw fail("selection mask is not 14 upper-case hex digits");
  const std::string_view stake = v.substr(23);
  if (!all_hex(stake)) throw fail("stake is not upper-case hex");
  if (stake.size() > 8) throw fail("stake too long");
  bet.stake = std::stol(std::string(stake), nullptr, 16);

  auto on = [&](int position) {
    const int digit = hex_value(bet.mask[static_cast<size_t>((position - 1) / 4)]);
    return (digit & (8 >> ((position - 1) % 4))) != 0;
  };
  if (on(55) || on(56)) throw fail("selection positions 55 and 56 must be off");
  for (int g = 0; g < 3; ++g)
    for (int n = 1; n <= 18; ++n)
      if (on(18 * g + n)) bet.groups[static_cast<size_t>(g)].push_back(n);
  if (type->kind_digit == 8 && on(54)) {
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
  if (bets.empty()) throw WireError{0, "no bet in the batch"};
  return bets;
}

std::string batch_signature(const std::function<std::optional<std::string>(const std::string&)>& param) {
  std::string sig;
  for (int slot = 1; slot <= 50; ++slot) {
    sig += '&' + slot_name(slot) + '=' + param(slot_name(slot)).value_or("?");
  }
  return sig;
}

}  // namespace ipatsim
