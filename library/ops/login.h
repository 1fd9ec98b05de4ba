// The login that every call makes.
#pragma once

#include "ops/call_context.h"

namespace betpilot {

// Sets the request text to the login lines: the top page, the login post
// and, unless the code shows the important notices, the step past them.
void build_login_lines(CallContext& ctx);

// For a code with a separate login exchange, sends the login lines on their
// own: the result becomes the call's result code, the page its login page,
// and the session values are read from it. A code whose login goes with its
// page reads nothing: it knows only the account site's addresses.
void login_exchange(CallContext& ctx);

}  // namespace betpilot
