// One call at a time per base directory. The exchange files, the journal
// and the library's process-wide state are single objects, so a call holds
// this lock from its start to its end: calls from other threads of the
// process and from other processes on the same base directory wait for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace betpilot {

constexpr char kLockFile[] = "BETPILOT.lock";

class CallLock {
  public:
    // Takes the lock of the base directory (lock file base_dir + kLockFile),
    // waiting at most wait_ms milliseconds while the thread's window
    // messages are processed. Null when the wait ran out, or at once when
    // the calling thread is inside a call already (a call made from a
    // window message handled while the library waits). When the lock file
    // cannot be made at all (a folder that cannot be written), the other
    // threads of the process are still kept out.
    static std::unique_ptr<CallLock> acquire(const std::string& base_dir, int wait_ms);
    // Takes the lock only if it is free at once.
    static std::unique_ptr<CallLock> try_acquire(const std::string& base_dir) { return acquire(base_dir, 0); }
    ~CallLock();

    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

  private:
    CallLock(std::unique_lock<std::mutex> threads, std::unique_ptr<platform::FileLock> file);
    std::unique_lock<std::mutex> threads_;
    std::unique_ptr<platform::FileLock> file_;
};

}  // namespace betpilot
