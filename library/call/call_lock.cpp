#include "call/call_lock.h"

#include "call/interrupt.h"

namespace betpilot {
namespace {

std::mutex g_threads;                 // one call of this process at a time
thread_local bool t_in_call = false;  // this thread is inside a call

constexpr int kPauseMs = 50;

// The waits of one lock: false when the clock has reached deadline; else
// lets a pause pass, telling waiting about once a second how long it lasts.
class Pauses {
  public:
    Pauses(std::int64_t deadline, const LockWaiting& waiting)
        : deadline_(deadline), waiting_(waiting), start_(platform::env().now_ms()), told_(start_) {}
    bool more() {
        const std::int64_t now = platform::env().now_ms();
        // The caller asked the call to stop: it waits no longer.
        if (now >= deadline_ || call_interrupted()) return false;
        if (waiting_ && now - told_ >= 1000) {
            told_ = now;
            waiting_(now - start_);
        }
        platform::wait_ms(kPauseMs);
        return true;
    }

  private:
    std::int64_t deadline_;
    const LockWaiting& waiting_;
    std::int64_t start_, told_;
};

}  // namespace

std::unique_ptr<platform::FileLock> wait_for_file_lock(const std::string& path, std::int64_t deadline,
                                                       std::string* error, const LockWaiting& waiting) {
    error->clear();
    Pauses pauses(deadline, waiting);
    for (;;) {
        bool busy = false;
        std::string why;
        std::unique_ptr<platform::FileLock> file = platform::env().try_lock_file(path, &busy, &why);
        if (file) return file;
        if (!busy) {
            *error = path + " をロックできません。\n（" + (why.empty() ? std::string("理由不明") : why) + "）";
            return nullptr;
        }
        if (!pauses.more()) return nullptr;
    }
}

CallLock::CallLock(std::unique_lock<std::mutex> threads, std::unique_ptr<platform::FileLock> file)
    : threads_(std::move(threads)), file_(std::move(file)) {
    t_in_call = true;
}

CallLock::~CallLock() {
    file_.reset();
    t_in_call = false;
}

std::unique_ptr<CallLock> CallLock::acquire(const std::string& base_dir, int wait_ms, std::string* error,
                                            const LockWaiting& waiting) {
    error->clear();
    if (t_in_call) return nullptr;
    const std::int64_t deadline = platform::env().now_ms() + (wait_ms > 0 ? wait_ms : 0);
    std::unique_lock<std::mutex> threads(g_threads, std::defer_lock);
    Pauses pauses(deadline, waiting);
    while (!threads.try_lock())
        if (!pauses.more()) return nullptr;
    std::unique_ptr<platform::FileLock> file = wait_for_file_lock(base_dir + kLockFile, deadline, error, waiting);
    if (!file) return nullptr;
    return std::unique_ptr<CallLock>(new CallLock(std::move(threads), std::move(file)));
}

}  // namespace betpilot
