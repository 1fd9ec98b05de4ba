/*
 * Turns looked-up values into Settings: each key is fetched through the caller's lookup function,
 * numbers are parsed strictly and must be positive for timeouts, and file paths are anchored to
 * base_dir. IniFile is one lookup source, over a text it holds.
 */
#include "settings.h"

#include <cerrno>
#include <cstdlib>

#include "betpilot/ini_text.h"

namespace navibot {

namespace {

// The whole text must be a decimal long: "15000 " with a trailing space, or an overflow, gives
// nothing.
std::optional<long> to_number(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return std::nullopt;
    return value;
}

// A leading slash or backslash, or a drive colon as in "C:x".
bool is_absolute(const std::string& path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return path.size() > 1 && path[1] == ':';
}

}  // namespace

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    return betpilot::platform::ini_text_find(text_, section, key);
}

Settings read_settings(IniLookup lookup, const void* context, const std::string& base_dir) {
    Settings s;
    if (auto v = to_number(lookup(context, "HTTP", "CONNECT_TIMEOUT_MS")); v && *v > 0) s.connect_timeout_ms = *v;
    if (auto v = to_number(lookup(context, "HTTP", "TIMEOUT_MS")); v && *v > 0) s.timeout_ms = *v;
    // Any number but 1 turns it off; a non-number keeps false.
    if (auto v = to_number(lookup(context, "HTTP", "INSECURE"))) s.insecure = *v == 1;
    if (auto v = to_number(lookup(context, "WINDOW", "AUTO_CLOSE_MS")); v && *v > 0) s.auto_close_ms = *v;
    if (auto v = to_number(lookup(context, "WINDOW", "IDLE_CLOSE_MS")); v && *v > 0) s.idle_close_ms = *v;
    if (auto v = to_number(lookup(context, "WINDOW", "HEARTBEAT_TIMEOUT_MS")); v && *v > 0) s.heartbeat_timeout_ms = *v;
    s.browser = lookup(context, "WINDOW", "BROWSER").value_or("");
    auto path = [&](const char* section, const char* key) {
        std::string p = lookup(context, section, key).value_or("");
        // Plain concatenation, so base_dir must end with a separator.
        if (!p.empty() && !is_absolute(p)) p = base_dir + p;
        return p;
    };
    s.ca_file = path("HTTP", "CA_FILE");
    s.log_file = path("LOG", "FILE");
    return s;
}

}  // namespace navibot
