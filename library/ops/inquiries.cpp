#include "ops/inquiries.h"

namespace betpilot {

// Not available yet: the frame refuses these codes before they get here.
void run_latest_vote(CallContext& ctx) { ctx.result = 100; }
void run_receipt_numbers(CallContext& ctx) { ctx.result = 100; }
void run_vote_contents(CallContext& ctx) { ctx.result = 100; }
void run_balance(CallContext& ctx) { ctx.result = 100; }
std::string parse_vote_contents(std::string_view) { return std::string(); }

}  // namespace betpilot
