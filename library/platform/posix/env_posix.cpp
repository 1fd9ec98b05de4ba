// POSIX implementation of the platform seam: headless (no windows, the
// message box goes to standard error), initialisation files by hand.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace betpilot::platform {
namespace {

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

    bool write_file(const std::string& path, std::string_view data) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = write_all(fd, data);
        ok = (::close(fd) == 0) && ok;
        return ok;
    }

    bool append_file(const std::string& path, std::string_view data) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        // One write: with O_APPEND the entry lands whole at the end of the file.
        ssize_t n = ::write(fd, data.data(), data.size());
        ::close(fd);
        return n == static_cast<ssize_t>(data.size());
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

    LocalTime now_local() override { return to_local(::time(nullptr)); }

    void sleep_ms(int ms) override {
        if (ms <= 0) return;
        struct timespec ts { ms / 1000, static_cast<long>(ms % 1000) * 1000000L };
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
        std::string line = text + "\n";
        (void)caption;
        (void)!::write(2, line.data(), line.size());
    }

    void set_wait_cursor(bool) override {}
    void process_messages() override {}

    std::unique_ptr<ProgressWindow> create_progress_window() override {
        return make_headless_progress_window();
    }

    RunResult run_and_wait(const std::string& program, const std::string& argument) override {
        RunResult result;
        std::vector<char*> argv;
        std::string prog = program, arg = argument;
        argv.push_back(prog.data());
        if (!arg.empty()) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
        if (rc != 0) {
            result.status = RunResult::Status::kStartFailed;
            result.error = static_cast<std::uint32_t>(rc);
            return result;
        }
        int wstatus = 0;
        for (;;) {
            pid_t w = ::waitpid(pid, &wstatus, 0);
            if (w == pid) break;
            if (w < 0 && errno == EINTR) continue;
            result.status = RunResult::Status::kExitCheckFailed;
            result.error = static_cast<std::uint32_t>(errno);
            return result;
        }
        result.exit_code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return result;
    }

    std::string module_path() override {
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&Env::Default), &info) != 0 && info.dli_fname)
            return info.dli_fname;
        return std::string();
    }

    std::string library_file_name() const override { return "libbetpilot.so"; }
};

}  // namespace

Env* Env::Default() {
    static PosixEnv env;
    return &env;
}

}  // namespace betpilot::platform
