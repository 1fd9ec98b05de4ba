/*
 * Only logs that no window is shown here, then returns.
 */
#include "window.h"

namespace navibot {

void show_window(const WindowContent&, const Settings&, const Log& log) {
  log.write("window mode: no window on this platform, run as in hidden mode");
}

}  // namespace navibot
