// Vote submission: 310 (semi-automatic) and 320 (fully automatic).
#pragma once

#include "ops/call_context.h"

namespace betpilot {

void run_vote_submission(CallContext& ctx);

// The account's claims of the call, opened on first use. Null when the
// claims file cannot be read or written: the message naming it has been
// shown and ctx.result is BETPILOT_ERR_EXCEPTION.
AccountClaims* call_claims(CallContext& ctx);

}  // namespace betpilot
