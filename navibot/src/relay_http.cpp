/*
 * Turns the bytes a browser sends into ServerRequest values, and ServerResponse values back into
 * bytes. parse_request is called on a connection's growing buffer. Until a whole request with its
 * body has arrived, it leaves the buffer as it is; then it removes exactly that request, so a
 * request sent right behind it waits at the front for the next call. Anything whose end cannot be
 * told for sure is refused rather than guessed.
 */
#include "relay_http.h"

#include <cctype>

#include "html.h"

namespace navibot {

namespace {

// Past either limit the request is kBad rather than kIncomplete, so a connection's buffer stops
// growing there.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 8 * 1024 * 1024;

bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Returns empty text both when the header is absent and when it came with an empty value.
std::string ServerRequest::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return {};
}

size_t ServerRequest::count(std::string_view name) const {
    size_t n = 0;
    for (const auto& h : headers) n += iequals(h.name, name) ? 1 : 0;
    return n;
}

Parse parse_request(std::string& buffer, ServerRequest& out) {
    // Browsers may send an empty line between requests.
    size_t start = 0;
    while (start + 1 < buffer.size() && buffer[start] == '\r' && buffer[start + 1] == '\n') start += 2;
    size_t head_end = buffer.find("\r\n\r\n", start);
    // No blank line yet: wait for more bytes, unless over kMaxHead have already come without one.
    if (head_end == std::string::npos) return buffer.size() - start > kMaxHead ? Parse::kBad : Parse::kIncomplete;
    if (head_end - start > kMaxHead) return Parse::kBad;
    std::string_view head(buffer.data() + start, head_end - start);

    ServerRequest req;
    size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    size_t sp1 = request_line.find(' ');
    // The method ends at the first space and the version starts after the last. 'GET /a?b
    // HTTP/1.1' gives sp1 3, sp2 8 and target '/a?b'; with only one space sp1 equals sp2 and the
    // line is refused.
    size_t sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return Parse::kBad;
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = request_line.substr(sp2 + 1);
    if (req.method.empty() || req.target.empty() || req.target.find(' ') != std::string::npos) return Parse::kBad;
    for (char c : req.method) {
        if (!is_token_char(c)) return Parse::kBad;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return Parse::kBad;

    size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        // A line with no colon or an empty name makes the whole request kBad.
        if (colon == std::string_view::npos || colon == 0) return Parse::kBad;
        std::string_view name = line.substr(0, colon);
        for (char c : name) {
            if (!is_token_char(c)) return Parse::kBad;  // also refuses folded lines
        }
        req.headers.push_back({std::string(name), std::string(trim(line.substr(colon + 1)))});
    }

    // With a chunked body or two lengths the end of the body is unclear, so the request is refused
    // rather than cut at a guessed place.
    if (req.count("Transfer-Encoding") > 0 || req.count("Content-Length") > 1) return Parse::kBad;
    size_t length = 0;
    std::string cl = req.header("Content-Length");
    if (!cl.empty()) {
        // Nine digits keep length under 10^9, so the sum cannot overflow size_t, even of 32 bits,
        // before the kMaxBody check.
        if (cl.size() > 9) return Parse::kBad;
        for (char c : cl) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return Parse::kBad;
            length = length * 10 + static_cast<size_t>(c - '0');
        }
        if (length > kMaxBody) return Parse::kBad;
    }
    size_t body_at = head_end + 4;
    // Nothing is taken off, so the next call parses the head again once more bytes arrive.
    if (buffer.size() - body_at < length) return Parse::kIncomplete;
    req.body = buffer.substr(body_at, length);
    std::string connection = req.header("Connection");
    // HTTP/1.1 keeps the connection unless told close; HTTP/1.0 closes it unless told keep-alive.
    req.keep_alive = version == "HTTP/1.1" ? !iequals(connection, "close") : iequals(connection, "keep-alive");
    buffer.erase(0, body_at + length);
    out = std::move(req);
    return Parse::kComplete;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string serialize_response(const ServerResponse& response, bool head, bool keep_alive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto& h : response.headers) out += h.name + ": " + h.value + "\r\n";
    // 204 and 304 never carry a body, so they get neither Content-Length nor body bytes.
    const bool bodiless = response.status == 204 || response.status == 304;
    if (!bodiless) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // For HEAD the Content-Length still gives the size of the body a GET would get.
    if (!head && !bodiless) out += response.body;
    return out;
}

}  // namespace navibot
