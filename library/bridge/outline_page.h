// Readers of the meeting outline page, the page a login leaves: the
// meetings, their races' runner counts and sales, and the service's day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bets/bet_check.h"
#include "bets/runners.h"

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

// The runner count of every race from the meeting outline page, read from
// each racecourse's heading on; err is the extraction error slot.
void read_runner_counts(std::string_view page, RunnerTable& runners, int& err);

// "YYYYMMDD" as a day number (days since 1970-01-01); -1 when it is not a date.
std::int64_t day_number(std::string_view yyyymmdd);

// The service's day as the meeting outline shows it ("YYYY/MM/DD" on the
// page), as "YYYYMMDD"; the machine's date when the page shows none.
std::string service_day(std::string_view page);

// The days the meeting outline page offers bets for, on the service day `day`.
SaleDays outline_sale_days(std::string_view page, const std::string& day);

// True when the race's sales have closed according to the meeting outline.
bool race_sales_closed(std::string_view outline, int course, int race);

}  // namespace betpilot
