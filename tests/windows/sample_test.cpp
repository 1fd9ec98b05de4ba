// BETPILOT_Sample.exe as a person uses it: started from a folder of its own
// (with BETPILOT.DLL, or a stand-in, or none, and the scripted driver as
// NAVIBOT.exe; or as it stands in the package), its window found by caption, texts typed into its controls,
// buttons clicked, message boxes read and closed with OK, the memo read.
// Controls are found by their place in their group box, as the layout gives it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "betpilot_comlib.h"
#include "betpilot_sample_text.h"
#include "call/credentials.h"
#include "betpilot/text.h"
#include "test_support.h"
#include "window_text.h"

namespace {

namespace fs = std::filesystem;
using betpilot::testing::class_of;
using betpilot::testing::program_directory;
using betpilot::testing::read_file;
using betpilot::testing::ScriptedDriver;
using betpilot::testing::TempDir;
using betpilot::testing::window_text;
using betpilot::testing::write_file;

const char kTitle[] = "BETPILOT Library 利用サンプルプログラム";
const char kCallGroup[] = "IPAT機能呼び出し";
const char kConfigGroup[] = "IPAT環境設定";
const char kXmlGroup[] = "XMLデータ取得";

// Generous bound for anything the program is waiting on (the first start of
// Wine is slow); reaching it is a failure, never a measurement.
constexpr DWORD kPatienceMs = 60000;

// Position and size of a window within its parent's client area.
RECT place_in_parent(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

BOOL CALLBACK collect(HWND w, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}

// Every window below parent, at any depth.
std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> out;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Messages to the program's windows: bounded, so a hung program fails the
// test instead of stopping it.
LRESULT send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(w, msg, wp, lp, SMTO_NORMAL, kPatienceMs, &result)) {
        ADD_FAILURE() << "no answer to message " << msg;
        return 0;
    }
    return static_cast<LRESULT>(result);
}

struct Box {
    std::string caption, text;
};

enum class Library { Real, Stub, None };

// The program running from dir, which is also its current directory.
class RunningProgram {
  public:
    RunningProgram(const fs::path& dir, Library library, const fs::path& from = program_directory()) {
        const fs::path bin = program_directory();
        // A copy beside the library, so the normal search for libraries finds
        // the one in this folder (or none), not the one of the build.
        fs::copy_file(from / "BETPILOT_Sample.exe", dir / "BETPILOT_Sample.exe");
        if (library == Library::Real) fs::copy_file(bin / "BETPILOT.DLL", dir / "BETPILOT.DLL");
        if (library == Library::Stub) fs::copy_file(bin / "sample_stub.dll", dir / "BETPILOT.DLL");
        std::string command = "\"" + (dir / "BETPILOT_Sample.exe").string() + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.string().c_str(), &si,
                            &process_)) {
            ADD_FAILURE() << "cannot start " << command;
            return;
        }
        WaitForInputIdle(process_.hProcess, kPatienceMs);
        for (DWORD waited = 0; !window_ && waited < kPatienceMs; waited += 20) {
            for (HWND w : top_level_windows()) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == process_.dwProcessId && IsWindowVisible(w) && window_text(w) == kTitle) window_ = w;
            }
            if (!window_) Sleep(20);
        }
        if (!window_) ADD_FAILURE() << "no window captioned " << kTitle;
    }

    ~RunningProgram() {
        if (!process_.hProcess) return;
        // A box left open by a failed test is closed first.
        for (int i = 0; i < 10 && running(); ++i) {
            HWND box = find_dialog();
            if (!box) break;
            close_dialog(box, IDCANCEL);
        }
        if (running() && !quit()) TerminateProcess(process_.hProcess, 1);  // our own child, stuck
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    HWND window() const { return window_; }

    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // Clicks 終了 and waits for the program to end; true when it ended with 0.
    bool quit() {
        click(at(window_, "Button", 488, 416));
        if (WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0) return false;
        DWORD code = 1;
        GetExitCodeProcess(process_.hProcess, &code);
        return code == 0;
    }

    // The group box with this caption.
    HWND group(const std::string& caption) const {
        for (HWND w : descendants(window_))
            if (lstrcmpiA(class_of(w).c_str(), "Button") != 0 && text_of(w) == caption) return w;
        ADD_FAILURE() << "no group box " << caption;
        return nullptr;
    }

    // The control of this class whose top-left corner lies at x, y within parent.
    HWND at(HWND parent, const char* cls, int x, int y) const {
        for (HWND w : descendants(parent)) {
            if (GetParent(w) != parent || lstrcmpiA(class_of(w).c_str(), cls) != 0) continue;
            RECT r = place_in_parent(w);
            if (r.left == x && r.top == y) return w;
        }
        ADD_FAILURE() << "no " << cls << " at " << x << "," << y;
        return nullptr;
    }

    // Texts go through the wide messages (see window_text.h).
    static std::string text_of(HWND w) {
        LRESULT n = send(w, WM_GETTEXTLENGTH, 0, 0);
        std::wstring s(static_cast<size_t>(n) + 1, L'\0');
        LRESULT got = send(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<size_t>(got));
        return betpilot::win32::narrow(s);
    }

    void set_text(HWND w, const std::string& text) {
        const std::wstring wide = betpilot::win32::widen(text);
        send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }

    // A click that returns at once, since the handler may open a box.
    void click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

    // The window that has the keyboard focus in the program, or null.
    HWND focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }

    // Presses Tab (or Shift+Tab) where the focus is; returns the window that
    // has the focus afterwards.
    HWND press_tab(bool shift = false) {
        HWND before = focus();
        if (!before) return nullptr;
        if (shift) {
            BYTE keys[256] = {};
            keys[VK_SHIFT] = 0x80;
            AttachThreadInput(GetCurrentThreadId(), process_.dwThreadId, TRUE);
            SetKeyboardState(keys);
        }
        PostMessageA(before, WM_KEYDOWN, VK_TAB, 1);
        PostMessageA(before, WM_KEYUP, VK_TAB, 0xC0000001);
        HWND after = before;
        for (DWORD waited = 0; after == before && waited < kPatienceMs; waited += 20) {
            Sleep(20);
            after = focus();
        }
        if (shift) {
            BYTE keys[256] = {};
            SetKeyboardState(keys);
            AttachThreadInput(GetCurrentThreadId(), process_.dwThreadId, FALSE);
        }
        return after;
    }

    // Selects the tab: 0 "IPAT", 1 "XML".
    void select_tab(int index) { send(at(window_, WC_TABCONTROLA, 8, 8), TCM_SETCURFOCUS, index, 0); }

    // The next dialog box of the program: waits for it, reads caption and text.
    HWND wait_for_dialog() {
        HWND box = nullptr;
        for (DWORD waited = 0; waited < kPatienceMs; waited += 20) {
            box = find_dialog();
            if (box) return box;
            Sleep(20);
        }
        ADD_FAILURE() << "no dialog box appeared";
        return nullptr;
    }

    // The next message box: read, then closed with OK.
    Box next_box() {
        HWND box = wait_for_dialog();
        if (!box) return {};
        Box b;
        b.caption = window_text(box);
        for (HWND w : descendants(box)) {
            if (lstrcmpiA(class_of(w).c_str(), "Static") != 0) continue;
            std::string t = text_of(w);
            if (t.size() > b.text.size()) b.text = t;
        }
        close_dialog(box, IDOK);
        return b;
    }

    void close_dialog(HWND box, int button) {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        for (DWORD waited = 0; IsWindow(box) && waited < kPatienceMs; waited += 20) Sleep(20);
        EXPECT_FALSE(IsWindow(box)) << "the dialog box did not close";
    }

  private:
    HWND find_dialog() const {
        for (HWND w : top_level_windows()) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == process_.dwProcessId && class_of(w) == "#32770" && IsWindowVisible(w)) return w;
        }
        return nullptr;
    }

    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// The controls of the form, found where the layout puts them.
struct Form {
    explicit Form(RunningProgram& p)
        : call(p.group(kCallGroup)),
          config(p.group(kConfigGroup)),
          xml(p.group(kXmlGroup)),
          cb_proccd(p.at(call, "ComboBox", 88, 20)),
          e_procdata(p.at(call, "Edit", 88, 44)),
          e_log(p.at(call, "Edit", 88, 68)),
          m_rsltdata(p.at(call, "Edit", 88, 92)),
          b_open_procdata(p.at(call, "Button", 412, 44)),
          b_open_log(p.at(call, "Button", 412, 68)),
          b_ipat_call(p.at(call, "Button", 456, 240)),
          e_inetid(p.at(config, "Edit", 88, 20)),
          e_memberno(p.at(config, "Edit", 88, 44)),
          e_pswd(p.at(config, "Edit", 292, 20)),
          e_pars(p.at(config, "Edit", 292, 44)),
          b_ipat_config(p.at(config, "Button", 456, 44)),
          e_xml(p.at(xml, "Edit", 88, 20)),
          e_key(p.at(xml, "Edit", 88, 44)),
          e_data(p.at(xml, "Edit", 88, 68)),
          b_open_xml(p.at(xml, "Button", 412, 20)),
          b_get_xmldat(p.at(xml, "Button", 456, 68)) {}
    HWND call, config, xml;
    HWND cb_proccd, e_procdata, e_log, m_rsltdata, b_open_procdata, b_open_log, b_ipat_call;
    HWND e_inetid, e_memberno, e_pswd, e_pars, b_ipat_config;
    HWND e_xml, e_key, e_data, b_open_xml, b_get_xmldat;
};

std::string return_value(int code) { return "戻り値：" + std::to_string(code); }

// Each test of the running program: a folder of its own with the scripted
// driver, the program started from it with the library given, its form.
class SampleProgram : public ::testing::Test {
  protected:
    explicit SampleProgram(Library library = Library::Real) : p(dir.path(), library), f(p) {}
    void SetUp() override { ASSERT_TRUE(p.window()); }

    TempDir dir;
    ScriptedDriver driver{dir.path()};
    RunningProgram p;
    Form f;
};

class SampleProgramWithoutLibrary : public SampleProgram {
  protected:
    SampleProgramWithoutLibrary() : SampleProgram(Library::None) {}
};

class SampleProgramWithStub : public SampleProgram {
  protected:
    SampleProgramWithStub() : SampleProgram(Library::Stub) {}
};

// ---- The pieces without a window ----------------------------------------

TEST(SampleText, ProcessCodeIsTheFirstThreeCharactersAsADecimalInteger) {
    using betpilot::sample::process_code_of;
    EXPECT_EQ(process_code_of("740 and more"), 740);
    EXPECT_EQ(process_code_of("120:重要なお知らせ"), 120);
    EXPECT_EQ(process_code_of("74"), 74);
    EXPECT_EQ(process_code_of("7"), 7);
    EXPECT_EQ(process_code_of(""), 0);
    EXPECT_EQ(process_code_of("abc"), 0);
    EXPECT_EQ(process_code_of("7a0"), 0);
    EXPECT_EQ(process_code_of(" 74"), 0);
    EXPECT_EQ(process_code_of("74 "), 0);
    EXPECT_EQ(process_code_of("１２３"), 0);  // full-width digits are no decimal integer
    EXPECT_EQ(process_code_of("-12"), -12);
    EXPECT_EQ(process_code_of("-"), 0);
}

TEST(SampleText, FileLinesAreJoinedWithCrLfAfterEachLine) {
    using betpilot::join_lines;
    using betpilot::split_lines;
    EXPECT_EQ(join_lines(split_lines("<a>\n<b>")), "<a>\r\n<b>\r\n");
    EXPECT_EQ(join_lines(split_lines("<a>\r\n\r\n<b>\r")), "<a>\r\n\r\n<b>\r\n");
    EXPECT_EQ(join_lines(split_lines("x\r\r\ny\n")), "x\r\n\r\ny\r\n");
    EXPECT_EQ(join_lines(split_lines("")), "");
    EXPECT_EQ(split_lines("\n").size(), 1u);
}

TEST(SampleText, MemoTextStopsAtTheFirstZeroOrTheBufferEndWithCrLfLineEnds) {
    using betpilot::sample::memo_text;
    const char filled[] = "<a>\n<b>\r<c>\r\n\0<stale>";
    EXPECT_EQ(memo_text(filled, sizeof filled), "<a>\r\n<b>\r\n<c>\r\n");
    const char full[4] = {'a', '\r', 'b', 'c'};  // no zero byte anywhere
    EXPECT_EQ(memo_text(full, sizeof full), "a\r\nbc");
    EXPECT_EQ(memo_text(full, 2), "a\r\n");
    const char empty[8] = {};
    EXPECT_EQ(memo_text(empty, sizeof empty), "");
}

TEST(SampleText, Messages) {
    EXPECT_EQ(betpilot::sample::return_value_message(BETPILOT_ERR_DRIVER), "戻り値：-1");
    EXPECT_EQ(betpilot::sample::load_failed_message(), "DLLの読み込みに失敗しました。[BETPILOT.DLL]");
    EXPECT_EQ(betpilot::sample::address_failed_message("get_xmldat"),
              "DLL関数のアドレス取得に失敗しました。[BETPILOT.DLL:get_xmldat]");
}

// ---- The running program -------------------------------------------------

TEST_F(SampleProgram, WindowControlsAndLayout) {
    RECT outer;
    GetWindowRect(p.window(), &outer);
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 640) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 480) / 2);

    HWND pc_main = p.at(p.window(), WC_TABCONTROLA, 8, 8);
    ASSERT_TRUE(pc_main);
    EXPECT_EQ(send(pc_main, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(send(pc_main, TCM_GETCURSEL, 0, 0), 0);  // "IPAT" first

    struct Place {
        const char* group;  // null: on the form
        const char* cls;
        int x, y, width, height;
        const char* text;  // null: not checked
    };
    const Place places[] = {
        {nullptr, WC_TABCONTROLA, 8, 8, 609, 401, nullptr},
        {nullptr, "Button", 488, 416, 129, 21, "終了"},
        {kCallGroup, "Static", 8, 24, 82, 12, "処理コード："},
        {kCallGroup, "ComboBox", 88, 20, 321, 20, ""},
        {kCallGroup, "Static", 4, 48, 86, 12, "処理ファイル："},
        {kCallGroup, "Edit", 88, 44, 321, 20, ""},
        {kCallGroup, "Button", 412, 44, 21, 21, "..."},
        {kCallGroup, "Static", 4, 72, 86, 12, "ログファイル："},
        {kCallGroup, "Edit", 88, 68, 321, 20, ""},
        {kCallGroup, "Button", 412, 68, 21, 21, "..."},
        {kCallGroup, "Static", 8, 96, 82, 12, "結果データ："},
        {kCallGroup, "Edit", 88, 92, 345, 145, ""},
        {kCallGroup, "Button", 456, 240, 129, 21, "IPAT機能呼び出し"},
        {kConfigGroup, "Static", 8, 24, 82, 12, "INET-ID："},
        {kConfigGroup, "Edit", 88, 20, 117, 20, ""},
        {kConfigGroup, "Static", 8, 48, 82, 12, "加入者番号："},
        {kConfigGroup, "Edit", 88, 44, 117, 20, ""},
        {kConfigGroup, "Static", 212, 24, 82, 12, "暗証番号："},
        {kConfigGroup, "Edit", 292, 20, 117, 20, ""},
        {kConfigGroup, "Static", 212, 48, 82, 12, "P-ARS番号："},
        {kConfigGroup, "Edit", 292, 44, 117, 20, ""},
        {kConfigGroup, "Button", 456, 44, 129, 21, "IPAT環境設定"},
        {kXmlGroup, "Static", 8, 24, 82, 12, "XMLファイル："},
        {kXmlGroup, "Edit", 88, 20, 321, 20, ""},
        {kXmlGroup, "Button", 412, 20, 21, 21, "..."},
        {kXmlGroup, "Static", 8, 48, 82, 12, "キー："},
        {kXmlGroup, "Edit", 88, 44, 321, 20, ""},
        {kXmlGroup, "Static", 8, 72, 82, 12, "データ："},
        {kXmlGroup, "Edit", 88, 68, 321, 20, ""},
        {kXmlGroup, "Button", 456, 68, 129, 21, "XMLデータ取得"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.group ? place.group : "form") + " " + place.cls + " " + std::to_string(place.x) +
                     "," + std::to_string(place.y));
        HWND w = p.at(place.group ? p.group(place.group) : p.window(), place.cls, place.x, place.y);
        if (!w) continue;
        RECT r = place_in_parent(w);
        EXPECT_EQ(r.right - r.left, place.width);
        EXPECT_EQ(r.bottom - r.top, place.height);
        if (place.text) {
            EXPECT_EQ(RunningProgram::text_of(w), place.text);
        }
        if (std::strcmp(place.cls, "Static") == 0) {
            EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
        }
    }

    // The group boxes in their sheets.
    struct GroupPlace {
        const char* caption;
        int y, height;
    };
    for (const GroupPlace& g :
         {GroupPlace{kCallGroup, 4, 273}, GroupPlace{kConfigGroup, 288, 77}, GroupPlace{kXmlGroup, 4, 101}}) {
        const char* caption = g.caption;
        const int y = g.y, height = g.height;
        RECT r = place_in_parent(p.group(caption));
        EXPECT_EQ(r.left, 0) << caption;
        EXPECT_EQ(r.top, y) << caption;
        EXPECT_EQ(r.right - r.left, 601) << caption;
        EXPECT_EQ(r.bottom - r.top, height) << caption;
    }

    // The process codes in their order; spot checks of whole items.
    const int codes[] = {110, 120, 150, 170, 210, 220, 250, 310, 320, 350, 450, 550, 650, 710,
                         720, 721, 730, 731, 740, 750, 760, 770, 771, 780, 781, 790, 850, 950};
    EXPECT_EQ(send(f.cb_proccd, CB_GETCURSEL, 0, 0), CB_ERR);  // empty at start
    ASSERT_EQ(send(f.cb_proccd, CB_GETCOUNT, 0, 0), 28);
    for (int i = 0; i < 28; ++i) {
        send(f.cb_proccd, CB_SETCURSEL, i, 0);  // the item's text goes into the edit part
        const std::string item = RunningProgram::text_of(f.cb_proccd);
        EXPECT_EQ(betpilot::sample::process_code_of(item), codes[i]) << item;
        EXPECT_EQ(item.substr(3, 1), ":") << item;
        if (i == 0) {
            EXPECT_EQ(item, "110:開催要項");
        }
        if (i == 4) {
            EXPECT_EQ(item, "210:入金指示　※現在指定不可→将来対応予定");
        }
        if (i == 11) {
            EXPECT_EQ(item, "550:Flash投票画面");
        }
        if (i == 27) {
            EXPECT_EQ(item, "950:暗証番号変更画面");
        }
    }
    EXPECT_EQ(send(f.e_pswd, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(GetWindowLongA(f.m_rsltdata, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL | ES_MULTILINE),
              WS_HSCROLL | WS_VSCROLL | ES_MULTILINE);
    EXPECT_EQ(send(f.e_key, EM_GETLIMITTEXT, 0, 0), 1023);
    EXPECT_TRUE(IsWindowVisible(f.b_ipat_call));
    EXPECT_FALSE(IsWindowVisible(f.b_get_xmldat));
    p.select_tab(1);
    EXPECT_TRUE(IsWindowVisible(f.b_get_xmldat));
    EXPECT_FALSE(IsWindowVisible(f.b_ipat_call));

    EXPECT_TRUE(p.quit());  // 終了 ends the program
}

TEST_F(SampleProgram, TabMovesTheFocusInTheFormsOrderOverTheVisibleSheet) {
    HWND b_quit = p.at(p.window(), "Button", 488, 416);
    HWND pc_main = p.at(p.window(), WC_TABCONTROLA, 8, 8);
    // The combo box's focus lies in its edit part.
    auto owner = [&](HWND w) { return GetParent(w) == f.cb_proccd ? f.cb_proccd : w; };

    EXPECT_EQ(p.focus(), b_quit);  // first in the order
    const HWND ipat[] = {pc_main,       f.cb_proccd,       f.e_procdata,    f.e_log,    f.m_rsltdata,
                         f.b_ipat_call, f.b_open_procdata, f.b_open_log,    f.e_inetid, f.e_memberno,
                         f.e_pswd,      f.e_pars,          f.b_ipat_config, b_quit};
    for (HWND expected : ipat) EXPECT_EQ(owner(p.press_tab()), expected);
    EXPECT_EQ(owner(p.press_tab(true)), f.b_ipat_config);  // Shift+Tab goes back

    // On the XML sheet the IPAT sheet's controls are passed over.
    p.select_tab(1);
    const HWND xml[] = {f.e_xml, f.e_key, f.e_data, f.b_get_xmldat, f.b_open_xml, b_quit, pc_main, f.e_xml};
    for (HWND expected : xml) EXPECT_EQ(p.press_tab(), expected);
}

TEST_F(SampleProgram, TheComboTextGivesTheProcessCode) {
    const std::string log = dir.base() + "call.log";
    p.set_text(f.e_log, log);

    // Empty, letters and a short number are codes outside the library's
    // table; 740 is one, but without credentials.
    p.click(f.b_ipat_call);
    Box box = p.next_box();
    EXPECT_EQ(box.text, return_value(BETPILOT_ERR_ARGUMENT));
    EXPECT_EQ(box.caption, kTitle);
    for (const char* text : {"abc", "74"}) {
        p.set_text(f.cb_proccd, text);
        p.click(f.b_ipat_call);
        EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_ARGUMENT)) << text;
    }
    p.set_text(f.cb_proccd, "740 and more");
    p.click(f.b_ipat_call);
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_CREDENTIALS));

    const std::string logged = read_file(log);
    std::vector<std::string> codes;
    for (size_t at = logged.find("処理コード="); at != std::string::npos; at = logged.find("処理コード=", at + 1))
        codes.push_back(logged.substr(at, logged.find("\r\n", at) - at));
    EXPECT_EQ(codes, (std::vector<std::string>{"処理コード=0[戻値:100]", "処理コード=0[戻値:100]",
                                               "処理コード=74[戻値:100]", "処理コード=740[戻値:200]"}));
    EXPECT_EQ(p.text_of(f.m_rsltdata), "");
    EXPECT_TRUE(driver.runs().empty());  // refused calls ask the driver nothing
}

// Types the default account into the settings group, presses
// "IPAT環境設定" and returns the box that answers.
Box store_default_account(RunningProgram& p, Form& f) {
    p.set_text(f.e_inetid, "A1B2C3D4");
    p.set_text(f.e_memberno, "12345678");
    p.set_text(f.e_pswd, "1234");
    p.set_text(f.e_pars, "5678");
    p.click(f.b_ipat_config);
    return p.next_box();
}

TEST_F(SampleProgram, ConfigStoresTheFourValuesInTheFolder) {
    Box box = store_default_account(p, f);
    EXPECT_EQ(box.text, return_value(0));
    EXPECT_EQ(box.caption, kTitle);

    // Each value under its own key, in the order of the edits.
    const std::string ini = (dir.path() / "BETPILOT.ini").string();
    auto stored = [&](const char* key) {
        char value[2048] = {};
        GetPrivateProfileStringA("IPAT", key, "", value, sizeof value, ini.c_str());
        return betpilot::decode_setting(value, betpilot::setting_key());
    };
    EXPECT_EQ(stored("INET_ID"), "A1B2C3D4");
    EXPECT_EQ(stored("MEMBER_NO"), "12345678");
    EXPECT_EQ(stored("PSWD"), "1234");
    EXPECT_EQ(stored("PARS"), "5678");

    p.set_text(f.e_pars, "");
    p.click(f.b_ipat_config);
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_ARGUMENT));
}

const char kNoticesPage[] =
    "<HTML><BODY><H2>重要なお知らせ</H2>\r\n<TABLE class=news><TBODY>\r\n"
    "<TR><TD>システムメンテナンスのお知らせ</TD></TR>\r\n"
    "</TBODY></TABLE></BODY></HTML>";

TEST_F(SampleProgram, NoticesDocumentIsShownInTheMemoAndANextCallWithoutOneEmptiesIt) {
    ASSERT_EQ(store_default_account(p, f).text, return_value(0));

    driver.queue_page(kNoticesPage);
    send(f.cb_proccd, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(p.text_of(f.cb_proccd), "120:重要なお知らせ");
    const std::string log = dir.base() + "call.log";
    p.set_text(f.e_log, log);
    p.click(f.b_ipat_call);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.m_rsltdata),
              "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n"
              "  <important_news>システムメンテナンスのお知らせ</important_news>\r\n</ipat>\r\n");
    EXPECT_EQ(driver.runs().size(), 1u);
    EXPECT_NE(read_file(log).find("処理コード=120[戻値:0]\r\n"), std::string::npos);

    // A refused call returns no document: the memo is emptied.
    p.set_text(f.cb_proccd, "");
    p.click(f.b_ipat_call);
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_ARGUMENT));
    EXPECT_EQ(p.text_of(f.m_rsltdata), "");

    // A document that would not fit the 65535-byte buffer with its zero is
    // not written into it at all.
    p.set_text(f.m_rsltdata, "before");
    driver.queue_page("<HTML><BODY><H2>重要なお知らせ</H2>\r\n<TABLE class=news><TBODY>\r\n<TR><TD>" +
                      std::string(70000, 'x') + "</TD></TR>\r\n</TBODY></TABLE></BODY></HTML>");
    p.set_text(f.cb_proccd, "120");
    p.click(f.b_ipat_call);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.m_rsltdata), "");
    EXPECT_TRUE(p.running());
}

TEST_F(SampleProgram, XmlTabReadsOneValueOutOfAFile) {
    p.select_tab(1);

    p.click(f.b_get_xmldat);
    Box box = p.next_box();
    EXPECT_EQ(box.text, "XMLファイルを指定してください。");
    EXPECT_EQ(box.caption, kTitle);
    p.set_text(f.e_xml, dir.base() + "missing.xml");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, "XMLファイルを指定してください。");
    p.set_text(f.e_xml, dir.path().string());  // a folder is no file
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, "XMLファイルを指定してください。");

    // LF line ends and no line end at the close: read line by line all the same.
    write_file(dir.path() / "result.xml",
               "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\n<ipat>\n  <a>1 2</a>\n  <b>値</b>\n</ipat>");
    p.set_text(f.e_xml, dir.base() + "result.xml");
    p.set_text(f.e_key, "/ipat/b");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.e_data), "値");
    p.set_text(f.e_key, "/ipat/a");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.e_data), "12");

    // No match: the cleared value buffer empties the data edit.
    p.set_text(f.e_key, "/ipat/none");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.e_data), "");

    // A value that does not fit the 1024-byte buffer is not written at all.
    write_file(dir.path() / "long.xml", "<ipat>\r\n  <a>" + std::string(1024, 'x') + "</a>\r\n</ipat>\r\n");
    p.set_text(f.e_xml, dir.base() + "long.xml");
    p.set_text(f.e_key, "/ipat/a");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_BUFFER_SMALL));
    EXPECT_EQ(p.text_of(f.e_data), "");

    // A file that cannot be read: the error is shown and the program goes on.
    const std::string locked = dir.base() + "locked.xml";
    write_file(locked, "<ipat>\r\n</ipat>\r\n");
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    p.set_text(f.e_xml, locked);
    p.click(f.b_get_xmldat);
    box = p.next_box();
    CloseHandle(lock);
    EXPECT_EQ(box.text.rfind(locked + "\r\n", 0), 0u) << box.text;
    EXPECT_EQ(box.caption, kTitle);
    p.set_text(f.e_xml, dir.base() + "result.xml");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));  // the next box is the next press's
    EXPECT_EQ(p.text_of(f.e_data), "12");
}

// On a system whose code page is not 932 (the tests run under an English
// locale) the Japanese of the form and of its boxes reaches the screen as
// the right characters: read here in UTF-16, as a person sees it.
TEST_F(SampleProgram, JapaneseShowsRightUnderAnEnglishLocale) {
    ASSERT_NE(GetACP(), 932u) << "this test means a system whose code page is not Japanese";
    auto wide = [](HWND w) {
        wchar_t text[256] = {};
        GetWindowTextW(w, text, 256);
        return std::wstring(text);
    };
    EXPECT_EQ(wide(p.window()), L"BETPILOT Library 利用サンプルプログラム");
    EXPECT_EQ(wide(p.at(f.call, "Static", 8, 24)), L"処理コード：");
    EXPECT_EQ(wide(f.b_ipat_call), L"IPAT機能呼び出し");

    p.select_tab(1);
    p.click(f.b_get_xmldat);
    Box box = p.next_box();
    EXPECT_EQ(betpilot::win32::widen(box.text), L"XMLファイルを指定してください。");
}

TEST_F(SampleProgramWithoutLibrary, MissingLibraryIsReportedAndNothingElseHappens) {
    p.set_text(f.m_rsltdata, "kept");
    p.click(f.b_ipat_call);
    Box box = p.next_box();
    EXPECT_EQ(box.text, "DLLの読み込みに失敗しました。[BETPILOT.DLL]");
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(p.text_of(f.m_rsltdata), "kept");

    p.click(f.b_ipat_config);
    EXPECT_EQ(p.next_box().text, "DLLの読み込みに失敗しました。[BETPILOT.DLL]");

    // The load message comes before the file check, and is the only one: the
    // next box is the next press's.
    p.select_tab(1);
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, "DLLの読み込みに失敗しました。[BETPILOT.DLL]");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, "DLLの読み込みに失敗しました。[BETPILOT.DLL]");
}

// Started in the package's root, which holds no library: the program takes
// the one of its own architecture from x86\ (x64\), and that folder, where
// its driver lies, is the base directory. The program and the library are
// the build's, or the unpacked package's when BETPILOT_PACKAGE names its
// root (the package's own test).
TEST(SampleProgramInThePackage, TakesTheLibraryOfItsArchitectureWithItsFolder) {
    const std::string package = betpilot::testing::env_var("BETPILOT_PACKAGE");
    const char* folder = sizeof(void*) == 4 ? "x86" : "x64";
    const fs::path from = package.empty() ? program_directory() : fs::path(package);
    TempDir root;
    const fs::path arch = root.path() / folder;
    fs::create_directory(arch);
    fs::copy_file((package.empty() ? from : from / folder) / "BETPILOT.DLL", arch / "BETPILOT.DLL");
    ScriptedDriver driver{arch};
    RunningProgram p(root.path(), Library::None, from);
    ASSERT_TRUE(p.window());
    Form f(p);
    EXPECT_EQ(store_default_account(p, f).text, return_value(0));  // no box of a missing library or driver
    EXPECT_TRUE(fs::exists(arch / "BETPILOT.ini"));
    EXPECT_FALSE(fs::exists(root.path() / "BETPILOT.ini"));
}

TEST_F(SampleProgramWithStub, PlainEntryPointsGetTheFormsTextsAndTheLibraryIsUnloadedAfterEveryPress) {
    const fs::path calls = dir.path() / "stub_calls.txt";
    // The stub records its unloading after the box of the press is closed.
    auto wait_for_calls = [&](const std::string& expected) {
        for (DWORD waited = 0; read_file(calls) != expected && waited < kPatienceMs; waited += 20) Sleep(20);
        return read_file(calls);
    };

    p.set_text(f.cb_proccd, "740 and more");
    p.set_text(f.e_procdata, "bets file.csv");
    p.set_text(f.e_log, "call.log");
    p.click(f.b_ipat_call);
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_DRIVER));
    EXPECT_EQ(p.text_of(f.m_rsltdata), "<ipat>\r\n  <a>1</a>\r\n</ipat>\r\n");
    std::string expected = "load\nipat_call 740 1 [bets file.csv] [call.log]\nunload\n";
    EXPECT_EQ(wait_for_calls(expected), expected);

    // The stub has no ipat_config: the address message, and no return value
    // (the next box is the next press's).
    p.click(f.b_ipat_config);
    EXPECT_EQ(p.next_box().text, "DLL関数のアドレス取得に失敗しました。[BETPILOT.DLL:ipat_config]");
    expected += "load\nunload\n";
    EXPECT_EQ(wait_for_calls(expected), expected);

    write_file(dir.path() / "in.xml", "<ipat>\n  <a>1 2</a>\r</ipat>");
    p.select_tab(1);
    p.set_text(f.e_xml, dir.base() + "in.xml");
    p.set_text(f.e_key, "/ipat/a");
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));
    EXPECT_EQ(p.text_of(f.e_data), "stub value");
    expected += "load\nget_xmldat [<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n] [/ipat/a]\nunload\n";
    EXPECT_EQ(wait_for_calls(expected), expected);

    // A key longer than the key buffer reaches the library cut to 1023 bytes.
    p.set_text(f.e_key, std::string(1500, 'k'));
    p.click(f.b_get_xmldat);
    EXPECT_EQ(p.next_box().text, return_value(0));
    expected += "load\nget_xmldat [<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n] [" + std::string(1023, 'k') + "]\nunload\n";
    EXPECT_EQ(wait_for_calls(expected), expected);
}

// The file dialog's name field: a combo box in the newer dialog, an edit in
// the older one.
HWND file_name_field(HWND dialog) {
    HWND w = GetDlgItem(dialog, 0x47c);        // cmb13
    return w ? w : GetDlgItem(dialog, 0x480);  // edt1
}

TEST_F(SampleProgram, ChoosingAFileInAnotherFolderMakesItTheLibrarysBaseDirectory) {
    fs::create_directory(dir.path() / "other");
    write_file(dir.path() / "other" / "bets.csv", "x\r\n");

    // Cancelled: nothing changes.
    p.set_text(f.e_log, "unchanged");
    p.click(f.b_open_log);
    HWND dialog = p.wait_for_dialog();
    ASSERT_TRUE(dialog);
    p.close_dialog(dialog, IDCANCEL);
    EXPECT_EQ(p.text_of(f.e_log), "unchanged");

    // Into the other folder first, then the file, as a person would.
    p.click(f.b_open_procdata);
    dialog = p.wait_for_dialog();
    ASSERT_TRUE(dialog);
    HWND name = file_name_field(dialog);
    ASSERT_TRUE(name);
    p.set_text(name, (dir.path() / "other").string());
    send(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(IsWindow(dialog));  // a folder is opened, not chosen
    p.set_text(name, "bets.csv");
    p.close_dialog(dialog, IDOK);
    const std::string chosen = (dir.path() / "other" / "bets.csv").string();
    EXPECT_EQ(p.text_of(f.e_procdata), chosen);

    // The next press loads the library with the chosen folder as the current
    // directory, where there is no driver.
    p.click(f.b_ipat_call);
    Box box = p.next_box();
    EXPECT_EQ(box.text.rfind("NAVIBOT.exeが見つかりません。", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("（確認ディレクトリ:" + (dir.path() / "other").string() + "\\）"), std::string::npos)
        << box.text;
    EXPECT_EQ(p.next_box().text, return_value(BETPILOT_ERR_ARGUMENT));
}

}  // namespace
