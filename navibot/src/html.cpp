/*
 * A small HTML tokenizer with helpers built on it. HtmlScanner::next moves forward through the
 * page from its position, drops comments, declarations and processing instructions, and returns
 * each start or end tag with its attributes, optionally with the text before it. After a script or
 * style start tag, the next call skips to the matching end tag. find_form_value, declared_charset
 * and page_title each run a fresh scanner over the page to read an input value, the declared
 * charset, or the title text. Tag and attribute names are compared without regard to ASCII case
 * through iequals.
 */
#include "html.h"

#include <cctype>

#include "betpilot/text.h"

namespace navibot {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Case-insensitive find of an ASCII needle.
size_t ifind(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty()) return from;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (iequals(hay.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const HtmlAttribute* HtmlTag::attribute(std::string_view attr) const {
    for (const auto& a : attributes) {
        if (iequals(a.name, attr)) return &a;
    }
    return nullptr;
}

bool HtmlTag::is(std::string_view tag_name) const { return iequals(name, tag_name); }

// Returns false when no tag is left, with text_before holding the rest of the page. For script or
// style, the skip resumes at "</script" or "</style" so that end tag is returned normally, and the
// content between is left out of text_before because text_begin starts after it.
bool HtmlScanner::next(HtmlTag& tag, std::string* text_before) {
    const std::string_view p = page_;
    if (text_before) text_before->clear();
    if (!raw_end_.empty()) {
        // Inside script or style: everything up to the end tag is skipped.
        size_t end = ifind(p, raw_end_, pos_);
        raw_end_.clear();
        pos_ = end == std::string_view::npos ? p.size() : end;
    }
    size_t text_begin = pos_;
    auto take_text = [&](size_t end) {
        if (text_before && end > text_begin) text_before->append(p.substr(text_begin, end - text_begin));
    };
    while (pos_ < p.size()) {
        size_t lt = p.find('<', pos_);
        if (lt == std::string_view::npos || lt + 1 >= p.size()) {
            pos_ = p.size();
            break;
        }
        size_t i = lt + 1;
        // "<!--" runs to "-->", and other "<!" or "<?" markup runs to the next '>'. The text on
        // both sides is collected, so "a<!--x-->b<p>" gives the text "ab".
        if (p.compare(i, 3, "!--") == 0 || p[i] == '!' || p[i] == '?') {
            size_t close = p[i] == '!' && p.compare(i, 3, "!--") == 0 ? p.find("-->", i + 3) : p.find('>', i);
            size_t after = close == std::string_view::npos ? p.size() : close + (p[close] == '>' ? 1 : 3);
            take_text(lt);
            pos_ = text_begin = after;
            continue;
        }
        bool end_tag = false;
        if (p[i] == '/') {
            end_tag = true;
            ++i;
        }
        // In "a < b" the '<' is not followed by a letter, so scanning moves on by one character
        // and the '<' stays in the text.
        if (i >= p.size() || !is_alpha(p[i])) {
            pos_ = lt + 1;  // a lone "<" is text
            continue;
        }
        take_text(lt);
        tag = HtmlTag{};
        tag.begin = lt;
        tag.end_tag = end_tag;
        size_t name_begin = i;
        while (i < p.size() && !is_space(p[i]) && p[i] != '/' && p[i] != '>') ++i;
        tag.name = p.substr(name_begin, i - name_begin);
        // Attributes, as the tokenizer reads them.
        while (i < p.size()) {
            while (i < p.size() && (is_space(p[i]) || p[i] == '/')) ++i;
            if (i >= p.size() || p[i] == '>') break;
            size_t an = i;
            ++i;  // the first character may be "="
            while (i < p.size() && !is_space(p[i]) && p[i] != '/' && p[i] != '>' && p[i] != '=') ++i;
            HtmlAttribute attr{p.substr(an, i - an), {}};
            size_t j = i;
            while (j < p.size() && is_space(p[j])) ++j;
            if (j < p.size() && p[j] == '=') {
                ++j;
                while (j < p.size() && is_space(p[j])) ++j;
                // A quoted value may hold spaces and '>'; with no closing quote it runs to the end
                // of the page.
                if (j < p.size() && (p[j] == '"' || p[j] == '\'')) {
                    char q = p[j];
                    size_t close = p.find(q, j + 1);
                    if (close == std::string_view::npos) close = p.size();
                    attr.value = p.substr(j + 1, close - j - 1);
                    i = close + 1;
                } else {
                    // An unquoted value stops only at white space or '>', so in "a=b/>" the value
                    // is "b/".
                    size_t vb = j;
                    while (j < p.size() && !is_space(p[j]) && p[j] != '>') ++j;
                    attr.value = p.substr(vb, j - vb);
                    i = j;
                }
            }
            // Attributes of end tags are read past but not kept.
            if (!end_tag) tag.attributes.push_back(attr);
        }
        pos_ = i < p.size() ? i + 1 : p.size();
        tag.end = pos_;
        // The name is lower-cased for the end-tag search, which ifind matches in any case.
        if (!end_tag && (tag.is("script") || tag.is("style"))) raw_end_ = "</" + to_lower(tag.name);
        return true;
    }
    take_text(p.size());
    return false;
}

// The first input whose name equals name exactly (case-sensitive) gives its value attribute, or an
// empty string when it has none. Without such an input, the raw page is searched for ";name=", and
// the value runs to white space, a quote, '&', ';', '<' or '>'. For example, "x;sid=ab12&y" with
// name "sid" gives "ab12".
std::string find_form_value(std::string_view page, std::string_view name) {
    HtmlScanner scanner(page);
    HtmlTag tag;
    while (scanner.next(tag)) {
        if (tag.end_tag || !tag.is("input")) continue;
        const HtmlAttribute* n = tag.attribute("name");
        if (!n || n->value != name) continue;
        const HtmlAttribute* v = tag.attribute("value");
        return v ? std::string(v->value) : std::string();
    }
    // An empty name skips the raw-text search and gives an empty string.
    if (name.empty()) return {};
    std::string marker = ";" + std::string(name) + "=";
    size_t at = page.find(marker);
    if (at == std::string_view::npos) return {};
    size_t begin = at + marker.size();
    size_t end = page.find_first_of(" \t\r\n\"'&;<>", begin);
    if (end == std::string_view::npos) end = page.size();
    return std::string(page.substr(begin, end - begin));
}

// An empty needle always counts as contained.
bool contains_sjis(std::string_view text, std::string_view needle) {
    return needle.empty() || betpilot::find_text(text, needle) > 0;
}

namespace {

// The charset parameter of a media type such as "text/html; charset=UTF-8".
std::string charset_param(std::string_view type) {
    // Each "charset" in the text is tried until one is followed by '='. The value is unquoted,
    // ends at white space, ';' or a quote, and is lower-cased: "text/html; Charset=\"Shift_JIS\""
    // gives "shift_jis".
    size_t at = ifind(type, "charset", 0);
    while (at != std::string_view::npos) {
        size_t i = at + 7;
        while (i < type.size() && is_space(type[i])) ++i;
        if (i < type.size() && type[i] == '=') {
            ++i;
            while (i < type.size() && is_space(type[i])) ++i;
            if (i < type.size() && (type[i] == '"' || type[i] == '\'')) ++i;
            size_t b = i;
            while (i < type.size() && !is_space(type[i]) && type[i] != ';' && type[i] != '"' && type[i] != '\'') ++i;
            return to_lower(type.substr(b, i - b));
        }
        at = ifind(type, "charset", at + 7);
    }
    return {};
}

}  // namespace

// The Content-Type header wins. Otherwise meta tags are read until </head> or <body>, and either a
// charset attribute or an http-equiv content-type is taken. The result is empty when no charset is
// declared.
std::string declared_charset(std::string_view content_type, std::string_view page) {
    std::string from_header = charset_param(content_type);
    if (!from_header.empty()) return from_header;
    HtmlScanner scanner(page);
    HtmlTag tag;
    while (scanner.next(tag)) {
        if (tag.end_tag) {
            if (tag.is("head")) break;
            continue;
        }
        if (tag.is("body")) break;
        if (!tag.is("meta")) continue;
        if (const HtmlAttribute* cs = tag.attribute("charset"); cs && !cs->value.empty()) return to_lower(cs->value);
        const HtmlAttribute* equiv = tag.attribute("http-equiv");
        const HtmlAttribute* content = tag.attribute("content");
        if (equiv && content && iequals(equiv->value, "content-type")) {
            std::string cs = charset_param(content->value);
            if (!cs.empty()) return cs;
        }
    }
    return {};
}

// Hyphens and underscores are dropped and letters lower-cased, so "Shift_JIS", "shift-jis",
// "Windows-31J" and "CP932" all match.
bool is_shift_jis_name(std::string_view charset) {
    std::string key;
    for (char c : charset) {
        if (c != '-' && c != '_') key += lower(c);
    }
    return key == "shiftjis" || key == "sjis" || key == "xsjis" || key == "csshiftjis" || key == "mskanji" ||
           key == "windows31j" || key == "cp932" || key == "ms932" || key == "windows932" || key == "xmscp932";
}

namespace {

// Appends text with white space collapsed into single spaces.
void append_collapsed(std::string& out, std::string_view text) {
    // No space is added at the start of out or after a newline, and each run of white space adds
    // at most one space.
    for (char c : text) {
        if (is_space(c)) {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += c;
        }
    }
}

}  // namespace

// Only amp, lt, gt, quot, apos and nbsp are decoded (nbsp as a plain space), plus numeric
// references from 1 to 127, so "&#233;" stays as it is. An unknown reference, or a ';' more than
// eight characters after the '&', leaves the '&' as text. Decoding is done once, so "&amp;lt;"
// gives "&lt;".
std::string decode_references(std::string_view text) {
    static const struct {
        std::string_view name;
        char ch;
    } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string_view::npos || semi - i > 8) {
            out += '&';
            continue;
        }
        std::string_view ref = text.substr(i + 1, semi - i - 1);
        int ch = -1;
        if (!ref.empty() && ref[0] == '#') {
            int value = 0;
            bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
            std::string_view digits = ref.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = std::isdigit(static_cast<unsigned char>(d))           ? d - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(d)) ? lower(d) - 'a' + 10
                                                                              : -1;
                // Stops before value can grow past what an int holds when a reference has many
                // digits.
                if (v < 0 || value > 0xFFFF) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + v;
            }
            if (ok && value > 0 && value < 128) ch = value;
        } else {
            for (const auto& n : named) {
                if (ref == n.name) ch = n.ch;
            }
        }
        if (ch < 0) {
            out += '&';
            continue;
        }
        out += static_cast<char>(ch);
        i = semi;
    }
    return out;
}

// The text is read before each tag, so the text before </title> is the title; text before <title>
// is ignored. The first </title> after a <title> ends the search. The result has white space
// collapsed and references decoded, then loses its trailing spaces and one leading space, which
// can come from a decoded &nbsp;.
std::string page_title(std::string_view page) {
    HtmlScanner scanner(page);
    HtmlTag tag;
    bool in_title = false;
    std::string out;
    std::string text;
    while (scanner.next(tag, &text)) {
        if (in_title) append_collapsed(out, text);
        if (tag.is("title")) {
            if (tag.end_tag && in_title) break;
            in_title = !tag.end_tag;
        }
    }
    out = decode_references(out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

}  // namespace navibot
