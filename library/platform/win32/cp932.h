// Shift-JIS (code page 932) to UTF-16 and back, whatever the system's code
// page: the system's texts are Shift-JIS, and the wide ("...W") functions of
// Windows show them correctly on every locale, where the "...A" functions
// would read them in the system's own code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace betpilot::win32 {

inline std::wstring widen(std::string_view sjis) {
    if (sjis.empty()) return std::wstring();
    const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace betpilot::win32
