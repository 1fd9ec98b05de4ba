#include "ops/outline.h"

#include <cstdio>

#include "library_state.h"
#include "betpilot/bet_wire.h"
#include "betpilot/text.h"
#include "ops/result_document.h"
#include "ops/vote_check.h"

namespace betpilot {
namespace {

// The page from 20 bytes before the course heading (found at 1-based p) on.
std::string_view course_section(std::string_view page, std::size_t p) {
    std::size_t start = p > 20 ? p - 20 : 1;
    return page.substr(start - 1);
}

// The r-th "<TD" cell after the row label (counted from the label onward).
std::string race_cell(std::string_view section, std::string_view label, int r, int& error) {
    std::size_t q = find_text(section, label);
    std::string_view row = q > 0 ? section.substr(q - 1) : section;
    return extract(row, after("<TD", r).from(">").to("<"), error);
}

}  // namespace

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
    for (int n = 1; n <= 10; ++n) {
        std::size_t p = find_text(page, course_heading(n));
        if (p == 0) continue;
        ++meetings;
        std::string_view section = course_section(page, p);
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
            append_element(body, 3, "cancel_no", replace_all(race_cell(section, "取消馬番", r, err), "&nbsp;", ""));
            append_record_end(body, 2, "race");
        }
        append_record_end(body, 1, "data");
    }
    return body;
}

void run_meeting_outline(CallContext& ctx) {
    LibraryState& st = library_state();
    const std::string& page = ctx.login_page;
    ctx.body += outline_body(page, st.runner_table, ctx.extract_error);
    st.outline_body = ctx.body;
    st.outline_day = service_day(page);
}

void run_important_notices(CallContext& ctx) {
    const std::string& page = ctx.login_page;
    std::string notices;
    if (find_text(page, "重要なお知らせ") > 0) {
        notices = extract(page, after("重要なお知らせ").from("<TBODY>").to("</TBODY>"), ctx.extract_error);
        notices = remove_spaces(remove_breaks_and_tabs(strip_tags(notices)));
    }
    append_element(ctx.body, 1, "important_news", notices);
}

}  // namespace betpilot
