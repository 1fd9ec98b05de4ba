// The runner counts of the day's races, as the meeting outline gives them.
#pragma once

#include <array>

namespace betpilot {

constexpr int kCourses = 10;
constexpr int kRaces = 12;

// Runner counts per racecourse 1..10 and race 1..12 (index 0 unused; 0: not
// known).
using RunnerTable = std::array<std::array<int, kRaces + 1>, kCourses + 1>;

// The runner count of a race, 0 when it is not known or no such race is.
inline int runners_of(const RunnerTable& table, int course, int race) {
    if (course < 1 || course > kCourses || race < 1 || race > kRaces) return 0;
    return table[static_cast<std::size_t>(course)][static_cast<std::size_t>(race)];
}

}  // namespace betpilot
