// Reading and writing one entry of an initialisation file's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace betpilot::platform {

// The value of key in section (names in any ASCII letter case; the first
// section of that name counts), trimmed of blanks and of one pair of
// surrounding quotes, cut to 2047 bytes; none when absent.
std::optional<std::string> ini_text_find(std::string_view file_text, std::string_view section, std::string_view key);
// The same with def for an absent entry.
std::string ini_text_read(std::string_view file_text, std::string_view section, std::string_view key,
                          const std::string& def);
// The file's text with key=value set in section: the entry rewritten in
// place (the key spelled as in the file), else added after the section's
// last entry, else the section added at the end. Everything else stays byte
// for byte.
std::string ini_text_write(std::string_view file_text, std::string_view section, std::string_view key,
                           std::string_view value);

}  // namespace betpilot::platform
