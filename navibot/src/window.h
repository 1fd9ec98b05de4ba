// Window mode's own small window: on Windows a window that says what is
// going on (the IPAT screen open in the browser, the address to open when
// no browser could be started, or why no page could be had) with a close
// button. Linux has none.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "log.h"

namespace navibot {

// What the window says, in Shift-JIS: its text (lines ended by CR LF), which
// the person can select and copy, and a line beside the close button that
// changes as time goes by.
struct WindowText {
    std::string text;
    std::string line;
};
bool operator==(const WindowText& a, const WindowText& b);
inline bool operator!=(const WindowText& a, const WindowText& b) { return !(a == b); }

// A time to wait as the window and the messages say it: "1分30秒", "45秒";
// whole seconds, rounded up.
std::string wait_text(long long ms);

// What the window says while the session is open in the browser: that the
// IPAT screen (of that title, when it has one) is open there; or, when no
// browser could be started and the page has not been opened yet (address
// not empty), the address to open and, with ms_left, how long the driver
// still waits for it.
WindowText relay_window_text(const std::string& title, const std::string& address, std::optional<long long> ms_left);

// Shows the window and returns when the person has closed it (closed is set
// then) or when done() turns true. text and done are asked about five times
// a second, and the window says the text anew whenever it has changed. On
// platforms without a window it returns at once.
void run_window(const std::function<WindowText()>& text, const std::function<bool()>& done, std::atomic<bool>& closed,
                const Log& log);

}  // namespace navibot
