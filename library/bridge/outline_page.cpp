/*
 * Reads the meeting outline page by locating each racecourse's heading (its name plus "競馬") and
 * pulling texts from the page after it: cells of labelled table rows by column, bracketed texts
 * after the heading, and a slash-separated date anywhere. outline_body turns this into result
 * records and fills the runner table, while the other readers take single values. Extraction
 * failures go to an int error slot the caller passes, except in meeting_day_text and
 * race_sale_status, which use a local slot.
 */
#include "bridge/outline_page.h"

#include <cstdio>

#include "betpilot/bet_wire.h"
#include "betpilot/civil_date.h"
#include "betpilot/text.h"
#include "call/call_log.h"
#include "call/result_document.h"

namespace betpilot {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The page from 20 bytes before the course heading (found at 1-based p) on.
std::string_view course_section(std::string_view page, std::size_t p) {
    // p is 1-based: p = 50 gives start 30, so the section begins at index 29, 20 bytes ahead of
    // the heading at index 49; a p of 20 or less starts at the page's first byte.
    std::size_t start = p > 20 ? p - 20 : 1;
    return page.substr(start - 1);
}

// The r-th "<TD" cell after the row label (counted from the label onward).
std::string race_cell(std::string_view section, std::string_view label, int r, int& error) {
    std::size_t q = find_text(section, label);
    // A missing label leaves the row at the section's start, so cells are counted from there.
    std::string_view row = q > 0 ? section.substr(q - 1) : section;
    return extract(row, after("<TD", r).from(">").to("<"), error);
}

}  // namespace

// A number that does not parse reads as 0.
std::string course_name(std::string_view number) { return wire::course_name(to_int(number, 0)); }

std::string course_heading(int n) { return course_name(std::to_string(n)) + "競馬"; }

int read_runner_count(std::string_view section, int r, int& error) {
    return to_int(race_cell(section, "出走頭数", r, error), 0);
}

std::string meeting_day_text(std::string_view page, int course) {
    const std::size_t p = find_text(page, course_heading(course));
    if (p == 0) return {};
    int error = 0;  // a reading of its own: the call's slot is not touched
    return extract(course_section(page, p), after("（").to("）"), error);
}

std::string race_sale_status(std::string_view page, int course, int race) {
    const std::size_t p = find_text(page, course_heading(course));
    if (p == 0) return {};
    int error = 0;  // a reading of its own: the call's slot is not touched
    return race_cell(course_section(page, p), "発売状況", race, error);
}

std::string outline_body(std::string_view page, RunnerTable& runners, int& err) {
    std::string body;
    int meetings = 0;
    // Courses 1 to 10 and races 1 to 12 are fixed here, unlike the kCourses and kRaces bounds of
    // the other readers.
    for (int n = 1; n <= 10; ++n) {
        std::size_t p = find_text(page, course_heading(n));
        if (p == 0) continue;
        ++meetings;
        std::string_view section = course_section(page, p);
        // Records are numbered in the order meetings are found, not by course: with courses 5 and
        // 9 on the page the records are 1 and 2, carrying course "05" and "09".
        append_record_start(body, 1, "data", meetings);
        std::string kai = extract(section, after(">第").to("回"), err);
        std::string nitime = extract(section, after(";第").to("日"), err);
        std::string day = extract(section, after("（").to("）"), err);
        std::string weather = extract(section, after("天候：").from("&nbsp;").to("&nbsp;"), err);
        std::string turf = extract(section, after("芝：").from("&nbsp;").to("&nbsp;"), err);
        std::string dirt = extract(section, after("ダート：").from("&nbsp;").to("<"), err);
        char course[8];
        std::snprintf(course, sizeof course, "%02d", n);
        append_element(body, 2, "kai", kai);
        append_element(body, 2, "course", course);
        append_element(body, 2, "course_name", wire::course_name(n));
        append_element(body, 2, "nitime", nitime);
        append_element(body, 2, "day", day);
        append_element(body, 2, "weather", weather);
        append_element(body, 2, "turf_stat", turf);
        append_element(body, 2, "dirt_stat", dirt);
        for (int r = 1; r <= 12; ++r) {
            append_record_start(body, 2, "race", r);
            const int count = read_runner_count(section, r, err);
            runners[n][r] = count;
            append_element(body, 3, "close_time", race_cell(section, "締切時刻", r, err));
            append_element(body, 3, "run_num", std::to_string(count));
            append_element(body, 3, "sale_stat", race_cell(section, "発売状況", r, err));
            // The cancelled numbers cell has its &nbsp; entities removed.
            append_element(body, 3, "cancel_no", replace_all(race_cell(section, "取消馬番", r, err), "&nbsp;", ""));
            append_record_end(body, 2, "race");
        }
        append_record_end(body, 1, "data");
    }
    return body;
}

std::int64_t day_number(std::string_view yyyymmdd) {
    // Any non-numeric part becomes -1, and y < 1 or an impossible month or day is rejected, so -1
    // is the only failure value.
    if (yyyymmdd.size() != 8) return -1;
    const int y = to_int(yyyymmdd.substr(0, 4), -1), m = to_int(yyyymmdd.substr(4, 2), -1),
              d = to_int(yyyymmdd.substr(6, 2), -1);
    if (y < 1 || !civil::valid_date(y, m, d)) return -1;
    return civil::days_from_civil(y, m, d);
}

void read_runner_counts(std::string_view page, RunnerTable& runners, int& err) {
    for (int c = 1; c <= kCourses; ++c) {
        const std::size_t p = find_text(page, course_heading(c));
        if (p == 0) continue;
        // Unlike outline_body, counting starts at the heading itself rather than 20 bytes before
        // it.
        const std::string_view from_heading = page.substr(p - 1);
        for (int r = 1; r <= kRaces; ++r) runners[c][r] = read_runner_count(from_heading, r, err);
    }
}

std::string service_day(std::string_view page) {
    for (std::size_t i = 0; i + 10 <= page.size(); ++i) {
        const std::string_view d = page.substr(i, 10);
        if (d[4] != '/' || d[7] != '/') continue;
        if (!is_digit(d[0]) || !is_digit(d[1]) || !is_digit(d[2]) || !is_digit(d[3]) || !is_digit(d[5]) ||
            !is_digit(d[6]) || !is_digit(d[8]) || !is_digit(d[9]))
            continue;
        // A window preceded by a digit is part of a longer number and is skipped, so only a
        // four-digit year is taken.
        if (i > 0 && is_digit(page[i - 1])) continue;
        const std::string day = std::string(d.substr(0, 4)) + std::string(d.substr(5, 2)) + std::string(d.substr(8, 2));
        // The first window that is also a valid date wins; when none is, the machine's local day
        // is used.
        if (day_number(day) >= 0) return day;
    }
    return local_day();
}

bool race_sales_closed(std::string_view outline, int course, int race) {
    // An out-of-range course or race gives false without searching the page.
    if (course < 1 || course > kCourses || race < 1 || race > kRaces) return false;
    return race_sale_status(outline, course, race) == "締切";
}

SaleDays outline_sale_days(std::string_view page, const std::string& day) {
    SaleDays days;
    days.service_day = day;
    for (int c = 1; c <= kCourses; ++c) {
        const std::size_t p = find_text(page, course_heading(c));
        if (p == 0) continue;
        // Courses whose heading is absent keep the SaleDays defaults.
        days.meeting[static_cast<std::size_t>(c)] = true;
        days.weekday[static_cast<std::size_t>(c)] = weekday_in(meeting_day_text(page, c));
    }
    return days;
}

}  // namespace betpilot
