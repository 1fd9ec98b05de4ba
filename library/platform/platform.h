// The one seam between the portable library and the operating system.
//
// Everything the library asks of the system goes through Env: files, the
// settings file, processes, the message box, the mouse cursor, the progress
// window. There is one implementation per platform (platform/posix,
// platform/win32), chosen at build time; Env::Default() returns it. A test
// replaces single calls by deriving from EnvWrapper and installing it with
// set_env().
//
// This header must stay free of <windows.h>: it is included by portable code,
// and the Windows headers define macros for names such as DeleteFile,
// CreateWindow or GetMessage. Method names here are lower case for that reason.
//
// All texts are byte strings (Shift-JIS on Windows); paths are passed to the
// system's narrow-character functions as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "betpilot/ini_text.h"

namespace betpilot::platform {

// A broken-down local date and time.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

// Outcome of starting a program and waiting for its end.
struct RunResult {
    enum class Status {
        kEnded,           // the program was started and has ended
        kStartFailed,     // the program could not be started; error holds the system code
        kExitCheckFailed  // its end could not be determined; error holds the system code
    };
    Status status = Status::kEnded;
    std::uint32_t error = 0;
    int exit_code = 0;  // the program's exit code when status is kEnded
};

// The progress window's native part: a small window with a title line, a
// progress bar (0..100) and a one-panel status bar. Created hidden.
class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    // Shows the window (no effect when shown already). Returns true when the
    // window went from hidden to shown.
    virtual bool show() = 0;
    // Hides the window (no effect when hidden).
    virtual void hide() = 0;
    virtual bool visible() const = 0;
    // Replaces the title line's text.
    virtual void set_title(const std::string& text) = 0;
    virtual std::string title() const = 0;
    // Replaces the text of status panel `panel` (only panel 0 exists) and
    // repaints it at once.
    virtual void set_status(int panel, const std::string& text) = 0;
    virtual std::string status(int panel) const = 0;
    // Moves the bar to percent (0..100) and repaints it at once.
    virtual void set_position(int percent) = 0;
    virtual int position() const = 0;
    // True when nothing is drawn (no pause is needed for a person to see the
    // last state).
    virtual bool headless() const { return false; }
};

// What read_file_tail found.
enum class ReadStatus {
    kOk,
    kMissing,   // there is no such file
    kNotAFile,  // a directory, a device or anything else that is not a plain file: nothing was read
    kDenied,    // it may not be read
    kFailed     // it could not be opened or read for another reason
};

// A program started with its standard input and output connected to the
// calling process, for a program that stays to be asked one thing after
// another. Destroying it ends the program: its input is closed, and it is
// killed when it has not ended soon after.
class ConnectedProgram {
  public:
    virtual ~ConnectedProgram() = default;
    // Writes text to the program's standard input. False when it cannot be
    // written (the program has ended or closed its input).
    virtual bool write_input(std::string_view text) = 0;
    // Waits until a whole line (ended by LF) has come on the program's
    // standard output or the program has ended, processing window messages
    // as they arrive (while_waiting, when set, runs about every second).
    // kLine: *line holds the line without its line end; kEnded: the program
    // ended first, with exit_code; kFailed: neither could be told (error:
    // the system's code).
    struct Read {
        enum class Status { kLine, kEnded, kFailed };
        Status status = Status::kFailed;
        int exit_code = 0;
        std::uint32_t error = 0;
    };
    virtual Read read_line(std::string* line, const std::function<void()>& while_waiting) = 0;
};

// An exclusive lock on a file, held from try_lock_file until the object is
// destroyed or the process ends, whichever comes first.
class FileLock {
  public:
    virtual ~FileLock() = default;
};

class Env {
  public:
    virtual ~Env() = default;

    // The platform's implementation; lives for the whole process.
    static Env* Default();

    // ---- Files -------------------------------------------------------
    // True when a file (not a directory) exists at path.
    virtual bool file_exists(const std::string& path) = 0;
    // Removes the file. True on success, false when it did not exist or could
    // not be removed.
    virtual bool remove_file(const std::string& path) = 0;
    // Reads the whole file into *data. False (and *data unchanged) when the
    // file cannot be opened or read.
    virtual bool read_file(const std::string& path, std::string* data) = 0;
    // Reads the last max_bytes bytes of the plain file at path (all of it
    // when it is smaller) into *data, and the file's whole size into *size.
    // Never reads from anything that is not a plain file, however it is
    // reached. *data and *size are unchanged unless the result is kOk.
    virtual ReadStatus read_file_tail(const std::string& path, std::size_t max_bytes, std::string* data,
                                      std::uint64_t* size) = 0;
    // Creates or replaces the file with data, readable and writable by its
    // owner only (on Windows it takes the folder's permissions). False on any
    // failure.
    virtual bool write_file(const std::string& path, std::string_view data) = 0;
    // Replaces the file at path (or creates it) with data in one step: a
    // reader, or the file after a crash, holds either the old content or the
    // new one, never a part. It goes through a file beside it (path + ".new").
    // Readable and writable by its owner only. False on any failure, the old
    // content then kept.
    virtual bool replace_file(const std::string& path, std::string_view data) = 0;
    // Appends data to the file with one write, creating the file (not its
    // folder) when missing, readable by its owner only. False on any failure,
    // in which case nothing or not all was written.
    virtual bool append_file(const std::string& path, std::string_view data) = 0;
    // append_file that returns only once the data has reached the disk
    // (it survives a crash of the process or of the system from then on).
    virtual bool append_file_durably(const std::string& path, std::string_view data) = 0;
    // Tries to take the exclusive lock of the file at path, creating it
    // (owner-only, empty) when missing. A file that may be read but not
    // written is locked all the same. Separate calls exclude each other
    // whether they come from one thread, several threads or several
    // processes; the lock goes with the process that holds it. Returns the
    // held lock, or null: *busy is then true when someone else holds it and
    // false when the file cannot be opened or locked at all (path names no
    // file, say a folder), in which case *why (when not null) receives the
    // system's reason.
    virtual std::unique_ptr<FileLock> try_lock_file(const std::string& path, bool* busy, std::string* why) = 0;
    // Last-modification time of the file, in local time. False when the file
    // does not exist or its time cannot be read.
    virtual bool file_modified_local(const std::string& path, LocalTime* out) = 0;
    // The process's current directory, without a trailing delimiter unless
    // it is a root. Empty on failure.
    virtual std::string current_directory() = 0;
    // '\\' on Windows, '/' elsewhere.
    virtual char path_delimiter() const = 0;
    // Creates the folder at path, readable, writable and searchable by its
    // owner only (on Windows it takes its parent's permissions), unless a
    // folder is there already; the folder above it must exist. True when
    // path is a folder afterwards; else false and *why receives the reason.
    virtual bool make_folder(const std::string& path, std::string* why) = 0;
    // The calling user's own folder of the library, for what belongs to the
    // user rather than to one base directory, with a trailing delimiter;
    // created (owner-only) when missing. POSIX: $HOME/.betpilot (the home
    // folder of the user's entry when HOME is not set), the same in and out
    // of a desktop session; Windows: %LOCALAPPDATA%\BETPILOT. Empty when
    // none can be had; *why then receives the reason.
    virtual std::string user_folder(std::string* why) = 0;
    // The value of a variable of the process's environment as it is now,
    // also one set after the program started; empty when it is not set.
    virtual std::string environment_variable(const std::string& name) = 0;

    // ---- Time ----------------------------------------------------------
    virtual LocalTime now_local() = 0;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t now_ms() = 0;
    // Sleeps without processing window messages.
    virtual void sleep_ms(int milliseconds) = 0;

    // ---- Initialisation files -------------------------------------------
    // Reads key of section from the initialisation file at path (an
    // absolute path). Section and key names match without regard to ASCII
    // letter case; the value is trimmed of surrounding blanks and of one
    // pair of surrounding quotes, and cut to 2047 bytes. Returns def when the
    // file, the section or the key is missing.
    virtual std::string ini_read(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& def) = 0;
    // Writes key=value into section, in place when the key exists, else
    // appended to the section; the section is appended to the file and the
    // file created when missing. Everything else in the file stays as it
    // was, byte for byte. True on success; false when the file cannot be
    // written (the file is then unchanged).
    virtual bool ini_write(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value) = 0;

    // ---- User interface --------------------------------------------------
    // Shows a modal message box (no owner; the thread's other windows are
    // disabled meanwhile) with the given flags (MB_* values) and returns when
    // the user has closed it. Headless platforms write the text to standard
    // error.
    virtual void message_box(const std::string& text, const std::string& caption, std::uint32_t flags) = 0;
    // Sets the mouse cursor to the hourglass (wait true) or back to the
    // default arrow.
    virtual void set_wait_cursor(bool wait) = 0;
    // Dispatches all window messages pending for the calling thread.
    virtual void process_messages() = 0;
    // Creates the progress window, hidden. Never null.
    virtual std::unique_ptr<ProgressWindow> create_progress_window() = 0;

    // ---- Processes ---------------------------------------------------------
    // Starts the program at `program` (an exact path: no search, no command
    // line parsing of the path) with the single optional argument `argument`
    // (empty: none), hidden, in the caller's environment and current
    // directory, and waits for its end. While waiting, the calling thread's
    // window messages are processed as they arrive. The program is ended by
    // the system when the calling process dies first, so it never goes on
    // working for a caller that is gone. while_waiting (when set) runs on the
    // calling thread about every second until the program has ended.
    virtual RunResult run_and_wait(const std::string& program, const std::string& argument,
                                   const std::function<void()>& while_waiting) = 0;
    // Starts the program at `program` without argument, hidden, like
    // run_and_wait, with `assignment` ("NAME=value") added to the caller's
    // environment and its standard input and output connected to the
    // caller; the program is ended by the system when the calling process
    // dies first. Returns it running, or null: *failure then says why
    // (kStartFailed with the system's code; error 0 when this Env starts no
    // connected programs, the default, in which case every run goes through
    // run_and_wait).
    virtual std::unique_ptr<ConnectedProgram> start_connected(const std::string& program, const std::string& assignment,
                                                              RunResult* failure) {
        (void)program;
        (void)assignment;
        failure->status = RunResult::Status::kStartFailed;
        failure->error = 0;
        return nullptr;
    }

    // ---- The library itself --------------------------------------------------
    // Full path of the library file this code is linked into (the DLL or
    // shared object), or of the executable when linked statically.
    virtual std::string module_path() = 0;
    // File name of the library as shipped on this platform ("BETPILOT.DLL"
    // on Windows).
    virtual std::string library_file_name() const = 0;
    // True the first time this process asks about `what`, false ever after,
    // also once the library has been unloaded and loaded again.
    virtual bool first_in_process(const std::string& what) = 0;
};

// Lets milliseconds pass while the calling thread's window messages are
// processed, in steps of 1000, 100, 10 or 1 ms.
void wait_ms(int milliseconds);

// Forwards every call to another Env; tests derive from it and override the
// calls they want to replace. start_connected is the exception: a wrapper
// starts no connected program unless it says so (forward_connected), so a
// test that replaces run_and_wait sees every run of a program.
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env* target) : target_(target) {}
    Env* target() const { return target_; }

    bool file_exists(const std::string& p) override { return target_->file_exists(p); }
    bool remove_file(const std::string& p) override { return target_->remove_file(p); }
    bool read_file(const std::string& p, std::string* d) override { return target_->read_file(p, d); }
    ReadStatus read_file_tail(const std::string& p, std::size_t n, std::string* d, std::uint64_t* s) override {
        return target_->read_file_tail(p, n, d, s);
    }
    bool write_file(const std::string& p, std::string_view d) override { return target_->write_file(p, d); }
    bool replace_file(const std::string& p, std::string_view d) override { return target_->replace_file(p, d); }
    bool append_file(const std::string& p, std::string_view d) override { return target_->append_file(p, d); }
    bool append_file_durably(const std::string& p, std::string_view d) override {
        return target_->append_file_durably(p, d);
    }
    std::unique_ptr<FileLock> try_lock_file(const std::string& p, bool* busy, std::string* why) override {
        return target_->try_lock_file(p, busy, why);
    }
    bool file_modified_local(const std::string& p, LocalTime* t) override { return target_->file_modified_local(p, t); }
    std::string current_directory() override { return target_->current_directory(); }
    char path_delimiter() const override { return target_->path_delimiter(); }
    bool make_folder(const std::string& p, std::string* why) override { return target_->make_folder(p, why); }
    std::string user_folder(std::string* why) override { return target_->user_folder(why); }
    std::string environment_variable(const std::string& n) override { return target_->environment_variable(n); }
    LocalTime now_local() override { return target_->now_local(); }
    std::int64_t now_ms() override { return target_->now_ms(); }
    void sleep_ms(int ms) override { target_->sleep_ms(ms); }
    std::string ini_read(const std::string& p, const std::string& s, const std::string& k,
                         const std::string& d) override {
        return target_->ini_read(p, s, k, d);
    }
    bool ini_write(const std::string& p, const std::string& s, const std::string& k, const std::string& v) override {
        return target_->ini_write(p, s, k, v);
    }
    void message_box(const std::string& t, const std::string& c, std::uint32_t f) override {
        target_->message_box(t, c, f);
    }
    void set_wait_cursor(bool w) override { target_->set_wait_cursor(w); }
    void process_messages() override { target_->process_messages(); }
    std::unique_ptr<ProgressWindow> create_progress_window() override { return target_->create_progress_window(); }
    RunResult run_and_wait(const std::string& prog, const std::string& arg,
                           const std::function<void()>& while_waiting) override {
        return target_->run_and_wait(prog, arg, while_waiting);
    }
    std::string module_path() override { return target_->module_path(); }
    std::string library_file_name() const override { return target_->library_file_name(); }
    bool first_in_process(const std::string& what) override { return target_->first_in_process(what); }
    std::unique_ptr<ConnectedProgram> start_connected(const std::string& prog, const std::string& assignment,
                                                      RunResult* failure) override {
        if (!forward_connected_) return Env::start_connected(prog, assignment, failure);
        return target_->start_connected(prog, assignment, failure);
    }
    void forward_connected(bool on) { forward_connected_ = on; }

  private:
    Env* target_;
    bool forward_connected_ = false;
};

// The Env the library uses: Env::Default() unless a test installed another.
Env& env();
// Installs e (null: back to the default); returns the previous one.
Env* set_env(Env* e);

// The headless progress window (the one of POSIX, and the fallback
// elsewhere): it keeps the state only.
class HeadlessProgressWindow : public ProgressWindow {
  public:
    bool show() override {
        bool was_hidden = !visible_;
        visible_ = true;
        return was_hidden;
    }
    void hide() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void set_title(const std::string& text) override { title_ = text; }
    std::string title() const override { return title_; }
    void set_status(int panel, const std::string& text) override {
        if (panel == 0) status_ = text;
    }
    std::string status(int panel) const override { return panel == 0 ? status_ : std::string(); }
    void set_position(int percent) override { position_ = percent; }
    int position() const override { return position_; }
    bool headless() const override { return true; }

  private:
    bool visible_ = false;
    std::string title_ = "BETPILOT Library Version YYYY.MM.DD";
    std::string status_;
    int position_ = 0;
};

std::unique_ptr<ProgressWindow> make_headless_progress_window();

}  // namespace betpilot::platform
