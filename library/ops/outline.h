// Codes 110 (race-meeting outline) and 120 (important notices): both read
// the page the login exchange left (the call's login page).
#pragma once

#include <string>
#include <string_view>

#include "ops/call_context.h"

namespace betpilot {

void run_meeting_outline(CallContext& ctx);    // 110
void run_important_notices(CallContext& ctx);  // 120

}  // namespace betpilot
