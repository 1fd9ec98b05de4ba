// Platform pieces that are the same everywhere: the Env in use, the wait
// that keeps window messages flowing and the headless progress window.
#include "platform/platform.h"

namespace betpilot::platform {

namespace {
Env* g_override = nullptr;
}  // namespace

Env& env() { return g_override ? *g_override : *Env::Default(); }

Env* set_env(Env* e) {
    Env* previous = g_override ? g_override : Env::Default();
    g_override = e;
    return previous;
}

void wait_ms(int milliseconds) {
    const int step = milliseconds % 1000 == 0 ? 1000 : milliseconds % 100 == 0 ? 100 : milliseconds % 10 == 0 ? 10 : 1;
    Env& e = env();
    for (int total = 0; total < milliseconds; total += step) {
        e.process_messages();
        e.sleep_ms(step);
    }
}

std::unique_ptr<ProgressWindow> make_headless_progress_window() { return std::make_unique<HeadlessProgressWindow>(); }

}  // namespace betpilot::platform
