// What the session relay of window mode needs of the operating system: a
// listening socket on the loopback address and its connections, random
// bytes from the system's generator, and starting the person's browser.
// One implementation per platform (platform/posix/, platform/win32/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navibot::os {

// A socket: a descriptor on POSIX, a SOCKET on Windows.
using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// Listens on 127.0.0.1 on a free port. Returns kNoSocket with a message
// when it cannot.
Socket listen_loopback(int& port, std::string& error);
// A waiting connection of the listener, set to non-blocking; kNoSocket
// when there is none.
Socket accept_connection(Socket listener);
// Waits at most timeout_ms until one of the sockets can be read (or was
// closed by the peer); returns those that can.
std::vector<Socket> wait_readable(const std::vector<Socket>& sockets, int timeout_ms);
// Reads what has arrived, at most size bytes: the count read, 0 when the
// peer has closed the connection, -1 when nothing is there yet, -2 on error.
long receive(Socket socket, char* buffer, size_t size);
// Sends all of data, waiting at most timeout_ms for the peer to take it.
bool send_all(Socket socket, std::string_view data, int timeout_ms);
void close_socket(Socket socket);

// Fills the buffer from the system's cryptographic generator.
bool random_bytes(unsigned char* buffer, size_t size);

// A started browser, watched until it has ended.
struct BrowserProcess {
    bool started = false;
    std::string error;    // why it could not be started
    intptr_t handle = 0;  // the process to watch; 0 when there is none to watch
};

// Starts the browser on the address: the command line with every "%URL%"
// replaced by it (the address appended when there is none), or, for an
// empty command, the system's default browser (ShellExecuteW on Windows,
// xdg-open on Linux).
BrowserProcess start_browser(const std::string& command, const std::string& address);
// The exit status of the started process once it has ended; nothing while
// it runs or when there is no process to watch.
std::optional<int> browser_exit_status(BrowserProcess& process);

// The command line with every "%URL%" replaced by the address, or with the
// address appended after a space when it names none (relay_os_common.cpp).
std::string expand_browser_command(const std::string& command, const std::string& address);
// Splits a command line into its words as a POSIX shell would, without
// expanding anything: blanks separate words; '...' keeps everything, "..."
// everything but \" and \\; a backslash outside quotes keeps the next character.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace navibot::os
