// Helpers shared by the library's tests: a throw-away base directory with
// the scripted driver installed, file helpers and message capture.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace betpilot::testing {

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& data);

// Directory of the running test program (where the built helpers lie).
std::filesystem::path program_directory();

// A fresh directory in the system's temporary folder, its name starting with
// prefix, removed with everything in it at the end.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "betpilot-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path with a trailing delimiter, as the library keeps BaseDir.
    std::string base() const;

  private:
    std::filesystem::path path_;
};

// One run of the scripted driver as its transcript records it.
struct DriverRun {
    std::string args;
    std::string dat;
};

// The scripted driver in a base directory.
class ScriptedDriver {
  public:
    explicit ScriptedDriver(const std::filesystem::path& dir);
    // Queues a page for the next run without one.
    void queue_page(const std::string& page);
    // Queues a run that saves no page and exits with exit_code.
    void queue_failure(int exit_code) { queue_page("EXIT " + std::to_string(exit_code)); }
    // Queues a run that saves page and exits with exit_code.
    void queue_page_and_exit(const std::string& page, int exit_code) {
        queue_page("EXIT " + std::to_string(exit_code) + "\n" + page);
    }
    std::vector<DriverRun> runs() const;

  private:
    std::filesystem::path dir_;
    int queued_ = 0;
};

// An Env that forwards to the platform's and is the library's Env while it
// lives; tests derive from it and override the calls they script.
class TestEnv : public platform::EnvWrapper {
  public:
    // The platform's connected programs too: the driver that stays is
    // started as the library starts it.
    TestEnv() : EnvWrapper(platform::Env::Default()) {
        forward_connected(true);
        platform::set_env(this);
    }
    ~TestEnv() override { platform::set_env(nullptr); }
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;
};

// Collects the texts the library shows while it is alive.
class MessageCapture {
  public:
    MessageCapture();
    ~MessageCapture();
    struct Message {
        std::string text;
        std::int32_t flags;
    };
    std::vector<Message> messages;
};

// A program a test starts and lets run in the background.
class Process {
  public:
    // Starts args[0] with the other arguments in folder cwd, its standard
    // output going to stdout_path (standard error to stdout_path + ".err").
    Process(const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::filesystem::path& stdout_path);
    ~Process();  // kills it when it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool started() const;
    // Waits for the end; its exit code (-1 when it was not started).
    int wait();
    // Ends it at once, as a crash or a kill would (nothing of it runs on).
    void kill();

  private:
    std::intptr_t handle_ = -1;  // the process id or handle
    int exit_code_ = -1;
    bool ended_ = false;
};

// The value of an environment variable, empty when unset.
std::string env_var(const char* name);

// A plain HTTP/1.1 request to the simulator's control endpoints over
// loopback ("http://127.0.0.1:PORT" as base); returns the body of a 200
// answer, empty on any failure.
std::string http_request(const std::string& base, const std::string& method, const std::string& path,
                         const std::string& body = "");

// True when something accepts a connection on that loopback address
// ("http://127.0.0.1:PORT", anything after the port ignored) right now.
bool loopback_listens(const std::string& address);

// A Unix path as a Windows program under Wine sees it (Z: drive); unchanged
// on other platforms.
std::string host_path(const std::string& unix_path);

// A [WINDOW] BROWSER command for NAVIBOT.ini that starts and opens nothing,
// so window mode in a test never brings up the machine's browser.
std::string inert_browser_command();

}  // namespace betpilot::testing
