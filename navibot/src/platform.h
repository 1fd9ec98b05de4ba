// What the driver asks of the operating system, one implementation per
// platform (platform/posix/, platform/win32/, chosen by the build). The
// seam is the same on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace navibot::sys {

// The folder the running executable lies in, with a trailing separator.
// Empty when it cannot be found.
std::string exe_dir();

// Makes every file the driver creates from now on readable by its owner
// only (the page and the cookie jar hold the session); on Windows files
// take their folder's permissions and nothing is done.
void restrict_new_files();

// Whole-file helpers on byte strings. read_file fails for a missing file;
// write_file replaces the file; append_file creates it when missing.
bool read_file(const std::string& path, std::string& out);
bool write_file(const std::string& path, std::string_view data);
bool append_file(const std::string& path, std::string_view data);
// Removes the file; true when it is gone afterwards (also when it was never there).
bool remove_file(const std::string& path);

// True when a directory exists at path.
bool is_directory(const std::string& path);

// The control lines of a driver that stays (navibot.h): one line of
// standard input without its line end (false at the end of the input or on
// an error), and one line written to standard output at once (false when
// it cannot be written).
bool read_control_line(std::string& line);
bool write_control_line(std::string_view line);

// Seconds since 1970.
int64_t now_seconds();
// Local time "YYYY/MM/DD HH:NN:SS.mmm", for the log.
std::string timestamp();

// The page converted from the charset to Shift-JIS (code page 932).
// Characters that have no Shift-JIS form become "?". Returns nothing when
// the charset is unknown to the platform, and the page is kept as it is.
std::optional<std::string> to_shift_jis(std::string_view bytes, std::string_view charset);

}  // namespace navibot::sys
