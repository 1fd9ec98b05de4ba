// Window texts as the Windows tests compare them: read through the wide
// functions and turned into Shift-JIS (code page 932) explicitly, so that a
// program showing its Japanese texts right on any locale reads back as the
// bytes of the system's texts, and one that does not reads back as "?".
#pragma once

#include <windows.h>

#include <string>

#include "betpilot/cp932.h"

namespace betpilot::testing {

inline std::string window_text(HWND w) {
    const int n = GetWindowTextLengthW(w);
    std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, L'\0');
    const int got = GetWindowTextW(w, text.data(), static_cast<int>(text.size()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return win32::narrow(text);
}

inline std::string class_of(HWND w) {
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

}  // namespace betpilot::testing
