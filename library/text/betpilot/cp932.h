// Shift-JIS (code page 932) to UTF-16 and back, whatever the system's code
// page: the system's texts are Shift-JIS, and the wide ("...W") functions of
// Windows show them correctly on every locale, where the "...A" functions
// would read them in the system's own code page. Another code page can be
// named for the texts that are in one (the system's own, UTF-8).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace betpilot::win32 {

inline std::wstring widen(std::string_view text, UINT code_page = 932) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view wide, UINT code_page = 932) {
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace betpilot::win32
