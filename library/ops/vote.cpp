#include "ops/vote.h"

namespace betpilot {

// Not available yet: the frame refuses these codes before they get here.
void run_vote_submission(CallContext& ctx) { ctx.result = 100; }

}  // namespace betpilot
