// Screen codes: log in and leave one page of the service open in the
// driver's window for the user.
#pragma once

#include "ops/call_context.h"

namespace betpilot {

// Opens the screen of the call's code (its entry's screen).
void run_screen(CallContext& ctx);

}  // namespace betpilot
