// Codes 110 (race-meeting outline) and 120 (important notices): both read
// the page the login exchange left in LastPage.
#pragma once

#include <string>
#include <string_view>

#include "ops/call_context.h"

namespace betpilot {

// Name of racecourse number `number` (read as an integer), or empty.
std::string course_name(std::string_view number);

void run_meeting_outline(CallContext& ctx);   // 110
void run_important_notices(CallContext& ctx); // 120

}  // namespace betpilot
