#include "call/interrupt.h"

#include <atomic>

namespace betpilot {
namespace {
// Set from any thread or a signal handler: a lock-free atomic is all it touches.
std::atomic<bool> g_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request_interrupt() { g_interrupt = true; }
bool call_interrupted() { return g_interrupt.load(); }
bool take_interrupt() { return g_interrupt.exchange(false); }

}  // namespace betpilot
