// One small interface to the platform's HTTP stack: libcurl on Linux,
// WinHTTP on Windows. A client sends one request and returns one response;
// redirects and cookies are the browser's business (browser.h), so the
// clients follow no redirect and keep no cookie. A client keeps its
// connections open between requests and reuses them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "url.h"

namespace navibot {

struct Header {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;  // "GET" or "POST" (or what a 307 or 308 keeps)
    Url url;
    std::vector<Header> headers;  // besides Host, Content-Length and Connection
    std::string body;             // sent exactly as it stands
    // Goes out on a connection that has never carried a request. An HTTP
    // stack sends a request again, on its own, when a kept-alive connection
    // turns out to be closed; on a new connection it never does, so a request
    // that must not be repeated (a vote execution) is sent at most once.
    bool fresh_connection = false;
    // A request of that kind to the same origin is likely to follow (this is
    // a vote confirmation): a client that stays may open a connection for it
    // meanwhile, which carries nothing until that request.
    bool fresh_follows = false;
};

// What became of a request that got no answer.
enum class SendFailure {
    kNotSent,   // the request did not reach the server whole (no connection, TLS refused, ...)
    kNoAnswer,  // it went out; no answer came in time: the server may still carry it out
    kBroken,    // it went out; the connection broke or the answer was cut off
};

struct HttpResponse {
    int status = 0;
    std::vector<Header> headers;  // in order; repeated headers stay separate
    std::string body;             // the bytes received, without transfer coding
    bool opened_ahead = false;    // it came on a connection opened ahead (fresh_follows)

    // The first header of that name (any letter case), or the empty text.
    std::string header(std::string_view name) const;
    std::vector<std::string> headers_named(std::string_view name) const;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Sends the request and reads the whole response. Returns false with a
    // message and what became of the request when no response could be had
    // (refused, time-out, TLS failure, connection dropped); an HTTP error
    // status is a response like any other.
    virtual bool send(const HttpRequest& request, HttpResponse& response, std::string& error, SendFailure& failure) = 0;
};

// The platform's client, set up with the timeouts and the certificate trust
// of the settings. Returns nullptr with a message when it cannot be set up
// (an unreadable CA_FILE, for one). With a run that will send a request on a
// fresh connection, fresh_requests_ahead is true: a stack that cannot be
// told to leave its pool alone for one request (WinHTTP) then keeps no
// connection in the pool at all during the run.
//
// A client for a driver that stays (stays true) may open connections ahead
// for the requests that need one of their own (fresh_follows).
std::unique_ptr<HttpClient> make_http_client(const Settings& settings, std::string& error,
                                             bool fresh_requests_ahead = false, bool stays = false);

// HTTP/1.1 by hand, for a request sent on a connection opened ahead: the
// request's bytes (request line, Host, its headers, Content-Length,
// "Connection: close", the body), and the response read from the bytes
// received so far. parse_response returns true once the response is whole
// (by Content-Length, chunks, or, without either, the end of the
// connection: at_end); interim 1xx responses are passed over.
std::string http1_request(const HttpRequest& request);
bool parse_response(std::string_view received, bool at_end, HttpResponse& response);

// Adds the lines of a raw header block ("Name: value" lines; status lines
// start a new block, so only the last response's headers remain).
void parse_header_line(std::string_view line, HttpResponse& response);

}  // namespace navibot
