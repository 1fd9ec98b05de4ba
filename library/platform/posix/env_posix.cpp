// POSIX implementation of the platform seam: headless (no windows, the
// message box goes to standard error), initialisation files by hand.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace betpilot::platform {
namespace {

// The locale the environment names for characters (LC_ALL, then LC_CTYPE,
// then LANG) says UTF-8.
bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string value(v);
        for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
    }
    return false;
}

// Shift-JIS text as UTF-8; a byte without a character is shown as "?".
std::string to_utf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return sjis;
    std::string out(sjis.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    char* o = out.data();
    size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &o, &out_left) != static_cast<size_t>(-1)) continue;
        if (out_left == 0) break;
        *o++ = '?';
        --out_left;
        ++in;
        --in_left;
    }
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

LocalTime to_local(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Files the library creates hold request lines with credentials, the
// journal of votes or the settings: for their owner only.
constexpr mode_t kOwnerOnly = 0600;

// The system's text for an error number.
std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

bool append_with_one_write(const std::string& path, std::string_view data, bool durable) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) return false;
    // One write: with O_APPEND the entry lands whole at the end of the file.
    ssize_t n = ::write(fd, data.data(), data.size());
    bool ok = n == static_cast<ssize_t>(data.size());
    if (ok && durable) ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

class PosixLock final : public FileLock {
  public:
    explicit PosixLock(int fd) : fd_(fd) {}
    ~PosixLock() override { ::close(fd_); }  // closing the descriptor releases the lock

  private:
    int fd_;
};

int exit_code_of(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// A program whose standard input and output are one end of a socket pair
// (a socket, so that writing to a program that has gone raises no SIGPIPE
// in the caller).
class PosixConnectedProgram final : public ConnectedProgram {
  public:
    PosixConnectedProgram(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~PosixConnectedProgram() override {
        ::close(fd_);  // the end of its input
        if (ended_) return;
        // It ends at once at the end of its input; one that does not is killed.
        for (int i = 0; i < 2000; ++i) {
            const pid_t w = ::waitpid(pid_, nullptr, WNOHANG);
            if (w == pid_ || (w < 0 && errno != EINTR)) return;
            ::usleep(1000);
        }
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    bool write_input(std::string_view text) override {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    Read read_line(std::string* line, const std::function<void()>& while_waiting) override {
        Read r;
        for (;;) {
            const size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line->assign(buffer_, 0, lf);
                buffer_.erase(0, lf + 1);
                r.status = Read::Status::kLine;
                return r;
            }
            if (ended_) break;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, while_waiting ? 1000 : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                r.error = static_cast<std::uint32_t>(errno);
                return r;
            }
            if (ready == 0) {
                while_waiting();
                continue;
            }
            char chunk[512];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                buffer_.append(chunk, static_cast<size_t>(n));
                continue;
            }
            // The end of its output: the program has ended (or closed it).
            int wstatus = 0;
            pid_t w;
            while ((w = ::waitpid(pid_, &wstatus, 0)) < 0 && errno == EINTR) {
            }
            if (w != pid_) {
                r.error = static_cast<std::uint32_t>(errno);
                return r;
            }
            ended_ = true;
            exit_code_ = exit_code_of(wstatus);
        }
        r.status = Read::Status::kEnded;
        r.exit_code = exit_code_;
        return r;
    }

  private:
    pid_t pid_;
    int fd_;
    std::string buffer_;
    bool ended_ = false;
    int exit_code_ = 0;
};

class PosixEnv final : public Env {
  public:
    bool file_exists(const std::string& path) override {
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool read_file(const std::string& path, std::string* data) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                return false;
            }
            if (n == 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        *data = std::move(out);
        return true;
    }

    ReadStatus read_file_tail(const std::string& path, std::size_t max_bytes, std::string* data,
                              std::uint64_t* size) override {
        // Without blocking: a FIFO put in the file's place must not hold the caller.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::kMissing;
            if (errno == EACCES || errno == EPERM) return ReadStatus::kDenied;
            if (errno == EISDIR || errno == ENXIO) return ReadStatus::kNotAFile;
            return ReadStatus::kFailed;
        }
        struct stat st {};
        ReadStatus status = ReadStatus::kOk;
        if (::fstat(fd, &st) != 0) {
            status = ReadStatus::kFailed;
        } else if (!S_ISREG(st.st_mode)) {
            status = ReadStatus::kNotAFile;
        } else {
            const std::uint64_t whole = static_cast<std::uint64_t>(st.st_size);
            std::uint64_t from = whole > max_bytes ? whole - max_bytes : 0;
            std::string out;
            out.reserve(static_cast<std::size_t>(whole - from));
            char buf[65536];
            while (out.size() < max_bytes) {
                const std::size_t want = std::min(sizeof buf, max_bytes - out.size());
                const ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(from));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    status = ReadStatus::kFailed;
                    break;
                }
                if (n == 0) break;
                out.append(buf, static_cast<std::size_t>(n));
                from += static_cast<std::uint64_t>(n);
            }
            if (status == ReadStatus::kOk) {
                *data = std::move(out);
                *size = whole;
            }
        }
        ::close(fd);
        return status;
    }

    bool write_file(const std::string& path, std::string_view data) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly);
        if (fd < 0) return false;
        // A file that was there before keeps its mode through O_TRUNC.
        bool ok = ::fchmod(fd, kOwnerOnly) == 0 && write_all(fd, data);
        ok = (::close(fd) == 0) && ok;
        return ok;
    }

    bool replace_file(const std::string& path, std::string_view data) override {
        const std::string next = path + ".new";
        int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly);
        if (fd < 0) return false;
        bool ok = ::fchmod(fd, kOwnerOnly) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (ok && ::rename(next.c_str(), path.c_str()) == 0) return true;
        ::unlink(next.c_str());
        return false;
    }

    bool append_file(const std::string& path, std::string_view data) override {
        return append_with_one_write(path, data, false);
    }

    bool append_file_durably(const std::string& path, std::string_view data) override {
        return append_with_one_write(path, data, true);
    }

    std::unique_ptr<FileLock> try_lock_file(const std::string& path, bool* busy, std::string* why) override {
        *busy = false;
        auto fail = [&](int error) -> std::unique_ptr<FileLock> {
            if (why) *why = reason(error);
            return nullptr;
        };
        // O_CLOEXEC: a started program must not inherit (and so prolong) the
        // lock. O_NONBLOCK: a FIFO where the file should be must not hang the
        // open (it is refused below).
        constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, kOwnerOnly);
        if (fd < 0) {
            const int error = errno;
            // flock needs no write access: a lock file of another user's that
            // may be read is the same lock for both.
            if (error == EACCES || error == EPERM || error == EROFS) fd = ::open(path.c_str(), O_RDONLY | kFlags);
            if (fd < 0) return fail(error);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return fail(error);
        }
        // flock locks belong to the open file description, so two opens of
        // the file in one process exclude each other as two processes do.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            *busy = error == EWOULDBLOCK;
            ::close(fd);
            return *busy ? nullptr : fail(error);
        }
        return std::make_unique<PosixLock>(fd);
    }

    bool file_modified_local(const std::string& path, LocalTime* out) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        *out = to_local(st.st_mtime);
        return true;
    }

    std::string current_directory() override {
        std::vector<char> buf(4096);
        while (::getcwd(buf.data(), buf.size()) == nullptr) {
            if (errno != ERANGE) return std::string();
            buf.resize(buf.size() * 2);
        }
        return std::string(buf.data());
    }

    char path_delimiter() const override { return '/'; }

    bool make_folder(const std::string& path, std::string* why) override {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = reason(errno);
            return false;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *why = reason(ENOTDIR);
            return false;
        }
        return true;
    }

    std::string environment_variable(const std::string& name) override {
        const char* v = std::getenv(name.c_str());
        return v ? std::string(v) : std::string();
    }

    std::string user_folder(std::string* why) override {
        // The home folder, which every program of the user is given whether
        // it runs in a desktop session, over ssh or from cron: the account
        // files must be one set for all of them. (The session's runtime
        // folder is not: programs outside the session have none, and it is
        // emptied when the session ends.)
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
        if (home.empty()) {
            std::vector<char> buf(16384);
            struct passwd pw {};
            struct passwd* found = nullptr;
            if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
                home = found->pw_dir;
        }
        if (home.empty()) {
            *why = "no home folder (HOME is not set to a full path)";
            return std::string();
        }
        if (home.back() != '/') home += '/';
        const std::string folder = home + ".betpilot";
        if (!make_folder(folder, why)) {
            *why = folder + ": " + *why;
            return std::string();
        }
        return folder + "/";
    }

    LocalTime now_local() override { return to_local(::time(nullptr)); }

    std::int64_t now_ms() override {
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    void sleep_ms(int ms) override {
        if (ms <= 0) return;
        struct timespec ts {
            ms / 1000, static_cast<long>(ms % 1000) * 1000000L
        };
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    std::string ini_read(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& def) override {
        std::string text;
        if (!read_file(path, &text)) return def;
        return ini_text_read(text, section, key, def);
    }

    bool ini_write(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
        std::string text;
        if (file_exists(path) && !read_file(path, &text)) return false;
        if (file_exists(path) && ::access(path.c_str(), W_OK) != 0) return false;
        return write_file(path, ini_text_write(text, section, key, value));
    }

    void message_box(const std::string& text, const std::string& caption, std::uint32_t) override {
        (void)caption;
        // In the terminal's encoding: UTF-8 where the locale says so.
        std::string line = (locale_is_utf8() ? to_utf8(text) : text) + "\n";
        (void)!::write(2, line.data(), line.size());
    }

    void set_wait_cursor(bool) override {}
    void process_messages() override {}

    std::unique_ptr<ProgressWindow> create_progress_window() override { return make_headless_progress_window(); }

    RunResult run_and_wait(const std::string& program, const std::string& argument,
                           const std::function<void()>& while_waiting) override {
        RunResult result;
        // Everything the child needs is made before fork: between fork and
        // exec it may only make async-signal-safe calls.
        std::vector<char*> argv;
        std::string prog = program, arg = argument;
        argv.push_back(prog.data());
        if (!arg.empty()) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int report[2];  // the child reports a failed exec through this pipe
        if (::pipe2(report, O_CLOEXEC) != 0) {
            result.status = RunResult::Status::kStartFailed;
            result.error = static_cast<std::uint32_t>(errno);
            return result;
        }
        [[maybe_unused]] const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
#if defined(__linux__)
            // Killed when the caller dies, and not started at all when the
            // caller died before this line.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
#endif
            // A group of its own: the terminal's Ctrl+C goes to the caller,
            // which decides what of the call is seen through; the driver ends
            // with the caller all the same.
            (void)::setpgid(0, 0);
            ::execve(prog.c_str(), argv.data(), environ);
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::close(report[1]);
        if (pid < 0) {
            result.status = RunResult::Status::kStartFailed;
            result.error = static_cast<std::uint32_t>(errno);
            ::close(report[0]);
            return result;
        }
        int exec_error = 0;
        ssize_t got;
        while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        int wstatus = 0;
        for (;;) {
            // With something to do meanwhile, the end is looked for a few
            // times a second; else waited for.
            pid_t w = ::waitpid(pid, &wstatus, while_waiting ? WNOHANG : 0);
            if (w == pid) break;
            if (w == 0) {
                while_waiting();
                ::usleep(200 * 1000);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            result.status = RunResult::Status::kExitCheckFailed;
            result.error = static_cast<std::uint32_t>(errno);
            return result;
        }
        if (got == static_cast<ssize_t>(sizeof exec_error)) {
            result.status = RunResult::Status::kStartFailed;
            result.error = static_cast<std::uint32_t>(exec_error);
            return result;
        }
        result.exit_code = exit_code_of(wstatus);
        return result;
    }

    std::unique_ptr<ConnectedProgram> start_connected(const std::string& program, const std::string& assignment,
                                                      RunResult* failure) override {
        // Everything the child needs is made before fork.
        std::string prog = program;
        std::vector<char*> argv{prog.data(), nullptr};
        const std::string name = assignment.substr(0, assignment.find('=') + 1);
        std::string added = assignment;
        std::vector<char*> envp;
        for (char** e = environ; e && *e; ++e)
            if (std::string_view(*e).substr(0, name.size()) != name) envp.push_back(*e);
        envp.push_back(added.data());
        envp.push_back(nullptr);
        failure->status = RunResult::Status::kStartFailed;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            failure->error = static_cast<std::uint32_t>(errno);
            return nullptr;
        }
        int report[2];  // the child reports a failed exec through this pipe
        if (::pipe2(report, O_CLOEXEC) != 0) {
            failure->error = static_cast<std::uint32_t>(errno);
            ::close(sv[0]);
            ::close(sv[1]);
            return nullptr;
        }
        [[maybe_unused]] const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
#if defined(__linux__)
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
#endif
            (void)::setpgid(0, 0);  // as above: Ctrl+C is the caller's
            if (::dup2(sv[1], STDIN_FILENO) < 0 || ::dup2(sv[1], STDOUT_FILENO) < 0) ::_exit(127);
            ::execve(prog.c_str(), argv.data(), envp.data());
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::close(report[1]);
        ::close(sv[1]);
        if (pid < 0) {
            failure->error = static_cast<std::uint32_t>(errno);
            ::close(report[0]);
            ::close(sv[0]);
            return nullptr;
        }
        int exec_error = 0;
        ssize_t got;
        while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (got == static_cast<ssize_t>(sizeof exec_error)) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            ::close(sv[0]);
            failure->error = static_cast<std::uint32_t>(exec_error);
            return nullptr;
        }
        return std::make_unique<PosixConnectedProgram>(pid, sv[0]);
    }

    std::string module_path() override {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&Env::Default), &info) != 0 && info.dli_fname) return info.dli_fname;
        return std::string();
    }

    std::string library_file_name() const override { return "libbetpilot.so"; }

    // The process's environment outlives the library; the mark names the
    // process, so a child that inherits it is not taken for this one.
    bool first_in_process(const std::string& what) override {
        const std::string name = "BETPILOT_SEEN_" + what;
        const std::string mark = std::to_string(static_cast<long>(::getpid()));
        const char* seen = std::getenv(name.c_str());
        if (seen && mark == seen) return false;
        ::setenv(name.c_str(), mark.c_str(), 1);
        return true;
    }
};

}  // namespace

Env* Env::Default() {
    static PosixEnv env;
    return &env;
}

}  // namespace betpilot::platform
