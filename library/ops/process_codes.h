// The process codes ipat_call accepts, and what each one needs.
#pragma once

#include <cstdint>

namespace betpilot {

struct ProcessCodeInfo {
    std::int32_t code;
    bool needs_request;   // the request data must not be empty
    bool login_exchange;  // the login lines go to the driver on their own first
};

// The entry for code, or null when the code is not accepted.
const ProcessCodeInfo* find_process_code(std::int32_t code);

// Screen codes leave a page open for the user: code modulo 100 is 50 or more.
inline bool is_screen_code(std::int32_t code) { return code % 100 >= 50; }

}  // namespace betpilot
