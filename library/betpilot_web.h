// The progress window f_web, shown while ipat_call works.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

// Sets the status text of panel panel_index and, when percent >= 0, the bar.
void set_progress(int panel_index, std::string_view text, int percent);

// Lets milliseconds pass while the calling thread's window messages are
// processed, in steps of 1000, 100, 10 or 1 ms.
void wait_ms(int milliseconds);

}  // namespace betpilot
