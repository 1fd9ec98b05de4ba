// ipatsim: a stand-in for the IPAT betting service on loopback.
//
//   ipatsim --http-port N [--https-port M --cert FILE --key FILE]
//           [--data FILE] [--state FILE] [--bind ADDRESS] [--exit-with-parent]
//
// Port 0 picks a free port; a port that another program listens on is
// refused (exit status 1), never shared. Without --https-port only plain
// HTTP is served (the Windows build has no TLS at all). With --state the
// day goes on from FILE when it exists, and FILE is rewritten after every
// change of the day's record (state.h); a FILE that is not a state of this
// day is refused (exit status 2). When the ports listen, one line
// "ipatsim http=PORT https=PORT" ("ipatsim http=PORT" for HTTP alone) goes
// to standard output, after "ipatsim state new DATE" or "ipatsim state kept
// DATE votes=N last=RECEIPT" (last=- for none) with --state. SIGTERM or
// SIGINT (Ctrl+C, Ctrl+Break or the console closed on Windows) stops it, and
// so does a POST to /__sim/stop; so does the end of the parent process with
// --exit-with-parent (POSIX: for scripts that must not leave a simulator
// behind).

#if defined(_WIN32)
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h
#include <windows.h>
#else
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <signal.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "model.h"
#include "service.h"

namespace {

void usage() {
    std::cerr << "usage: ipatsim --http-port N [--https-port M --cert FILE --key FILE] [--data FILE] "
                 "[--state FILE] [--bind ADDRESS] [--exit-with-parent]\n";
}

#if defined(_WIN32)
// The stop of the simulator: asked by the console or by /__sim/stop.
std::mutex g_stop_mu;
std::condition_variable g_stop_cv;
bool g_stop = false;

void request_stop() {
    std::lock_guard lock(g_stop_mu);
    g_stop = true;
    g_stop_cv.notify_all();
}

BOOL WINAPI on_console(DWORD) {
    request_stop();
    return TRUE;
}
#else
void request_stop() { kill(getpid(), SIGTERM); }
#endif

bool parse_port(const std::string& text, int& port) {
    try {
        size_t used = 0;
        port = std::stoi(text, &used);
        return used == text.size() && port >= 0 && port <= 65535;
    } catch (...) {
        return false;
    }
}

int bind_server(httplib::Server& server, const std::string& host, int port) {
    if (port == 0) return server.bind_to_any_port(host);
    return server.bind_to_port(host, port) ? port : -1;
}

// Why a port could not be had, for the message that names it.
std::string bind_failure() {
#if defined(_WIN32)
    const int code = WSAGetLastError();
    if (code == WSAEADDRINUSE || code == WSAEACCES)
        return "the port is in use: another simulator or another program listens there";
    return "Winsock error " + std::to_string(code);
#else
    const int code = errno;
    if (code == EADDRINUSE) return "the port is in use: another simulator or another program listens there";
    return std::strerror(code);
#endif
}

void tune(httplib::Server& server) {
#if !defined(_WIN32)
    // cpp-httplib's default sets SO_REUSEPORT, with which a second simulator
    // would listen on the same port and take half of the requests. Only
    // SO_REUSEADDR: a restart may take the port of one just stopped (its
    // connections in TIME_WAIT), never the port of one that listens.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
#endif
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
}

}  // namespace

int main(int argc, char** argv) {
    int http_port = -1, https_port = -1;
    std::string cert, key, data, state, bind = "127.0.0.1";
    bool exit_with_parent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        bool ok = true;
        if (arg == "--http-port")
            ok = next(v) && parse_port(v, http_port);
        else if (arg == "--https-port")
            ok = next(v) && parse_port(v, https_port);
        else if (arg == "--cert")
            ok = next(cert);
        else if (arg == "--key")
            ok = next(key);
        else if (arg == "--data")
            ok = next(data);
        else if (arg == "--state")
            ok = next(state) && !state.empty();
        else if (arg == "--bind")
            ok = next(bind);
        else if (arg == "--exit-with-parent")
            exit_with_parent = true;
        else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else
            ok = false;
        if (!ok) {
            std::cerr << "ipatsim: bad argument " << arg << "\n";
            usage();
            return 2;
        }
    }
    const bool tls = https_port >= 0;
    if (http_port < 0 || (tls && (cert.empty() || key.empty()))) {
        usage();
        return 2;
    }
#if defined(_WIN32)
    if (tls) {
        std::cerr << "ipatsim: the Windows build serves plain HTTP only (no --https-port)\n";
        return 2;
    }
#endif

    ipatsim::World world;
    try {
        if (data.empty()) {
            world = ipatsim::default_world();
        } else {
            std::ifstream in(data);
            if (!in) {
                std::cerr << "ipatsim: cannot read " << data << "\n";
                return 2;
            }
            world = ipatsim::world_from_json(nlohmann::json::parse(in));
        }
    } catch (const std::exception& e) {
        std::cerr << "ipatsim: " << e.what() << "\n";
        return 2;
    }

#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console, TRUE);
    (void)exit_with_parent;
#else
    // Signals are taken by this thread alone, with sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (exit_with_parent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) return 0;  // the parent is gone already
    }
#endif

    const std::string day = world.date.iso();
    std::unique_ptr<ipatsim::Service> day_service;
    try {
        day_service = std::make_unique<ipatsim::Service>(std::move(world), state);
    } catch (const std::exception& e) {
        std::cerr << "ipatsim: " << e.what() << "\n";
        return 2;
    }
    ipatsim::Service& service = *day_service;
    std::vector<std::unique_ptr<httplib::Server>> servers;
    servers.push_back(std::make_unique<httplib::Server>());
#if !defined(_WIN32)
    if (tls) {
        auto https = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!https->is_valid()) {
            std::cerr << "ipatsim: cannot use the certificate " << cert << " and key " << key << "\n";
            return 2;
        }
        servers.push_back(std::move(https));
    }
#endif
    for (auto& s : servers) {
        tune(*s);
        service.install(*s);
        s->Post("/__sim/stop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\": true}", "application/json");
            request_stop();
        });
    }
    // A port that another listener has is refused, never shared.
    const int hp = bind_server(*servers[0], bind, http_port);
    if (hp <= 0) {
        const std::string why = bind_failure();  // before any output changes the error
        std::cerr << "ipatsim: cannot listen on " << bind << " port " << http_port << " (HTTP): " << why << "\n";
        return 1;
    }
    const int sp = tls ? bind_server(*servers[1], bind, https_port) : 0;
    if (tls && sp <= 0) {
        const std::string why = bind_failure();
        std::cerr << "ipatsim: cannot listen on " << bind << " port " << https_port << " (HTTPS): " << why << "\n";
        return 1;
    }

    // The ports are this simulator's: now the state file is its too.
    if (std::string why; !service.write_state(&why)) {
        std::cerr << "ipatsim: cannot write the state file " << state << ": " << why << "\n";
        return 2;
    }
    if (const auto& kept = service.kept())
        std::printf("ipatsim state kept %s votes=%zu last=%s\n", day.c_str(), kept->votes,
                    kept->last_receipt.empty() ? "-" : kept->last_receipt.c_str());
    else if (!state.empty())
        std::printf("ipatsim state new %s\n", day.c_str());

    std::vector<std::thread> threads;
    for (auto& s : servers) threads.emplace_back([&s] { s->listen_after_bind(); });
    if (tls)
        std::printf("ipatsim http=%d https=%d\n", hp, sp);
    else
        std::printf("ipatsim http=%d\n", hp);
    std::fflush(stdout);

#if defined(_WIN32)
    {
        std::unique_lock lock(g_stop_mu);
        g_stop_cv.wait(lock, [] { return g_stop; });
    }
    std::cerr << "ipatsim: stopping" << std::endl;
#else
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::cerr << "ipatsim: stopping on signal " << sig << "\n";
#endif
    service.stop();
    for (auto& s : servers) s->stop();
    for (auto& t : threads) t.join();
    return 0;
}
