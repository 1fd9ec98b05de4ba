/*
 * Reduces a bet to the set of combinations it buys, so that bets written in different ways can be
 * compared. The bet may come from a batch slot or be given by its groups of numbers. race_day_of
 * turns a slot's weekday digit into a civil day number. places_of maps a bet type's method or code
 * to the group each place draws from, and expand walks every choice of one number a place and
 * packs each choice into one int. canonical_text sorts per-bet texts into one string, which
 * same_bets compares.
 */
#include "bets/bet_identity.h"

#include <algorithm>
#include <array>

#include "betpilot/bet_wire.h"
#include "betpilot/civil_date.h"
#include "betpilot/text.h"

namespace betpilot {
namespace {

using Group = std::vector<int>;

// Base-20 packing with room for numbers up to 19 a place: 3-7-12 gives 3*400 + 7*20 + 12 = 1352,
// and the two picks 3-7 give 1340.
int pack(int a, int b, int c) { return a * 400 + b * 20 + c; }

// Sorts the first n (at most 3) picks.
void sort_picks(std::array<int, 3>& c, std::size_t n) {
    // Insertion sort over the first n places only; the places past n stay 0.
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && c[j - 1] > c[j]; --j) std::swap(c[j - 1], c[j]);
}

bool contains(const Group& g, int n) { return std::find(g.begin(), g.end(), n) != g.end(); }

// The picks of each place of a combination, by the bet type's layout of
// groups: the axis of a wheel stands in group 1 (and 2), its partners in
// group 3.
std::vector<const Group*> places_of(const wire::BetType& type, int picks, const std::array<Group, 3>& g) {
    const Group *g1 = &g[0], *g2 = &g[1], *g3 = &g[2];
    // Methods 0 and 1 draw place i from group i+1, keeping as many places as the kind picks;
    // method 2 draws every place from group 1; any other method is looked up by its type code
    // below.
    switch (type.method) {
        case 0:
        case 1: {
            std::vector<const Group*> out = {g1, g2, g3};
            out.resize(static_cast<std::size_t>(picks));
            return out;
        }
        case 2:
            return std::vector<const Group*>(static_cast<std::size_t>(picks), g1);
    }
    const std::string code = type.code;
    if (code == "33" || code == "34" || code == "35" || code == "36") return {g1, g3};
    if (code == "46") return {g3, g1};
    if (code == "37" || code == "38") return {g1, g3, g3};
    if (code == "48") return {g3, g1, g3};
    if (code == "58") return {g3, g3, g1};
    if (code == "67" || code == "68") return {g1, g2, g3};
    if (code == "78") return {g1, g3, g2};
    if (code == "88") return {g3, g1, g2};
    // An unknown code gives no places, and expand then returns no combination.
    return {};
}

std::vector<int> expand(const wire::BetType& type, const wire::BetKind& kind, const std::array<Group, 3>& g,
                        bool multi) {
    const std::vector<const Group*> places = places_of(type, kind.picks, g);
    // Kind digit 3 is the one whose numbers are frames, the only numbers repeat_ok may let stand
    // twice.
    const bool frames = kind.digit == 3;
    // A frame may stand twice in a bracket bet (two runners of one frame):
    // as written in a normal bet or a wheel, marked in group 3 in a formation,
    // never in a box.
    auto repeat_ok = [&](int f) {
        if (!frames || type.method == 2) return false;
        if (type.method == 1) return contains(g[2], f);
        return true;
    };
    std::vector<int> out;
    std::array<int, 3> pick{};
    const std::size_t n = places.size();
    auto emit = [&] {
        std::array<int, 3> c = pick;
        // Unordered kinds sort their picks, so 02-01 and 01-02 pack to the same int and merge in
        // the unique step below.
        if (!kind.ordered) sort_picks(c, n);
        out.push_back(pack(c[0], c[1], c[2]));
        // The multi flag adds all six orders of a three-pick combination; the first order repeats
        // the plain one and is dropped by the unique step.
        if (multi && n == 3) {
            // Every order of the three.
            static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            for (const auto& o : orders) out.push_back(pack(c[o[0]], c[o[1]], c[o[2]]));
        }
    };
    // Every choice of one number a place, no number twice (but a frame as above).
    auto walk = [&](auto&& self, std::size_t place) -> void {
        if (place == places.size()) {
            emit();
            return;
        }
        // A number already taken by an earlier place is skipped unless repeat_ok allows that frame
        // a second time.
        for (int n : *places[place]) {
            bool twice = false;
            for (std::size_t i = 0; i < place; ++i)
                if (pick[i] == n) twice = true;
            if (twice && !repeat_ok(n)) continue;
            pick[place] = n;
            self(self, place + 1);
        }
        pick[place] = 0;
    };
    if (!places.empty()) walk(walk, 0);
    // Sorting and removing repeats gives the order BetIdentity requires, which set_intersection
    // and canonical_text rely on.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::int64_t race_day_of(const std::string& service_day, int weekday) {
    if (service_day.size() != 8 || weekday < 1 || weekday > 7) return -1;
    const int y = to_int(service_day.substr(0, 4), -1), m = to_int(service_day.substr(4, 2), -1),
              d = to_int(service_day.substr(6, 2), -1);
    if (y < 1 || !civil::valid_date(y, m, d)) return -1;
    const std::int64_t day = civil::days_from_civil(y, m, d);
    // Moves forward to the slot's weekday: if the service day has weekday 7 and the slot says 1,
    // (1 - 7 + 7) % 7 = 1 day later; the same weekday adds 0.
    return day + (weekday - civil::weekday_of(day) + 7) % 7;
}

BetIdentity identity_of(std::int64_t race_day, int course, int race, const std::string& type_code,
                        const std::array<std::vector<int>, 3>& groups, bool multi, std::int64_t stake) {
    BetIdentity id;
    id.race_day = race_day;
    id.course = course;
    id.race = race;
    id.stake = stake;
    const wire::BetType* type = wire::find_bet_type(type_code);
    const wire::BetKind* kind = type ? wire::find_kind(type->kind_digit) : nullptr;
    if (!kind) return id;
    id.kind = kind->digit;
    // Only kind 8 with a method of 3 or more takes the multi flag; every other bet ignores it.
    id.combinations = expand(*type, *kind, groups, multi && kind->digit == 8 && type->method >= 3);
    return id;
}

BetIdentity identity_of(const BetEntry& bet, const std::string& service_day, int runners) {
    std::array<Group, 3> g = {bet.group(1), bet.group(2), bet.group(3)};
    // Position 54 of the mask is read only for two-character type codes whose second character is
    // '8'.
    const bool trifecta_flag = bet.type.size() == 2 && bet.type[1] == '8' && wire::mask_position(bet.mask, 54);
    if (trifecta_flag && runners > 0 && runners < 18) g[2].erase(std::remove(g[2].begin(), g[2].end(), 18), g[2].end());
    return identity_of(race_day_of(service_day, bet.weekday), bet.course, bet.race, bet.type, g, trifecta_flag,
                       bet.stake);
}

std::vector<BetIdentity> identities_of(const std::string& batch_text, const std::string& service_day,
                                       const RunnerTable& runners) {
    std::vector<BetIdentity> out;
    const std::optional<std::vector<BetEntry>> bets = read_batch_text(batch_text);
    if (!bets) return out;
    // Each bet takes the runner count of its own course and race; an unreadable text, or a batch
    // with no used slot, gives an empty list.
    for (const BetEntry& b : *bets) out.push_back(identity_of(b, service_day, runners_of(runners, b.course, b.race)));
    return out;
}

std::vector<int> shared_combinations(const BetIdentity& a, const BetIdentity& b) {
    std::vector<int> out;
    if (!a.same_race_and_kind(b)) return out;
    // set_intersection needs both lists sorted, which expand guarantees.
    std::set_intersection(a.combinations.begin(), a.combinations.end(), b.combinations.begin(), b.combinations.end(),
                          std::back_inserter(out));
    return out;
}

namespace {

std::string bet_text(const BetIdentity& b) {
    // Race, kind, stake and every combination go into the text, so two identities share it only
    // when they agree on all of these.
    std::string s = std::to_string(b.race_day) + "/" + std::to_string(b.course) + "/" + std::to_string(b.race) + "/" +
                    std::to_string(b.kind) + "/" + std::to_string(b.stake) + ":";
    for (int c : b.combinations) s += std::to_string(c) + ",";
    return s;
}

}  // namespace

bool same_bets(const std::vector<BetIdentity>& a, const std::vector<BetIdentity>& b) {
    // Comparing sizes first skips building both texts when the lists differ in length.
    return a.size() == b.size() && canonical_text(a) == canonical_text(b);
}

std::string canonical_text(const std::vector<BetIdentity>& bets) {
    std::vector<std::string> texts;
    texts.reserve(bets.size());
    for (const BetIdentity& b : bets) texts.push_back(bet_text(b));
    // Sorting the per-bet texts makes the list's order irrelevant while keeping repeats, so a bet
    // held twice counts twice.
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (const std::string& t : texts) out += t + ";";
    return out;
}

std::string combination_text(int combination, int kind) {
    // Undoes pack: 1352 gives 3, 7 and 12; a 0 ends the text, so 2000 (5*400) prints "05" for
    // horses, while frames print unpadded.
    const int n[3] = {combination / 400, combination / 20 % 20, combination % 20};
    const bool frames = kind == 3;
    std::string out;
    for (int v : n) {
        if (v == 0) break;
        if (!out.empty()) out += "-";
        out += frames ? std::to_string(v) : pad_decimal(v, 2);
    }
    return out;
}

}  // namespace betpilot
