// Initialisation-file semantics written by hand (the POSIX settings files,
// and the browser driver's on Linux), as Windows' profile functions read and
// write the file: lines end at CR LF, LF or a lone CR; a section's name runs
// to the last "]" of its header line; sections and keys in any ASCII letter
// case, the first section of a name counts, values trimmed and unquoted; a
// write changes one entry in place (keeping the key as the file spells it)
// and keeps every other byte.
#include "betpilot/ini_text.h"

#include <vector>

namespace betpilot::platform {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// One line of the file: its text without the line end, and where it lies.
struct Line {
    size_t begin;  // offset of the first byte
    size_t end;    // offset just past the text (before CR/LF)
    size_t next;   // offset of the next line
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next = text.size();
        if (end == std::string_view::npos)
            end = text.size();
        else
            next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// Section name of a header line, or false when the line is no header.
bool section_header(std::string_view line, std::string_view* name) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() != '[') return false;
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// Key of an entry line, or false when the line holds no "=".
bool entry_key(std::string_view line, std::string_view* key, std::string_view* value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trim(line.substr(0, eq));
    *value = line.substr(eq + 1);
    return true;
}

// The range of lines [first, last) of the first section named `section`
// (first = the header line); false when absent.
bool find_section(std::string_view text, const std::vector<Line>& lines, std::string_view section, size_t* header,
                  size_t* last) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (!section_header(text.substr(lines[i].begin, lines[i].end - lines[i].begin), &name) ||
            !equal_nocase(name, section))
            continue;
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            std::string_view other;
            if (section_header(text.substr(lines[j].begin, lines[j].end - lines[j].begin), &other)) break;
        }
        *header = i;
        *last = j;
        return true;
    }
    return false;
}
}  // namespace

std::optional<std::string> ini_text_find(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = split_lines(text);
    size_t header = 0, last = 0;
    if (!find_section(text, lines, section, &header, &last)) return std::nullopt;
    for (size_t i = header + 1; i < last; ++i) {
        std::string_view k, v;
        if (!entry_key(text.substr(lines[i].begin, lines[i].end - lines[i].begin), &k, &v)) continue;
        if (!equal_nocase(k, key)) continue;
        v = trim(v);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        if (v.size() > 2047) v = v.substr(0, 2047);
        return std::string(v);
    }
    return std::nullopt;
}

std::string ini_text_read(std::string_view text, std::string_view section, std::string_view key,
                          const std::string& def) {
    return ini_text_find(text, section, key).value_or(def);
}

std::string ini_text_write(std::string_view text, std::string_view section, std::string_view key,
                           std::string_view value) {
    std::vector<Line> lines = split_lines(text);
    std::string entry = std::string(key) + "=" + std::string(value);
    size_t header = 0, last = 0;
    if (find_section(text, lines, section, &header, &last)) {
        size_t insert_after = header;  // the last non-blank line of the section
        for (size_t i = header + 1; i < last; ++i) {
            std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
            if (!trim(line).empty()) insert_after = i;
            std::string_view k, v;
            if (entry_key(line, &k, &v) && equal_nocase(k, key)) {
                std::string out(text.substr(0, lines[i].begin));
                out += std::string(k) + "=" + std::string(value);
                out += text.substr(lines[i].end);
                return out;
            }
        }
        const Line& at = lines[insert_after];
        std::string out(text.substr(0, at.next));
        if (at.next == at.end) out += "\r\n";  // the line had no line end (end of file)
        out += entry + "\r\n";
        out += text.substr(at.next);
        return out;
    }
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    out += "[" + std::string(section) + "]\r\n" + entry + "\r\n";
    return out;
}

}  // namespace betpilot::platform
