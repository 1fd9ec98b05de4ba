// Windows implementation of the platform seam. Files, paths and settings go
// through the ANSI functions as bytes; what a person reads (the message box)
// is converted from code page 932 and shown through the wide functions.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "betpilot/cp932.h"
#include "platform/win32/win32_module.h"

namespace betpilot::platform {
namespace {

HMODULE g_module = nullptr;

LocalTime from_system_time(const SYSTEMTIME& st) {
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

bool write_all(HANDLE h, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, data.data() + done, chunk, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

bool append_with_one_write(const std::string& path, std::string_view data, bool durable) {
    Handle h(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    DWORD written = 0;
    // One write: the entry lands whole at the end of the file.
    bool ok =
        WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    if (ok && durable) ok = FlushFileBuffers(h.get()) != 0;
    return ok;
}

ReadStatus status_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ReadStatus::kMissing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ReadStatus::kDenied;
        default:
            return ReadStatus::kFailed;
    }
}

// The system's text for an error code, with the code.
std::string reason(DWORD error) {
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ')) --n;
    std::string text(buf, n);
    return (text.empty() ? std::string() : text + " ") + "(" + std::to_string(error) + ")";
}

class Win32Lock final : public FileLock {
  public:
    explicit Win32Lock(HANDLE h) : h_(h) {}
    ~Win32Lock() override { CloseHandle(h_); }  // closing the handle releases the lock

  private:
    HANDLE h_;
};

// A job that kills the programs in it when its last handle closes, which
// the system does when this process ends, however it ends.
HANDLE make_kill_on_close_job() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave the quit request for the caller's own message loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Names of environment variables match whatever the letter case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The caller's environment block with one assignment ("NAME=value") put in
// place of any of that name.
std::vector<char> environment_with(const std::string& assignment) {
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::vector<char> block;
    if (char* env = GetEnvironmentStringsA()) {
        for (const char* e = env; *e; e += std::strlen(e) + 1) {
            const std::string_view entry(e);
            if (entry.size() >= name.size() && same_name(entry.substr(0, name.size()), name)) continue;
            block.insert(block.end(), entry.begin(), entry.end());
            block.push_back('\0');
        }
        FreeEnvironmentStringsA(env);
    }
    block.insert(block.end(), assignment.begin(), assignment.end());
    block.push_back('\0');
    block.push_back('\0');
    return block;
}

// A program whose standard input and output are the client end of a named
// pipe of its own; this end is overlapped, so that the wait for its answer
// can wake for window messages too.
class Win32ConnectedProgram final : public ConnectedProgram {
  public:
    Win32ConnectedProgram(HANDLE pipe, HANDLE process, HANDLE job)
        : pipe_(pipe), process_(process), job_(job), event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Win32ConnectedProgram() override {
        if (pending_) {
            CancelIo(pipe_);
            DWORD n = 0;
            GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
        }
        CloseHandle(pipe_);  // the end of its input
        // It ends at once at the end of its input; one that does not is
        // killed with the job.
        WaitForSingleObject(process_, 2000);
        if (job_) CloseHandle(job_);
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 2000);
        }
        CloseHandle(process_);
        if (event_) CloseHandle(event_);
    }

    bool write_input(std::string_view text) override {
        OVERLAPPED o{};
        o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!o.hEvent) return false;
        DWORD n = 0;
        bool ok = WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &n, &o) != 0;
        if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe_, &o, &n, TRUE) != 0;
        CloseHandle(o.hEvent);
        return ok && n == text.size();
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
            if (!event_) {
                r.error = GetLastError();
                return r;
            }
            DWORD n = 0;
            if (!pending_) {
                overlapped_ = OVERLAPPED{};
                overlapped_.hEvent = event_;
                ResetEvent(event_);
                if (ReadFile(pipe_, chunk_, sizeof chunk_, &n, &overlapped_)) {
                    buffer_.append(chunk_, n);
                    continue;
                }
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE) return ended();
                if (error != ERROR_IO_PENDING) {
                    r.error = error;
                    return r;
                }
                pending_ = true;
            }
            // Wake for the answer or for a message, at the latest after a
            // second for while_waiting.
            const DWORD w = MsgWaitForMultipleObjects(1, &event_, FALSE, 1000, QS_ALLINPUT);
            if (w == WAIT_OBJECT_0 + 1) {
                pump_messages();
                continue;
            }
            if (w == WAIT_TIMEOUT) {
                if (while_waiting) while_waiting();
                continue;
            }
            if (w != WAIT_OBJECT_0) {
                r.error = GetLastError();
                return r;
            }
            pending_ = false;
            if (!GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE) return ended();
                r.error = error;
                return r;
            }
            buffer_.append(chunk_, n);
        }
    }

  private:
    // The pipe broke: the program has closed its end, by ending.
    Read ended() {
        Read r;
        for (;;) {
            const DWORD w = MsgWaitForMultipleObjects(1, &process_, FALSE, 1000, QS_ALLINPUT);
            if (w == WAIT_OBJECT_0) break;
            if (w == WAIT_OBJECT_0 + 1) {
                pump_messages();
                continue;
            }
            if (w != WAIT_TIMEOUT) {
                r.error = GetLastError();
                return r;
            }
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) {
            r.error = GetLastError();
            return r;
        }
        r.status = Read::Status::kEnded;
        r.exit_code = static_cast<int>(code);
        return r;
    }

    HANDLE pipe_;
    HANDLE process_;
    HANDLE job_;
    HANDLE event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char chunk_[512];
    std::string buffer_;
};

class Win32Env final : public Env {
  public:
    bool file_exists(const std::string& path) override {
        DWORD attr = GetFileAttributesA(path.c_str());
        return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool remove_file(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

    bool read_file(const std::string& path, std::string* data) override {
        Handle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return false;
        std::string out;
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return false;
            if (n == 0) break;
            out.append(buf, n);
        }
        *data = std::move(out);
        return true;
    }

    ReadStatus read_file_tail(const std::string& path, std::size_t max_bytes, std::string* data,
                              std::uint64_t* size) override {
        const DWORD attr = GetFileAttributesA(path.c_str());
        if (attr == INVALID_FILE_ATTRIBUTES) return status_of(GetLastError());
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return ReadStatus::kNotAFile;
        Handle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return status_of(GetLastError());
        // A device name ("NUL", "CON", a pipe) opens as well: only a disk file is read.
        if (GetFileType(h.get()) != FILE_TYPE_DISK) return ReadStatus::kNotAFile;
        LARGE_INTEGER whole{};
        if (!GetFileSizeEx(h.get(), &whole) || whole.QuadPart < 0) return ReadStatus::kFailed;
        const std::uint64_t length = static_cast<std::uint64_t>(whole.QuadPart);
        LARGE_INTEGER from{};
        from.QuadPart = static_cast<LONGLONG>(length > max_bytes ? length - max_bytes : 0);
        if (!SetFilePointerEx(h.get(), from, nullptr, FILE_BEGIN)) return ReadStatus::kFailed;
        std::string out;
        out.reserve(static_cast<std::size_t>(length - static_cast<std::uint64_t>(from.QuadPart)));
        char buf[65536];
        while (out.size() < max_bytes) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, max_bytes - out.size()));
            if (!ReadFile(h.get(), buf, want, &n, nullptr)) return ReadStatus::kFailed;
            if (n == 0) break;
            out.append(buf, n);
        }
        *data = std::move(out);
        *size = length;
        return ReadStatus::kOk;
    }

    bool write_file(const std::string& path, std::string_view data) override {
        Handle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return false;
        return write_all(h.get(), data);
    }

    bool replace_file(const std::string& path, std::string_view data) override {
        const std::string next = path + ".new";
        bool ok = false;
        {
            Handle h(
                CreateFileA(next.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            ok = h.valid() && write_all(h.get(), data) && FlushFileBuffers(h.get());
        }
        if (ok && MoveFileExA(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DeleteFileA(next.c_str());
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
        auto fail = [&](DWORD error) -> std::unique_ptr<FileLock> {
            if (why) *why = reason(error);
            return nullptr;
        };
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // Not inheritable: a started program must not prolong the lock.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // LockFileEx needs read access only: a lock file that may not be
            // written (read-only, or another user's) is the same lock for all.
            if (error == ERROR_ACCESS_DENIED)
                h = CreateFileA(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
            if (h == INVALID_HANDLE_VALUE) return fail(error);
        }
        // A folder (should the system open one) or a device is no lock file.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(h);
            constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
            return fail(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? kDirectoryNotSupported
                                                                         : ERROR_INVALID_FUNCTION);
        }
        OVERLAPPED ov{};
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
            const DWORD error = GetLastError();
            *busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
            CloseHandle(h);
            return *busy ? nullptr : fail(error);
        }
        return std::make_unique<Win32Lock>(h);
    }

    bool file_modified_local(const std::string& path, LocalTime* out) override {
        WIN32_FILE_ATTRIBUTE_DATA fad{};
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fad)) return false;
        if (fad.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        FILETIME local{};
        SYSTEMTIME st{};
        if (!FileTimeToLocalFileTime(&fad.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return false;
        *out = from_system_time(st);
        return true;
    }

    std::string current_directory() override {
        DWORD n = GetCurrentDirectoryA(0, nullptr);
        if (n == 0) return std::string();
        std::vector<char> buf(n + 1);
        DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
        if (got == 0 || got >= buf.size()) return std::string();
        return std::string(buf.data(), got);
    }

    char path_delimiter() const override { return '\\'; }

    bool make_folder(const std::string& path, std::string* why) override {
        if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *why = reason(GetLastError());
            return false;
        }
        const DWORD attr = GetFileAttributesA(path.c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
            *why = reason(ERROR_DIRECTORY);
            return false;
        }
        return true;
    }

    std::string environment_variable(const std::string& name) override {
        // The process's own block: a C runtime's copy misses what was set
        // after it was made (SetEnvironmentVariable before loading us).
        char buf[1024];
        const DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof buf);
        return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
    }

    std::string user_folder(std::string* why) override {
        char buf[MAX_PATH * 2];
        const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buf, sizeof buf);
        if (n == 0 || n >= sizeof buf) {
            *why = "LOCALAPPDATA: " + reason(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
            return std::string();
        }
        const std::string folder = std::string(buf, n) + "\\BETPILOT";
        if (!make_folder(folder, why)) {
            *why = folder + ": " + *why;
            return std::string();
        }
        return folder + "\\";
    }

    LocalTime now_local() override {
        SYSTEMTIME st{};
        GetLocalTime(&st);
        return from_system_time(st);
    }

    std::int64_t now_ms() override {
        FILETIME ft{};
        GetSystemTimeAsFileTime(&ft);
        // 100-nanosecond intervals since 1601-01-01.
        const std::int64_t t = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        return (t - 116444736000000000LL) / 10000;
    }

    void sleep_ms(int ms) override {
        if (ms > 0) Sleep(static_cast<DWORD>(ms));
    }

    std::string ini_read(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& def) override {
        char buf[2048];
        DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buf, sizeof buf, path.c_str());
        return std::string(buf, n);
    }

    bool ini_write(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) override {
        return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != 0;
    }

    void message_box(const std::string& text, const std::string& caption, std::uint32_t flags) override {
        MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(caption).c_str(), flags | MB_TASKMODAL);
    }

    void set_wait_cursor(bool wait) override { SetCursor(LoadCursor(nullptr, wait ? IDC_WAIT : IDC_ARROW)); }

    void process_messages() override { pump_messages(); }

    std::unique_ptr<ProgressWindow> create_progress_window() override {
        std::unique_ptr<ProgressWindow> w = make_win32_progress_window(g_module);
        return w ? std::move(w) : make_headless_progress_window();
    }

    RunResult run_and_wait(const std::string& program, const std::string& argument,
                           const std::function<void()>& while_waiting) override {
        RunResult result;
        // The program is named exactly (application name); the command line
        // repeats it quoted, as programs expect it in their first argument.
        std::string cmdline = "\"" + program + "\"";
        if (!argument.empty()) cmdline += " " + argument;
        std::vector<char> cmd(cmdline.begin(), cmdline.end());
        cmd.push_back('\0');
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        // Started suspended so that it is in the job before it does anything.
        // A start that fails with the system's internal error (seen now and
        // then under Wine with several processes starting at once) is tried
        // again: the program did not run, so nothing of it happened.
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                               NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                               &si, &pi))
                break;
            result.error = GetLastError();
            if (result.error != ERROR_INTERNAL_ERROR || attempt == 3) {
                result.status = RunResult::Status::kStartFailed;
                return result;
            }
            Sleep(100);
        }
        Handle process(pi.hProcess);
        Handle thread(pi.hThread);
        // Held until the program has ended; if this process dies first, the
        // system closes it and the program is killed. A system that refuses
        // the job (a caller in a job that forbids nesting) runs it without.
        Handle job(make_kill_on_close_job());
        if (job.valid()) AssignProcessToJobObject(job.get(), pi.hProcess);
        ResumeThread(pi.hThread);
        for (;;) {
            // Wake for the process's end or for a message, at the latest after
            // a second to look at the exit status again.
            DWORD w = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 1000, QS_ALLINPUT);
            if (w == WAIT_OBJECT_0 + 1) process_messages();
            if (w == WAIT_FAILED) {
                result.status = RunResult::Status::kExitCheckFailed;
                result.error = GetLastError();
                return result;
            }
            DWORD code = 0;
            if (!GetExitCodeProcess(pi.hProcess, &code)) {
                result.status = RunResult::Status::kExitCheckFailed;
                result.error = GetLastError();
                return result;
            }
            if (w == WAIT_OBJECT_0 || code != STILL_ACTIVE) {
                if (w != WAIT_OBJECT_0 && WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) continue;
                result.exit_code = static_cast<int>(code);
                return result;
            }
            if (while_waiting) while_waiting();
        }
    }

    std::unique_ptr<ConnectedProgram> start_connected(const std::string& program, const std::string& assignment,
                                                      RunResult* failure) override {
        failure->status = RunResult::Status::kStartFailed;
        // A pipe of this start alone: the name is this process's and this
        // start's, and a second instance of it is refused.
        static LONG starts = 0;
        const std::string name = "\\\\.\\pipe\\betpilot-driver-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount()) + "-" + std::to_string(InterlockedIncrement(&starts));
        HANDLE ours = CreateNamedPipeA(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr);
        if (ours == INVALID_HANDLE_VALUE) {
            failure->error = GetLastError();
            return nullptr;
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        Handle theirs(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
        if (!theirs.valid()) {
            failure->error = GetLastError();
            CloseHandle(ours);
            return nullptr;
        }
        std::string cmdline = "\"" + program + "\"";
        std::vector<char> cmd(cmdline.begin(), cmdline.end());
        cmd.push_back('\0');
        std::vector<char> environment = environment_with(assignment);
        STARTUPINFOEXA si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        si.StartupInfo.wShowWindow = SW_HIDE;
        si.StartupInfo.hStdInput = theirs.get();
        si.StartupInfo.hStdOutput = theirs.get();
        si.StartupInfo.hStdError = nullptr;
        // Only the pipe is handed down, none of the caller's other handles.
        HANDLE handed[] = {theirs.get()};
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> attributes(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        const bool listed = size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed,
                                                      nullptr, nullptr);
        if (listed) si.lpAttributeList = list;
        PROCESS_INFORMATION pi{};
        BOOL started = FALSE;
        for (int attempt = 1;; ++attempt) {
            started = CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                     NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                                         (si.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                     environment.data(), nullptr, &si.StartupInfo, &pi);
            if (started) break;
            failure->error = GetLastError();
            if (listed && si.lpAttributeList && failure->error == ERROR_INVALID_PARAMETER) {
                // A system that does not take the list: the pipe is the one
                // handle made inheritable here all the same.
                si.lpAttributeList = nullptr;
                continue;
            }
            // As in run_and_wait: the system's internal error now and then under Wine.
            if (failure->error != ERROR_INTERNAL_ERROR || attempt == 3) break;
            Sleep(100);
        }
        if (listed) DeleteProcThreadAttributeList(list);
        if (!started) {
            CloseHandle(ours);
            return nullptr;
        }
        HANDLE job = make_kill_on_close_job();
        if (job) AssignProcessToJobObject(job, pi.hProcess);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        return std::make_unique<Win32ConnectedProgram>(ours, pi.hProcess, job);
    }

    std::string module_path() override {
        char buf[MAX_PATH * 2];
        DWORD n = GetModuleFileNameA(g_module, buf, sizeof buf);
        return std::string(buf, n);
    }

    std::string library_file_name() const override { return "BETPILOT.DLL"; }

    // An atom of the process's local table: it outlives the library and
    // is no child's.
    bool first_in_process(const std::string& what) override {
        const std::string name = "BETPILOT." + what;
        if (FindAtomA(name.c_str()) != 0) return false;
        AddAtomA(name.c_str());
        return true;
    }
};

}  // namespace

void set_module_handle(void* module) { g_module = static_cast<HMODULE>(module); }

Env* Env::Default() {
    static Win32Env env;
    return &env;
}

}  // namespace betpilot::platform
