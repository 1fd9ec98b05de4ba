/*
 * Writes and reads HTTP/1.1 by hand for a connection opened ahead. http1_request lays out the
 * request bytes. parse_response is called on the received bytes, which may still be growing, and
 * rebuilds the response from scratch each time. It finds each header block, feeds its lines to
 * parse_header_line, and takes the body by chunks, by Content-Length or by the end of the
 * connection. It returns false until the response is whole. Header lookups go through iequals, so
 * names match in any letter case.
 */
#include "http.h"

#include <cstdint>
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

// Line ends are trimmed first, so a line passes whether or not it was split off with its CR LF.
void parse_header_line(std::string_view line, HttpResponse& response) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return;
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 100 response or a new block.
        response.headers.clear();
        size_t sp = line.find(' ');
        // The status is the three characters after the first space: "HTTP/1.1 404 Not Found" gives
        // 404. A line without a space gives 0, which parse_response takes as not HTTP.
        response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return;
    }
    // A leading blank before any header has been read falls through to the colon search below.
    if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
        // An obsolete folded continuation line.
        response.headers.back().value += ' ';
        size_t b = line.find_first_not_of(" \t");
        response.headers.back().value.append(line.substr(b));
        return;
    }
    size_t colon = line.find(':');
    // A line without a colon is dropped; the name is kept exactly as written, blanks included.
    if (colon == std::string_view::npos) return;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
}

std::string http1_request(const HttpRequest& request) {
    std::string out = request.method + " " + wire_target(request.url.target) + " HTTP/1.1\r\n";
    out += "Host: " + request.url.authority() + "\r\n";
    for (const auto& h : request.headers) out += h.name + ": " + h.value + "\r\n";
    // A POST with an empty body still gets "Content-Length: 0"; "Connection: close" lets the end
    // of the connection mark the end of a response without a length.
    if (request.method != "GET" && request.method != "HEAD")
        out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += request.body;
    return out;
}

namespace {

// The body of a chunked response from its first chunk on; false while it
// is not whole.
bool dechunk(std::string_view in, std::string& body) {
    body.clear();
    size_t at = 0;
    for (;;) {
        const size_t eol = in.find("\r\n", at);
        if (eol == std::string_view::npos) return false;
        size_t size = 0;
        size_t i = at;
        for (; i < eol; ++i) {
            const char c = in[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // Hex digits are read up to the first other character: "1a;x" gives 26, and the
            // extension is ignored.
            if (digit < 0) break;  // a chunk extension
            // Refuses a size that would overflow on the next shift by four bits.
            if (size > (SIZE_MAX >> 4)) return false;
            size = size * 16 + static_cast<size_t>(digit);
        }
        // A size line without any hex digit gives false, the same answer as an incomplete body.
        if (i == at) return false;
        at = eol + 2;
        if (size == 0) {
            // Trailer lines up to an empty one.
            for (;;) {
                const size_t end = in.find("\r\n", at);
                if (end == std::string_view::npos) return false;
                if (end == at) return true;
                at = end + 2;
            }
        }
        // The chunk data and the two bytes after it must all have arrived; those two bytes are
        // skipped unread.
        if (in.size() < at + size + 2) return false;
        body.append(in.substr(at, size));
        at += size + 2;
    }
}

}  // namespace

bool parse_response(std::string_view received, bool at_end, HttpResponse& response) {
    size_t start = 0;
    for (;;) {
        const size_t head_end = received.find("\r\n\r\n", start);
        if (head_end == std::string_view::npos) return false;
        response = HttpResponse{};
        std::string_view head = received.substr(start, head_end - start);
        size_t line_start = 0;
        // The "<=" also parses the last line, which has no CR LF because the block ends before
        // "\r\n\r\n".
        while (line_start <= head.size()) {
            size_t eol = head.find("\r\n", line_start);
            if (eol == std::string_view::npos) eol = head.size();
            parse_header_line(head.substr(line_start, eol - line_start), response);
            line_start = eol + 2;
        }
        if (response.status == 0) return false;  // no status line: not HTTP
        const std::string_view rest = received.substr(head_end + 4);
        if (response.status >= 100 && response.status < 200) {
            start = head_end + 4;  // an interim response: the real one follows
            continue;
        }
        const std::string coding = response.header("Transfer-Encoding");
        // Chunked coding wins over any Content-Length.
        if (!coding.empty() && coding.find("chunked") != std::string::npos) return dechunk(rest, response.body);
        const std::string length = response.header("Content-Length");
        if (!length.empty()) {
            // A length that is not a number reads as 0, giving an empty body and true.
            const size_t n = std::strtoul(length.c_str(), nullptr, 10);
            if (rest.size() < n) return false;
            response.body.assign(rest.substr(0, n));
            return true;
        }
        // Without a length, a 204 or 304 is whole at once; any other status takes everything
        // received and is whole only at the end of the connection.
        if (response.status == 204 || response.status == 304) return true;
        response.body.assign(rest);
        return at_end;
    }
}

}  // namespace navibot
