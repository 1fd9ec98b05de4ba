// The progress window f_web, shown while ipat_call works.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "betpilot.h"
#include "platform/platform.h"

namespace betpilot {

class Tf_web {
  public:
    Tf_web();
    // Shows the window; FormShow runs when it goes from hidden to shown.
    void Show();
    // Hides the window.
    void Close();
    // Rewrites the title line with the library's version date.
    void FormShow();

    platform::ProgressWindow& window() { return *window_; }

  private:
    std::unique_ptr<platform::ProgressWindow> window_;
};

// Sets the status text of panel panel_index and, when percent >= 0, the bar;
// the installed progress handler gets text and percent (-1: bar unchanged).
void set_progress(int panel_index, std::string_view text, int percent);

// Installs the handler that is told every step of set_progress (null: none).
void set_progress_handler(betpilot_progress_handler handler, void* context);

// Lets milliseconds pass while the calling thread's window messages are
// processed (the platform's).
using platform::wait_ms;

}  // namespace betpilot
