// The server side of HTTP/1.1 as the session relay speaks it with the
// person's browser: requests read from a connection's bytes, answers
// written with a Content-Length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http.h"

namespace navibot {

struct ServerRequest {
    std::string method;
    std::string target;  // as sent: "/path?query", or an absolute address
    std::vector<Header> headers;
    std::string body;
    bool keep_alive = true;

    // The first header of that name (any letter case), or the empty text.
    std::string header(std::string_view name) const;
    // How many headers of that name came.
    size_t count(std::string_view name) const;
};

enum class Parse { kIncomplete, kComplete, kBad };

// Reads one request from the front of the buffer. On kComplete the request
// is filled and its bytes are taken off the buffer. Requests whose head is
// over 64 KiB or whose body is over 8 MiB, a chunked body and a broken
// request line or Content-Length are kBad.
Parse parse_request(std::string& buffer, ServerRequest& out);

struct ServerResponse {
    int status = 200;
    std::vector<Header> headers;  // besides Content-Length and Connection
    std::string body;
};

// The bytes of the answer; no body for HEAD, Connection as asked.
std::string serialize_response(const ServerResponse& response, bool head, bool keep_alive);

// The reason phrase of a status ("OK", "Forbidden", ...).
const char* reason_phrase(int status);

}  // namespace navibot
