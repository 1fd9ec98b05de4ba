// Page reading the way the library reads pages, for the simulator's tests
// and its probe in bench/ (never for the simulator itself): thin wrappers over the
// library's own scanning primitives and form-field reader, so the pages are
// checked with exactly the rules the library applies.
#pragma once

#include <string>
#include <string_view>

#include "betpilot/exchange.h"
#include "betpilot/text.h"

namespace ipatsim::scan {

// 0-based position of the first occurrence starting on a character
// boundary, or npos.
inline size_t find(std::string_view text, std::string_view marker) {
    const size_t p = betpilot::find_text(text, marker);
    return p == 0 ? std::string_view::npos : p - 1;
}

// After the count-th skip marker, after the start marker, up to the end
// marker; empty when a marker is missing. Spaces, tabs and line breaks
// removed when clean is set.
inline std::string between(std::string_view text, std::string_view skip, int count, std::string_view start,
                           std::string_view end, bool clean = true) {
    int error = 0;
    return betpilot::extract_between(text, skip, count, start, end, clean ? 1 : 0, 0, error);
}

struct FormValue {
    int form = 0;  // 1..4: which way of writing the field the page uses; 0 when not found
    std::string value;
};

// The value as the library reads it, and which of its four ways (tried in
// the library's order) found the field.
inline FormValue form_value(std::string_view page, const std::string& name) {
    namespace exchange = betpilot::exchange;
    for (int way = 1; way <= exchange::kFieldForms; ++way)
        if (find(page, exchange::field_marker(static_cast<exchange::FieldForm>(way), name)) != std::string_view::npos)
            return {way, exchange::form_value(page, name)};
    return {};
}

}  // namespace ipatsim::scan
