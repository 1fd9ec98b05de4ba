// Text scanning primitives. Every value the library takes from a page, a
// request or its own XML is cut out with these marker-based operations.
//
// Texts are Shift-JIS byte strings. Positions are 1-based byte positions, 0
// meaning "not found". Every search is exact and case-sensitive and matches
// only at character boundaries: a byte is the second byte of a two-byte
// character (and no match may start there) when the run of lead-range bytes
// (0x81-0x9F, 0xE0-0xFC) directly before it has odd length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace betpilot {

inline bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when the last character of path is a path delimiter: delimiter, or
// also '/' where delimiter is '\\'. A second byte of a two-byte character
// may be 0x5C ("表", "ソ"), which is no delimiter.
bool ends_with_delimiter(std::string_view path, char delimiter);

// Position of the first occurrence of marker in text that starts on a
// character boundary; 0 when there is none or either text is empty.
std::size_t find_text(std::string_view text, std::string_view marker);

// Position of the first occurrence of a tag marker ("<name" or "</name")
// that holds the tag's whole name: it is followed by ">", "/", a space, TAB,
// CR, LF or the end of the text. "<no" is found in "<no>1</no>" and in
// "<no id=1>", never in "<note>"; 0 when there is none.
std::size_t find_tag(std::string_view text, std::string_view marker);

// The text up to the first occurrence of marker; the whole text when the
// marker is absent or empty.
std::string text_before(std::string_view text, std::string_view marker);

// Every occurrence of pattern replaced, scanning left to right; a
// replacement is never scanned again. An empty pattern changes nothing.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

// Without CR, LF and TAB.
std::string remove_breaks_and_tabs(std::string_view text);

// Without full-width (0x81 0x40) and ASCII spaces.
std::string remove_spaces(std::string_view text);

// Markup removed: each "<" up to the first ">" is dropped; a "<" with no ">"
// after it, or after a ">" that stands before it, cuts the text there.
std::string strip_tags(std::string_view text);

// Cuts a piece out of source:
//  skip_count > 0: skips past skip_count occurrences of skip_marker (a
//    missing i-th one, counting from 0, sets error to error_base + i);
//  skip_count < 0: keeps only the -skip_count bytes before skip_marker (when
//    present);
//  then, unless error is non-zero, starts after start_marker (empty: at the
//  beginning; missing: error = error_base + skip_count) and ends before
//  end_marker (missing or empty: the rest). clean == 1 removes line breaks,
//  tabs and spaces from the piece. Returns the empty text on any failure.
std::string extract_between(std::string_view source, std::string_view skip_marker, int skip_count,
                            std::string_view start_marker, std::string_view end_marker, int clean, int error_base,
                            int& error);

// The markers of one extract_between, named where the page is read:
//   extract(page, after("受付番号").from("：").to("&"), error)
// is extract_between(page, "受付番号", 1, "：", "&", 1, 0, error). A piece
// is cleaned (clean == 1) unless said otherwise.
struct Piece {
    std::string_view skip_marker;
    int skip_count = 1;
    std::string_view start_marker;
    std::string_view end_marker;
    int clean = 1;
    // Starts after this marker.
    constexpr Piece from(std::string_view marker) const {
        Piece p = *this;
        p.start_marker = marker;
        return p;
    }
    // Ends before this marker.
    constexpr Piece to(std::string_view marker) const {
        Piece p = *this;
        p.end_marker = marker;
        return p;
    }
    // Keeps line breaks, tabs and spaces.
    constexpr Piece as_is() const {
        Piece p = *this;
        p.clean = 0;
        return p;
    }
};
// Past the nth occurrence of marker.
constexpr Piece after(std::string_view marker, int nth = 1) {
    Piece p;
    p.skip_marker = marker;
    p.skip_count = nth;
    return p;
}
// Within the `bytes` bytes before marker.
constexpr Piece before(std::string_view marker, int bytes) { return after(marker, -bytes); }
inline std::string extract(std::string_view source, const Piece& p, int& error) {
    return extract_between(source, p.skip_marker, p.skip_count, p.start_marker, p.end_marker, p.clean, 0, error);
}

// ---- Small helpers used across the library ---------------------------------

// A decimal integer with an optional sign and nothing else; def otherwise
// (also on overflow of 32 bits).
std::int32_t to_int(std::string_view text, std::int32_t def = 0);

// ASCII letters folded, leaving the second bytes of two-byte characters alone.
std::string sjis_lower(std::string_view text);
std::string sjis_upper(std::string_view text);

// True when text contains needle, ASCII letter case ignored (on character
// boundaries of the folded text).
bool contains_nocase(std::string_view text, std::string_view needle);

// Splits at CR LF, lone CR or lone LF; the text ends at its first zero byte.
// A final line break does not start another (empty) line.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find_first_of("\r\n", pos);
        if (e == std::string_view::npos) {
            fn(text.substr(pos));
            return;
        }
        fn(text.substr(pos, e - pos));
        pos = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
    }
}

// The lines of a text as above.
inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The lines joined into one text, each followed by CR LF.
inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace betpilot
