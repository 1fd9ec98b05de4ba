/*
 * run_window ignores its arguments and returns at once.
 */
#include "window.h"

namespace navibot {

void run_window(const std::function<WindowText()>&, const std::function<bool()>&, std::atomic<bool>&, const Log&) {}

}  // namespace navibot
