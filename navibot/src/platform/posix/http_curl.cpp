// The HTTP client on Linux: libcurl. One easy handle serves the whole run,
// so its connection cache keeps connections (and TLS sessions) open from one
// request to the next.
#include <curl/curl.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "http.h"
#include "platform.h"

namespace navibot {

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpResponse*>(user)->body.append(data, size * count);
    return size * count;
}

// The body of a POST, handed to libcurl as it asks for it and never again
// from the start: libcurl sends a request a second time on its own when a
// reused connection turns out to have been closed, and for that it would
// have to go back (seek); without a way back it fails instead, so no POST
// of the driver goes out twice.
struct Upload {
    const std::string* body;
    size_t at = 0;
};

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, up->body->size() - up->at);
    std::memcpy(buffer, up->body->data() + up->at, n);
    up->at += n;
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    parse_header_line(std::string_view(data, size * count), *static_cast<HttpResponse*>(user));
    return size * count;
}

// What became of a request that failed with rc.
SendFailure failure_of(CURLcode rc, bool request_went_out) {
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return SendFailure::kNotSent;  // before the request: no connection or no trust
        case CURLE_OPERATION_TIMEDOUT:
            return request_went_out ? SendFailure::kNoAnswer : SendFailure::kNotSent;
        case CURLE_SEND_FAIL_REWIND:
            return SendFailure::kBroken;  // it went out once; the connection broke (Upload)
        default:
            return request_went_out ? SendFailure::kBroken : SendFailure::kNotSent;
    }
}

// Where the trusted certificates come from.
struct Trust {
    // The system's hashed certificate folder (looked up lazily, one file per
    // issuer, so a run does not parse the whole bundle), with CA_FILE as the
    // file of extra roots; or, where the system has no such folder, one
    // bundle in memory: the system's bundle followed by CA_FILE.
    std::string ca_path;
    std::string ca_file;
    std::string bundle;
};

// Waits until the socket can be read (or written) or the deadline has
// passed; false at the deadline.
bool wait_socket(curl_socket_t sock, bool for_reading, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{sock, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the next call reports it
    }
}

// True when the environment names a proxy (libcurl would use it).
bool proxy_configured() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

class CurlClient : public HttpClient {
  public:
    CurlClient(const Settings& settings, Trust trust, bool stays)
        : settings_(settings), trust_(std::move(trust)), spares_(stays && !proxy_configured()) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_easy_init();
    }
    ~CurlClient() override {
        drop_spare();
        if (handle_) curl_easy_cleanup(handle_);
        curl_global_cleanup();
    }

    bool ok() const { return handle_ != nullptr; }

    bool send(const HttpRequest& request, HttpResponse& response, std::string& error, SendFailure& failure) override {
        if (request.fresh_connection) {
            if (CURL* spare = take_spare(request.url)) return send_on_spare(spare, request, response, error, failure);
        }
        // Opened while this request is under way, for the one that follows.
        if (request.fresh_follows) open_spare(request.url);
        CURL* h = handle_;
        curl_easy_reset(h);  // keeps the connection cache
        std::string url = request.url.origin() + wire_target(request.url.target);
        char errbuf[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        connection_options(h, request.url.secure());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_slist* headers = nullptr;
        for (const auto& hd : request.headers)
            headers = curl_slist_append(headers, (hd.name + ": " + hd.value).c_str());
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        // libcurl sends a request again when a reused connection turns out to
        // be closed: a request that must not be repeated gets a new one.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, request.fresh_connection ? 1L : 0L);
        Upload upload{&request.body};
        if (request.method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
            curl_easy_setopt(h, CURLOPT_READDATA, &upload);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        response = HttpResponse{};
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
        CURLcode rc = curl_easy_perform(h);
        curl_slist_free_all(headers);
        if (rc != CURLE_OK) {
            error = curl_easy_strerror(rc);
            if (errbuf[0]) error += std::string(" (") + errbuf + ")";
            long sent = 0;  // bytes of the request that went out
            curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
            failure = failure_of(rc, sent > 0);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        return true;
    }

  private:
    // What every connection gets: HTTP/1.1 (for TLS, the only protocol
    // offered), the connect time-out, and the certificate trust.
    void connection_options(CURL* h, bool secure) const {
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        if (!secure) return;
        if (settings_.insecure) {
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        } else if (!trust_.ca_path.empty()) {
            curl_easy_setopt(h, CURLOPT_CAPATH, trust_.ca_path.c_str());
            curl_easy_setopt(h, CURLOPT_CAINFO, trust_.ca_file.empty() ? nullptr : trust_.ca_file.c_str());
        } else if (!trust_.bundle.empty()) {
            curl_blob blob{const_cast<char*>(trust_.bundle.data()), trust_.bundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // A connection opened ahead (connected, TLS handshake done) that has
    // carried no request: the next request to its origin that needs a
    // connection of its own goes out on it, so the vote execution does not
    // wait for a handshake after its confirmation. Opened on a thread of its
    // own while the confirmation is under way; a driver that stays only.
    void open_spare(const Url& url) {
        if (!spares_ || opener_.joinable() || spare_) return;
        spare_origin_ = url.origin();
        opener_ = std::thread([this, address = url.origin() + "/", secure = url.secure()] {
            CURL* h = curl_easy_init();
            if (!h) return;
            curl_easy_setopt(h, CURLOPT_URL, address.c_str());
            connection_options(h, secure);
            curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
            if (curl_easy_perform(h) != CURLE_OK) {
                curl_easy_cleanup(h);
                return;
            }
            spare_ = h;
            spare_opened_ = std::chrono::steady_clock::now();
        });
    }

    // The connection opened ahead for that origin, when it is there, young
    // and still open; nullptr otherwise (any other is closed).
    CURL* take_spare(const Url& url) {
        if (opener_.joinable()) opener_.join();
        CURL* h = std::exchange(spare_, nullptr);
        if (!h) return nullptr;
        bool usable = spare_origin_ == url.origin() &&
                      std::chrono::steady_clock::now() - spare_opened_ < std::chrono::milliseconds(kSpareMaxAgeMs);
        if (usable) {
            // Nothing may have come on it but the end of the TLS handshake: an
            // end of the connection, an error or any data means it is not for a
            // request.
            char byte;
            size_t n = 0;
            usable = curl_easy_recv(h, &byte, 1, &n) == CURLE_AGAIN;
        }
        if (!usable) {
            curl_easy_cleanup(h);
            return nullptr;
        }
        return h;
    }

    void drop_spare() {
        if (opener_.joinable()) opener_.join();
        if (spare_) curl_easy_cleanup(std::exchange(spare_, nullptr));
    }

    // The request on the connection opened ahead, written and read by hand
    // (http1_request, parse_response); the connection is closed afterwards.
    bool send_on_spare(CURL* h, const HttpRequest& request, HttpResponse& response, std::string& error,
                       SendFailure& failure) {
        const bool ok = exchange_on_spare(h, request, response, error, failure);
        curl_easy_cleanup(h);
        if (!ok) error += " (on a connection opened ahead)";
        return ok;
    }

    bool exchange_on_spare(CURL* h, const HttpRequest& request, HttpResponse& response, std::string& error,
                           SendFailure& failure) {
        curl_socket_t sock = CURL_SOCKET_BAD;
        curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &sock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeout_ms);
        const std::string out = http1_request(request);
        // Until the last byte is written the server has no request it could carry out.
        failure = SendFailure::kNotSent;
        for (size_t sent = 0; sent < out.size();) {
            size_t n = 0;
            const CURLcode rc = curl_easy_send(h, out.data() + sent, out.size() - sent, &n);
            if (rc == CURLE_AGAIN) {
                if (!wait_socket(sock, false, deadline)) {
                    error = "Timeout was reached (sending the request)";
                    return false;
                }
                continue;
            }
            if (rc != CURLE_OK) {
                error = curl_easy_strerror(rc);
                return false;
            }
            sent += n;
        }
        failure = SendFailure::kBroken;
        std::string in;
        bool at_end = false;
        for (;;) {
            char buf[16384];
            size_t n = 0;
            const CURLcode rc = curl_easy_recv(h, buf, sizeof buf, &n);
            if (rc == CURLE_AGAIN) {
                if (!wait_socket(sock, true, deadline)) {
                    error = "Timeout was reached (no answer within TIMEOUT_MS)";
                    failure = SendFailure::kNoAnswer;
                    return false;
                }
                continue;
            }
            if (rc != CURLE_OK) {
                error = curl_easy_strerror(rc);
                return false;
            }
            if (n == 0) at_end = true;
            in.append(buf, n);
            if (parse_response(in, at_end, response)) {
                response.opened_ahead = true;
                return true;
            }
            if (at_end) {
                error = in.empty() ? "Server returned nothing (no headers, no data)" : "the answer was cut off";
                return false;
            }
        }
    }

    // A connection opened ahead older than this is not used (servers close
    // connections that carry no request after a while).
    static constexpr int kSpareMaxAgeMs = 3000;

    Settings settings_;
    Trust trust_;  // all empty: libcurl's defaults
    CURL* handle_ = nullptr;
    const bool spares_;
    std::thread opener_;
    CURL* spare_ = nullptr;  // written by opener_ until it is joined
    std::string spare_origin_;
    std::chrono::steady_clock::time_point spare_opened_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const Settings& settings, std::string& error, bool, bool stays) {
    Trust trust;
    if (!settings.insecure) {
        std::string extra;
        if (!settings.ca_file.empty() && (!sys::read_file(settings.ca_file, extra) ||
                                          extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos)) {
            error = "CA_FILE cannot be read as PEM certificates: " + settings.ca_file;
            return nullptr;
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURL* probe = curl_easy_init();
        char* system_path = nullptr;
        char* system_bundle = nullptr;
        if (probe) {
            curl_easy_getinfo(probe, CURLINFO_CAPATH, &system_path);
            curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_bundle);
        }
        if (system_path && *system_path && sys::is_directory(system_path)) {
            trust.ca_path = system_path;
            trust.ca_file = settings.ca_file;
        } else if (!extra.empty()) {
            // The system's trust store stays in force: its bundle goes first.
            if (system_bundle) sys::read_file(system_bundle, trust.bundle);
            if (!trust.bundle.empty() && trust.bundle.back() != '\n') trust.bundle += '\n';
            trust.bundle += extra;
        }
        if (probe) curl_easy_cleanup(probe);
        curl_global_cleanup();
    }
    auto client = std::make_unique<CurlClient>(settings, std::move(trust), stays);
    if (!client->ok()) {
        error = "libcurl could not be set up";
        return nullptr;
    }
    return client;
}

}  // namespace navibot
