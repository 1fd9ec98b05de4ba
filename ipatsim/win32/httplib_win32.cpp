/*
 * Serves HTTP/1.1 over Winsock with a small server. bind_to_port or bind_to_any_port opens an IPv4
 * listener that holds its port exclusively. listen_after_bind accepts connections and gives each
 * one its own detached thread. serve_connection reads each request, passes it through the
 * pre-routing hook, the GET/POST handler tables and the error and post-routing hooks, and writes
 * the response. It keeps a connection for several requests, up to a count and an idle timeout. The
 * accept loop, the connection threads and stop share three things: the open-socket list under mu_,
 * the running_ count and the stopping_ flag.
 */
#include "httplib.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace httplib {
namespace {

// Compares without regard to case, as header names are matched; strings of different lengths
// differ without a scan.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Value of one hex digit in either case, or -1 so callers can reject a malformed escape.
int from_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes s, so "%41" becomes 'A', and turns '+' into a space only when plus_is_space is
// set. A '%' without two hex digits after it is copied as is, so "100%" and "%zz" pass through
// unchanged.
std::string decode(const std::string& s, bool plus_is_space) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && from_hex(s[i + 1]) >= 0 && from_hex(s[i + 2]) >= 0) {
            out += static_cast<char>(from_hex(s[i + 1]) * 16 + from_hex(s[i + 2]));
            i += 2;
        } else if (plus_is_space && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits q at '&' and adds each decoded key=value pair. A piece without '=' gets an empty value
// and empty pieces are skipped, so "a=1&&b" yields a=1 and b="".
void parse_query(const std::string& q, Params& params) {
    size_t start = 0;
    // The <= lets the piece after the last '&' be read, or the whole string when there is no '&';
    // start then passes q.size() and the loop ends.
    while (start <= q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string::npos) end = q.size();
        const std::string piece = q.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            params.emplace(decode(piece.substr(0, eq), true),
                           eq == std::string::npos ? "" : decode(piece.substr(eq + 1), true));
        }
        start = end + 1;
    }
}

// Reason phrase of the status line; any status outside the four listed gets "Status".
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
    }
    return "Status";
}

bool send_all(SOCKET s, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // At most 1 MiB goes to each send so the length fits send's int; a partial send continues
        // from done.
        const int n = ::send(s, data.data() + done, static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Port of the socket's own end (peer false) or of the remote end, in host order; -1 when the name
// cannot be read.
int port_of(SOCKET s, bool peer) {
    sockaddr_in a{};
    int len = sizeof a;
    const int rc = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&a), &len)
                        : getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return rc == 0 ? ntohs(a.sin_port) : -1;
}

}  // namespace

// A linear scan without regard to case, so "content-length" finds "Content-Length"; the first
// match wins.
bool Request::has_header(const std::string& key) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, key)) return true;
    return false;
}

std::string Request::get_header_value(const std::string& key) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, key)) return v;
    return {};
}

void Response::set_header(const std::string& key, const std::string& value) { headers.emplace(key, value); }

// Erasing before adding leaves a single Content-Type even when one was set before.
void Response::set_content(const std::string& s, const std::string& content_type) {
    body = s;
    headers.erase("Content-Type");
    headers.emplace("Content-Type", content_type);
}

// Calls the provider once, right away, with offset 0, and its return value sets broken_off. When
// broken_off is set, serve_connection sends the given length as Content-Length, sends no body and
// closes the connection.
void Response::set_content_provider(size_t length, const std::string& content_type, ContentProvider provider) {
    DataSink sink;
    body.clear();
    broken_off = !provider(0, length, sink);
    content_length = length;
    headers.erase("Content-Type");
    headers.emplace("Content-Type", content_type);
}

Server::Server() {
    // The function-local static starts Winsock once per process, however many servers are built;
    // its result is not checked.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

Server::~Server() { stop(); }

Server& Server::Get(const std::string& pattern, Handler handler) {
    get_handlers_[pattern] = std::move(handler);
    return *this;
}
Server& Server::Post(const std::string& pattern, Handler handler) {
    post_handlers_[pattern] = std::move(handler);
    return *this;
}
Server& Server::set_pre_routing_handler(HandlerWithResponse handler) {
    pre_routing_ = std::move(handler);
    return *this;
}
Server& Server::set_post_routing_handler(Handler handler) {
    post_routing_ = std::move(handler);
    return *this;
}
Server& Server::set_error_handler(Handler handler) {
    error_handler_ = std::move(handler);
    return *this;
}
Server& Server::set_tcp_nodelay(bool on) {
    nodelay_ = on;
    return *this;
}
Server& Server::set_keep_alive_max_count(size_t count) {
    keep_alive_max_ = count;
    return *this;
}
Server& Server::set_keep_alive_timeout(time_t seconds) {
    keep_alive_seconds_ = seconds;
    return *this;
}

bool Server::bind_to_port(const std::string& host, int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == INVALID_SOCKET) return false;
    // The port is this listener's alone: with SO_EXCLUSIVEADDRUSE no other
    // socket binds it while it is open, whatever options that one sets (never
    // SO_REUSEADDR, which would let a second simulator share the port).
    BOOL exclusive = TRUE;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    // "localhost" is the only name translated; any other host must be a dotted IPv4 address for
    // InetPtonA to accept it.
    if (setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
        InetPtonA(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, SOMAXCONN) != 0) {
        // The caller reads why from WSAGetLastError.
        const int error = WSAGetLastError();
        // The error is saved first because closesocket may overwrite the thread's last error.
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        WSASetLastError(error);
        return false;
    }
    return true;
}

// Port 0 lets the system pick a free port, read back from the bound socket; -1 when binding fails.
int Server::bind_to_any_port(const std::string& host) {
    if (!bind_to_port(host, 0)) return -1;
    return port_of(listener_, false);
}

bool Server::listen_after_bind() {
    while (!stopping_) {
        // accept fails once stop closes the listener; any other failure is retried.
        SOCKET s = ::accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (stopping_) break;
            continue;
        }
        {
            std::lock_guard lock(mu_);
            // Recorded before the thread starts so stop can shut this socket down even while its
            // thread is still starting.
            open_.push_back(s);
        }
        // Counted here rather than in the thread so stop never sees zero while a thread is
        // starting.
        ++running_;
        std::thread([this, s] {
            serve_connection(s);
            {
                std::lock_guard lock(mu_);
                // Taken off the list before closesocket so stop never shuts down a handle that is
                // already closed.
                open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
            }
            closesocket(s);
            --running_;
        }).detach();
    }
    return true;
}

void Server::stop() {
    // exchange makes stop run once; later calls, the destructor's included, return at once.
    if (stopping_.exchange(true)) return;
    // Closing the listener makes the blocked accept fail, and the accept loop then sees stopping_
    // and ends.
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    {
        std::lock_guard lock(mu_);
        // Shutting down both directions wakes each thread blocked in recv, so it returns and
        // leaves.
        for (SOCKET s : open_) ::shutdown(s, SD_BOTH);
    }
    // Waits at most 200 × 10 ms, about two seconds, for the connection threads; stop returns even
    // if some are still running.
    for (int i = 0; i < 200 && running_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Only GET and POST are routed, by exact match of the decoded path; anything else, HEAD included,
// returns false and becomes 404.
bool Server::route(const Request& req, Response& res) {
    const auto& handlers = req.method == "POST" ? post_handlers_ : get_handlers_;
    if (req.method != "GET" && req.method != "POST") return false;
    auto it = handlers.find(req.path);
    if (it == handlers.end()) return false;
    it->second(req, res);
    return true;
}

void Server::serve_connection(SOCKET s) {
    if (nodelay_) {
        BOOL on = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // Idle timeout of each recv in milliseconds: 5 seconds gives 5000, after which receive fails
    // and the connection ends.
    DWORD timeout = static_cast<DWORD>(keep_alive_seconds_ * 1000);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string pending;
    char buf[16384];
    auto receive = [&]() {
        const int n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
        return true;
    };
    for (size_t served = 0; served < keep_alive_max_ && !stopping_; ++served) {
        size_t head_end;
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
            // The connection ends without an answer if the head is still unfinished after 64 KiB
            // or a read fails.
            if (pending.size() > 65536 || !receive()) return;
        }
        Request req;
        const std::string head = pending.substr(0, head_end);
        pending.erase(0, head_end + 4);
        size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        // The method ends at the first space and the version starts after the last. So "GET /a?x=1
        // HTTP/1.1" gives GET, "/a?x=1" and "HTTP/1.1", and a line with only one space ends the
        // connection.
        const size_t sp1 = request_line.find(' ');
        const size_t sp2 = request_line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return;
        req.method = request_line.substr(0, sp1);
        const std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = request_line.substr(sp2 + 1);
        const size_t qm = target.find('?');
        // The path is decoded with '+' kept literal; only the query turns '+' into spaces.
        req.path = decode(target.substr(0, qm), false);
        if (qm != std::string::npos) parse_query(target.substr(qm + 1), req.params);
        // line_end points at the CRLF before each header line; the last line has no CRLF after it,
        // so next is npos and the loop stops.
        while (line_end != std::string::npos && line_end < head.size()) {
            const size_t next = head.find("\r\n", line_end + 2);
            const std::string line =
                head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            line_end = next;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            // Spaces and tabs are trimmed from both ends; an all-blank value becomes empty.
            value.erase(value.find_last_not_of(" \t") + 1);
            req.headers.emplace(line.substr(0, colon), value);
        }
        const std::string length_text = req.get_header_value("Content-Length");
        // Without Content-Length the body is empty; a value that is not a number also reads as 0.
        const size_t length = length_text.empty() ? 0 : std::strtoul(length_text.c_str(), nullptr, 10);
        while (pending.size() < length)
            if (!receive()) return;
        req.body = pending.substr(0, length);
        // Bytes after the body stay in pending for the next request on the connection.
        pending.erase(0, length);
        req.remote_port = port_of(s, true);
        req.local_port = port_of(s, false);

        Response res;
        // When the pre-routing hook returns Handled, routing is skipped and the response keeps
        // whatever the hook filled in.
        if (!(pre_routing_ && pre_routing_(req, res) == HandlerResponse::Handled)) {
            if (route(req, res)) {
                if (res.status == -1) res.status = 200;
            } else {
                res.status = 404;
            }
        }
        // The error hook sees the 404s from routing as well as any error status a handler set.
        if (res.status >= 400 && error_handler_) error_handler_(req, res);
        if (post_routing_) post_routing_(req, res);
        if (res.status == -1) res.status = 200;

        // With keep_alive_max_ 5, the fifth response (served 4) says close; HTTP/1.0 closes unless
        // the client asked for keep-alive.
        const bool close = stopping_ || res.broken_off || served + 1 >= keep_alive_max_ ||
                           iequals(req.get_header_value("Connection"), "close") ||
                           (version == "HTTP/1.0" && !iequals(req.get_header_value("Connection"), "keep-alive"));
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
        for (const auto& [k, v] : res.headers)
            if (!iequals(k, "Content-Length") && !iequals(k, "Connection")) out += k + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(res.broken_off ? res.content_length : res.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "Connection: Keep-Alive\r\n\r\n";
        if (!res.broken_off && req.method != "HEAD") out += res.body;
        // After the last response only the sending side is shut down; the thread closes the socket
        // once this returns.
        if (!send_all(s, out) || close) {
            ::shutdown(s, SD_SEND);
            return;
        }
    }
}

}  // namespace httplib
