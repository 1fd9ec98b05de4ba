// One call at a time per base directory. The exchange files, the journal
// and the library's process-wide state are single objects, so a call holds
// this lock from its start to its end: calls from other threads of the
// process and from other processes on the same base directory wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace betpilot {

constexpr char kLockFile[] = "BETPILOT.lock";

// Takes the lock of the file at path, trying again until the clock
// (platform::Env::now_ms) reaches deadline while the thread's window
// messages are processed. Null when the wait ran out (*error is then empty)
// or when the file cannot be locked at all (*error then holds the message
// for the user, naming the file and the reason). A lock that cannot be had
// is never passed over: there is no lock-less way on.
// While it waits, waiting (when given) is told about once a second how long
// the wait has lasted so far, in milliseconds.
using LockWaiting = std::function<void(std::int64_t waited_ms)>;
std::unique_ptr<platform::FileLock> wait_for_file_lock(const std::string& path, std::int64_t deadline,
                                                       std::string* error, const LockWaiting& waiting = nullptr);

class CallLock {
  public:
    // Takes the lock of the base directory (lock file base_dir + kLockFile),
    // waiting at most wait_ms milliseconds while the thread's window
    // messages are processed. Null when the wait ran out, or at once when
    // the calling thread is inside a call already (a call made from a
    // window message handled while the library waits): *error is then
    // empty. Null as well when the lock file cannot be locked (a folder
    // where it should be, a file that cannot be opened): *error then holds
    // the message for the user.
    static std::unique_ptr<CallLock> acquire(const std::string& base_dir, int wait_ms, std::string* error,
                                             const LockWaiting& waiting = nullptr);
    // Takes the lock only if it is free at once.
    static std::unique_ptr<CallLock> try_acquire(const std::string& base_dir) {
        std::string error;
        return acquire(base_dir, 0, &error);
    }
    ~CallLock();

    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

  private:
    CallLock(std::unique_lock<std::mutex> threads, std::unique_ptr<platform::FileLock> file);
    std::unique_lock<std::mutex> threads_;
    std::unique_ptr<platform::FileLock> file_;
};

}  // namespace betpilot
