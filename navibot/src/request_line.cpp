/*
 * Reads the request file's lines, fills their "[name]" placeholders from the previous page's
 * fields, and finds the credential parameters so they can be masked or collected before anything
 * is written out. Query and form data are walked as "&"-separated pieces by for_each_piece. Free
 * text, which may not be a query at all, is scanned by for_each_secret, which looks at every "="
 * and the name before it.
 */
#include "request_line.h"

namespace navibot {

namespace {

// Calls piece(begin, end) for every "&"-separated piece of params.
template <class F>
void for_each_piece(std::string_view params, F piece) {
    // Empty params still make one empty piece, and "a&&b" or a trailing "&" make empty pieces that
    // are kept, so filling and masking give back the same "&"s.
    size_t begin = 0;
    while (true) {
        size_t end = params.find('&', begin);
        if (end == std::string_view::npos) end = params.size();
        piece(begin, end);
        if (end == params.size()) break;
        begin = end + 1;
    }
}

bool is_placeholder(std::string_view value, std::string_view& name) {
    // "[]" is too short and "[a]b]" holds a bracket inside, so neither is a placeholder.
    if (value.size() < 3 || value.front() != '[' || value.back() != ']') return false;
    name = value.substr(1, value.size() - 2);
    return name.find_first_of("[]") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> split_request_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        // Only a CR at a line's end is dropped; a text ending in LF makes no empty last line,
        // since begin then reaches the end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        begin = end + 1;
    }
    return lines;
}

std::optional<RequestLine> parse_request_line(std::string_view line) {
    RequestLine out;
    if (line.substr(0, betpilot::exchange::kNewsSkip.size()) == betpilot::exchange::kNewsSkip) {
        out.news_skip = true;
        line.remove_prefix(betpilot::exchange::kNewsSkip.size());
    }
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
        out.post = true;
        out.form_data = std::string(line.substr(space + 1));
        line = line.substr(0, space);
    }
    // Empty when the line was only the kNewsSkip marker or began with a space.
    if (line.empty()) return std::nullopt;
    out.address = std::string(line);
    return out;
}

std::string fill_placeholders(std::string_view params, const FieldLookup& lookup) {
    std::string out;
    out.reserve(params.size());
    for_each_piece(params, [&](size_t begin, size_t end) {
        if (begin > 0) out += '&';
        std::string_view piece = params.substr(begin, end - begin);
        size_t eq = piece.find('=');
        std::string_view field;
        // The value starts after the piece's first "=", so "b=[x]" asks lookup for "x" while
        // "b=x[y]" stays as written; the looked-up value goes in as returned.
        if (eq != std::string_view::npos && is_placeholder(piece.substr(eq + 1), field)) {
            out.append(piece.substr(0, eq + 1));
            out += lookup(field);
        } else {
            out.append(piece);
        }
    });
    return out;
}

std::string fill_address(std::string_view address, const FieldLookup& lookup) {
    size_t q = address.find('?');
    if (q == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, q + 1)) + fill_placeholders(address.substr(q + 1), lookup);
}

bool is_secret_parameter(std::string_view name) {
    return name == "i" || name == "p" || name == "r" || name == "u" || name == "inetid";
}

std::string mask_params(std::string_view params) {
    std::string out;
    bool masking = false;
    for_each_piece(params, [&](size_t begin, size_t end) {
        if (begin > 0) out += '&';
        std::string_view piece = params.substr(begin, end - begin);
        size_t eq = piece.find('=');
        // A piece without "=" right after a credential is taken as the rest of its value:
        // "p=ab&cd&x=1" becomes "p=***&***&x=1".
        if (eq == std::string_view::npos) {
            if (masking) {
                out += kMask;
            } else {
                out.append(piece);
            }
            return;
        }
        masking = is_secret_parameter(piece.substr(0, eq));
        out.append(piece.substr(0, eq + 1));
        if (masking) {
            out += kMask;
        } else {
            out.append(piece.substr(eq + 1));
        }
    });
    return out;
}

std::string mask_address(std::string_view address) {
    size_t q = address.find('?');
    if (q == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, q + 1)) + mask_params(address.substr(q + 1));
}

std::vector<std::string> secret_values(std::string_view params) {
    std::vector<std::string> out;
    bool collecting = false;
    for_each_piece(params, [&](size_t begin, size_t end) {
        std::string_view piece = params.substr(begin, end - begin);
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            // Joined back with "&", so "p=ab&cd" gives the one value "ab&cd", the text a scrub
            // must find.
            if (collecting && !out.empty()) {
                out.back() += '&';
                out.back().append(piece);
            }
            return;
        }
        collecting = is_secret_parameter(piece.substr(0, eq));
        if (collecting) out.emplace_back(piece.substr(eq + 1));
    });
    return out;
}

namespace {

bool piece_separator(char c) { return c == '&' || c == '?' || c == ' ' || c == '\t'; }
bool value_end(char c) { return c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Calls found(value_begin, value_end) for every credential parameter of text.
template <class F>
void for_each_secret(std::string_view text, F found) {
    for (size_t begin = 0; begin < text.size();) {
        size_t eq = text.find('=', begin);
        if (eq == std::string_view::npos) return;
        // The name runs back to a separator or to begin; a name that reaches begin with no
        // separator before it lies inside an earlier value, so in "a=p=x" the "p" is not taken.
        size_t name = eq;
        while (name > begin && !piece_separator(text[name - 1])) --name;
        size_t end = eq + 1;
        while (end < text.size() && !value_end(text[end])) ++end;
        if ((name == 0 || piece_separator(text[name - 1])) && is_secret_parameter(text.substr(name, eq - name)))
            found(eq + 1, end);
        begin = eq + 1;
    }
}

}  // namespace

std::vector<std::string> secret_values_in_text(std::string_view text) {
    std::vector<std::string> out;
    for_each_secret(text, [&](size_t b, size_t e) {
        // Empty values, as in "p=&", are left out.
        if (e > b) out.emplace_back(text.substr(b, e - b));
    });
    return out;
}

std::string mask_text(std::string_view text) {
    std::string out;
    size_t copied = 0;
    for_each_secret(text, [&](size_t b, size_t e) {
        // A match inside a value already masked is skipped: in "p=x?u=y" the value of p runs to
        // the end, since "?" does not end a value, so u's value at 6 lies before copied 7 and the
        // output is "p=***".
        if (e <= b || b < copied) return;
        out.append(text.substr(copied, b - copied));
        out.append(kMask);
        copied = e;
    });
    out.append(text.substr(copied));
    return out;
}

}  // namespace navibot
