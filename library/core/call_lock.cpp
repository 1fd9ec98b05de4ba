/*
 * Serializes calls: acquire takes the process mutex, then the base directory's lock file, retrying
 * each every 50 ms until one shared deadline. The returned CallLock holds both until it is
 * destroyed.
 */
#include "core/call_lock.h"

#include "betpilot_web.h"

namespace betpilot {
namespace {

std::mutex g_threads;                 // one call of this process at a time
thread_local bool t_in_call = false;  // this thread is inside a call

constexpr int kPauseMs = 50;

}  // namespace

CallLock::CallLock(std::unique_lock<std::mutex> threads, std::unique_ptr<platform::FileLock> file)
    : threads_(std::move(threads)), file_(std::move(file)) {
    t_in_call = true;
}

CallLock::~CallLock() {
    // The file lock is let go before the mutex, which threads_ releases after this body.
    file_.reset();
    t_in_call = false;
}

std::unique_ptr<CallLock> CallLock::acquire(const std::string& base_dir, int wait_ms) {
    // A nested call on the thread that already holds g_threads gets null at once rather than
    // waiting on it.
    if (t_in_call) return nullptr;
    platform::Env& e = platform::env();
    // A wait_ms of zero or less gives each lock a single try.
    const std::int64_t deadline = e.now_ms() + (wait_ms > 0 ? wait_ms : 0);
    auto wait_more = [&] {
        if (e.now_ms() >= deadline) return false;
        betpilot::wait_ms(kPauseMs);
        return true;
    };
    std::unique_lock<std::mutex> threads(g_threads, std::defer_lock);
    while (!threads.try_lock())
        if (!wait_more()) return nullptr;
    std::unique_ptr<platform::FileLock> file;
    for (;;) {
        bool busy = false;
        file = e.try_lock_file(base_dir + kLockFile, &busy);
        // Null while not busy means the file cannot be made, so the call goes on under the mutex
        // alone.
        if (file || !busy) break;
        if (!wait_more()) return nullptr;
    }
    return std::unique_ptr<CallLock>(new CallLock(std::move(threads), std::move(file)));
}

}  // namespace betpilot
