/*
 * Windows socket and process layer for the relay: a loopback TCP listener, non-blocking accepted
 * connections, a select-based wait for readable sockets, receive and send wrappers, system random
 * bytes and the browser launch. Sockets cross the interface as the integer Socket type, turned
 * back with sock_of, and kNoSocket marks failure. Winsock is started once, on the first listen. A
 * browser started from a command line leaves its process handle in BrowserProcess for
 * browser_exit_status to poll, while one opened through the shell leaves none.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include "betpilot/cp932.h"
#include "relay_os.h"

namespace navibot::os {

namespace {

SOCKET sock_of(Socket s) { return static_cast<SOCKET>(s); }

bool winsock_ready() {
    // The lambda runs once per process and its result is cached, so a failed WSAStartup is not
    // retried.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// The browser's command line and the address are in the system's code page.
std::wstring from_acp(const std::string& text) { return betpilot::win32::widen(text, CP_ACP); }

}  // namespace

Socket listen_loopback(int& port, std::string& error) {
    if (!winsock_ready()) {
        error = "Winsock cannot be started";
        return kNoSocket;
    }
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = "no socket (error " + std::to_string(WSAGetLastError()) + ")";
        return kNoSocket;
    }
    // No other program may take over the port while it is the relay's.
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    // Clearing the inherit flag keeps a child process from holding the listening socket open.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it chose.
    addr.sin_port = 0;
    int len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on 127.0.0.1 (error " + std::to_string(WSAGetLastError()) + ")";
        ::closesocket(s);
        return kNoSocket;
    }
    // Non-blocking, so accept returns at once when no connection is waiting.
    u_long nonblocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
    // port is written only on success.
    port = ntohs(addr.sin_port);
    return static_cast<Socket>(s);
}

Socket accept_connection(Socket listener) {
    SOCKET c = ::accept(sock_of(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) return kNoSocket;
    SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    u_long nonblocking = 1;
    ::ioctlsocket(c, FIONBIO, &nonblocking);
    // TCP_NODELAY sends small replies at once instead of holding them to merge.
    BOOL one = TRUE;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<Socket>(c);
}

std::vector<Socket> wait_readable(const std::vector<Socket>& sockets, int timeout_ms) {
    std::vector<Socket> ready;
    fd_set set;
    FD_ZERO(&set);
    for (Socket s : sockets) {
        // Sockets beyond FD_SETSIZE are not watched in this call.
        if (set.fd_count < FD_SETSIZE) FD_SET(sock_of(s), &set);
    }
    // A timeout of 1500 ms gives 1 second and 500000 microseconds.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (set.fd_count == 0) {
        // With nothing to watch, sleeping for the timeout keeps the caller's loop from spinning.
        Sleep(static_cast<DWORD>(timeout_ms));
        return ready;
    }
    // A timeout and a select error both yield an empty list.
    if (::select(0, &set, nullptr, nullptr, &tv) <= 0) return ready;
    for (Socket s : sockets) {
        if (FD_ISSET(sock_of(s), &set)) ready.push_back(s);
    }
    return ready;
}

long receive(Socket socket, char* buffer, size_t size) {
    int n = ::recv(sock_of(socket), buffer, static_cast<int>(size), 0);
    // 0 means the peer closed the connection, -1 means no data yet on the non-blocking socket, and
    // -2 means any other error.
    if (n >= 0) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

bool send_all(Socket socket, std::string_view data, int timeout_ms) {
    size_t at = 0;
    while (at < data.size()) {
        int n = ::send(sock_of(socket), data.data() + at, static_cast<int>(data.size() - at), 0);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        // Only would-block leads to a wait; the timeout restarts at each wait, so a slow peer can
        // stretch the whole send well past timeout_ms.
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock_of(socket), &set);
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        if (::select(0, nullptr, &set, nullptr, &tv) <= 0) return false;
    }
    return true;
}

void close_socket(Socket socket) {
    if (socket != kNoSocket) ::closesocket(sock_of(socket));
}

bool random_bytes(unsigned char* buffer, size_t size) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

BrowserProcess start_browser(const std::string& command, const std::string& address) {
    BrowserProcess process;
    if (command.empty()) {
        // The system's default browser, as a double click on a link opens it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // ShellExecuteW returns a value above 32 on success; smaller values are error codes.
        HINSTANCE r = ShellExecuteW(nullptr, L"open", from_acp(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<INT_PTR>(r) <= 32) {
            process.error =
                "no default browser (ShellExecute error " + std::to_string(reinterpret_cast<INT_PTR>(r)) + ")";
            return process;
        }
        // No process handle is kept here, so browser_exit_status gives nullopt for this browser.
        process.started = true;
        return process;
    }
    std::wstring line = from_acp(expand_browser_command(command, address));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify its command-line buffer, which is why line is a writable wstring;
    // no handles are inherited and no console window opens.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        process.error = "BROWSER cannot be started (error " + std::to_string(GetLastError()) + ")";
        return process;
    }
    // Only the process handle is kept, for polling the exit.
    CloseHandle(pi.hThread);
    process.started = true;
    process.handle = reinterpret_cast<intptr_t>(pi.hProcess);
    return process;
}

std::optional<int> browser_exit_status(BrowserProcess& process) {
    if (!process.handle) return std::nullopt;
    HANDLE h = reinterpret_cast<HANDLE>(process.handle);
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code) || code == STILL_ACTIVE) return std::nullopt;
    // Once the exit code is read the handle is closed and cleared, so the status is reported once
    // and later calls give nullopt.
    CloseHandle(h);
    process.handle = 0;
    return static_cast<int>(code);
}

}  // namespace navibot::os
