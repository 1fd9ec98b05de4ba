// The progress window on Win32 controls: a title line (centred, sunken, bold
// white on green), a smooth progress bar 0..100 and a one-panel status bar,
// in a fixed window without system menu or buttons, centred on the desktop.
// A status text longer than the status bar's one line (the address to open
// when the driver could start no browser) is shown whole instead: wrapped in
// a read-only text box in the status bar's place, the window grown to hold
// it, so an address can be read and copied. The texts are Shift-JIS; they are
// shown through the wide functions, so they read right whatever the system's
// code page.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "betpilot/cp932.h"
#include "platform/win32/win32_module.h"

namespace betpilot::platform {
namespace {

constexpr wchar_t kClassName[] = L"Tf_web";
// The client size; AdjustWindowRectEx adds the caption and frame to it to get the outer size
// passed to CreateWindowExW.
constexpr int kClientWidth = 312;
constexpr int kClientHeight = 85;
// The status bar and the text box both start at this top, so the client height is kStatusTop plus
// the height of whichever one is shown.
constexpr int kStatusTop = 66;
// Only the window's growth is capped: more than ten wrapped lines still sizes the box for ten.
constexpr int kMaxStatusLines = 10;
// Without WS_SYSMENU the caption has no system menu and no close, minimise or maximise buttons.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_BORDER;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
constexpr COLORREF kTitleBackground = RGB(0, 128, 0);
constexpr COLORREF kTitleText = RGB(255, 255, 255);

// Declared ahead so create can put it in the window class before handle is defined.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class Win32ProgressWindow final : public ProgressWindow {
  public:
    // Returns nullptr if the class cannot be registered or the main window cannot be created.
    static std::unique_ptr<Win32ProgressWindow> create(HINSTANCE instance) {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // A system colour index plus one is the form the class brush takes for a system colour.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

        // The constructor is private, so instances come only from here; the unique_ptr frees the
        // object if a later step returns nullptr.
        auto self = std::unique_ptr<Win32ProgressWindow>(new Win32ProgressWindow(instance));
        RECT r{0, 0, kClientWidth, kClientHeight};
        AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
        int w = r.right - r.left, h = r.bottom - r.top;
        // Centred on the primary screen: a 1920-pixel screen and a 320-pixel window give x = 800.
        int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
        self->hwnd_ = CreateWindowExW(kExStyle, kClassName, L"BETPILOT Library", kStyle, x, y, w, h, nullptr, nullptr,
                                      instance, nullptr);
        if (!self->hwnd_) return nullptr;
        // From here on window_proc routes messages to handle; messages sent during CreateWindowExW
        // went to DefWindowProcW.
        SetWindowLongPtrW(self->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));

        // A negative height asks for a character height of 12 pixels rather than a cell height.
        self->form_font_ = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                                       win32::widen("ＭＳ Ｐゴシック").c_str());
        self->title_font_ = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                                        win32::widen("ＭＳ ゴシック").c_str());
        self->title_brush_ = CreateSolidBrush(kTitleBackground);
        self->st_title_ = CreateWindowExW(0, L"STATIC", win32::widen(self->title_).c_str(),
                                          WS_CHILD | WS_VISIBLE | SS_CENTER | SS_SUNKEN | SS_CENTERIMAGE, 8, 8, 297, 16,
                                          self->hwnd_, nullptr, instance, nullptr);
        self->pb_main_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 8, 44, 297, 17,
                                         self->hwnd_, nullptr, instance, nullptr);
        self->sb_web_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, kStatusTop, kClientWidth,
                                        kClientHeight - kStatusTop, self->hwnd_, nullptr, instance, nullptr);
        // Created without WS_VISIBLE; it takes the status bar's place only when set_status finds
        // the text too long.
        self->ed_status_ =
            CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 8, kStatusTop, 297,
                            kClientHeight - kStatusTop, self->hwnd_, nullptr, instance, nullptr);
        SendMessageW(self->st_title_, WM_SETFONT, reinterpret_cast<WPARAM>(self->title_font_), FALSE);
        SendMessageW(self->sb_web_, WM_SETFONT, reinterpret_cast<WPARAM>(self->form_font_), FALSE);
        SendMessageW(self->ed_status_, WM_SETFONT, reinterpret_cast<WPARAM>(self->form_font_), FALSE);
        // A 0..100 range lets set_position pass its percent straight through.
        SendMessageW(self->pb_main_, PBM_SETRANGE32, 0, 100);
        SendMessageW(self->pb_main_, PBM_SETSTEP, 1, 0);
        int parts[1] = {-1};
        // One part with right edge -1 stretches to the bar's right side, so part 0 spans the whole
        // bar.
        SendMessageW(self->sb_web_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
        SendMessageW(self->sb_web_, SB_SIMPLE, FALSE, 0);
        return self;
    }

    ~Win32ProgressWindow() override {
        if (hwnd_) {
            // Cleared first so messages sent while the window is destroyed reach DefWindowProcW
            // and not handle on an object being torn down.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        // Deleted only after the window and its child controls are gone, so no control still uses
        // them.
        if (title_font_) DeleteObject(title_font_);
        if (form_font_) DeleteObject(form_font_);
        if (title_brush_) DeleteObject(title_brush_);
    }

    // Returns false if the window was already visible, true if this call showed it.
    bool show() override {
        if (IsWindowVisible(hwnd_)) return false;
        ShowWindow(hwnd_, SW_SHOW);
        UpdateWindow(hwnd_);
        return true;
    }
    void hide() override { ShowWindow(hwnd_, SW_HIDE); }
    bool visible() const override { return IsWindowVisible(hwnd_) != 0; }

    void set_title(const std::string& text) override {
        title_ = text;
        SetWindowTextW(st_title_, win32::widen(text).c_str());
    }
    std::string title() const override { return title_; }

    // Only panel 0 exists; other indices are ignored. The status bar always gets the text too, so
    // it is current when it is shown again.
    void set_status(int panel, const std::string& text) override {
        if (panel != 0) return;
        status_ = text;
        const std::wstring wide = win32::widen(status_);
        SendMessageW(sb_web_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        // Short text shows the bar and restores the 85-pixel client height; long text goes to the
        // box.
        if (fits_status_bar(wide)) {
            show_status_box(0);
        } else {
            SetWindowTextW(ed_status_, wide.c_str());
            // The line count is taken after the edit control has wrapped the text at its current
            // 297-pixel width.
            show_status_box(static_cast<int>(SendMessageW(ed_status_, EM_GETLINECOUNT, 0, 0)));
        }
        // Paints the changes at once instead of waiting for the message loop.
        UpdateWindow(hwnd_);
    }
    std::string status(int panel) const override { return panel == 0 ? status_ : std::string(); }

    void set_position(int percent) override {
        position_ = percent;
        SendMessageW(pb_main_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        UpdateWindow(pb_main_);
    }
    int position() const override { return position_; }

    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // A read-only edit also sends WM_CTLCOLORSTATIC, so the handle check keeps the status text
        // box in default colours.
        if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lp) == st_title_) {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, kTitleText);
            SetBkColor(dc, kTitleBackground);
            // The returned brush paints the title's background; this object keeps owning it.
            return reinterpret_cast<LRESULT>(title_brush_);
        }
        if (msg == WM_CLOSE) return 0;  // only the library hides the window
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

  private:
    explicit Win32ProgressWindow(HINSTANCE) {}

    // True when the text fits the status bar's panel in its font.
    bool fits_status_bar(const std::wstring& text) const {
        RECT panel{};
        // Part 0's rectangle, the width the text has to fit into.
        SendMessageW(sb_web_, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&panel));
        HDC dc = GetDC(sb_web_);
        HGDIOBJ old = SelectObject(dc, form_font_);
        SIZE size{};
        // Measured in form_font_, the font the status bar draws with.
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(sb_web_, dc);
        // The panel's borders and the space the bar leaves around its text.
        return size.cx <= panel.right - panel.left - 8;
    }

    // The status bar (lines 0), or the text box of that many lines in its
    // place, the window's height made to fit.
    void show_status_box(int lines) {
        int client_height = kClientHeight;
        if (lines > 0) {
            HDC dc = GetDC(ed_status_);
            HGDIOBJ old = SelectObject(dc, form_font_);
            TEXTMETRICW tm{};
            GetTextMetricsW(dc, &tm);
            SelectObject(dc, old);
            ReleaseDC(ed_status_, dc);
            // With tmHeight 15, three lines give 3 * 15 + 4 = 49 pixels and a client height of 66
            // + 49 + 6 = 121.
            const int height = std::min(lines, kMaxStatusLines) * tm.tmHeight + 4;
            MoveWindow(ed_status_, 8, kStatusTop, 297, height, FALSE);
            client_height = kStatusTop + height + 6;
        }
        // SW_SHOWNA shows a control without activating it, so focus stays where it was.
        ShowWindow(ed_status_, lines > 0 ? SW_SHOWNA : SW_HIDE);
        ShowWindow(sb_web_, lines > 0 ? SW_HIDE : SW_SHOWNA);
        RECT r{0, 0, kClientWidth, client_height};
        AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
        // SWP_NOMOVE keeps the top-left corner, so the window grows and shrinks downward.
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Destroyed in the destructor; the child controls go with it.
    HWND hwnd_ = nullptr;
    HWND st_title_ = nullptr;
    HWND pb_main_ = nullptr;
    HWND sb_web_ = nullptr;
    HWND ed_status_ = nullptr;
    HFONT form_font_ = nullptr;
    HFONT title_font_ = nullptr;
    HBRUSH title_brush_ = nullptr;
    // Shown by the title static from creation until set_title replaces it.
    std::string title_ = "BETPILOT Library Version YYYY.MM.DD";
    // status_ and position_ keep the last values set, which status and position return.
    std::string status_;
    int position_ = 0;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32ProgressWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->handle(hwnd, msg, wp, lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// The module handle arrives as void* and is cast to HINSTANCE; the result is nullptr when create
// fails.
std::unique_ptr<ProgressWindow> make_win32_progress_window(void* module) {
    return Win32ProgressWindow::create(static_cast<HINSTANCE>(module));
}

}  // namespace betpilot::platform
