// Screen codes: log in and leave one page of the service open in the
// driver's window for the user.
#pragma once

#include "ops/call_context.h"

namespace betpilot {

// Runs a screen code (150 ... 950, 750 ... 790); true when code is one.
bool run_screen(CallContext& ctx);

}  // namespace betpilot
