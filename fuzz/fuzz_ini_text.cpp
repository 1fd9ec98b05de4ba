// The initialisation-file rules written by hand (the settings files on
// POSIX, NAVIBOT's settings): the input's first line is "section TAB key
// TAB value", the rest the file. The entry is read, then written; when the
// names and the value are plain (nothing the format gives a meaning to),
// the entry written reads back as the value and every other entry reads as
// before.
#include <string>

#include "fuzz_input.h"
#include "betpilot/ini_text.h"

using namespace betpilot::platform;

namespace {

std::string_view field(std::string_view& rest) {
    const std::size_t tab = rest.find('\t');
    const std::string_view out = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    return out;
}

// Printable ASCII but blanks at either end, quotes, and the bytes that make
// headers and entries: "[", "]", "=".
bool plain(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7E || c == '[' || c == ']' || c == '=' || c == '"' || c == '\'') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_line(fuzz::as_text(data, size));
    std::string_view names = parts.first;
    const std::string_view section = field(names), key = field(names), value = field(names);
    const std::string_view text = parts.rest;
    ini_text_find(text, section, key);
    const std::string written = ini_text_write(text, section, key, value);
    if (!plain(section) || !plain(key) || !plain(value) || value.size() > 2047) return 0;
    FUZZ_CHECK(ini_text_find(written, section, key) == std::string(value));
    // Another key of the same section, and the same key in another section.
    const std::string other_key = std::string(key) + "2", other_section = std::string(section) + "2";
    FUZZ_CHECK(ini_text_find(written, section, other_key) == ini_text_find(text, section, other_key));
    FUZZ_CHECK(ini_text_find(written, other_section, key) == ini_text_find(text, other_section, key));
    return 0;
}
