// The HTTP client on Windows: WinHTTP. One session serves the whole run; it
// keeps connections alive in its pool, so requests to one host reuse them.
//
// Certificates: the system's trust store decides, as for any Windows
// program. WinHTTP cannot be given an extra root, so a private CA named by
// CA_FILE is honoured like this: when the handshake fails for an unknown
// root, the server's certificate is checked against CA_FILE (it must chain
// to, or be, a certificate of that file, and its name must match the host);
// only then is the request made again with the unknown-root error
// accepted, and every later request to that origin has its certificate
// checked the same way before its body is sent. Root and host name are then
// checked here (WinHTTP is told to let both pass), the validity period and
// the rest of the chain by the system.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <map>

#include "http.h"
#include "platform.h"

namespace navibot {

namespace {

// Bytes to UTF-16 one for one (the texts given to WinHTTP are ASCII).
std::wstring widen(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (char c : s) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string narrow(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) out += c < 256 ? static_cast<char>(c) : '?';
    return out;
}

std::string error_text(DWORD code) {
    const char* what = "";
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
            what = "cannot connect to the server";
            break;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            what = "timed out";
            break;
        case WSAECONNREFUSED:
            what = "connection refused";
            break;
        case WSAECONNRESET:
            what = "the connection was reset";
            break;
        case ERROR_WINHTTP_SECURE_FAILURE:
            what = "the server's certificate is not trusted (TLS failure)";
            break;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            what = "TLS failure";
            break;
        case ERROR_WINHTTP_CONNECTION_ERROR:
            what = "the connection was closed";
            break;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            what = "the host name cannot be resolved";
            break;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            what = "the server's answer is not HTTP";
            break;
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            what = "cancelled";
            break;
        default:
            what = "WinHTTP failure";
            break;
    }
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

bool is_loopback(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]";
}

struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET x) : h(x) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            if (h) WinHttpCloseHandle(h);
            h = o.h;
            o.h = nullptr;
        }
        return *this;
    }
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

class WinHttpClient : public HttpClient {
  public:
    WinHttpClient(const Settings& settings, bool pool) : settings_(settings), pool_(pool) {}

    ~WinHttpClient() override {
        fresh_connection_ = Handle();
        fresh_session_ = Handle();
        connections_.clear();
        session_ = Handle();
        if (ca_store_) CertCloseStore(ca_store_, 0);
    }

    bool init(std::string& error) {
        session_ = open_session();
        if (!session_.h) {
            error = "WinHTTP cannot be opened: " + error_text(GetLastError());
            return false;
        }
        if (!settings_.ca_file.empty() && !settings_.insecure) return load_ca_file(error);
        return true;
    }

    bool send(const HttpRequest& request, HttpResponse& response, std::string& error, SendFailure& failure) override {
        const std::string origin = request.url.origin();
        bool ca_trusted = trusted_by_ca_.count(origin) > 0;
        // Until the whole body is written the server has no request it could
        // carry out.
        failure = SendFailure::kNotSent;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Handle req;
            DWORD code = 0;
            Sent sent = send_once(request, ca_trusted, req, code);
            if (sent == Sent::kOk) return receive(req.h, response, error, failure);
            if (sent == Sent::kBodyBroken) {
                error = error_text(code);
                failure = SendFailure::kBroken;
                return false;
            }
            if (sent == Sent::kUntrusted) {
                error = "the server's certificate does not chain to CA_FILE (TLS failure)";
                return false;
            }
            if ((code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) && ca_store_ &&
                !ca_trusted && attempt == 0) {
                // The system does not know the root: does the certificate chain to
                // CA_FILE? WinHTTP shows no certificate after a failed handshake, so
                // a probe that carries nothing of the run fetches it.
                if (probe_ca(request.url)) {
                    trusted_by_ca_.insert({origin, true});
                    ca_trusted = true;
                    continue;
                }
                error = "the server's certificate is not trusted by the system nor by CA_FILE (TLS failure)";
                return false;
            }
            error = error_text(code);
            return false;
        }
        error = "the server's certificate is not trusted (TLS failure)";
        return false;
    }

  private:
    enum class Sent { kOk, kFailed, kBodyBroken, kUntrusted };

    Handle open_session() {
        Handle s(WinHttpOpen(L"Mozilla/5.0 (compatible; NAVIBOT/1.0)", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (s.h) {
            int connect = static_cast<int>(settings_.connect_timeout_ms);
            int page = static_cast<int>(settings_.timeout_ms);
            WinHttpSetTimeouts(s.h, connect, connect, page, page);
        }
        return s;
    }

    HINTERNET connection(const Url& url, bool fresh) {
        if (fresh) {
            // A session and a connection handle of their own; the request itself
            // is kept off the pool of idle connections (prepare()).
            fresh_connection_ = Handle();
            fresh_session_ = open_session();
            if (!fresh_session_.h) return nullptr;
            std::string host = url.host;
            if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
            fresh_connection_ =
                Handle(WinHttpConnect(fresh_session_.h, widen(host).c_str(), static_cast<INTERNET_PORT>(url.port), 0));
            return fresh_connection_.h;
        }
        auto key = std::make_pair(url.host, url.port);
        auto it = connections_.find(key);
        if (it != connections_.end()) return it->second.h;
        std::string host = url.host;
        if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
        HINTERNET c = WinHttpConnect(session_.h, widen(host).c_str(), static_cast<INTERNET_PORT>(url.port), 0);
        if (!c) return nullptr;
        return connections_.emplace(key, Handle(c)).first->second.h;
    }

    Sent send_once(const HttpRequest& request, bool ca_trusted, Handle& req, DWORD& code) {
        const Url& url = request.url;
        HINTERNET conn = connection(url, request.fresh_connection);
        if (!conn) {
            code = GetLastError();
            return Sent::kFailed;
        }
        DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        if (url.secure()) flags |= WINHTTP_FLAG_SECURE;
        req = Handle(WinHttpOpenRequest(conn, widen(request.method).c_str(), widen(wire_target(url.target)).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!req.h) {
            code = GetLastError();
            return Sent::kFailed;
        }
        prepare(req.h, url, request.fresh_connection);
        if (url.secure()) {
            DWORD security = 0;
            if (settings_.insecure) {
                security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            } else if (ca_trusted) {
                // Root and name are checked here against CA_FILE instead.
                security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
            }
            if (security) WinHttpSetOption(req.h, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
        }
        std::string headers;
        for (const auto& h : request.headers) headers += h.name + ": " + h.value + "\r\n";
        std::wstring wheaders = widen(headers);
        const DWORD length = static_cast<DWORD>(request.body.size());
        // The headers go first; the body follows only once the certificate of a
        // CA_FILE origin has been checked on this connection.
        if (!WinHttpSendRequest(req.h, wheaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wheaders.c_str(),
                                static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, length, 0)) {
            code = GetLastError();
            return Sent::kFailed;
        }
        if (ca_trusted && url.secure() && !server_cert_chains_to_ca(req.h, url)) return Sent::kUntrusted;
        DWORD done = 0;
        size_t pos = 0;
        while (pos < request.body.size()) {
            if (!WinHttpWriteData(req.h, request.body.data() + pos, static_cast<DWORD>(request.body.size() - pos),
                                  &done)) {
                code = GetLastError();
                return Sent::kBodyBroken;
            }
            pos += done;
        }
        return Sent::kOk;
    }

    // Connecting (and the handshake) within CONNECT_TIMEOUT_MS; sending,
    // the wait for the answer and each read within TIMEOUT_MS.
    void set_timeouts(HINTERNET req) const {
        int connect = static_cast<int>(settings_.connect_timeout_ms);
        int page = static_cast<int>(settings_.timeout_ms);
        WinHttpSetTimeouts(req, connect, connect, page, page);
        DWORD wait = static_cast<DWORD>(settings_.timeout_ms);
        WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    }

    // Settings every request handle gets: the time-outs; redirects and
    // cookies left to the browser; no proxy for loopback addresses.
    //
    // A fresh connection: WinHTTP offers no way to keep one request off the
    // idle connections of its pool (a session of its own and keep-alive off do
    // not do it everywhere: the pool is the process's), so in a run with such
    // a request no request hands its connection to the pool (keep-alive off
    // for all), and the pool stays empty.
    void prepare(HINTERNET req, const Url& url, bool fresh = false) {
        set_timeouts(req);
        DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        if (fresh || !pool_) disable |= WINHTTP_DISABLE_KEEP_ALIVE;
        WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
        if (is_loopback(url.host)) {
            WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
            WinHttpSetOption(req, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
        }
    }

    // A HEAD of "/" with the unknown-root error accepted, to see the server's
    // certificate; true when it chains to CA_FILE.
    bool probe_ca(const Url& url) {
        HINTERNET conn = connection(url, false);
        if (!conn) return false;
        Handle req(WinHttpOpenRequest(conn, L"HEAD", L"/", nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      WINHTTP_FLAG_SECURE));
        if (!req.h) return false;
        prepare(req.h, url);
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
        WinHttpSetOption(req.h, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
        if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return false;
        bool ok = server_cert_chains_to_ca(req.h, url);
        // Reading the (empty) answer hands the connection back to the pool.
        if (ok) WinHttpReceiveResponse(req.h, nullptr);
        return ok;
    }

    bool receive(HINTERNET req, HttpResponse& response, std::string& error, SendFailure& failure) {
        if (!WinHttpReceiveResponse(req, nullptr)) {
            const DWORD code = GetLastError();
            error = error_text(code);
            failure =
                code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT ? SendFailure::kNoAnswer : SendFailure::kBroken;
            return false;
        }
        failure = SendFailure::kBroken;  // from here on the answer has begun
        response = HttpResponse{};
        DWORD size = 0;
        WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
            std::wstring raw(size / sizeof(wchar_t), L'\0');
            if (WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                    &size, WINHTTP_NO_HEADER_INDEX)) {
                raw.resize(size / sizeof(wchar_t));
                std::string text = narrow(raw);
                size_t begin = 0;
                while (begin < text.size()) {
                    size_t end = text.find('\n', begin);
                    if (end == std::string::npos) end = text.size();
                    parse_header_line(std::string_view(text).substr(begin, end - begin), response);
                    begin = end + 1;
                }
            }
        }
        DWORD status = 0;
        size = sizeof status;
        if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            error = error_text(GetLastError());
            return false;
        }
        response.status = static_cast<int>(status);
        char buf[16384];
        while (true) {
            DWORD got = 0;
            if (!WinHttpReadData(req, buf, sizeof buf, &got)) {
                error = error_text(GetLastError());
                return false;
            }
            if (got == 0) break;
            response.body.append(buf, got);
        }
        return true;
    }

    bool load_ca_file(std::string& error) {
        std::string pem;
        if (!sys::read_file(settings_.ca_file, pem)) {
            error = "CA_FILE cannot be read: " + settings_.ca_file;
            return false;
        }
        ca_store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
        if (!ca_store_) {
            error = "no certificate store for CA_FILE";
            return false;
        }
        static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
        static const std::string kEnd = "-----END CERTIFICATE-----";
        int count = 0;
        size_t at = 0;
        while ((at = pem.find(kBegin, at)) != std::string::npos) {
            size_t end = pem.find(kEnd, at);
            if (end == std::string::npos) break;
            end += kEnd.size();
            std::string one = pem.substr(at, end - at);
            at = end;
            DWORD der_size = 0;
            if (!CryptStringToBinaryA(one.c_str(), static_cast<DWORD>(one.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                      &der_size, nullptr, nullptr)) {
                continue;
            }
            std::string der(der_size, '\0');
            if (!CryptStringToBinaryA(one.c_str(), static_cast<DWORD>(one.size()), CRYPT_STRING_BASE64HEADER,
                                      reinterpret_cast<BYTE*>(der.data()), &der_size, nullptr, nullptr)) {
                continue;
            }
            if (CertAddEncodedCertificateToStore(ca_store_, X509_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(der.data()), der_size,
                                                 CERT_STORE_ADD_ALWAYS, nullptr)) {
                ++count;
            }
        }
        if (count == 0) {
            error = "CA_FILE holds no PEM certificate: " + settings_.ca_file;
            return false;
        }
        return true;
    }

    // True when the certificate the server showed on this request chains to
    // (or is) a certificate of CA_FILE, is valid now and names the host.
    bool server_cert_chains_to_ca(HINTERNET req, const Url& url) {
        PCCERT_CONTEXT cert = nullptr;
        DWORD size = sizeof cert;
        if (!WinHttpQueryOption(req, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return false;
        bool ok = false;
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (CertGetCertificateChain(nullptr, cert, nullptr, ca_store_, &para, 0, nullptr, &chain) && chain) {
            const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
            // The only fault allowed is the root the system does not know.
            DWORD errors = chain->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
            if (simple && simple->cElement > 0 && errors == 0) {
                PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
                PCCERT_CONTEXT found =
                    CertFindCertificateInStore(ca_store_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
                if (found) {
                    CertFreeCertificateContext(found);
                    ok = name_matches(chain, url);
                }
            }
            CertFreeCertificateChain(chain);
        }
        CertFreeCertificateContext(cert);
        return ok;
    }

    // The host-name check: the SSL policy of the system, and for an IP
    // address (which not every policy engine matches) an iPAddress entry of
    // the subject alternative names, or else the common name, equal to it.
    static bool name_matches(PCCERT_CHAIN_CONTEXT chain, const Url& url) {
        std::string host = url.host;
        if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
        std::wstring whost = widen(host);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        ssl.pwszServerName = whost.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0) {
            return true;
        }
        std::string ip = ip_bytes(host);
        if (ip.empty()) return false;
        PCCERT_CONTEXT leaf = chain->rgpChain[0]->rgpElement[0]->pCertContext;
        const CERT_INFO* info = leaf->pCertInfo;
        if (PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
            CERT_ALT_NAME_INFO* names = nullptr;
            DWORD size = 0;
            if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                                    CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
                bool found = false;
                for (DWORD i = 0; i < names->cAltEntry; ++i) {
                    const CERT_ALT_NAME_ENTRY& e = names->rgAltEntry[i];
                    if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
                        std::string(reinterpret_cast<const char*>(e.IPAddress.pbData), e.IPAddress.cbData) == ip) {
                        found = true;
                    }
                }
                LocalFree(names);
                return found;
            }
        }
        char cn[256] = "";
        CertGetNameStringA(leaf, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn, sizeof cn);
        return host == cn;
    }

    // The four bytes of a dotted IPv4 address; empty for anything else.
    static std::string ip_bytes(const std::string& host) {
        std::string out;
        size_t begin = 0;
        while (begin <= host.size() && out.size() < 4) {
            size_t end = host.find('.', begin);
            if (end == std::string::npos) end = host.size();
            std::string part = host.substr(begin, end - begin);
            if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return {};
            int v = std::stoi(part);
            if (v > 255) return {};
            out += static_cast<char>(v);
            begin = end + 1;
        }
        return out.size() == 4 && begin == host.size() + 1 ? out : std::string();
    }

    Settings settings_;
    bool pool_ = true;  // idle connections are kept for reuse
    Handle session_;
    Handle fresh_session_;  // for requests that must not be repeated (POST)
    Handle fresh_connection_;
    std::map<std::pair<std::string, int>, Handle> connections_;
    HCERTSTORE ca_store_ = nullptr;
    std::map<std::string, bool> trusted_by_ca_;  // origins whose certificate chained to CA_FILE
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const Settings& settings, std::string& error, bool fresh_requests_ahead,
                                             bool) {
    auto client = std::make_unique<WinHttpClient>(settings, !fresh_requests_ahead);
    if (!client->init(error)) return nullptr;
    return client;
}

}  // namespace navibot
