// Platform pieces that are the same everywhere: the Env in use and the
// headless progress window.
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

std::unique_ptr<ProgressWindow> make_headless_progress_window() { return std::make_unique<HeadlessProgressWindow>(); }

}  // namespace betpilot::platform
