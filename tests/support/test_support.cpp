/*
 * Gives the tests their scaffolding: whole-file reads and writes, a unique temporary directory,
 * the scripted driver fed through numbered page files, child processes with redirected output, raw
 * loopback HTTP calls and a capture of the library's messages. ScriptedDriver and the fake driver
 * share only files in the base directory. queue_page writes pages/NNNN.html, the driver takes the
 * lowest name on each run and appends to transcript.bin, and runs() parses that file back. Pages
 * must be queued before the run meant to take them.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "betpilot.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace betpilot::testing {

// Binary mode keeps "\r\n" and Shift-JIS bytes as they are; a file that cannot be opened reads as
// an empty string, so runs() before any driver run yields no runs.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// There is no argv[0] fallback here: outside Windows, read_symlink without an error code throws
// when /proc/self/exe cannot be read.
fs::path program_directory() {
#if defined(_WIN32)
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return fs::path(std::string(buf, n)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

// The name is the prefix, a steady-clock stamp taken once, "-" and a process-wide counter, e.g.
// "betpilot-test-123456-0", then "-1" on a retry or for the next TempDir; create_directory returns
// false for an existing name, so 100 names are tried before throwing.
TempDir::TempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / (prefix + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

// The error code keeps the destructor from throwing when something in the directory cannot be
// removed.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// "/tmp/betpilot-test-5-0" becomes "/tmp/betpilot-test-5-0/", so callers append file names
// directly, as dir.base() + "bets.csv".
std::string TempDir::base() const {
    std::string s = path_.string();
#if defined(_WIN32)
    s += '\\';
#else
    s += '/';
#endif
    return s;
}

// fake_navibot must be built beside the test program; it is installed as NAVIBOT.exe on every
// platform and made executable for its owner. pages/ is created here so queue_page can write at
// once, and any filesystem failure throws.
ScriptedDriver::ScriptedDriver(const fs::path& dir) : dir_(dir) {
    fs::path exe = program_directory() / "fake_navibot";
#if defined(_WIN32)
    exe += ".exe";
#endif
    fs::copy_file(exe, dir / "NAVIBOT.exe", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "NAVIBOT.exe", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(dir / "pages");
}

// Zero padding to four digits makes the driver's name sort match queue order: 0002.html sorts
// before 0010.html, where "2.html" would sort after "10.html".
void ScriptedDriver::queue_page(const std::string& page) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.html", ++queued_);
    write_file(dir_ / "pages" / name, page);
}

// The byte counts, not line ends, delimit each value, so arguments or request data holding
// newlines come back intact.
std::vector<DriverRun> ScriptedDriver::runs() const {
    std::string t = read_file(dir_ / "transcript.bin");
    std::vector<DriverRun> out;
    std::size_t pos = 0;
    auto take = [&](const char* tag) {
        std::size_t nl = t.find('\n', pos);
        // stoul starts after the tag and its space and stops at the newline. For "ARGS 3\nabc\n",
        // nl is 6, the length 3, the value "abc", and pos moves to 11, past the value and its
        // newline.
        std::size_t len = std::stoul(t.substr(pos + std::string(tag).size() + 1, nl - pos));
        std::string value = t.substr(nl + 1, len);
        pos = nl + 1 + len + 1;
        return value;
    };
    while (pos < t.size()) {
        DriverRun r;
        r.args = take("ARGS");
        r.dat = take("DAT");
        out.push_back(r);
    }
    return out;
}

#if defined(_WIN32)
// Each argument is wrapped in double quotes. Both handles are created inheritable, and the child
// also inherits this process's standard input; if CreateProcessA fails, handle_ stays -1 and
// started() is false.
Process::Process(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& stdout_path) {
    std::string cmdline;
    for (const std::string& a : args) cmdline += (cmdline.empty() ? "\"" : " \"") + a + "\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(stdout_path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA((stdout_path.string() + ".err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::vector<char> cmd(cmdline.begin(), cmdline.end());
    cmd.push_back('\0');
    if (CreateProcessA(args[0].c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.string().c_str(), &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
    }
    // The child holds its own inherited copies, so closing these leaves its output open.
    CloseHandle(out);
    CloseHandle(err);
}

Process::~Process() {
    if (!started()) return;
    if (!ended_) {
        TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
        wait();
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Process::started() const { return handle_ != -1; }

int Process::wait() {
    if (!started() || ended_) return exit_code_;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    ended_ = true;
    exit_code_ = static_cast<int>(code);
    return exit_code_;
}

// 137 matches the POSIX branch, where death by SIGKILL reports 128 + 9.
void Process::kill() {
    if (started() && !ended_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 137);
    wait();
}
#else
// Strings and argv are prepared before fork, because execv needs non-const char* and the child
// should only open, dup2 and exec. In the child, 126 means the output files or folder failed, and
// 127 means execv returned; execv does not search PATH, so args[0] must be a path.
Process::Process(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& stdout_path) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string(), out = stdout_path.string(), err = out + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) handle_ = pid;
}

// kill() also waits, so no child is left unreaped.
Process::~Process() {
    if (started() && !ended_) kill();
}

bool Process::started() const { return handle_ > 0; }

// waitpid is retried when a signal interrupts it; a signal death reports 128 plus the signal
// number, e.g. 137 after kill().
int Process::wait() {
    if (!started() || ended_) return exit_code_;
    int status = 0;
    while (waitpid(static_cast<pid_t>(handle_), &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
}

void Process::kill() {
    if (started() && !ended_) ::kill(static_cast<pid_t>(handle_), SIGKILL);
    wait();
}
#endif

std::string env_var(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Only absolute paths change: "/tmp/x/a" becomes "Z:\tmp\x\a"; relative or empty paths pass
// through.
std::string host_path(const std::string& unix_path) {
#if defined(_WIN32)
    if (unix_path.empty() || unix_path[0] != '/') return unix_path;
    std::string p = "Z:" + unix_path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
#else
    return unix_path;
#endif
}

std::string inert_browser_command() {
#if defined(_WIN32)
    return "cmd.exe /c rem %URL%";
#else
    return "true %URL%";
#endif
}

bool loopback_listens(const std::string& address) {
    const std::string prefix = "http://127.0.0.1:";
    if (address.rfind(prefix, 0) != 0) return false;
    const int port = std::atoi(address.c_str() + prefix.size());
#if defined(_WIN32)
    static bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    (void)started;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
#else
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(0x7F000001);
    const bool connected = port > 0 && connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
#if defined(_WIN32)
    closesocket(s);
#else
    ::close(s);
#endif
    return connected;
}

// The port follows the last colon of base. Because of "Connection: close", the server ends the
// stream, which ends the receive loop; the body is returned as received, with no chunked decoding.
std::string http_request(const std::string& base, const std::string& method, const std::string& path,
                         const std::string& body) {
    // base: http://127.0.0.1:PORT
    std::size_t colon = base.rfind(':');
    if (base.rfind("http://127.0.0.1:", 0) != 0 || colon == std::string::npos) return std::string();
    int port = std::atoi(base.c_str() + colon + 1);
#if defined(_WIN32)
    static bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    (void)started;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return std::string();
    auto close_socket = [](SOCKET x) { closesocket(x); };
#else
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return std::string();
    auto close_socket = [](int x) { ::close(x); };
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(0x7F000001);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_socket(s);
        return std::string();
    }
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                      body;
    std::size_t sent = 0;
    // send may accept fewer bytes than offered, hence the loop; an error stops sending, but any
    // answer is still read.
    while (sent < req.size()) {
        int n = send(s, req.data() + sent, static_cast<int>(req.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    char buf[4096];
    for (;;) {
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        response.append(buf, static_cast<std::size_t>(n));
    }
    close_socket(s);
    std::size_t head_end = response.find("\r\n\r\n");
    // Only a status line starting exactly "HTTP/1.1 200" counts; any other status, or no blank
    // line after the head, gives an empty string.
    if (response.compare(0, 12, "HTTP/1.1 200") != 0 || head_end == std::string::npos) return std::string();
    return response.substr(head_end + 4);
}

namespace {
// context is the MessageCapture that registered itself in its constructor; each text is copied
// into a std::string before returning to the library.
void BETPILOT_CALL capture(void* context, const char* text, int32_t flags) {
    static_cast<MessageCapture*>(context)->messages.push_back({text, flags});
}
}  // namespace

MessageCapture::MessageCapture() { betpilot_set_message_handler(capture, this); }
// Clearing the handler keeps the library from calling into a destroyed capture.
MessageCapture::~MessageCapture() { betpilot_set_message_handler(nullptr, nullptr); }

}  // namespace betpilot::testing
