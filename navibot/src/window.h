// Window mode's own small window: on Windows a window that says what is
// going on (the IPAT screen open in the browser, or why no page could be
// had) with a close button. Linux has none.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "log.h"

namespace navibot {

// Shows the text (Shift-JIS, lines ended by CR LF) and returns when the
// person has closed the window (closed is set then) or when done() turns
// true; done is asked about five times a second. On platforms without a
// window it returns at once.
void run_window(const std::string& text, const std::function<bool()>& done, std::atomic<bool>& closed, const Log& log);

}  // namespace navibot
