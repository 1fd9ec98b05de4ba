// The login that every call makes.
#pragma once

#include "ops/call_context.h"

namespace betpilot {

// The login lines: the top page, the login post and, with skip_notices, the
// step past the important notices.
std::string login_lines(const CallContext& ctx, bool skip_notices);

// Sets the request text to the login lines: the top page, the login post
// and, except for codes 120 and 170, the step past the important notices.
void build_login_lines(CallContext& ctx);

// For the codes with a separate login exchange, sends the login lines on
// their own; the result becomes the call's result code. Sets the call's
// login page either way.
void login_exchange(CallContext& ctx);

// Reads the session values from the page a login left.
void read_session_values(CallContext& ctx, std::string_view login_page);

}  // namespace betpilot
