// The call log: time-stamped entries appended to a file the caller names.
#pragma once

#include <string>
#include <string_view>

namespace betpilot {

// Appends "YYYY/MM/DD HH:NN:SS " + text + CR LF to the file at log_path with
// one write, creating the file (not its folder). Silent on every failure.
void write_log(const std::string& log_path, std::string_view text);

// The stamp of an entry written now.
std::string log_time_stamp();

// The local day now, "YYYYMMDD".
std::string local_day();

}  // namespace betpilot
