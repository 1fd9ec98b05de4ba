// The journal's outcome HOW compared with and printed as its word, as the
// journal file shows it: EXPECT_EQ(outcome.by, "check").
#pragma once

#include <ostream>
#include <string_view>

#include "betpilot/journal.h"

namespace betpilot::journal {

inline bool operator==(By by, std::string_view word) { return word == by_text(by); }
inline std::ostream& operator<<(std::ostream& out, By by) { return out << by_text(by); }

}  // namespace betpilot::journal
