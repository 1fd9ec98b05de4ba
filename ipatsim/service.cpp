/*
 * Simulates the betting service's web side on a cpp-httplib server. install registers each page
 * path for both GET and POST. serve decodes the parameters and calls a page handler under the one
 * mutex mu_, and each handler checks the request against a Session before rendering a page from
 * pages.h. A vote takes two steps: vote_confirm stores a Confirmation under a fresh t, and
 * vote_execute must name that t before the receipt, balance and vote ledger change and keep writes
 * the state file. The /__sim/ routes read the ledger and state, and set faults, closing hours, the
 * time-out, refusal rows and sales; a fault chosen in pre_route is handed to serve or post_route
 * through thread-local variables.
 */
#include "service.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <set>

#include "betpilot/exchange.h"
#include "checks.h"
#include "wire.h"

namespace ipatsim {

namespace exchange = betpilot::exchange;

namespace {

// The "g" values that the login's pages hand on: the notices page leads to
// the menu, the menu to the screens.
const char kNoticesG[] = "010";
// menu_screen refuses any screen request whose g differs from this value, and login answers g
// equal to kNoticesG with the menu page.
const char kMenuG[] = "040";

// Content type of every page answer, including refusals, fault pages and the 404 page.
const char kHtml[] = "text/html; charset=Shift_JIS";

// Tells an absent parameter (nullopt) from one posted empty. vote_execute uses this to tell a
// person's form from a program's post, and session_for uses it for the optional "i". When a name
// occurs more than once, the multimap's find picks one of its values.
std::optional<std::string> get(const std::multimap<std::string, std::string>& p, const std::string& name) {
    auto it = p.find(name);
    if (it == p.end()) return std::nullopt;
    return it->second;
}

// Reads an absent parameter as "", so it compares equal to a session value that is empty.
std::string value(const std::multimap<std::string, std::string>& p, const std::string& name) {
    return get(p, name).value_or("");
}

// Returns -1 for any character that is not a hexadecimal digit, which url_decode uses to leave a
// malformed escape as it is.
int from_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" followed by two hex digits becomes one byte, "+" becomes a space, and anything else is
// copied. Example: "a%2Bb+c" gives "a+b c". "%4" at the end, or "%zz", is kept literally.
std::string url_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && from_hex(s[i + 1]) >= 0 && from_hex(s[i + 2]) >= 0) {
            out += static_cast<char>(from_hex(s[i + 1]) * 16 + from_hex(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Form data as the browser driver posts it (name=value pieces joined by
// "&"), whatever content type it declared.
void parse_form(const std::string& body, std::multimap<std::string, std::string>& out) {
    // The loop runs while start <= size, so the piece after the last "&" is read too. Empty
    // pieces, as from "&&" or a trailing "&", are skipped. A piece without "=" gives a name with
    // an empty value, since substr(0, npos) takes the whole piece. Example: "a=1&&b" adds a="1"
    // and b="".
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            const std::string name = url_decode(piece.substr(0, eq));
            const std::string val = eq == std::string::npos ? "" : url_decode(piece.substr(eq + 1));
            out.emplace(name, val);
        }
        start = end + 1;
    }
}

// Local wall-clock time as "HH:MM:SS", zero-padded, used as a receipt's time.
std::string now_hms() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Accepts 1 to 12 ASCII digits and nothing else, so signs, spaces and the empty string are
// rejected before std::stol is used on the value.
bool is_decimal(const std::string& s) {
    return !s.empty() && s.size() <= 12 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

#if defined(_WIN32)
// The Windows server keeps its sockets to itself: a dropped connection is an
// answer broken off after its headers, and connections are not told apart.
bool drop_connection(const httplib::Request&) { return false; }
// With an empty name every request counts as coming on a new connection in pre_route's request
// log.
std::string connection_of(const httplib::Request&) { return {}; }
#else
// Port in host byte order for IPv4 and IPv6 addresses; -1 for any other family, which then matches
// no request port.
int port_of(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
    return -1;
}

// The socket of a request's connection, found among the process's
// descriptors by the two port numbers; -1 when it cannot be found.
int socket_of(const httplib::Request& req) {
    // Walks /proc/self/fd. atoi turns "." and ".." into 0, so they fall under the fd <= 2 skip
    // along with the standard streams. The directory's own descriptor is skipped too. Only sockets
    // whose peer port equals the request's remote port, and whose local port matches when one is
    // known, qualify. The first such descriptor is returned.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (port_of(peer) != req.remote_port) continue;
        if (req.local_port > 0 && port_of(local) != req.local_port) continue;
        found = fd;
        break;
    }
    closedir(dir);
    return found;
}

// Ends the connection of a request without an answer.
bool drop_connection(const httplib::Request& req) {
    const int fd = socket_of(req);
    if (fd < 0) return false;
    // A zero linger time makes the server's later close of this descriptor abort the connection
    // with a reset instead of an orderly close; shutdown ends both directions at once, so the
    // client sees the connection die without any answer.
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::shutdown(fd, SHUT_RDWR);
    return true;
}

// Names the connection a request came on: the socket's inode (unique while
// it is open) and the client's port. Empty when the socket is not found.
std::string connection_of(const httplib::Request& req) {
    // The inode and port pair tells connections apart in pre_route's fresh-connection check.
    const int fd = socket_of(req);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(req.remote_port);
}
#endif

// A fault that fires once the request has been carried out: set in the
// pre-routing handler and applied in the post-routing one, which run on the
// same thread for one request.
thread_local std::optional<int> t_after_fault_action;
// Refusal row used when the after-fault is a Refusal; the other actions ignore it.
thread_local int t_after_fault_row = 0;
// A fault that answers in place of the page: chosen in the pre-routing
// handler and answered by the page's route, once the request's body has
// been read, so that a kept-alive connection stays whole for the next
// request.
thread_local std::optional<int> t_fault_action;
// Refusal row used when the in-place fault is a Refusal.
thread_local int t_fault_row = 0;

}  // namespace

// Wakes any Delay fault waiting in pre_route, whose wait predicate reads stopping_, so a stopping
// server does not sit out the remaining delay.
void Service::stop() {
    std::lock_guard lock(mu_);
    stopping_ = true;
    wake_.notify_all();
}

// Upper-case hexadecimal digits drawn from rng_, one draw per digit; token(24) gives a
// 24-character uh. Callers here reach it with mu_ held, which keeps rng_ to one thread at a time.
std::string Service::token(size_t hex_digits) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < hex_digits; ++i) s += digits[rng_() % 16];
    return s;
}

// Every page answered for a session gets a new uh. Earlier ones stay in sessions_ and reach the
// same Session, and the uhs list lets a time-out erase all of them together.
std::string Service::issue_uh(const std::shared_ptr<Session>& s) {
    std::string uh = token(24);
    s->uhs.push_back(uh);
    sessions_[uh] = s;
    return uh;
}

Account& Service::account_of(const Session& s) { return *world_.account(s.inetid); }

// Builds a page's fields from (name, form) pairs in the given order. The pseudo names g_notices
// and g_menu become a field named g carrying that step's value. A name not listed below gets an
// empty value. Eight form-0 fields follow for the page's links. Example: {{"uh", 2}, {"u", 3}}
// gives uh in form 2, u in form 3, then uh, inetid, u, nm, zj, nbc, nbf and mpnf in form 0.
// vote_confirm relies on uh coming first.
Fields Service::session_fields(const Session& s, const std::string& uh,
                               std::initializer_list<std::pair<const char*, int>> forms) {
    Fields fields;
    for (const auto& [name, form] : forms) {
        const std::string n = name;
        std::string v;
        if (n == "uh")
            v = uh;
        else if (n == "u")
            v = s.u;
        else if (n == "nm")
            v = s.nm;
        else if (n == "zj")
            v = s.zj;
        else if (n == "nbc")
            v = s.nbc;
        else if (n == "nbf")
            v = s.nbf;
        else if (n == "mpnf")
            v = s.mpnf;
        else if (n == "g_notices") {
            fields.push_back({"g", kNoticesG, form});
            continue;
        } else if (n == "g_menu") {
            fields.push_back({"g", kMenuG, form});
            continue;
        }
        fields.push_back({n, v, form});
    }
    // What the page's links post on when a person follows them (never markup).
    for (const auto& [name, v] : {std::pair<const char*, const std::string&>{"uh", uh},
                                  {"inetid", s.inetid},
                                  {"u", s.u},
                                  {"nm", s.nm},
                                  {"zj", s.zj},
                                  {"nbc", s.nbc},
                                  {"nbf", s.nbf},
                                  {"mpnf", s.mpnf}})
        fields.push_back({name, v, 0});
    return fields;
}

// Logs to stderr, keeps the latest 500 refusals for the ledger, and answers the refusal page with
// status 200, since the service's refusals are ordinary pages. refusals_ is shared, so callers
// hold mu_.
Service::Page Service::refuse(const std::string& path, int row, const std::string& reason, const std::string& detail) {
    std::cerr << "ipatsim: " << path << ": refused with row " << row << " (" << refusal_name(row) << "): " << reason
              << std::endl;
    refusals_.push_back({{"path", path}, {"row", row}, {"name", refusal_name(row)}, {"reason", reason}});
    while (refusals_.size() > 500) refusals_.pop_front();
    return {refusal_page(row, detail), 200};
}

// Checks run in a fixed order: the uh lookup, the idle time-out, then inetid (always) and u, nm,
// zj, i, nbc, nbf and mpnf as the Check flags ask. The first mismatch names the refusal. refused
// is set only when nullptr is returned, and last is refreshed only on success.
std::shared_ptr<Service::Session> Service::session_for(const std::string& path, const Params& p, Check check,
                                                       Page& refused) {
    auto it = sessions_.find(value(p, "uh"));
    if (it == sessions_.end()) {
        // The page after a refused login, in the same run: it has no session
        // and gets the same refusal, so wrong credentials read as such on
        // every path (not as a time-out, which invites another try).
        if (auto r = refused_logins_.find(value(p, "inetid")); r != refused_logins_.end()) {
            // Repeats the row the login was refused with, so a wrong password does not read as a
            // time-out on the next page.
            refused = refuse(path, r->second, "no session: the login of this INET-ID was refused");
            return nullptr;
        }
        refused = refuse(path, kRefusalSessionTimeout, "unknown uh");
        return nullptr;
    }
    auto s = it->second;
    // The idle time counts from the last request this session passed. On expiry every uh of the
    // session is erased, so any later request with one of them fails at the lookup as an unknown
    // uh.
    if (Clock::now() - s->last > std::chrono::milliseconds(world_.settings.session_timeout_ms)) {
        for (const auto& uh : s->uhs) sessions_.erase(uh);
        refused = refuse(path, kRefusalSessionTimeout, "session idle longer than the time-out");
        return nullptr;
    }
    std::string wrong;
    if (value(p, "inetid") != s->inetid)
        wrong = "inetid";
    else if (check.u && value(p, "u") != s->u)
        wrong = "u";
    else if (check.nm_zj && value(p, "nm") != s->nm)
        wrong = "nm";
    else if (check.nm_zj && value(p, "zj") != s->zj)
        wrong = "zj";
    // A person's link to the account site carries no subscriber number: the
    // session names the account then.
    else if (check.account && get(p, "i") && value(p, "i") != account_of(*s).subscriber)
        wrong = "i";
    else if (check.account && value(p, "nbc") != s->nbc)
        wrong = "nbc";
    else if (check.account && value(p, "nbf") != s->nbf)
        wrong = "nbf";
    else if (check.account && value(p, "mpnf") != s->mpnf)
        wrong = "mpnf";
    if (!wrong.empty()) {
        refused = refuse(path, kRefusalInvalidTransition, "parameter " + wrong + " does not belong to the session");
        return nullptr;
    }
    // Only a fully checked request counts as activity for the time-out.
    s->last = Clock::now();
    return s;
}

// ---------------------------------------------------------------- routing

void Service::install(httplib::Server& server) {
    // The pre-routing handler sees every request before route matching and may answer it itself;
    // the post-routing handler can rewrite an answer after the route has made it.
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
    server.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { post_route(req, res); });

    // Captures server by reference, which holds only while install runs; the handler it registers
    // captures this and the member pointer by value.
    auto page = [&](const char* path, Page (Service::*handler)(const std::string&, const Params&)) {
        auto h = [this, handler](const httplib::Request& req, httplib::Response& res) { serve(req, res, handler); };
        server.Get(path, h);
        server.Post(path, h);
    };
    page("/", &Service::top);
    page(exchange::kLoginCgi, &Service::login);
    page(exchange::kVoteConfirmCgi, &Service::vote_confirm);
    page(exchange::kVoteExecuteCgi, &Service::vote_execute);
    page(exchange::kBalanceCgi, &Service::balance);
    page(exchange::kVoteContentsCgi, &Service::vote_contents);
    page(exchange::kReceiptListCgi, &Service::receipt_list);
    // Five screen paths share one handler, which tells them apart by request path.
    for (const char* screen : {exchange::kVoteEntryCgi, exchange::kInquiryMenuCgi, exchange::kFlashVoteCgi,
                               exchange::kTrainingCgi, exchange::kOddsVoteCgi})
        page(screen, &Service::menu_screen);
    // The info site has its own handler, which needs no session.
    page(exchange::kInfoMenuPath, &Service::info_site);
    // The account menu and the PIN change page share account_site, which picks the screen by path.
    page(exchange::kAccountMenuPath, &Service::account_site);
    page(exchange::kAccountPasswordPath, &Service::account_site);

    // Taken under mu_ so the JSON reflects a single moment between page requests.
    server.Get("/__sim/ledger", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.set_content(ledger_json().dump(2), "application/json");
    });
    server.Get("/__sim/state", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.set_content(state_json().dump(2), "application/json");
    });
    // A reset posted without a body is answered in pre_route; this route serves one that declares
    // a body.
    server.Post("/__sim/reset", [this](const httplib::Request&, httplib::Response& res) { control_reset(res); });
    server.Post("/__sim/fault",
                [this](const httplib::Request& req, httplib::Response& res) { control_fault(req, res); });
    server.Post("/__sim/config",
                [this](const httplib::Request& req, httplib::Response& res) { control_config(req, res); });
    // Only 404 answers get an HTML body; other error statuses keep whatever the server set.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404) {
            res.set_content("<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>Not Found</H1></BODY></HTML>\r\n",
                            kHtml);
        }
    });
}

// First looks for a fault that pre_route chose for this request. It is cleared before use, so it
// cannot carry over to the next request on the same thread. Only Refusal, ServerError and Empty
// are ever stored there; every other request goes on to the handler.
void Service::serve(const httplib::Request& req, httplib::Response& res,
                    Page (Service::*handler)(const std::string&, const Params&)) {
    if (t_fault_action) {
        const auto action = static_cast<Action>(*t_fault_action);
        t_fault_action.reset();
        switch (action) {
            case Action::Refusal: {
                std::lock_guard lock(mu_);
                // An injected refusal goes through refuse, so it appears in the refusal log like
                // one the service decided itself.
                res.set_content(refuse(req.path, t_fault_row, "fault").html, kHtml);
                return;
            }
            case Action::ServerError:
                res.status = 500;
                res.set_content(server_error_page(), kHtml);
                return;
            case Action::Empty:
                res.status = 200;
                res.set_content("", kHtml);
                return;
            default:
                break;
        }
    }
    // Query parameters first, then the parsed body pairs added alongside them; a name given in
    // both places keeps both values.
    Params params(req.params.begin(), req.params.end());
    const std::string type = req.get_header_value("Content-Type");
    // The body is parsed whatever content type it declares, except multipart, so a driver posting
    // name=value pairs under another type is still read.
    if (req.method == "POST" && type.find("multipart/") == std::string::npos) parse_form(req.body, params);
    Page page;
    {
        // Handlers run under mu_, so sessions, world_ and the ledger change one request at a time.
        std::lock_guard lock(mu_);
        page = (this->*handler)(req.path, params);
    }
    res.status = page.status;
    // Stops caches from replaying a page whose uh has expired or been spent.
    res.set_header("Cache-Control", "no-cache, no-store");
    res.set_content(page.html, kHtml);
}

// Decides faults for page requests and logs each request. Runs before the body-dependent route,
// and hands its decision on in thread-locals because that route and post_route run on the same
// thread.
httplib::Server::HandlerResponse Service::pre_route(const httplib::Request& req, httplib::Response& res) {
    // A reset needs no body, and a POST that declares none would be answered
    // 400 by the server before it reaches its route.
    if (req.method == "POST" && req.path == "/__sim/reset" && !req.has_header("Content-Length") &&
        !req.has_header("Transfer-Encoding")) {
        control_reset(res);
        return httplib::Server::HandlerResponse::Handled;
    }
    // Control routes skip both the request log and fault matching, so a test's own control calls
    // never fire or use up a fault.
    if (req.path.rfind("/__sim/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    // Server threads are reused across requests, so leftovers from an earlier request are cleared
    // before anything is decided.
    t_after_fault_action.reset();
    t_fault_action.reset();
    const std::string connection = connection_of(req);
    Fault fault;
    {
        std::lock_guard lock(mu_);
        // Whether the request came on a connection that carried none before.
        const bool fresh = connection.empty() || connections_seen_.insert(connection).second;
        requests_.push_back({{"path", req.path}, {"method", req.method}, {"new_connection", fresh}});
        while (requests_.size() > 2000) requests_.pop_front();
        // Faults are tried in the order they were added; the first whose path is empty (any path)
        // or equal to the request path decides, even if a later one names the path exactly.
        auto it = std::find_if(faults_.begin(), faults_.end(),
                               [&](const Fault& f) { return f.path.empty() || f.path == req.path; });
        if (it == faults_.end()) return httplib::Server::HandlerResponse::Unhandled;
        // skip lets a number of matching requests pass before the fault starts firing, and a
        // skipped request does not use up its count.
        if (it->skip > 0) {
            --it->skip;  // this one passes untouched
            return httplib::Server::HandlerResponse::Unhandled;
        }
        fault = *it;
        // Example: count 2 with skip 1 lets the first matching request through, fires on the
        // second and third, then removes the fault.
        if (--it->count <= 0) faults_.erase(it);
    }
    // Logged after the lock is released; fault is a copy, so the erase above does not touch it.
    std::cerr << "ipatsim: " << req.path << ": fault fired" << (fault.after ? " (after the request)" : "") << std::endl;
    // The handler still runs and changes state, such as executing a vote, before post_route spoils
    // the answer.
    if (fault.after) {
        // Carried out as usual; the answer is spoilt afterwards (post_route).
        t_after_fault_action = static_cast<int>(fault.action);
        t_after_fault_row = fault.row;
        return httplib::Server::HandlerResponse::Unhandled;
    }
    switch (fault.action) {
        case Action::Refusal:
        case Action::ServerError:
        case Action::Empty:
            // Answered by the route, after the body (serve).
            t_fault_action = static_cast<int>(fault.action);
            t_fault_row = fault.row;
            return httplib::Server::HandlerResponse::Unhandled;
        // wait_for releases mu_ while waiting, so other requests go on. It returns after ms or at
        // stop, and then the request is served normally.
        case Action::Delay: {
            std::unique_lock lock(mu_);
            wake_.wait_for(lock, std::chrono::milliseconds(fault.ms), [this] { return stopping_; });
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // Handled means no route runs, so nothing is carried out. If the socket is found its
        // connection is shut down; otherwise the answer is given a 1000-byte length whose provider
        // sends nothing.
        case Action::Drop:
            if (!drop_connection(req)) {
                // Could not find the socket: break the answer off after its headers.
                res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
            }
            return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void Service::post_route(const httplib::Request& req, httplib::Response& res) {
    // Only requests whose fault had after set reach past this line.
    if (!t_after_fault_action) return;
    const auto action = static_cast<Action>(*t_after_fault_action);
    t_after_fault_action.reset();
    // The headers of the first answer are made already: its length and type
    // go with it.
    auto replace = [&res](int status, const std::string& html) {
        // Example: replace(200, "") leaves status 200, an empty HTML body and Content-Length 0.
        res.status = status;
        res.headers.erase("Content-Length");
        res.headers.erase("Content-Type");
        res.set_content(html, kHtml);
        res.set_header("Content-Length", std::to_string(html.size()));
    };
    switch (action) {
        case Action::Refusal: {
            std::lock_guard lock(mu_);
            replace(200, refuse(req.path, t_after_fault_row, "fault after the request was carried out").html);
            break;
        }
        case Action::ServerError:
            replace(500, server_error_page());
            break;
        // The route's work stands; only the answer is lost, as with a reply that never arrived.
        case Action::Drop:
            if (!drop_connection(req))
                res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
            break;
        case Action::Empty:
            replace(200, "");
            break;
        // control_fault refuses after together with delay, so nothing is stored for this case.
        case Action::Delay:
            break;
    }
}

// ---------------------------------------------------------------- login

Service::Page Service::top(const std::string&, const Params&) {
    // Expired top-page tokens are pruned only once more than 10000 are held, which bounds the map
    // without sweeping on every visit.
    const auto now = Clock::now();
    const auto ttl = std::chrono::milliseconds(world_.settings.session_timeout_ms);
    if (top_tokens_.size() > 10000) {
        for (auto it = top_tokens_.begin(); it != top_tokens_.end();)
            it = now - it->second > ttl ? top_tokens_.erase(it) : std::next(it);
    }
    // A top-page token lives in top_tokens_, apart from session uhs, and is written on the page in
    // form 2.
    std::string uh = token(24);
    top_tokens_[uh] = now;
    return {top_page({{"uh", uh, 2}})};
}

// The login has two steps chosen by g: kLoginStep checks the top page's uh and the credentials and
// opens a session, and kNoticesG comes from the notices page and leads to the menu. Any other g is
// refused.
Service::Page Service::login(const std::string& path, const Params& p) {
    const std::string g = value(p, "g");
    if (g == exchange::kLoginStep) {
        auto tok = top_tokens_.find(value(p, "uh"));
        // The token is not removed, so one top page can begin several logins until it ages past
        // the time-out.
        if (tok == top_tokens_.end()) return refuse(path, kRefusalInvalidTransition, "login without the top page's uh");
        if (Clock::now() - tok->second > std::chrono::milliseconds(world_.settings.session_timeout_ms))
            return refuse(path, kRefusalSessionTimeout, "top page too old");
        const std::string inetid = value(p, "inetid");
        // Remembers the row each refused inetid got so session_for repeats it on the next page;
        // the whole map is cleared once it holds 10000 entries.
        auto refuse_login = [&](int row, const std::string& reason) {
            if (refused_logins_.size() >= 10000) refused_logins_.clear();
            refused_logins_[inetid] = row;
            return refuse(path, row, reason);
        };
        Account* account = world_.account(inetid);
        if (!account) return refuse_login(world_.settings.wrong_inetid_refusal, "unknown INET-ID");
        if (account->locked) return refuse_login(kRefusalCannotLogin, "account locked");
        if (value(p, "i") != account->subscriber || value(p, "p") != account->pin || value(p, "r") != account->pars)
            return refuse_login(world_.settings.wrong_credentials_refusal,
                                "wrong subscriber number, PIN or P-ARS number");
        // Right credentials with a wrong u count as a broken transition rather than wrong
        // credentials, and this refusal is not remembered for the inetid.
        if (value(p, "u") != account->credentials())
            return refuse(path, kRefusalInvalidTransition, "u is not i, p and r joined");
        // A successful login forgets an earlier refusal of the same inetid.
        refused_logins_.erase(inetid);

        // Session values are random per login. nm spans 1000000000 to 1899999999 (1000000000 plus
        // 0..899999999), nbc spans 100000000000 to 999999999999, and mpnf spans 100000 to 999999;
        // u, zj and nbf are hex tokens.
        auto s = std::make_shared<Session>();
        s->inetid = account->inetid;
        s->u = token(16);
        s->nm = std::to_string(1000000000 + rng_() % 900000000);
        s->zj = token(8);
        s->nbc = std::to_string(100000000000ULL + rng_() % 900000000000ULL);
        s->nbf = token(8);
        s->mpnf = std::to_string(100000 + rng_() % 900000);
        s->last = Clock::now();
        const std::string uh = issue_uh(s);
        // With no notices, the login answers the menu at once, and the notices step is skipped.
        if (world_.notices.empty()) {
            return {menu_page(
                world_, *account,
                session_fields(
                    *s, uh,
                    {{"g_menu", 1}, {"uh", 1}, {"u", 3}, {"nm", 2}, {"zj", 3}, {"nbc", 4}, {"nbf", 4}, {"mpnf", 2}}))};
        }
        return {notices_page(world_,
                             session_fields(*s, uh, {{"g_notices", 1}, {"uh", 3}, {"u", 4}, {"nm", 2}, {"zj", 1}}))};
    }
    // The notices page's step checks u, nm and zj, but not the account fields.
    if (g == kNoticesG) {
        Page refused;
        auto s = session_for(path, p, Check{true, true, false}, refused);
        if (!s) return refused;
        const std::string uh = issue_uh(s);
        return {menu_page(
            world_, account_of(*s),
            session_fields(
                *s, uh,
                {{"g_menu", 1}, {"uh", 1}, {"u", 3}, {"nm", 2}, {"zj", 3}, {"nbc", 4}, {"nbf", 4}, {"mpnf", 2}}))};
    }
    return refuse(path, kRefusalInvalidTransition, "g=" + g + " is not a step of the login");
}

// ---------------------------------------------------------------- votes

Service::Page Service::vote_confirm(const std::string& path, const Params& p) {
    // Closing hours are checked before the session, so they refuse even a request without a valid
    // uh.
    if (world_.settings.closed) return refuse(path, kRefusalClosed, "closing hours");
    Page refused;
    auto s = session_for(path, p, Check{true, false, false}, refused);
    if (!s) return refused;
    if (value(p, "g") != exchange::kVoteConfirmStep)
        return refuse(path, kRefusalInvalidTransition, std::string("g is not ") + exchange::kVoteConfirmStep);

    auto param = [&](const std::string& name) { return get(p, name); };
    std::vector<Bet> bets;
    try {
        // decode_batch reads the numbered slots through param. A WireError names the slot, which
        // goes to the log and to the detail shown on the refusal page.
        bets = decode_batch(param);
    } catch (const WireError& e) {
        return refuse(path, kRefusalVoteNotAccepted, "slot " + std::to_string(e.slot) + ": " + e.reason,
                      "第" + std::to_string(e.slot) + "件目の投票内容に誤りがあります。");
    }
    // total sums each bet's yen; any bet that check_bet rejects refuses the whole batch, naming
    // its slot.
    long total = 0;
    for (auto& b : bets) {
        const std::string why = check_bet(world_, b);
        if (!why.empty())
            return refuse(path, kRefusalVoteNotAccepted, "slot " + std::to_string(b.slot) + ": " + why,
                          "第" + std::to_string(b.slot) + "件目の投票内容をお確かめください。");
        b.hit = "－";
        total += b.yen();
    }
    Account& account = account_of(*s);
    if (total > account.remaining_limit())
        return refuse(path, kRefusalLimitExceeded,
                      "batch of " + std::to_string(total) + " yen over the remaining " +
                          std::to_string(account.remaining_limit()));
    // Example: with max_bets_per_day 10 and 8 bets already today, a batch of 3 makes 11 and is
    // refused.
    if (account.day_bets() + static_cast<int>(bets.size()) > account.max_bets_per_day)
        return refuse(path, kRefusalVoteNotAccepted, "more bets than the day allows");

    Record before = record();
    Confirmation c;
    c.t = token(20);
    c.inetid = s->inetid;
    c.session = s;
    c.bets = bets;
    c.total = total;
    // The signature of the posted batch lets vote_execute tell whether a program posts the same
    // bets again.
    c.signature = batch_signature(param);
    confirmations_[c.t] = c;
    confirmation_order_.push_back(c.t);
    // If the state file cannot be written the answer is a refusal, and no uh is issued for the
    // page.
    if (std::string why; !keep(before, &why))
        return refuse(path, kRefusalVoteNotAccepted, "the state file cannot be written: " + why);
    const std::string uh = issue_uh(s);
    Fields fields = session_fields(*s, uh, {{"uh", 2}, {"u", 3}});
    // Puts t right after the uh field, before u and the form-0 fields; the step to execute is
    // added last, in form 3.
    fields.insert(fields.begin() + 1, Field{"t", c.t, 1});
    fields.push_back(Field{"g", exchange::kVoteExecuteStep, 3});
    return {confirm_page(world_, bets, total, fields)};
}

Service::Page Service::vote_execute(const std::string& path, const Params& p) {
    if (world_.settings.closed) return refuse(path, kRefusalClosed, "closing hours");
    Page refused;
    // Only inetid is checked here; u is checked below in the way that suits the kind of
    // submission.
    auto s = session_for(path, p, Check{false, false, false}, refused);
    if (!s) return refused;
    if (value(p, "g") != exchange::kVoteExecuteStep)
        return refuse(path, kRefusalInvalidTransition, std::string("g is not ") + exchange::kVoteExecuteStep);
    Account& account = account_of(*s);
    // The confirmation page's form, submitted by a person, carries the PIN and
    // the total typed in and the session's u; the subscriber and P-ARS
    // numbers and the bets come from the session and the confirmation.
    const bool by_hand = !get(p, "i") && !get(p, "r");
    if (by_hand) {
        if (value(p, "p") != account.pin)
            return refuse(path, world_.settings.wrong_credentials_refusal, "wrong PIN typed on the confirmation page");
        if (value(p, "u") != s->u) return refuse(path, kRefusalInvalidTransition, "u is not the session's");
    } else {
        if (value(p, "i") != account.subscriber || value(p, "p") != account.pin || value(p, "r") != account.pars)
            return refuse(path, world_.settings.wrong_credentials_refusal,
                          "wrong subscriber number, PIN or P-ARS number");
        if (value(p, "u") != account.credentials())
            return refuse(path, kRefusalInvalidTransition, "u is not i, p and r joined");
    }

    auto it = confirmations_.find(value(p, "t"));
    // A confirmation read from the state file has lost its session.
    if (it == confirmations_.end() || it->second.inetid != s->inetid || !it->second.session)
        return refuse(path, kRefusalInvalidTransition, "t names no confirmation of this session");
    Confirmation& c = it->second;
    // Each t executes at most once; a second post of the same batch is refused.
    if (c.executed) return refuse(path, kRefusalInvalidTransition, "the batch of this t was executed already");
    auto param = [&](const std::string& name) { return get(p, name); };
    // A person's submission carries no bets, so the confirmed ones are used without a comparison.
    if (!by_hand && batch_signature(param) != c.signature)
        return refuse(path, kRefusalVoteNotAccepted, "the bets differ from the confirmed ones");
    // The confirmation saw every race on sale; one may have closed since,
    // and then the whole batch is refused.
    for (const auto& b : c.bets) {
        const Meeting* meeting = world_.meeting(b.course);
        const Race* race = meeting ? meeting->race(b.race) : nullptr;
        if (race && race->sale == Sale::Open) continue;
        // A race that is missing or closed counts as closed; only Sale::Before gets the message
        // that it is not on sale.
        const bool before = race && race->sale == Sale::Before;
        return refuse(path, kRefusalVoteNotAccepted,
                      "slot " + std::to_string(b.slot) + ": the sale of race " + std::to_string(b.race) +
                          " at racecourse " + std::to_string(b.course) +
                          (before ? " is not open any more" : " closed after the confirmation"),
                      course_name(b.course) + std::to_string(b.race) + "R" +
                          (before ? "は発売しておりません。" : "の発売は締め切られました。"));
    }
    // By hand without l, l takes the value of s. Example: with a confirmed total of 1200, s=1200
    // and no l passes, but s=1200 with l=1100 is refused.
    const std::string sv = value(p, "s"), lv = by_hand && !get(p, "l") ? sv : value(p, "l");
    if (!is_decimal(sv) || !is_decimal(lv) || std::stol(sv) != c.total || std::stol(lv) != c.total)
        return refuse(path, kRefusalVoteNotAccepted,
                      "s=" + sv + " and l=" + lv + " must both be the confirmed total " + std::to_string(c.total),
                      "合計金額が一致しません。");
    // Limit and bet count are checked again because other batches may have executed since the
    // confirmation.
    if (c.total > account.remaining_limit())
        return refuse(path, kRefusalLimitExceeded, "over the remaining purchase limit");
    if (account.day_bets() + static_cast<int>(c.bets.size()) > account.max_bets_per_day)
        return refuse(path, kRefusalVoteNotAccepted, "more bets than the day allows");

    Record before = record();
    // The receipt gets the account's next number and the current time; it is added to today's list
    // and the total is debited before the state is kept.
    Receipt receipt{account.next_receipt_no(), now_hms(), c.bets, 0};
    account.today.push_back(receipt);
    account.balance -= c.total;
    c.executed = true;

    nlohmann::json bets = nlohmann::json::array();
    for (const auto& b : c.bets) bets.push_back(bet_to_json(b));
    // The ledger entry for tests: receipt, time, account, t, total and the bets as JSON.
    votes_.push_back({{"receipt", receipt.no},
                      {"time", receipt.time},
                      {"inetid", account.inetid},
                      {"t", c.t},
                      {"total", c.total},
                      {"bets", bets}});
    // Recorded only once it is in the state file: a vote that cannot be
    // kept is not taken.
    if (std::string why; !keep(before, &why))
        return refuse(path, kRefusalVoteNotAccepted, "the state file cannot be written: " + why);
    std::cerr << "ipatsim: accepted receipt " << receipt.no << " with " << c.bets.size() << " bets, " << c.total
              << " yen" << std::endl;
    // The accepted page gets a fresh uh so the session can go on to inquiries.
    const std::string uh = issue_uh(s);
    return {accepted_page(receipt, account, session_fields(*s, uh, {{"uh", 3}, {"u", 1}, {"nm", 4}, {"zj", 2}}))};
}

// ---------------------------------------------------------------- inquiries

Service::Page Service::balance(const std::string& path, const Params& p) {
    Page refused;
    auto s = session_for(path, p, Check{true, false, false}, refused);
    if (!s) return refused;
    // The balance page answers only the inquiry step's g.
    if (value(p, "g") != exchange::kInquiryStep)
        return refuse(path, kRefusalInvalidTransition, std::string("g is not ") + exchange::kInquiryStep);
    const std::string uh = issue_uh(s);
    return {balance_page(account_of(*s), session_fields(*s, uh, {{"uh", 1}, {"u", 2}}))};
}

Service::Page Service::vote_contents(const std::string& path, const Params& p) {
    Page refused;
    auto s = session_for(path, p, Check{true, true, false}, refused);
    if (!s) return refused;
    const std::string g = value(p, "g"), k = value(p, "k"), n = value(p, "n");
    Account& account = account_of(*s);
    const Receipt* receipt = nullptr;
    // The latest-vote request needs the inquiry step and the fixed latest-receipt n, and answers
    // today's last receipt or none when there is none.
    if (k == exchange::kLatestVoteDay) {
        if (g != exchange::kInquiryStep || n != exchange::kLatestVoteReceipt)
            return refuse(path, kRefusalInvalidTransition,
                          std::string("the latest vote is asked with g=") + exchange::kInquiryStep +
                              " and n=" + std::string(exchange::kLatestVoteReceipt));
        if (!account.today.empty()) receipt = &account.today.back();
    } else if (k == exchange::kToday || k == exchange::kPreviousDay) {
        if (g != exchange::kVoteContentsStep)
            return refuse(path, kRefusalInvalidTransition,
                          std::string("vote contents are asked with g=") + exchange::kVoteContentsStep);
        // A receipt number here is exactly four digits.
        if (n.size() != 4 || !is_decimal(n))
            return refuse(path, kRefusalInvalidTransition, "n is not a receipt number");
        const auto& list = k == exchange::kToday ? account.today : account.previous_day;
        // If a number occurs twice in the list, the later receipt is shown.
        for (const auto& r : list)
            if (r.no == n) receipt = &r;
    } else {
        return refuse(path, kRefusalInvalidTransition, "k must be 1, 2 or 3");
    }
    // A receipt that is not found still gives the vote contents page, with a null receipt, rather
    // than a refusal.
    const std::string uh = issue_uh(s);
    return {vote_contents_page(receipt, session_fields(*s, uh, {{"uh", 2}, {"u", 1}, {"nm", 3}, {"zj", 4}}))};
}

Service::Page Service::receipt_list(const std::string& path, const Params& p) {
    Page refused;
    auto s = session_for(path, p, Check{true, true, false}, refused);
    if (!s) return refused;
    const std::string g = value(p, "g"), k = value(p, "k");
    if (g != exchange::kInquiryStep)
        return refuse(path, kRefusalInvalidTransition, std::string("g is not ") + exchange::kInquiryStep);
    // Only today's and the previous day's lists can be listed.
    if (k != exchange::kToday && k != exchange::kPreviousDay)
        return refuse(path, kRefusalInvalidTransition, "k must be 1 or 2");
    Account& account = account_of(*s);
    const std::string uh = issue_uh(s);
    return {receipt_list_page(k == exchange::kToday ? account.today : account.previous_day, k == exchange::kToday,
                              session_fields(*s, uh, {{"uh", 4}, {"u", 3}, {"nm", 1}, {"zj", 2}}))};
}

// ---------------------------------------------------------------- screens

Service::Page Service::menu_screen(const std::string& path, const Params& p) {
    // Vote entry is the default; odds and flash voting are vote pages too. Training and the
    // inquiry menu stay open during closing hours.
    Screen screen = Screen::VoteEntry;
    bool vote_page = true;
    if (path == exchange::kOddsVoteCgi)
        screen = Screen::OddsVote;
    else if (path == exchange::kFlashVoteCgi)
        screen = Screen::FlashVote;
    else if (path == exchange::kTrainingCgi) {
        screen = Screen::Training;
        vote_page = false;
    } else if (path == exchange::kInquiryMenuCgi) {
        screen = Screen::InquiryMenu;
        vote_page = false;
    }
    // As in vote_confirm, closing hours refuse before the session is looked at.
    if (vote_page && world_.settings.closed) return refuse(path, kRefusalClosed, "closing hours");
    Page refused;
    auto s = session_for(path, p, Check{true, true, false}, refused);
    if (!s) return refused;
    if (value(p, "g") != kMenuG) return refuse(path, kRefusalInvalidTransition, "g is not the menu's");
    const std::string uh = issue_uh(s);
    return {screen_page(screen, world_,
                        session_fields(*s, uh, {{"g_menu", 1}, {"uh", 3}, {"u", 2}, {"nm", 1}, {"zj", 4}}))};
}

// No session is used: the request needs only the info step's g and an i that names a known
// INET-ID. The page has only the g field, with no session fields.
Service::Page Service::info_site(const std::string& path, const Params& p) {
    if (value(p, "g") != exchange::kInfoMenuStep)
        return refuse(path, kRefusalInvalidTransition, std::string("g is not ") + exchange::kInfoMenuStep);
    if (!world_.account(value(p, "i"))) return refuse(path, world_.settings.wrong_inetid_refusal, "i is no INET-ID");
    return {screen_page(Screen::InfoMenu, world_, {{"g", exchange::kInfoMenuStep, 2}})};
}

Service::Page Service::account_site(const std::string& path, const Params& p) {
    Page refused;
    // The account check compares nbc, nbf and mpnf, and i when it is present.
    auto s = session_for(path, p, Check{true, false, true}, refused);
    if (!s) return refused;
    const std::string uh = issue_uh(s);
    const Screen screen = path == exchange::kAccountMenuPath ? Screen::AccountMenu : Screen::PinChange;
    return {screen_page(screen, world_,
                        session_fields(*s, uh, {{"uh", 1}, {"u", 3}, {"nbc", 2}, {"nbf", 4}, {"mpnf", 3}}))};
}

// ---------------------------------------------------------------- controls

void Service::control_reset(httplib::Response& res) {
    // Restores world_ from initial_ and empties tokens, sessions, remembered refusals,
    // confirmations, the ledger, pending faults and the request log, then writes the state file.
    std::lock_guard lock(mu_);
    Record before = record();
    world_ = initial_;
    top_tokens_.clear();
    sessions_.clear();
    refused_logins_.clear();
    confirmations_.clear();
    confirmation_order_.clear();
    votes_.clear();
    refusals_.clear();
    faults_.clear();
    requests_.clear();
    if (std::string why; !keep(before, &why)) return state_not_written(res, why);
    res.set_content("{\"ok\":true}", "application/json");
}

// The body is one JSON object or an array of them, read in order. A bad item answers 400, and none
// of the faults built so far are added then. closed is applied once all items are read; an item
// without action only sets closed or clear.
void Service::control_fault(const httplib::Request& req, httplib::Response& res) {
    auto error = [&](const std::string& what) {
        res.status = 400;
        res.set_content(nlohmann::json{{"ok", false}, {"error", what}}.dump(), "application/json");
    };
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return error("body is not JSON");
    std::vector<nlohmann::json> items =
        body.is_array() ? body.get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>{body};
    std::lock_guard lock(mu_);
    std::vector<Fault> added;
    std::optional<bool> closed;  // set once every item is read
    for (const auto& j : items) {
        if (!j.is_object()) return error("a fault is a JSON object");
        if (j.contains("closed")) {
            if (!j["closed"].is_boolean()) return error("\"closed\" is true or false");
            closed = j["closed"].get<bool>();
        }
        if (j.value("clear", false)) faults_.clear();
        if (!j.contains("action")) continue;
        Fault f;
        // A path of "any" or "*" becomes empty, which matches every page path in pre_route.
        const std::string path = j.value("path", std::string("any"));
        f.path = (path == "any" || path == "*") ? "" : path;
        f.count = j.value("count", 1);
        if (f.count < 1) return error("\"count\" is at least 1");
        const std::string action = j.value("action", std::string());
        if (action == "refusal") {
            f.action = Action::Refusal;
            const auto& r = j.value("refusal", nlohmann::json());
            // The row is given as an integer or as a string for refusal_row, which takes a name or
            // "1".."13". Any other type, or an unknown name, gives 0 and is rejected by the range
            // check.
            f.row = r.is_number_integer() ? r.get<int>() : r.is_string() ? refusal_row(r.get<std::string>()) : 0;
            if (f.row < 1 || f.row > kRefusalRows) return error("\"refusal\" is a row 1..13 or a refusal name");
        } else if (action == "server_error") {
            f.action = Action::ServerError;
        } else if (action == "delay") {
            f.action = Action::Delay;
            f.ms = j.value("ms", 0L);
            if (f.ms < 0) return error("\"ms\" is not negative");
        } else if (action == "drop") {
            f.action = Action::Drop;
        } else if (action == "empty") {
            f.action = Action::Empty;
        } else {
            return error("\"action\" is refusal, server_error, delay, drop or empty");
        }
        f.after = j.value("after", false);
        f.skip = j.value("skip", 0);
        if (f.skip < 0) return error("\"skip\" is not negative");
        // post_route cannot hold a finished answer back, so after is refused with delay.
        if (f.after && f.action == Action::Delay)
            return error("\"after\" goes with refusal, server_error, drop or empty");
        added.push_back(f);
    }
    if (closed) {
        Record before = record();
        world_.settings.closed = *closed;
        if (std::string why; !keep(before, &why)) return state_not_written(res, why);
    }
    // New faults go after the pending ones, so an earlier fault for the same path is tried first.
    faults_.insert(faults_.end(), added.begin(), added.end());
    res.set_content(
        nlohmann::json{{"ok", true}, {"pending", faults_.size()}, {"closed", world_.settings.closed}}.dump(),
        "application/json");
}

// Changes go into a copy, next, and reach world_ only if every part of the body is valid; a
// rejected body changes nothing.
void Service::control_config(const httplib::Request& req, httplib::Response& res) {
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mu_);
    Settings next = world_.settings;
    bool ok = body.is_object();
    if (ok) {
        next.session_timeout_ms = body.value("session_timeout_ms", next.session_timeout_ms);
        // A key that is absent keeps the current row; a value that is neither an integer nor a
        // string becomes 0 and fails the range check.
        auto row = [&](const char* key, int current) {
            if (!body.contains(key)) return current;
            const auto& v = body[key];
            return v.is_number_integer() ? v.get<int>() : v.is_string() ? refusal_row(v.get<std::string>()) : 0;
        };
        next.wrong_inetid_refusal = row("wrong_inetid_refusal", next.wrong_inetid_refusal);
        next.wrong_credentials_refusal = row("wrong_credentials_refusal", next.wrong_credentials_refusal);
        ok = next.session_timeout_ms > 0 && next.wrong_inetid_refusal >= 1 &&
             next.wrong_inetid_refusal <= kRefusalRows && next.wrong_credentials_refusal >= 1 &&
             next.wrong_credentials_refusal <= kRefusalRows;
    }
    // "sales": [{"course": 5, "race": 3, "sale": "closed"}, ...]; a missing
    // course or race means every one: a race's sales close as the day goes on.
    std::vector<std::pair<Race*, Sale>> sales;
    if (ok && body.contains("sales")) {
        ok = body["sales"].is_array();
        // Example: {"course": 5, "sale": "closed"} with no race closes every race at course 5.
        // Race numbers are 1-based positions in the meeting's list.
        for (const auto& j : ok ? body["sales"] : nlohmann::json::array()) {
            const std::string sale = j.is_object() ? j.value("sale", std::string()) : std::string();
            // An unknown sale string maps to Before here, but the check below rejects it before
            // anything is applied.
            const Sale to = sale == "open" ? Sale::Open : sale == "closed" ? Sale::Closed : Sale::Before;
            if (sale != "open" && sale != "closed" && sale != "before") {
                ok = false;
                break;
            }
            const int course = j.value("course", 0), race = j.value("race", 0);
            for (auto& m : world_.meetings)
                for (size_t r = 0; r < m.races.size(); ++r)
                    if ((course == 0 || m.course == course) && (race == 0 || static_cast<int>(r) + 1 == race))
                        sales.emplace_back(&m.races[r], to);
        }
    }
    if (!ok) {
        res.status = 400;
        res.set_content("{\"ok\":false,\"error\":\"bad settings\"}", "application/json");
        return;
    }
    Record before = record();
    // Sales are set only after every entry has been checked.
    for (auto& [race, sale] : sales) race->sale = sale;
    world_.settings = next;
    if (std::string why; !keep(before, &why)) return state_not_written(res, why);
    res.set_content("{\"ok\":true}", "application/json");
}

// Answers a control call with 500 and the reason that keep reported.
void Service::state_not_written(httplib::Response& res, const std::string& why) {
    res.status = 500;
    res.set_content(nlohmann::json{{"ok", false}, {"error", "the state file cannot be written: " + why}}.dump(),
                    "application/json");
}

// Confirmations appear in the order they were made; a t no longer in the map is skipped. Requests
// and refusals are copied from their deques into arrays.
nlohmann::json Service::ledger_json() {
    nlohmann::json confirmations = nlohmann::json::array();
    for (const auto& t : confirmation_order_) {
        const auto it = confirmations_.find(t);
        if (it == confirmations_.end()) continue;
        nlohmann::json bets = nlohmann::json::array();
        for (const auto& b : it->second.bets) bets.push_back(bet_to_json(b));
        confirmations.push_back({{"t", t},
                                 {"inetid", it->second.inetid},
                                 {"total", it->second.total},
                                 {"executed", it->second.executed},
                                 {"bets", bets}});
    }
    return {{"votes", votes_},
            {"confirmations", confirmations},
            {"requests", nlohmann::json(std::vector<nlohmann::json>(requests_.begin(), requests_.end()))},
            {"refusals", nlohmann::json(std::vector<nlohmann::json>(refusals_.begin(), refusals_.end()))}};
}

// Gives each account its balance, the day's buying figures and the receipt numbers of both days,
// together with the settings and the pending faults.
nlohmann::json Service::state_json() {
    nlohmann::json accounts = nlohmann::json::array();
    for (const auto& a : world_.accounts) {
        std::vector<std::string> today, previous;
        for (const auto& r : a.today) today.push_back(r.no);
        for (const auto& r : a.previous_day) previous.push_back(r.no);
        accounts.push_back({{"inetid", a.inetid},
                            {"balance", a.balance},
                            {"day_buy", a.day_buy()},
                            {"remaining_limit", a.remaining_limit()},
                            {"day_bets", a.day_bets()},
                            {"receipts_today", today},
                            {"receipts_previous_day", previous}});
    }
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& f : faults_) {
        static const char* const names[] = {"refusal", "server_error", "delay", "drop"};
        faults.push_back({{"path", f.path.empty() ? "any" : f.path},
                          {"count", f.count},
                          {"action", names[static_cast<int>(f.action)]},
                          {"refusal", f.row},
                          {"ms", f.ms},
                          {"after", f.after},
                          {"skip", f.skip}});
    }
    // Many uhs can lead to one Session, so sessions are counted by distinct pointer. Example: a
    // session that has been given five uhs counts once.
    std::set<const Session*> live;
    for (const auto& [uh, s] : sessions_) live.insert(s.get());
    return {{"date", world_.date.iso()},
            {"weekday", world_.date.weekday()},
            {"closed", world_.settings.closed},
            {"session_timeout_ms", world_.settings.session_timeout_ms},
            {"wrong_inetid_refusal", world_.settings.wrong_inetid_refusal},
            {"wrong_credentials_refusal", world_.settings.wrong_credentials_refusal},
            {"sessions", live.size()},
            {"faults", faults},
            {"accounts", accounts}};
}

}  // namespace ipatsim
