/*
 * Builds time stamps from the platform's local clock and appends stamped lines to a log file.
 */
#include "call/call_log.h"

#include <cstdio>

#include "platform/platform.h"

namespace betpilot {

std::string log_time_stamp() {
    platform::LocalTime t = platform::env().now_local();
    char buf[32];
    // Each field is cut to its width by %, so the 20 characters and the terminator always fit in
    // buf.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

std::string local_day() {
    const std::string t = log_time_stamp();  // "YYYY/MM/DD ..."
    return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
}

void write_log(const std::string& log_path, std::string_view text) {
    if (log_path.empty()) return;
    std::string entry = log_time_stamp();
    entry.append(text);
    entry.append("\r\n");
    (void)platform::env().append_file(log_path, entry);
}

}  // namespace betpilot
