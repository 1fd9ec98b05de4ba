// A stand-in for BETPILOT.DLL in the sample program's tests. It has only the
// plain entry points ipat_call and get_xmldat (no ipat_config, none of the
// size-bounded extensions) and records its loading, its unloading and the
// arguments of every call in "stub_calls.txt" in the current directory.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

// The entry points are defined here, as in the library itself.
#define BETPILOT_BUILDING
#include "betpilot.h"

namespace {

void record(const std::string& line) {
    HANDLE f = CreateFileA("stub_calls.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

std::string text(const char* s) { return s ? s : "(null)"; }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) record("load\n");
    if (reason == DLL_PROCESS_DETACH) record("unload\n");
    return TRUE;
}

// A document whose line ends are LF, CR and CR LF; the result BETPILOT_ERR_DRIVER.
extern "C" int32_t BETPILOT_CALL ipat_call(int32_t code, int32_t type, const char* procdata, char* result,
                                           const char* log) {
    record("ipat_call " + std::to_string(code) + " " + std::to_string(type) + " [" + text(procdata) + "] [" +
           text(log) + "]\n");
    const char document[] = "<ipat>\n  <a>1</a>\r</ipat>\r\n";
    std::memcpy(result, document, sizeof document - 1);
    return BETPILOT_ERR_DRIVER;
}

extern "C" int32_t BETPILOT_CALL get_xmldat(const char* xml, const char* key, char* data) {
    record("get_xmldat [" + text(xml) + "] [" + text(key) + "]\n");
    std::strcpy(data, "stub value");
    return 0;
}
