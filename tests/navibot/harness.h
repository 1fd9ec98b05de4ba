// What the end-to-end tests of the driver need around it: a throw-away base
// folder with NAVIBOT.exe copied in, running it as the library does (hidden,
// "<dir>NAVIBOT.exe [-window]"), and a plain HTTP client for ipatsim's
// control endpoints that shares no code with the driver.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace navibot::test {

// How a run of NAVIBOT.exe ended.
struct DriverExit {
    int exit_code = -1;
    std::string stderr_text;
};

class DriverDir {
  public:
    DriverDir();
    DriverDir(const DriverDir&) = delete;
    DriverDir& operator=(const DriverDir&) = delete;

    // The folder with a trailing separator, as the library's BaseDir.
    const std::string& base() const { return base_; }
    void write(const std::string& name, const std::string& data) const;
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;
    // Writes NAVIBOT.dat: the lines, each ended by CR LF.
    void request(std::initializer_list<std::string> lines) const;
    // Starts NAVIBOT.exe and waits for it (a run that hangs for minutes is
    // killed and reported as exit code -2).
    DriverExit run(bool window = false) const;

  private:
    betpilot::testing::TempDir dir_;
    std::string base_;
};

// ipatsim's addresses and certificate, from the environment that
// tests/support/with-ipatsim sets up. Empty when not run under it.
std::string ipatsim_http();
std::string ipatsim_https();
// CA_FILE for NAVIBOT.ini, in the form the driver's platform reads.
std::string ipatsim_ca_file();

// POSTs a JSON body to a control endpoint of ipatsim over plain HTTP and
// returns the response body; throws on failure.
std::string control_post(const std::string& path, const std::string& json);
std::string control_get(const std::string& path);

// A loopback port on which nothing listens.
int closed_port();

// Sends the bytes to 127.0.0.1:port and returns everything that comes back
// until the server closes the connection (at most 30 s); empty when the
// connection is refused.
std::string exchange(int port, const std::string& bytes);
// True when something accepts connections on 127.0.0.1:port.
bool port_open(int port);

// A tiny HTTP server on 127.0.0.1 that hands out a session cookie on its top
// page: "/" answers with "Set-Cookie: SID=<n>; Path=/" (n counting from 1),
// every path answers a small page, and each request's path and Cookie header
// are recorded ("<path> <cookie>", "-" for none). One connection at a time,
// each closed after its answer.
class CookieServer {
  public:
    CookieServer();
    ~CookieServer();
    CookieServer(const CookieServer&) = delete;
    CookieServer& operator=(const CookieServer&) = delete;
    std::string base() const;  // "http://127.0.0.1:PORT"
    std::vector<std::string> take_requests();

  private:
    struct State;
    State* state_;
};

}  // namespace navibot::test
