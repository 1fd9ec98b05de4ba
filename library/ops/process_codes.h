// The process codes ipat_call accepts, and what each one needs.
#pragma once

#include <cstdint>

namespace betpilot {

// What the frame does for a process code, and which operation runs it.
enum class Operation {
    kOutline,     // 110
    kNotices,     // 120
    kNothing,     // 210, 220: accepted, nothing to do
    kVote,        // 310, 320
    kLatestVote,  // 710
    kReceipts,    // 720, 721
    kContents,    // 730, 731
    kBalance,     // 740
    kScreen,      // every screen code
};

struct ProcessCodeInfo {
    std::int32_t code;
    bool needs_request;   // the request data must not be empty
    bool login_exchange;  // the login lines go to the driver on their own first
    Operation operation;
};

// The entry for code, or null when the code is not accepted.
const ProcessCodeInfo* find_process_code(std::int32_t code);

// Screen codes leave a page open for the user: code modulo 100 is 50 or more.
inline bool is_screen_code(std::int32_t code) { return code % 100 >= 50; }

}  // namespace betpilot
