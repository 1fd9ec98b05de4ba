// The driver's own log ([LOG] FILE): one line a step, with a time stamp.
// Credentials never reach it: callers mask the credential parameters by
// name, and every text is scrubbed once more of the credential values
// themselves before it is written, wherever they might hide (a redirect
// address, a placeholder's result, an error text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navibot {

class Log {
  public:
    Log() = default;
    explicit Log(std::string path) : path_(std::move(path)) {}

    // A value that must never be written (an empty one is ignored).
    void add_secret(std::string_view value);
    // The text with every secret value replaced by "***".
    std::string scrub(std::string_view text) const;
    // Appends "YYYY/MM/DD HH:NN:SS.mmm " + the scrubbed text + CR LF; nothing
    // when no log file was set. `own` follows unscrubbed: text this program
    // made itself (its own address, whose port or token may hold any digits).
    void write(std::string_view text, std::string_view own = {}) const;
    bool enabled() const { return !path_.empty(); }

  private:
    std::string path_;
    std::vector<std::string> secrets_;  // longest first
};

}  // namespace navibot
