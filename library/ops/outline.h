// Codes 110 (race-meeting outline) and 120 (important notices): both read
// the page the login exchange left (the call's login page).
#pragma once

#include <string>
#include <string_view>

#include "bets/runners.h"
#include "ops/call_context.h"

namespace betpilot {

// Name of racecourse number `number` (read as an integer), or empty.
std::string course_name(std::string_view number);

// The heading that announces racecourse n's meeting on the outline page: its
// name followed by "競馬".
std::string course_heading(int n);

// The runner count of race r read from the page from a course heading on:
// the r-th "<TD" cell after the label "出走頭数" (after the start when the
// label is missing) as a number, 0 when it is none. error is the extraction
// error slot.
int read_runner_count(std::string_view section, int r, int& error);

// The day of week of racecourse course's meeting as the outline page shows
// it (the text between full-width parentheses after its heading), empty when
// the page holds no such meeting.
std::string meeting_day_text(std::string_view page, int course);

// The sale status of a race ("発売中", "締切" ...) on the meeting outline,
// empty when the page does not show the race.
std::string race_sale_status(std::string_view page, int course, int race);

// The result body of 110 read from an outline page; the runner counts go to
// runners, err is the extraction error slot.
std::string outline_body(std::string_view page, RunnerTable& runners, int& err);

void run_meeting_outline(CallContext& ctx);    // 110
void run_important_notices(CallContext& ctx);  // 120

}  // namespace betpilot
