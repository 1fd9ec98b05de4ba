// A bet's identity: the combinations it buys. A quinella written 01-02 or
// 02-01, a box of 01 and 02, a formation 01-02 and the normal bet 01-02 all
// buy the one combination {1, 2}; an exacta 01-02 and 02-01 buy two
// different ones. Wherever the library asks whether two bets are the same
// (a vote whose outcome is open, a receipt of the service, a call repeated
// after an unknown outcome) it compares these sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bets/bet_slots.h"
#include "bets/runners.h"

namespace betpilot {

// One bet as the combinations it buys.
struct BetIdentity {
    std::int64_t race_day = -1;  // the race's day as a civil day number; -1 when not known
    int course = 0;
    int race = 0;
    int kind = 0;  // the kind digit (1 win .. 8 trifecta)
    // Each combination as first * 400 + second * 20 + third (0 for a pick
    // the kind does not have), its numbers sorted where their order does not
    // count; sorted, without repeats.
    std::vector<int> combinations;
    std::int64_t stake = 0;  // hundreds of yen, as the slot carries it

    bool same_race_and_kind(const BetIdentity& o) const {
        return race_day == o.race_day && course == o.course && race == o.race && kind == o.kind;
    }
};

// The race day of a slot's weekday digit for a vote on the service day
// service_day ("YYYYMMDD"): that day or the first one after it with that
// weekday. -1 when service_day is no date or the weekday is not 1..7.
std::int64_t race_day_of(const std::string& service_day, int weekday);

// The identity of a used slot of a batch text, on the service day
// service_day ("YYYYMMDD", the day the vote goes or went out). runners: the
// race's runner count, 0 when not known. A trifecta's position 54 is its
// multi flag (a wheel's combinations in every order) and horse 18 of its
// third group in a race of 18 runners; where the runners are not known it is
// taken for horse 18 too, so that no combination the service may hold is
// left out.
BetIdentity identity_of(const BetEntry& bet, const std::string& service_day, int runners);

// The identity of a bet of bet type code `type` given by its groups of
// numbers (a wheel's axis in group 1, or 1 and 2, its partners in group 3)
// and its multi flag.
BetIdentity identity_of(std::int64_t race_day, int course, int race, const std::string& type,
                        const std::array<std::vector<int>, 3>& groups, bool multi, std::int64_t stake);

// The identities of a batch text's bets; empty when it is not one.
std::vector<BetIdentity> identities_of(const std::string& batch_text, const std::string& service_day,
                                       const RunnerTable& runners);

// The combinations two bets both buy (none unless they are of one race and
// one kind).
std::vector<int> shared_combinations(const BetIdentity& a, const BetIdentity& b);

// True when two lists of bets are the same bets: the same combinations with
// the same stakes, as many of each, in any order.
bool same_bets(const std::vector<BetIdentity>& a, const std::vector<BetIdentity>& b);

// A text that two lists of bets share exactly when same_bets holds.
std::string canonical_text(const std::vector<BetIdentity>& bets);

// A combination for a person: "03-07" (horses), "1-2" (frames), "05" (win).
std::string combination_text(int combination, int kind);

}  // namespace betpilot
