// The DLL's entry procedure: the library's load and unload work.
#include <windows.h>

#include "library_state.h"
#include "platform/win32/win32_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            betpilot::platform::set_module_handle(instance);
            betpilot::library_load();
            break;
        case DLL_PROCESS_DETACH:
            // At process exit (reserved non-null) the windows go with the process.
            if (reserved == nullptr) betpilot::library_unload();
            break;
        default:
            break;
    }
    return TRUE;  // loading always succeeds
}
