#include "http.h"

#include <cstdlib>

#include "html.h"

namespace navibot {

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return {};
}

std::vector<std::string> HttpResponse::headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& h : headers) {
        if (iequals(h.name, name)) out.push_back(h.value);
    }
    return out;
}

void parse_header_line(std::string_view line, HttpResponse& response) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return;
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 100 response or a new block.
        response.headers.clear();
        size_t sp = line.find(' ');
        response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
        // An obsolete folded continuation line.
        response.headers.back().value += ' ';
        size_t b = line.find_first_not_of(" \t");
        response.headers.back().value.append(line.substr(b));
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
}

}  // namespace navibot
