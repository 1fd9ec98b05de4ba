/*
 * Runs the sample's main form. WinMain creates the form and pumps messages, and the tab-order
 * helper takes Tab keys before normal dispatch. The static window_proc finds the Tf_main through
 * the pointer stored at WM_NCCREATE and passes messages to handle_message, which sends each button
 * click through on_click to its own click handler. Each library press builds a LibraryBinding that
 * loads the library and looks up its entry points; the handler then reads the arguments from the
 * controls, calls in, and shows the result and the return code. The binding frees the library when
 * the handler returns, and window_proc catches any exception that escapes a handler and shows it
 * as an error box.
 */
#include "betpilot_sample_main.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "betpilot.h"
#include "betpilot_sample_text.h"
#include "betpilot/text.h"
#include "betpilot/cp932.h"

namespace betpilot::sample {

// WinMain sets this to the form on its own stack for the length of the message loop, and clears it
// afterwards.
Tf_main* f_main = nullptr;

namespace {

using win32::narrow;
using win32::widen;

// create registers this class, and the form window is created with it.
const wchar_t kFormClass[] = L"Tf_main";

// Every message of the program: the text, an OK button, the application
// title as caption.
void show_message(HWND owner, const std::string& text) {
    MessageBoxW(owner, widen(text).c_str(), widen(kTitle).c_str(), MB_OK);
}

// An error that escaped a handler, in the standard error box.
void show_error(HWND owner, const char* text) {
    MessageBoxW(owner, widen(text).c_str(), widen(kTitle).c_str(), MB_OK | MB_ICONSTOP);
}

// The folder of this program's executable, with a trailing delimiter.
std::wstring program_folder() {
    // The buffer starts at MAX_PATH characters and doubles whenever GetModuleFileNameW fills all
    // of it, because a result equal to the size means the path was cut short.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // On failure the folder is empty, so callers end up with paths relative to the current
        // directory.
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything up to and including the last backslash or slash, e.g. C:\app\sample.exe
    // gives C:\app\; with no delimiter, npos + 1 is 0 and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The library by file name, as any caller loads it. Where the system finds
// none and the program stands in the package's root, the library of its own
// architecture in x86\ (x64\) is loaded instead, with that folder current
// while it loads: the folder of its NAVIBOT.exe is then the base directory.
HMODULE load_library() {
    // The plain search by name comes first, so a library the system finds wins over the
    // architecture folder.
    if (HMODULE module = LoadLibraryA(kLibraryFile)) return module;
    // Pointer size picks the folder: 4 bytes (a 32-bit build) gives x86, anything else gives x64.
    const std::wstring folder = program_folder() + (sizeof(void*) == 4 ? L"x86" : L"x64");
    const std::wstring file = folder + L"\\" + widen(kLibraryFile);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // A missing file, or a directory of that name, gives up before the current directory is
    // touched.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    // The first call with size zero returns the length including the terminating zero. The second
    // returns the length without it, so the resize drops the terminator.
    std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    // If the current directory could not be saved, the folder is never entered, so the process is
    // not left in another directory.
    if (current.empty() || !SetCurrentDirectoryW(folder.c_str())) return nullptr;
    HMODULE module = LoadLibraryW(file.c_str());
    // Restored whether or not the load succeeded.
    SetCurrentDirectoryW(current.c_str());
    return module;
}

// The library for the length of one press: loaded by file name when made,
// unloaded when it goes. A load or lookup that fails is shown to the user.
class LibraryBinding {
  public:
    // The constructor only reports a failed load; every handler must check loaded() before using
    // entry points.
    explicit LibraryBinding(HWND owner) : owner_(owner), module_(load_library()) {
        if (!module_) show_message(owner_, load_failed_message());
    }
    ~LibraryBinding() {
        // Each binding frees only the module it loaded, exactly once; copying is deleted so no
        // second FreeLibrary can happen.
        if (module_) FreeLibrary(module_);
    }
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

    bool loaded() const { return module_ != nullptr; }

    // An entry point the press needs; null, after the address message, when
    // the library lacks it.
    template <typename F>
    F entry(const char* name) const {
        F f = optional_entry<F>(name);
        if (!f) show_message(owner_, address_failed_message(name));
        return f;
    }

    // An entry point used when the library has it (the size-bounded
    // extensions); null otherwise, without a message.
    template <typename F>
    F optional_entry(const char* name) const {
        // GetProcAddress gives null for a missing name. The cast through void* turns the result
        // into the caller's pointer type F, which must match the export's real signature.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

  private:
    HWND owner_;
    HMODULE module_;
};

// Only an existing path that is not a directory counts; an empty path is refused without asking
// the system.
bool file_exists(const std::string& path) {
    if (path.empty()) return false;
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system allocates the message buffer itself, and it is released with LocalFree below.
std::string system_error_text(DWORD error) {
    wchar_t* text = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When the system has no text, the fallback is "error " followed by the code in decimal.
    std::string out = n && text ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The loop above strips the CR and LF that system messages end with, so the reason sits
    // directly under the path.
    return out;
}

// The bytes of a file as stored; a file that cannot be read raises an error
// with the path and the system's reason.
std::string read_file_bytes(const std::string& path) {
    // Sharing write access lets the file be read while another process still has it open for
    // writing.
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error(path + "\r\n" + system_error_text(GetLastError()));
    std::string bytes;
    // Reads 64 KiB at a time and appends each chunk until the whole file is in bytes.
    char chunk[65536];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
    // The error is captured before CloseHandle, which could overwrite the last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    // The loop stops on end of file (success with zero bytes read) or on failure; only a failure
    // throws.
    if (!ok) throw std::runtime_error(path + "\r\n" + system_error_text(error));
    return bytes;
}

}  // namespace

Tf_main::Tf_main() = default;
// IsWindow guards against handle_ naming a window that is already destroyed after WM_DESTROY.
Tf_main::~Tf_main() {
    if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
}

bool Tf_main::create(HINSTANCE instance) {
    // The helper classes must be registered before build_controls creates any sheet or control.
    if (!ui::register_classes(instance)) return false;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    // A class that is already registered, as on a second create in one process, is accepted.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // Both fonts must exist before build_controls hands their handles to every control, and the
    // form keeps them alive as long as it lives.
    form_font_ = std::make_unique<ui::Font>("ＭＳ Ｐゴシック", 12);
    group_font_ = std::make_unique<ui::Font>("ＭＳ ゴシック", 12);

    // 640 x 480 outside, in the middle of the desktop.
    const int width = 640, height = 480;
    // On a 1024 x 768 screen this gives x = 192 and y = 144.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // this is passed as the creation parameter. window_proc stores it at WM_NCCREATE, so handle_
    // is already set when CreateWindowExW returns.
    handle_ = CreateWindowExW(0, kFormClass, widen(kTitle).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y, width,
                              height, nullptr, nullptr, instance, this);
    if (!handle_) return false;
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form_font_->get()), FALSE);
    build_controls();

    // Filled once. od_file_name is a member, so the last chosen name survives and starts the next
    // dialog.
    od_file.lStructSize = sizeof od_file;
    od_file.hwndOwner = handle_;
    od_file.lpstrFile = od_file_name;
    od_file.nMaxFile = static_cast<DWORD>(std::size(od_file_name));
    return true;
}

void Tf_main::build_controls() {
    HFONT pf = form_font_->get();
    HFONT gf = group_font_->get();

    // On the form: the page control and the quit button.
    pc_main =
        CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                        8, 8, 609, 401, handle_, nullptr, nullptr, nullptr);
    SendMessageW(pc_main, WM_SETFONT, reinterpret_cast<WPARAM>(pf), FALSE);
    const wchar_t* tabs[] = {L"IPAT", L"XML"};
    for (int i = 0; i < 2; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(tabs[i]);
        SendMessageW(pc_main, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Index 0 selects the first tab, matching ts_ipat, the only sheet created visible.
    SendMessageW(pc_main, TCM_SETCURSEL, 0, 0);
    b_quit = ui::create_button(handle_, "終了", 488, 416, 129, 21, pf);

    // The sheets fill the page control's display area.
    RECT page{0, 0, 609, 401};
    // With FALSE, TCM_ADJUSTRECT shrinks the control's outer rectangle to the display area under
    // the tab strip.
    SendMessageW(pc_main, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    ts_ipat = ui::create_sheet(pc_main, "IPAT", page, true);
    ts_xml = ui::create_sheet(pc_main, "XML", page, false);

    // IPAT: calling a function.
    GroupBox2 = ui::create_group_box(ts_ipat, "IPAT機能呼び出し", 0, 4, 601, 273, gf);
    Label10 = ui::create_label(GroupBox2, "処理コード：", 8, 24, 82, 12, gf);
    cb_proccd = ui::create_combo(GroupBox2, 88, 20, 321, 20, gf, kProcessCodeItems);
    Label8 = ui::create_label(GroupBox2, "処理ファイル：", 4, 48, 86, 12, gf);
    e_procdata = ui::create_edit(GroupBox2, 88, 44, 321, 20, gf);
    b_open_procdata = ui::create_button(GroupBox2, "...", 412, 44, 21, 21, gf);
    Label9 = ui::create_label(GroupBox2, "ログファイル：", 4, 72, 86, 12, gf);
    e_log = ui::create_edit(GroupBox2, 88, 68, 321, 20, gf);
    b_open_log = ui::create_button(GroupBox2, "...", 412, 68, 21, 21, gf);
    Label11 = ui::create_label(GroupBox2, "結果データ：", 8, 96, 82, 12, gf);
    m_rsltdata = ui::create_memo(GroupBox2, 88, 92, 345, 145, gf);
    b_ipat_call = ui::create_button(GroupBox2, "IPAT機能呼び出し", 456, 240, 129, 21, gf);

    // IPAT: the settings.
    GroupBox3 = ui::create_group_box(ts_ipat, "IPAT環境設定", 0, 288, 601, 77, gf);
    Label4 = ui::create_label(GroupBox3, "INET-ID：", 8, 24, 82, 12, gf);
    e_inetid = ui::create_edit(GroupBox3, 88, 20, 117, 20, gf);
    Label5 = ui::create_label(GroupBox3, "加入者番号：", 8, 48, 82, 12, gf);
    e_memberno = ui::create_edit(GroupBox3, 88, 44, 117, 20, gf);
    Label6 = ui::create_label(GroupBox3, "暗証番号：", 212, 24, 82, 12, gf);
    e_pswd = ui::create_edit(GroupBox3, 292, 20, 117, 20, gf, ES_PASSWORD);
    Label7 = ui::create_label(GroupBox3, "P-ARS番号：", 212, 48, 82, 12, gf);
    e_pars = ui::create_edit(GroupBox3, 292, 44, 117, 20, gf);
    b_ipat_config = ui::create_button(GroupBox3, "IPAT環境設定", 456, 44, 129, 21, gf);

    // XML: reading one value.
    GroupBox1 = ui::create_group_box(ts_xml, "XMLデータ取得", 0, 4, 601, 101, gf);
    Label3 = ui::create_label(GroupBox1, "XMLファイル：", 8, 24, 82, 12, gf);
    e_xml = ui::create_edit(GroupBox1, 88, 20, 321, 20, gf);
    b_open_xml = ui::create_button(GroupBox1, "...", 412, 20, 21, 21, gf);
    Label1 = ui::create_label(GroupBox1, "キー：", 8, 48, 82, 12, gf);
    e_key = ui::create_edit(GroupBox1, 88, 44, 321, 20, gf);
    // The key goes into a buffer of 1024 bytes with its terminating zero.
    SendMessageW(e_key, EM_LIMITTEXT, kXmlBufferSize - 1, 0);
    Label2 = ui::create_label(GroupBox1, "データ：", 8, 72, 82, 12, gf);
    e_data = ui::create_edit(GroupBox1, 88, 68, 321, 20, gf);
    b_get_xmldat = ui::create_button(GroupBox1, "XMLデータ取得", 456, 68, 129, 21, gf);

    // Tab order: on the form the quit button, then the page control, whose
    // visible sheet's controls follow it group box by group box.
    for (HWND w : {b_quit, pc_main, cb_proccd, e_procdata, e_log, m_rsltdata, b_ipat_call, b_open_procdata,
                   b_open_log,                                           // GroupBox2
                   e_inetid, e_memberno, e_pswd, e_pars, b_ipat_config,  // GroupBox3
                   e_xml, e_key, e_data, b_get_xmldat, b_open_xml})      // GroupBox1
        tab_order_.add(w);
}

// Does nothing when the tab order names no first control.
void Tf_main::focus_first() {
    HWND first = tab_order_.first();
    if (first) ui::focus_control(first);
}

void Tf_main::show_active_sheet() {
    // Index 0 shows ts_ipat and hides ts_xml; any other value, including -1 for no selection, does
    // the reverse.
    const LRESULT active = SendMessageW(pc_main, TCM_GETCURSEL, 0, 0);
    ShowWindow(active == 0 ? ts_xml : ts_ipat, SW_HIDE);
    ShowWindow(active == 0 ? ts_ipat : ts_xml, SW_SHOW);
}

LRESULT CALLBACK Tf_main::window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE is the first message that carries the creation parameter. Messages sent before
    // it find no form and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Tf_main*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        form->handle_ = w;
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Tf_main*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!form) return DefWindowProcW(w, msg, wp, lp);
    // Exceptions must not cross the system callback, so any that escape a handler are shown here
    // and the message returns 0.
    try {
        return form->handle_message(msg, wp, lp);
    } catch (const std::exception& e) {
        show_error(w, e.what());
    } catch (...) {
        show_error(w, "unknown error");
    }
    return 0;
}

LRESULT Tf_main::handle_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // Only BN_CLICKED from a control handle is routed; menu and accelerator commands carry
            // lParam 0 and are ignored.
            if (HIWORD(wp) == BN_CLICKED && lp) on_click(reinterpret_cast<HWND>(lp));
            return 0;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(lp);
            if (n->hwndFrom == pc_main && n->code == TCN_SELCHANGE) show_active_sheet();
            return 0;
        }
        case WM_ACTIVATE:
            // Keep the focused control across a message box or another program.
            if (LOWORD(wp) == WA_INACTIVE) {
                // On deactivation the form remembers which of its children has the focus, so that
                // control gets it back when the form is activated again.
                HWND f = GetFocus();
                if (f && IsChild(handle_, f)) focused_ = f;
            } else if (focused_ && IsWindow(focused_) && IsWindowVisible(focused_)) {
                SetFocus(focused_);
                // Returning 0 keeps DefWindowProcW from moving the focus to the form itself.
                return 0;
            }
            // With no usable saved control, DefWindowProcW activates the form and gives it the
            // focus, which leads to WM_SETFOCUS below.
            break;
        case WM_SETFOCUS:
            // A saved control that was destroyed, or sits on the hidden sheet, is passed over in
            // favour of the first control in the tab order.
            if (focused_ && IsWindow(focused_) && IsWindowVisible(focused_))
                SetFocus(focused_);
            else
                focus_first();
            return 0;
        case WM_DESTROY:
            // Ends the loop in WinMain with exit code 0.
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(handle_, msg, wp, lp);
}

void Tf_main::on_click(HWND button) {
    // Buttons are matched by handle; a click from any other button does nothing.
    if (button == b_ipat_call)
        b_ipat_callClick();
    else if (button == b_ipat_config)
        b_ipat_configClick();
    else if (button == b_get_xmldat)
        b_get_xmldatClick();
    else if (button == b_open_procdata)
        b_open_procdataClick();
    else if (button == b_open_log)
        b_open_logClick();
    else if (button == b_open_xml)
        b_open_xmlClick();
    else if (button == b_quit)
        b_quitClick();
}

void Tf_main::b_ipat_callClick() {
    // Zero-filled, so any part the library leaves unwritten reads as the end of the document.
    std::vector<char> result(kResultBufferSize, '\0');
    LibraryBinding library(handle_);
    if (!library.loaded()) return;
    auto call = library.entry<betpilot_ipat_call_fn>("ipat_call");
    if (!call) return;
    // The size-bounded ipat_call_s is preferred when exported. If it is missing, the call falls
    // back to ipat_call without a message.
    auto call_sized = library.optional_entry<betpilot_ipat_call_s_fn>("ipat_call_s");

    // For example, the item "740:..." gives code 740.
    const int32_t code = process_code_of(ui::window_text(cb_proccd));
    const std::string procdata = ui::window_text(e_procdata);
    const std::string log = ui::window_text(e_log);
    int32_t rc;
    if (call_sized) {
        // The last byte stays zero: the document ends there at the latest.
        int32_t length = 0;
        // The capacity passed is 65534. The returned length is not used, because memo_text finds
        // the end at the first zero byte.
        rc = call_sized(code, 1, procdata.c_str(), result.data(), static_cast<int32_t>(result.size() - 1), &length,
                        log.c_str());
    } else {
        rc = call(code, 1, procdata.c_str(), result.data(), log.c_str());
    }
    // The whole buffer goes to memo_text, which stops at the first zero byte and turns line ends
    // into CR LF for the multi-line edit.
    ui::set_window_text(m_rsltdata, memo_text(result.data(), result.size()));
    // The return code is shown whatever its value, after the memo shows what the library left in
    // the buffer.
    show_message(handle_, return_value_message(rc));
}

void Tf_main::b_ipat_configClick() {
    LibraryBinding library(handle_);
    if (!library.loaded()) return;
    auto config = library.entry<betpilot_ipat_config_fn>("ipat_config");
    if (!config) return;
    // Each window_text temporary lives until the end of the full expression, so all four c_str
    // pointers stay valid during the call.
    const int32_t rc = config(ui::window_text(e_inetid).c_str(), ui::window_text(e_memberno).c_str(),
                              ui::window_text(e_pswd).c_str(), ui::window_text(e_pars).c_str());
    show_message(handle_, return_value_message(rc));
}

void Tf_main::b_get_xmldatClick() {
    // Both buffers are zero-filled, so the truncated key copied below stays terminated.
    std::vector<char> key(kXmlBufferSize, '\0');
    std::vector<char> value(kXmlBufferSize, '\0');
    LibraryBinding library(handle_);
    if (!library.loaded()) return;
    auto get = library.entry<betpilot_get_xmldat_fn>("get_xmldat");
    if (!get) return;
    auto get_sized = library.optional_entry<betpilot_get_xmldat_s_fn>("get_xmldat_s");

    const std::string path = ui::window_text(e_xml);
    // Checked before reading, so an empty or missing path gets the prompt rather than a read
    // error.
    if (!file_exists(path)) {
        show_message(handle_, no_xml_file_message());
        return;
    }
    // A read error throws here, and window_proc shows it in the error box.
    std::vector<std::string> lines = betpilot::split_lines(read_file_bytes(path));
    // At most 1023 bytes of the key, never half a character, and always its
    // terminating zero.
    const std::string typed = ui::window_text(e_key);
    // A lead byte counts as a two-byte character. For example, after 1022 single bytes a
    // double-byte character would end at 1024, past the 1023 allowed, so n stops at 1022.
    std::size_t n = 0;
    while (n < typed.size()) {
        const std::size_t width = is_sjis_lead(static_cast<unsigned char>(typed[n])) ? 2 : 1;
        if (n + width > key.size() - 1) break;
        n += width;
    }
    std::copy(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(n), key.begin());
    const std::string xml = betpilot::join_lines(lines);
    // get_xmldat_s is told the full 1024-byte value buffer; get gets no size.
    const int32_t rc = get_sized ? get_sized(xml.c_str(), key.data(), value.data(), static_cast<int32_t>(value.size()))
                                 : get(xml.c_str(), key.data(), value.data());
    // The value runs to the first zero byte or, if there is none, to the end of the buffer.
    const auto end = std::find(value.begin(), value.end(), '\0');
    ui::set_window_text(e_data, std::string(value.begin(), end));
    lines.clear();
    show_message(handle_, return_value_message(rc));
}

bool Tf_main::od_fileExecute(std::string& path) {
    // The flags are set again before every run, because the dialog may change them when it
    // returns.
    od_file.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    // Cancel or a dialog failure returns false and leaves path untouched.
    if (!GetOpenFileNameW(&od_file)) return false;
    path = narrow(od_file_name);
    return true;
}

void Tf_main::b_open_procdataClick() {
    std::string path;
    if (od_fileExecute(path)) ui::set_window_text(e_procdata, path);
}

void Tf_main::b_open_logClick() {
    std::string path;
    if (od_fileExecute(path)) ui::set_window_text(e_log, path);
}

void Tf_main::b_open_xmlClick() {
    std::string path;
    if (od_fileExecute(path)) ui::set_window_text(e_xml, path);
}

// handle_message leaves WM_CLOSE to DefWindowProcW, which destroys the window; WM_DESTROY then
// ends the loop.
void Tf_main::b_quitClick() { SendMessageW(handle_, WM_CLOSE, 0, 0); }

}  // namespace betpilot::sample

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using betpilot::sample::Tf_main;
    // Registers the tab control class before any window uses WC_TABCONTROLW.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    // The form lives in this frame until WinMain returns, so f_main points to it only while the
    // loop runs.
    Tf_main form;
    betpilot::sample::f_main = &form;
    if (!form.create(instance)) {
        MessageBoxW(nullptr, L"cannot create the main window", betpilot::win32::widen(betpilot::sample::kTitle).c_str(),
                    MB_OK | MB_ICONSTOP);
        return 1;
    }
    ShowWindow(form.handle(), show);
    UpdateWindow(form.handle());
    form.focus_first();

    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // This loop has no IsDialogMessage, so Tab and Shift+Tab are consumed here before
        // TranslateMessage.
        if (form.handle_tab_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    betpilot::sample::f_main = nullptr;
    // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}
