// Window mode on Windows: a small window of NAVIBOT's own with a few lines
// of text, a line beside the close button (the time left) and the button.
// The library starts the driver hidden, so the window is shown explicitly.
#include <windows.h>

#include "betpilot/cp932.h"
#include "window.h"

namespace navibot {

namespace {

constexpr int kTextId = 102;
constexpr int kCloseId = 103;
constexpr int kLineId = 104;
constexpr UINT_PTR kDoneTimer = 1;

struct WindowState {
    const Log* log;
    const std::function<WindowText()>* text_of;
    const std::function<bool()>* done;
    std::atomic<bool>* closed;
    WindowText shown;
    HWND text = nullptr, line = nullptr, close = nullptr;
};

void layout(HWND hwnd, const WindowState& st) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int pad = 10, button_w = 96, button_h = 28;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    MoveWindow(st.text, pad, pad, w - 2 * pad, h - button_h - pad * 3, TRUE);
    MoveWindow(st.line, pad, h - pad - button_h, w - 3 * pad - button_w, button_h, TRUE);
    MoveWindow(st.close, w - pad - button_w, h - pad - button_h, button_w, button_h, TRUE);
}

// Says the text anew where it has changed. A control whose text stays is
// left alone, so a selection in it (an address being copied) stays too.
void show_text(WindowState& st, const WindowText& now) {
    if (now.text != st.shown.text) SetWindowTextW(st.text, betpilot::win32::widen(now.text).c_str());
    if (now.line != st.shown.line) SetWindowTextW(st.line, betpilot::win32::widen(now.line).c_str());
    st.shown = now;
}

void closed_by_person(HWND hwnd, WindowState* st) {
    if (st) {
        *st->closed = true;
        st->log->write("window closed by the user");
    }
    DestroyWindow(hwnd);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* st = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            break;
        }
        case WM_SIZE:
            if (st && st->text) layout(hwnd, *st);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wp) == kCloseId || LOWORD(wp) == IDCANCEL) {
                closed_by_person(hwnd, st);
                return 0;
            }
            break;
        case WM_TIMER:
            if (wp == kDoneTimer && st && (*st->done)()) {
                KillTimer(hwnd, kDoneTimer);
                DestroyWindow(hwnd);
                return 0;
            }
            if (wp == kDoneTimer && st) show_text(*st, (*st->text_of)());
            break;
        case WM_CLOSE:
            closed_by_person(hwnd, st);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void run_window(const std::function<WindowText()>& text_of, const std::function<bool()>& done,
                std::atomic<bool>& closed, const Log& log) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"NAVIBOT_WINDOW";
    RegisterClassExW(&wc);

    WindowState st{&log, &text_of, &done, &closed, text_of()};
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"NAVIBOT", WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, 520, 220, nullptr, nullptr, instance, &st);
    if (!hwnd) {
        log.write("window mode: the window cannot be created");
        while (!done()) Sleep(200);
        return;
    }
    // A font with the Japanese characters: the face of the Japanese system UI,
    // or whatever face the font mapper finds for the Shift-JIS character set.
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // A read-only edit, so an address in it can be copied.
    st.text = CreateWindowExW(0, L"EDIT", betpilot::win32::widen(st.shown.text).c_str(),
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 0, 0, hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
    st.line = CreateWindowExW(0, L"STATIC", betpilot::win32::widen(st.shown.line).c_str(),
                              WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLineId)), instance, nullptr);
    st.close = CreateWindowExW(0, L"BUTTON", L"閉じる", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0,
                               0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), instance, nullptr);
    for (HWND child : {st.text, st.line, st.close})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    layout(hwnd, st);

    // Started hidden: the first ShowWindow may take the caller's "hide", the
    // second one shows the window in any case.
    ShowWindow(hwnd, SW_SHOWNORMAL);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetFocus(st.close);
    UpdateWindow(hwnd);
    log.write("window shown");
    SetTimer(hwnd, kDoneTimer, 200, nullptr);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (font != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(font);
}

}  // namespace navibot
