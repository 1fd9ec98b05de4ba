// Windows-only pieces of the platform seam used by the DLL's entry procedure.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace betpilot::platform {

// Records the library's own module handle (from the entry procedure); used
// for the module path and as the instance of the progress window's class.
void set_module_handle(void* module);

// The progress window on Win32 controls; null when it cannot be created.
std::unique_ptr<ProgressWindow> make_win32_progress_window(void* module);

}  // namespace betpilot::platform
