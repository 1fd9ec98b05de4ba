// Window mode ("-window"): the page the run ended on, shown to a person.
#pragma once

#include <string>

#include "log.h"
#include "settings.h"

namespace navibot {

struct WindowContent {
  std::string title;    // Shift-JIS
  std::string address;  // masked
  std::string text;     // Shift-JIS, lines ended by CR LF
};

// Shows the content and returns when the person has closed the window, or
// when settings.auto_close_ms have passed. On platforms without a window
// (Linux) it returns at once: window mode runs like hidden mode there.
void show_window(const WindowContent& content, const Settings& settings, const Log& log);

}  // namespace navibot
