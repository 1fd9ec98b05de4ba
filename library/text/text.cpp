#include "betpilot/text.h"

#include <cstring>
#include <limits>

namespace betpilot {
namespace {

// Plain byte search from `from`; npos when absent.
std::size_t raw_find(std::string_view text, std::string_view marker, std::size_t from) {
    if (from > text.size() || marker.size() > text.size() - from) return std::string_view::npos;
#if defined(__GLIBC__)
    const void* p = ::memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : std::string_view::npos;
#else
    return text.find(marker, from);
#endif
}

// Tells, for increasing offsets, whether an offset is a character boundary:
// it is one when the run of lead-range bytes directly before it has even
// length. The run is counted backwards from the offset, but never past the
// last boundary already known, so a whole scan stays linear in the length
// of the text however many candidates are asked about.
class BoundaryWalker {
  public:
    explicit BoundaryWalker(std::string_view text) : text_(text) {}
    bool is_boundary(std::size_t offset) {
        std::size_t j = offset;
        while (j > known_ && is_sjis_lead(static_cast<unsigned char>(text_[j - 1]))) --j;
        // j is a boundary: either the known one, or the byte before it is no
        // lead byte. The bytes from j to the offset are all lead-range bytes.
        bool boundary = (offset - j) % 2 == 0;
        known_ = boundary ? offset : offset - 1;
        return boundary;
    }

  private:
    std::string_view text_;
    std::size_t known_ = 0;
};

// 0-based offset of the first boundary occurrence at or after `from`.
std::size_t find_on_boundary(std::string_view text, std::string_view marker, BoundaryWalker& walker, std::size_t from) {
    if (marker.empty()) return std::string_view::npos;
    for (std::size_t at = raw_find(text, marker, from); at != std::string_view::npos;
         at = raw_find(text, marker, at + 1)) {
        if (walker.is_boundary(at)) return at;
    }
    return std::string_view::npos;
}

// 0-based offset of the first boundary occurrence of marker; npos when none.
std::size_t find_offset(std::string_view text, std::string_view marker) {
    BoundaryWalker walker(text);
    return find_on_boundary(text, marker, walker, 0);
}

}  // namespace

bool ends_with_delimiter(std::string_view path, char delimiter) {
    if (path.empty()) return false;
    const char last = path.back();
    if (last != delimiter && !(delimiter == '\\' && last == '/')) return false;
    if (last == '/') return true;  // never a trail byte (0x40 and up)
    // A trail byte when the run of lead-range bytes before it is odd.
    std::size_t run = 0;
    for (std::size_t j = path.size() - 1; j > 0 && is_sjis_lead(static_cast<unsigned char>(path[j - 1])); --j) ++run;
    return run % 2 == 0;
}

std::size_t find_text(std::string_view text, std::string_view marker) {
    if (text.empty() || marker.empty()) return 0;
    std::size_t at = find_offset(text, marker);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t find_tag(std::string_view text, std::string_view marker) {
    // Every occurrence starts on a boundary and the marker is whole
    // characters, so the text after one starts on a boundary too.
    std::size_t from = 0;
    for (;;) {
        std::size_t p = find_text(text.substr(from), marker);
        if (p == 0) return 0;
        std::size_t end = from + p - 1 + marker.size();
        if (end == text.size()) return end - marker.size() + 1;
        switch (text[end]) {
            case '>':
            case '/':
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                return end - marker.size() + 1;
            default:
                from = end;
        }
    }
}

std::string text_before(std::string_view text, std::string_view marker) {
    std::size_t p = find_text(text, marker);
    return std::string(p > 0 ? text.substr(0, p - 1) : text);
}

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty() || text.empty()) return std::string(text);
    std::string out;
    BoundaryWalker walker(text);
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = find_on_boundary(text, pattern, walker, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        pos = at + pattern.size();
    }
    if (pos == 0) return std::string(text);
    out.append(text.substr(pos));
    return out;
}

std::string remove_breaks_and_tabs(std::string_view text) {
    std::string t = replace_all(text, "\r", "");
    t = replace_all(t, "\n", "");
    return replace_all(t, "\t", "");
}

std::string remove_spaces(std::string_view text) {
    std::string t = replace_all(text, "\x81\x40", "");
    return replace_all(t, " ", "");
}

std::string strip_tags(std::string_view text) {
    // Done in one pass: the text kept so far (out) never holds a "<" on a
    // boundary, so the next "<" lies in the rest; the first ">" of the whole
    // text lies in out when out has one, else after that "<". Boundaries of
    // the rest are those of the original text: what is removed always ends
    // on a boundary (">" is one byte) and what is kept starts on one.
    std::string out;
    bool out_has_gt = false;
    BoundaryWalker walker(text);
    std::size_t pos = 0;
    for (;;) {
        std::size_t lt = find_on_boundary(text, "<", walker, pos);
        std::string_view kept = text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
        if (!out_has_gt) {
            BoundaryWalker kept_walker(kept);
            out_has_gt = find_on_boundary(kept, ">", kept_walker, 0) != std::string_view::npos;
        }
        out.append(kept);
        if (lt == std::string_view::npos) return out;
        if (out_has_gt) return out;  // the first ">" stands before this "<": cut here
        std::size_t gt = find_on_boundary(text, ">", walker, lt + 1);
        if (gt == std::string_view::npos) return out;  // no ">" at all: cut here
        pos = gt + 1;
    }
}

std::string extract_between(std::string_view source, std::string_view skip_marker, int skip_count,
                            std::string_view start_marker, std::string_view end_marker, int clean, int error_base,
                            int& error) {
    std::string_view work = source;
    if (skip_count > 0) {
        for (int i = 0; i < skip_count; ++i) {
            std::size_t p = find_text(work, skip_marker);
            if (p == 0) {
                error = error_base + i;
                return std::string();
            }
            work = work.substr(p - 1 + skip_marker.size());
        }
    } else if (skip_count < 0) {
        std::size_t n = static_cast<std::size_t>(-static_cast<long long>(skip_count));
        std::size_t p = find_text(work, skip_marker);
        if (p > 0) {
            std::size_t start = (p > n) ? p - n : 1;  // 1-based
            work = work.substr(start - 1, n);
        }
    }
    if (error != 0) return std::string();
    if (!start_marker.empty()) {
        std::size_t p = find_text(work, start_marker);
        if (p == 0) {
            error = error_base + skip_count;
            return std::string();
        }
        work = work.substr(p - 1 + start_marker.size());
    }
    std::string piece = text_before(work, end_marker);
    if (clean == 1) piece = remove_spaces(remove_breaks_and_tabs(piece));
    return piece;
}

std::int32_t to_int(std::string_view text, std::int32_t def) {
    if (text.empty()) return def;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return def;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return def;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) return def;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return def;
    return static_cast<std::int32_t>(value);
}

namespace {
template <typename Fold>
std::string fold_case(std::string_view text, Fold fold) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size();) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (is_sjis_lead(c)) {
            i += 2;
            continue;
        }
        out[i] = fold(out[i]);
        ++i;
    }
    return out;
}
}  // namespace

std::string sjis_lower(std::string_view text) {
    return fold_case(text, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
}

std::string sjis_upper(std::string_view text) {
    return fold_case(text, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
}

bool contains_nocase(std::string_view text, std::string_view needle) {
    return find_text(sjis_lower(text), sjis_lower(needle)) > 0;
}

}  // namespace betpilot
