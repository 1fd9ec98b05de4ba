#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "relay_os.h"

// Passed to posix_spawnp so the browser inherits the driver's environment.
extern char** environ;

namespace navibot::os {

namespace {

int fd_of(Socket s) { return static_cast<int>(s); }

}  // namespace

Socket listen_loopback(int& port, std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return kNoSocket;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into port.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        ::close(fd);
        return kNoSocket;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    port = ntohs(addr.sin_port);
    return fd;
}

Socket accept_connection(Socket listener) {
    // Non-blocking and close-on-exec are set in one call; no pending connection also yields
    // kNoSocket.
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return kNoSocket;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::vector<Socket> wait_readable(const std::vector<Socket>& sockets, int timeout_ms) {
    std::vector<pollfd> fds;
    for (Socket s : sockets) fds.push_back({fd_of(s), POLLIN, 0});
    std::vector<Socket> ready;
    // A timeout or poll error gives an empty list; ready sockets keep their input order.
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return ready;
    for (size_t i = 0; i < fds.size(); ++i) {
        // A hang-up or error counts as readable so the next receive reports it (0 or -2).
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(sockets[i]);
    }
    return ready;
}

long receive(Socket socket, char* buffer, size_t size) {
    ssize_t n = ::recv(fd_of(socket), buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    // -1 means try again later; -2 means the socket is broken.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool send_all(Socket socket, std::string_view data, int timeout_ms) {
    size_t at = 0;
    while (at < data.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        ssize_t n = ::send(fd_of(socket), data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{fd_of(socket), POLLOUT, 0};
        // timeout_ms bounds each wait for room, not the whole send.
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
    }
    return true;
}

void close_socket(Socket socket) {
    if (socket != kNoSocket) ::close(fd_of(socket));
}

bool random_bytes(unsigned char* buffer, size_t size) {
    size_t at = 0;
    while (at < size) {
        // getrandom may return fewer bytes than asked, hence the loop.
        ssize_t n = ::getrandom(buffer + at, size - at, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

BrowserProcess start_browser(const std::string& command, const std::string& address) {
    // Without a command, the address goes to xdg-open; otherwise the address is expanded into the
    // command before it is split into words.
    std::vector<std::string> words = command.empty() ? std::vector<std::string>{"xdg-open", address}
                                                     : split_command_line(expand_browser_command(command, address));
    BrowserProcess process;
    if (words.empty()) {
        process.error = "no program in BROWSER";
        return process;
    }
    std::vector<char*> argv;
    // argv points into words, which must outlive posix_spawnp.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The browser's own messages do not belong on the driver's streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns the error number rather than setting errno.
        process.error = words[0] + ": " + std::strerror(rc);
        return process;
    }
    process.started = true;
    process.handle = pid;
    return process;
}

std::optional<int> browser_exit_status(BrowserProcess& process) {
    if (process.handle <= 0) return std::nullopt;
    int status = 0;
    // WNOHANG: nullopt while the browser still runs.
    pid_t r = ::waitpid(static_cast<pid_t>(process.handle), &status, WNOHANG);
    if (r == 0) return std::nullopt;
    // Once reaped, or after a waitpid error, handle is 0, so later calls return nullopt.
    process.handle = 0;
    if (r < 0) return std::nullopt;
    // A signal gives 128 plus its number: SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace navibot::os
