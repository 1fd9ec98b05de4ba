// Vote submission: 310 (semi-automatic) and 320 (fully automatic).
#pragma once

#include "ops/call_context.h"

namespace betpilot {

void run_vote_submission(CallContext& ctx);

}  // namespace betpilot
