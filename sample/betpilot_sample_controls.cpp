/*
 * Builds the sample form's controls as Unicode Win32 windows from Shift-JIS text, converting with
 * widen and narrow at each boundary. Two container classes share one window procedure. Both
 * forward WM_COMMAND and WM_NOTIFY to the top-level window and keep their font handle in the
 * window's extra bytes, and only the group box class paints its own frame and caption.
 * register_classes must run first, because it stores the instance handle that every creation
 * helper passes to CreateWindowExW. TabOrder walks its list on Tab key presses and hands the focus
 * to focus_control, which selects the text of single-line edits.
 */
#include "betpilot_sample_controls.h"

#include <commctrl.h>

#include "betpilot/cp932.h"

namespace betpilot::sample::ui {

using win32::narrow;
using win32::widen;

namespace {

const wchar_t kSheetClass[] = L"BetpilotTabSheet";
const wchar_t kGroupClass[] = L"BetpilotGroupBox";

// Extra window bytes of a container: its font.
constexpr int kFontSlot = 0;

// Null until register_classes sets it, and passed as the instance of every window created here.
HINSTANCE g_instance = nullptr;

// Every window made here is a visible child; the font is applied with FALSE, so no redraw is
// requested.
HWND create_child(DWORD ex_style, const wchar_t* cls, const char* text, DWORD style, int x, int y, int width,
                  int height, HWND parent, HFONT font) {
    HWND w = CreateWindowExW(ex_style, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                             parent, nullptr, g_instance, nullptr);
    if (w && font) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w;
}

// Allocates room for the terminator, then trims to the count actually copied; an empty window or a
// failed read gives an empty string.
std::wstring wide_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

// Names longer than 31 characters are cut to fit the buffer; the comparison ignores case, so a
// class reported as "Edit" matches L"EDIT".
bool has_class(HWND w, const wchar_t* cls) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    return lstrcmpiW(name, cls) == 0;
}

// The frame and caption of a group box: the caption at the left, 8 pixels
// in, on the face colour; the etched frame from half the caption's height.
void paint_group(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtrW(w, kFontSlot));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT frame;
    GetClientRect(w, &frame);
    // With tmHeight 12, the frame's top line sits at row 5, so it runs through the middle of the
    // caption's height.
    frame.top += tm.tmHeight / 2 - 1;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    std::wstring caption = wide_text(w);
    if (!caption.empty()) {
        // DT_CALCRECT widens this rect from x=8 to the caption's extent, and the second DrawTextW
        // fills it opaquely in the face colour, covering the frame line behind the text.
        RECT text_rect{8, 0, 8, tm.tmHeight};
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text_rect,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text_rect, DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(w, &ps);
}

LRESULT CALLBACK container_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
        case WM_NOTIFY: {
            // Controls tell their parent; the form is the one that listens.
            HWND root = GetAncestor(w, GA_ROOT);
            // The root != w test stops a top-level container from sending to itself; the root's
            // result goes back to the sender.
            if (root && root != w) return SendMessageW(root, msg, wp, lp);
            break;
        }
        case WM_SETFONT:
            // Only the handle is kept; the container neither creates nor deletes the font. The low
            // word of lp asks for a repaint.
            SetWindowLongPtrW(w, kFontSlot, static_cast<LONG_PTR>(wp));
            if (LOWORD(lp)) InvalidateRect(w, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(w, kFontSlot);
        case WM_PAINT:
            // The shared procedure tells the classes apart by name; a tab sheet gets default
            // painting over its face-coloured class brush.
            if (has_class(w, kGroupClass)) {
                paint_group(w);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

bool register_container(HINSTANCE instance, const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = container_proc;
    // One LONG_PTR of extra bytes, read and written at kFontSlot, holds the font handle.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    // A class that is already registered counts as success, so calling register_classes again
    // still returns true.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The negative height asks for character height in pixels rather than cell height.
Font::Font(const char* face, int pixel_height)
    : font_(CreateFontW(-pixel_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, widen(face).c_str())) {}

Font::~Font() {
    if (font_) DeleteObject(font_);
}

bool register_classes(HINSTANCE instance) {
    g_instance = instance;
    return register_container(instance, kSheetClass) && register_container(instance, kGroupClass);
}

HWND create_sheet(HWND parent, const char* caption, const RECT& bounds, bool visible) {
    HWND w = CreateWindowExW(
        0, kSheetClass, widen(caption).c_str(), WS_CHILD | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0), bounds.left,
        bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr, g_instance, nullptr);
    // The sheet takes whatever font its parent reports; a parent answering 0 leaves the sheet with
    // no stored font.
    if (w) SendMessageW(w, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return w;
}

HWND create_group_box(HWND parent, const char* caption, int x, int y, int width, int height, HFONT font) {
    return create_child(0, kGroupClass, caption, WS_CLIPCHILDREN, x, y, width, height, parent, font);
}

HWND create_label(HWND parent, const char* text, int x, int y, int width, int height, HFONT font) {
    return create_child(0, L"STATIC", text, SS_RIGHT, x, y, width, height, parent, font);
}

HWND create_edit(HWND parent, int x, int y, int width, int height, HFONT font, DWORD extra_style) {
    HWND w = create_child(WS_EX_CLIENTEDGE, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | extra_style, x, y, width, height,
                          parent, font);
    // The mask character is set to '*' explicitly, whatever the control would use by default.
    if (w && (extra_style & ES_PASSWORD)) SendMessageW(w, EM_SETPASSWORDCHAR, L'*', 0);
    return w;
}

HWND create_memo(HWND parent, int x, int y, int width, int height, HFONT font) {
    HWND w = create_child(
        WS_EX_CLIENTEDGE, L"EDIT", "",
        WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN, x, y,
        width, height, parent, font);
    if (w) SendMessageW(w, EM_SETLIMITTEXT, 0, 0);  // 0: as much as the control can hold
    return w;
}

HWND create_combo(HWND parent, int x, int y, int width, int height, HFONT font, const std::vector<std::string>& items) {
    HWND w = create_child(0, L"COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, x, y, width,
                          height + 200, parent, font);
    if (!w) return w;
    for (const std::string& item : items)
        SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    // The height of a drop-down combo counts its list too: eight items.
    LRESULT item = SendMessageW(w, CB_GETITEMHEIGHT, 0, 0);
    if (item == CB_ERR) item = height;
    // With height 24 and item height 16, the window becomes 24 + 128 + 2 = 154 pixels high.
    SetWindowPos(w, nullptr, 0, 0, width, height + 8 * static_cast<int>(item) + 2, SWP_NOMOVE | SWP_NOZORDER);
    // The closed combo follows its font; make it as high as asked by sizing
    // its edit part, correcting once more by what the first try left over.
    LRESULT field = SendMessageW(w, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; field != CB_ERR && attempt < 3; ++attempt) {
        RECT r;
        GetWindowRect(w, &r);
        // If the field is asked to be 24 but the window is 22, off is 2 and the field grows by 2;
        // up to three passes allow for a window that does not change by exactly that amount.
        const int off = height - static_cast<int>(r.bottom - r.top);
        if (off == 0) break;
        field += off;
        SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    return w;
}

HWND create_button(HWND parent, const char* text, int x, int y, int width, int height, HFONT font) {
    return create_child(0, L"BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON, x, y, width, height, parent, font);
}

std::string window_text(HWND window) { return narrow(wide_text(window)); }

void set_window_text(HWND window, const std::string& text) { SetWindowTextW(window, widen(text).c_str()); }

void focus_control(HWND control) {
    SetFocus(control);
    // Multi-line edits keep their caret; others select everything from 0 to the end.
    if (has_class(control, L"EDIT") && !(GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE))
        SendMessageW(control, EM_SETSEL, 0, -1);
    else if (has_class(control, L"COMBOBOX"))
        SendMessageW(control, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

// IsWindowVisible is false when any ancestor is hidden, so controls on a hidden tab sheet are
// passed over.
bool TabOrder::can_focus(HWND control) const { return IsWindowVisible(control) && IsWindowEnabled(control); }

HWND TabOrder::first() const {
    for (HWND w : controls_)
        if (can_focus(w)) return w;
    return nullptr;
}

bool TabOrder::handle(HWND form, const MSG& msg) const {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || controls_.empty()) return false;
    // Ctrl+Tab and Alt+Tab are left for other handlers.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    if (msg.hwnd != form && !IsChild(form, msg.hwnd)) return false;
    // The listed control that holds the focus (the focus may be in a part of
    // it, such as the edit of a combo box).
    const int n = static_cast<int>(controls_.size());
    int current = -1;
    // Walks up from the focused window towards the form, so a focused inner edit maps to its
    // combo; the first listed ancestor found ends the walk.
    for (HWND w = GetFocus(); w && w != form && current < 0; w = GetParent(w))
        for (int i = 0; i < n; ++i)
            if (controls_[static_cast<std::size_t>(i)] == w) current = i;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    for (int step = 1; step <= n; ++step) {
        // With no listed control focused, forward starts at index 0 and backward at n-1. With n=4,
        // current=0 and Shift held, step 1 gives -1, which wraps to 3.
        int i = current < 0 ? (back ? n - step : step - 1) : (back ? current - step : current + step);
        i = ((i % n) + n) % n;
        HWND candidate = controls_[static_cast<std::size_t>(i)];
        if (can_focus(candidate)) {
            focus_control(candidate);
            return true;
        }
    }
    // The key is reported as used up even when no listed control can take the focus.
    return true;
}

}  // namespace betpilot::sample::ui
