/*
 * Support for end-to-end tests of NAVIBOT.exe. `DriverDir` copies the executable into a temporary
 * folder whose name contains a space, writes its input files there, and runs it as a child process
 * with stderr captured to a file, killing it after three minutes. The free functions reach ipatsim
 * over HTTP through `betpilot::testing` or over raw loopback sockets. `CookieServer` answers one
 * connection at a time on a background thread, recording requests under a mutex. Windows and POSIX
 * differ only in socket types and in how the child is started and waited for.
 */
#include "harness.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <stdexcept>
#include <thread>

#include "platform.h"
#include "test_support.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace navibot::test {

namespace {

// A run that is still going after this long is killed and reported as exit code -2.
constexpr auto kHangGuard = std::chrono::minutes(3);

#ifdef _WIN32
using socklen_t = int;
using Socket = SOCKET;
void close_socket(Socket s) { closesocket(s); }
bool valid(Socket s) { return s != INVALID_SOCKET; }
struct WinsockInit {
    WinsockInit() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
};
// Winsock must be started before any socket call; the function-local static does this once, and
// every function here that opens a socket calls this first.
void ensure_sockets() { static WinsockInit init; }
#else
using Socket = int;
void close_socket(Socket s) { close(s); }
bool valid(Socket s) { return s >= 0; }
void ensure_sockets() {}
#endif

// The base address comes from IPATSIM_HTTP_URL. An empty reply is taken as failure, so an endpoint
// answering with an empty body also throws.
std::string control_call(const std::string& method, const std::string& path, const std::string& body) {
    const std::string base = ipatsim_http();
    if (base.empty()) throw std::runtime_error("IPATSIM_HTTP_URL is not set: run through tests/support/with-ipatsim");
    std::string reply = betpilot::testing::http_request(base, method, path, body);
    if (reply.empty()) throw std::runtime_error("ipatsim control call failed: " + method + " " + path);
    return reply;
}

}  // namespace

// A space in the folder's name: the library puts the path on the command
// line unquoted, and the driver must still find its folder and "-window".
DriverDir::DriverDir() : dir_("navibot test-"), base_(dir_.base()) {
    // The driver is taken from the running test binary's folder; `fs::copy_file` throws if it is
    // missing there.
    fs::copy_file(fs::path(sys::exe_dir()) / "NAVIBOT.exe", dir_.path() / "NAVIBOT.exe");
}

// `base_` ends with a separator, so file names are appended by plain concatenation.
void DriverDir::write(const std::string& name, const std::string& data) const {
    if (!sys::write_file(base_ + name, data)) throw std::runtime_error("cannot write " + name);
}

bool DriverDir::exists(const std::string& name) const { return fs::exists(fs::path(base_ + name)); }

std::string DriverDir::read(const std::string& name) const {
    std::string out;
    if (!sys::read_file(base_ + name, out)) throw std::runtime_error("cannot read " + name);
    return out;
}

// Every line gets CR LF, the last one included.
void DriverDir::request(std::initializer_list<std::string> lines) const {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    write("NAVIBOT.dat", text);
}

DriverExit DriverDir::run(bool window) const {
    DriverExit result;
    const std::string err_path = base_ + "stderr.txt";
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
#ifdef _WIN32
    // As the library starts it: the unquoted path, hidden, the option after a space.
    std::string cmd = base_ + "NAVIBOT.exe" + (window ? " -window" : "");
    // The handle is inheritable so the child can write to it; stdout and stderr both go to this
    // one file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdError = err;
    si.hStdOutput = err;
    PROCESS_INFORMATION pi{};
    BOOL ok =
        CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi);
    // The parent's copy of the handle is closed at once; the child keeps its inherited one.
    CloseHandle(err);
    if (!ok) throw std::runtime_error("cannot start " + cmd);
    DWORD code = 0;
    // Polls every 100 ms. Past the deadline, -2 is stored as a sentinel so that
    // `GetExitCodeProcess` is skipped and the kill reads as -2.
    while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, INFINITE);
            code = static_cast<DWORD>(-2);
            break;
        }
    }
    if (code != static_cast<DWORD>(-2)) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    result.exit_code = static_cast<int>(code);
#else
    std::string exe = base_ + "NAVIBOT.exe";
    std::string opt = "-window";
    // Without `-window` the null in the second slot ends argv early, so the child gets only its
    // path.
    char* argv[] = {exe.data(), window ? opt.data() : nullptr, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only stderr goes to the file; stdout goes to /dev/null here, unlike on Windows.
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
    int status = 0;
    while (true) {
        // Polls without blocking every 5 ms so the deadline can be checked.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // -1 marks the kill and becomes -2. A normal exit gives its status; death by another signal
    // gives 128 plus the signal number, for example SIGABRT (6) gives 134.
    result.exit_code = status == -1 ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    // A failed read leaves `stderr_text` empty. The file is removed so it does not stay in the
    // folder the tests inspect.
    sys::read_file(err_path, result.stderr_text);
    sys::remove_file(err_path);
    return result;
}

std::string ipatsim_http() { return betpilot::testing::env_var("IPATSIM_HTTP_URL"); }
std::string ipatsim_https() { return betpilot::testing::env_var("IPATSIM_HTTPS_URL"); }

// A path of the Linux host, seen by a Wine program through drive Z:.
std::string ipatsim_ca_file() { return betpilot::testing::host_path(betpilot::testing::env_var("IPATSIM_CA_FILE")); }

std::string control_post(const std::string& path, const std::string& json) { return control_call("POST", path, json); }

std::string control_get(const std::string& path) { return control_call("GET", path, ""); }

// The address leaves the port at zero, so bind picks a free loopback port and `getsockname` reads
// it back.
int closed_port() {
    ensure_sockets();
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close_socket(s);  // nothing listens there any more
    return ntohs(addr.sin_port);
}

namespace {

// On a refused connection the socket is closed and the platform's invalid socket value is
// returned.
Socket connect_loopback(int port) {
    ensure_sockets();
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_socket(s);
#ifdef _WIN32
        return INVALID_SOCKET;
#else
        return -1;
#endif
    }
    return s;
}

}  // namespace

// Before any sending, a 30-second receive timeout is set, as milliseconds in a DWORD on Windows
// and as a `timeval` on POSIX. Sending stops on the first error, and reading stops at close, error
// or timeout, so a partial reply can be returned.
std::string exchange(int port, const std::string& bytes) {
    Socket s = connect_loopback(port);
    if (!valid(s)) return {};
#ifdef _WIN32
    DWORD timeout = 30000;
#else
    timeval timeout{30, 0};
#endif
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = static_cast<int>(send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[4096];
    int n;
    while ((n = static_cast<int>(recv(s, buf, sizeof buf, 0))) > 0) reply.append(buf, static_cast<size_t>(n));
    close_socket(s);
    return reply;
}

bool port_open(int port) {
    Socket s = connect_loopback(port);
    if (!valid(s)) return false;
    close_socket(s);
    return true;
}

// Shared by the constructor, the accept thread and the destructor. `mu` guards `requests` and
// `sessions`; `stopping` is atomic because the thread reads it without the lock.
struct CookieServer::State {
    Socket listener;
    int port = 0;
    std::mutex mu;
    std::vector<std::string> requests;
    int sessions = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

namespace {

// Matching is case-sensitive and needs a preceding CR LF, so the request line never matches. The
// value starts after the CR LF, the name and the colon: for "Cookie" that is at + 3 + 6 = at + 9.
// Leading spaces are stripped, and a missing header gives an empty string.
std::string header_value(const std::string& head, const std::string& name) {
    size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    size_t begin = at + 3 + name.size();
    size_t end = head.find("\r\n", begin);
    std::string v = head.substr(begin, end - begin);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
}

}  // namespace

// Binds port 0 for a free loopback port with a backlog of 8; any failure throws before the thread
// starts.
CookieServer::CookieServer() : state_(new State) {
    ensure_sockets();
    State& st = *state_;
    st.listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(st.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(st.listener, 8) != 0 ||
        getsockname(st.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("the cookie server cannot listen");
    }
    st.port = ntohs(addr.sin_port);
    // The thread holds `st` by reference; the `State` outlives it because the destructor joins
    // before deleting it.
    st.thread = std::thread([&st] {
        while (!st.stopping) {
            Socket c = accept(st.listener, nullptr, nullptr);
            if (!valid(c)) continue;
            if (st.stopping) {
                close_socket(c);
                break;
            }
            std::string head;
            char buf[2048];
            int n;
            // Only the head is read, up to the blank line; any request body is ignored.
            while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0) {
                head.append(buf, static_cast<size_t>(n));
            }
            size_t sp1 = head.find(' ');
            size_t sp2 = head.find(' ', sp1 + 1);
            // The path is the text between the first two spaces, or "?" when there is no space at
            // all.
            std::string path = sp1 == std::string::npos ? "?" : head.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string cookie = header_value(head, "Cookie");
            std::string extra;
            {
                std::lock_guard lock(st.mu);
                st.requests.push_back(path + " " + (cookie.empty() ? "-" : cookie));
                // Only "/" starts a session, so successive top-page visits get SID=1, SID=2 and so
                // on.
                if (path == "/") extra = "Set-Cookie: SID=" + std::to_string(++st.sessions) + "; Path=/\r\n";
            }
            std::string body = "<html><body>" + path + "</body></html>";
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n" + extra +
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
            send(c, reply.data(), static_cast<int>(reply.size()), 0);
            close_socket(c);
        }
    });
}

// Setting `stopping` first means the wake-up connection below is closed unanswered and ends the
// loop; only after the join is the listener closed and the `State` freed.
CookieServer::~CookieServer() {
    state_->stopping = true;
    // Wake the accept with one last connection.
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(state_->port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close_socket(s);
    state_->thread.join();
    close_socket(state_->listener);
    delete state_;
}

std::string CookieServer::base() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// The recorded list is swapped out under the lock, so each call returns only what arrived since
// the previous call.
std::vector<std::string> CookieServer::take_requests() {
    std::lock_guard lock(state_->mu);
    return std::exchange(state_->requests, {});
}

}  // namespace navibot::test
