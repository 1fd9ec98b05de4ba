/*
 * Checks a decoded bet against the day's World and returns the first reason it cannot be sold, or
 * an empty string when every check passes. The checks run in a fixed order: the meeting and race
 * exist, the weekday matches, sale is open, the stake is at least 1, and the type is known. Then
 * every number is checked against the field and the scratched horses. Last come the shape rules of
 * the type's method: normal, formation, box, single-axis wheel or two-axis wheel. The `picks`
 * helper turns the type's kind digit into the count of numbers in one combination, which the shape
 * rules use as k.
 */
#include "checks.h"

#include <algorithm>
#include <set>

namespace ipatsim {
namespace {

bool contains(const std::vector<int>& v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// Number of picks that make one combination of the kind.
int picks(int kind_digit) {
    // Kind digits up to 2 give one-number kinds, 3 to 6 give pairs, and higher digits give
    // three-number kinds; for example, digit 3 (frames) gives 2.
    if (kind_digit <= 2) return 1;
    if (kind_digit <= 6) return 2;
    return 3;
}

// Only these exact codes are single-axis wheels; any other type whose method is not 0, 1 or 2 is
// checked by the two-axis rules at the end.
bool single_axis_wheel(const std::string& code) {
    static const char* const codes[] = {"33", "34", "35", "36", "46", "37", "38", "48", "58"};
    return std::any_of(std::begin(codes), std::end(codes), [&](const char* c) { return code == c; });
}

}  // namespace

std::string check_bet(const World& world, Bet& bet) {
    const Meeting* meeting = world.meeting(bet.course);
    if (!meeting) return "racecourse " + std::to_string(bet.course) + " holds no meeting today";
    const Race* race = meeting->race(bet.race);
    if (!race) return "race " + std::to_string(bet.race) + " is not held";
    if (bet.weekday != world.date.weekday()) return "weekday " + std::to_string(bet.weekday) + " is not the race day's";
    if (race->sale == Sale::Closed) return "sale of the race is closed";
    if (race->sale == Sale::Before) return "sale of the race has not started";
    if (bet.stake < 1) return "stake below 100 yen";
    const BetType* type = find_bet_type(bet.type);
    if (!type) return "unknown bet type";

    auto& g1 = bet.groups[0];
    auto& g2 = bet.groups[1];
    auto& g3 = bet.groups[2];
    // This must come before the range check: with 16 runners, an 18 left in group 3 would be
    // refused as beyond the runners instead of being read as the multi flag.
    if (bet.multi && race->runners < 18) g3.erase(std::remove(g3.begin(), g3.end(), 18), g3.end());

    const bool frames = type->kind_digit == 3;
    const int runners = race->runners;
    // Frame bets number frames, not horses, so the highest number is at most 8; for example, 6
    // runners give frames 1 to 6.
    const int highest = frames ? std::min(8, runners) : runners;
    const int k = picks(type->kind_digit);
    const bool frame_formation = frames && type->method == 1;

    // Every number within the field and not scratched.
    for (size_t g = 0; g < 3; ++g) {
        for (int n : bet.groups[g]) {
            if (n > highest)
                return "number " + std::to_string(n) + " beyond the " + std::to_string(runners) + " runners";
            // Scratched numbers are horse numbers, so frames skip this check and are judged by the
            // frame walk below.
            if (!frames && contains(race->scratched, n)) return "horse " + std::to_string(n) + " is scratched";
        }
    }
    if (frames) {
        int first = 1;
        for (int f = 1; f <= highest; ++f) {
            // `first` is the first horse number of frame f, advanced by the frame's size, so each
            // frame covers its own horses.
            const int size = frame_runners(runners, f);
            // Starting from size > 0 keeps a frame with no runners from counting as all scratched.
            bool all_out = size > 0;
            for (int h = first; h < first + size; ++h) all_out = all_out && contains(race->scratched, h);
            // In a frame formation, group 3 holds same-frame marks rather than chosen frames, so
            // it is left out here.
            if (all_out && (contains(g1, f) || contains(g2, f) || (!frame_formation && contains(g3, f))))
                return "every horse of frame " + std::to_string(f) + " is scratched";
            first += size;
        }
    }
    // Both numbers may be the same only in a frame bet, and only when that frame has at least two
    // runners.
    auto same_frame_ok = [&](int f) { return frames && frame_runners(runners, f) >= 2; };

    const int method = type->method;
    if (method == 0) {
        for (int g = 0; g < 3; ++g) {
            // Groups below k take exactly one number and the rest none; for example, k = 2 needs
            // sizes 1, 1 and 0.
            const size_t want = g < k ? 1 : 0;
            if (bet.groups[static_cast<size_t>(g)].size() != want)
                return "a normal bet takes one number in each of its " + std::to_string(k) + " groups";
        }
        if (k >= 2 && g1[0] == g2[0] && !same_frame_ok(g1[0])) return "the same number twice";
        // No three-number kind is a frame kind, so a repeated number here has no same-frame
        // exception.
        if (k == 3 && (g3[0] == g1[0] || g3[0] == g2[0])) return "the same number twice";
        return "";
    }
    if (method == 1) {
        if (g1.empty() || g2.empty()) return "a formation needs numbers in every group";
        if (frame_formation) {
            for (int f : g3) {
                if (!contains(g1, f) && !contains(g2, f)) return "same-frame mark for a frame not chosen";
                if (!same_frame_ok(f)) return "same-frame mark for a frame of one runner";
            }
            // One pair that forms a combination is enough; a pair of equal frames counts when that
            // frame has two runners.
            for (int a : g1)
                for (int b : g2)
                    if (a != b || same_frame_ok(a)) return "";
            return "the formation makes no combination";
        }
        if (k == 2) {
            if (!g3.empty()) return "a formation of two numbers uses two groups";
            // The formation is accepted as soon as one pair (or triple, below) of pairwise
            // different numbers exists.
            for (int a : g1)
                for (int b : g2)
                    if (a != b) return "";
        } else {
            if (g3.empty()) return "a formation needs numbers in every group";
            for (int a : g1)
                for (int b : g2)
                    for (int c : g3)
                        if (a != b && b != c && a != c) return "";
        }
        return "the formation makes no combination";
    }
    if (method == 2) {
        if (!g2.empty() || !g3.empty()) return "a box uses one group";
        // A box draws every combination from group 1 alone, so it needs at least k numbers there.
        if (static_cast<int>(g1.size()) < k) return "a box needs at least " + std::to_string(k) + " numbers";
        return "";
    }
    if (single_axis_wheel(bet.type)) {
        if (g1.size() != 1 || !g2.empty()) return "a wheel takes one axis in group 1";
        // The axis supplies one number of each combination, so k - 1 partners are the least that
        // make one.
        if (static_cast<int>(g3.size()) < k - 1) return "a wheel needs at least " + std::to_string(k - 1) + " partners";
        if (contains(g3, g1[0]) && !same_frame_ok(g1[0])) return "the axis is also a partner";
        return "";
    }
    // Two axes (trio wheel on two horses, trifecta wheels on two places).
    if (g1.size() != 1 || g2.size() != 1) return "a two-axis wheel takes one number in groups 1 and 2";
    if (g1[0] == g2[0]) return "the same axis twice";
    if (g3.empty()) return "a wheel needs partners";
    if (contains(g3, g1[0]) || contains(g3, g2[0])) return "an axis is also a partner";
    return "";
}

}  // namespace ipatsim
