// The data inquiries: latest vote (710), receipt numbers (720, 721), vote
// contents (730, 731) and balance (740).
#pragma once

#include <string>
#include <string_view>

#include "ops/call_context.h"
#include "bridge/vote_pages.h"

namespace betpilot {

void run_latest_vote(CallContext& ctx);      // 710
void run_receipt_numbers(CallContext& ctx);  // 720, 721
void run_vote_contents(CallContext& ctx);    // 730, 731
void run_balance(CallContext& ctx);          // 740

// The XML lines of the balance page; extract_error is the call's shared
// extraction error slot.
std::string parse_balance(std::string_view page, int& extract_error);

}  // namespace betpilot
