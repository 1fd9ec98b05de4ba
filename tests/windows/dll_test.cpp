// BETPILOT.DLL as a caller sees it: loaded by file name with LoadLibraryA,
// entry points looked up with GetProcAddress, message boxes read and
// dismissed the way a person would (find the box, read its text, press OK).
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "betpilot.h"
#include "test_support.h"
#include "window_text.h"

namespace {

using betpilot::testing::program_directory;
using betpilot::testing::read_file;
using betpilot::testing::TempDir;
using betpilot::testing::window_text;
using betpilot::testing::write_file;

// Watches for the library's message boxes and closes each with its OK
// button, recording caption and text.
class BoxDismisser {
  public:
    // Returns once the watching thread runs: a thread that is still starting
    // when the library's load-time box is up would wait for the loader lock,
    // which the loading thread holds until the box is closed.
    BoxDismisser() : thread_([this] { run(); }) {
        while (!running_) Sleep(1);
    }
    ~BoxDismisser() {
        stop_ = true;
        thread_.join();
    }
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    // Waits (bounded) until n boxes were seen.
    bool wait_for(size_t n) {
        for (int i = 0; i < 1000; ++i) {
            if (boxes().size() >= n) return true;
            Sleep(10);
        }
        return false;
    }

  private:
    static BOOL CALLBACK find_text(HWND child, LPARAM param) {
        if (lstrcmpiA(betpilot::testing::class_of(child).c_str(), "Static") == 0) {
            std::string text = window_text(child);
            auto* out = reinterpret_cast<std::string*>(param);
            if (text.size() > out->size()) *out = text;
        }
        return TRUE;
    }
    // A visible dialog box of this process (other programs' windows are
    // none of our business).
    static BOOL CALLBACK find_box(HWND w, LPARAM param) {
        char cls[16] = {};
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && GetClassNameA(w, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0 &&
            IsWindowVisible(w)) {
            *reinterpret_cast<HWND*>(param) = w;
            return FALSE;
        }
        return TRUE;
    }
    void run() {
        running_ = true;
        while (!stop_) {
            HWND box = nullptr;
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
            if (box && IsWindowVisible(box)) {
                std::string text;
                EnumChildWindows(box, find_text, reinterpret_cast<LPARAM>(&text));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    boxes_.push_back({window_text(box), text});
                }
                HWND ok = GetDlgItem(box, IDOK);
                if (ok)
                    SendMessageA(ok, BM_CLICK, 0, 0);
                else
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(10);
            }
            Sleep(10);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

// Loads the DLL with dir as the current directory, as a caller must.
class LoadedLibrary {
  public:
    explicit LoadedLibrary(const std::string& dir) {
        char old[MAX_PATH];
        GetCurrentDirectoryA(sizeof old, old);
        SetCurrentDirectoryA(dir.c_str());
        module_ = LoadLibraryA((program_directory() / "BETPILOT.DLL").string().c_str());
        SetCurrentDirectoryA(old);
    }
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    template <typename F>
    F proc(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

  private:
    HMODULE module_ = nullptr;
};

TEST(Dll, ExportsTheEntryPointsByPlainName) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    LoadedLibrary lib(dir.path().string());
    ASSERT_NE(lib.get(), nullptr);
    for (const char* name :
         {"ipat_call", "ipat_config", "get_xmldat", "get_xmldat_s", "ipat_call_s", "betpilot_last_document",
          "betpilot_last_advice", "betpilot_last_votes", "betpilot_check_bets", "betpilot_set_message_handler",
          "betpilot_set_progress_handler", "betpilot_result_text", "betpilot_settle_vote", "betpilot_journal_text",
          "betpilot_interrupt", "betpilot_version"})
        EXPECT_NE(GetProcAddress(lib.get(), name), nullptr) << name;
    // The version the library says is the one of its resources and its header.
    auto version = lib.proc<betpilot_version_fn>("betpilot_version");
    ASSERT_TRUE(version);
    EXPECT_STREQ(version(), BETPILOT_VERSION_TEXT);
    EXPECT_STREQ(version(), BETPILOT_VERSION);
    EXPECT_EQ(GetProcAddress(lib.get(), "ipat_call@20"), nullptr);
    EXPECT_EQ(GetProcAddress(lib.get(), "_ipat_call@20"), nullptr);
}

TEST(Dll, MissingDriverIsShownInABoxAtLoad) {
    TempDir dir;
    BoxDismisser dismisser;
    LoadedLibrary lib(dir.path().string());
    ASSERT_NE(lib.get(), nullptr);  // loading still succeeds
    ASSERT_TRUE(dismisser.wait_for(1));
    auto boxes = dismisser.boxes();
    EXPECT_EQ(boxes[0].caption, "Betpilot");
    // The static control shows the single LF as a line break; compare the text
    // around it.
    std::string text = boxes[0].text;
    EXPECT_EQ(text.rfind("NAVIBOT.exeが見つかりません。", 0), 0u) << text;
    EXPECT_NE(text.find("（確認ディレクトリ:" + dir.base() + "）"), std::string::npos) << text;
}

struct Told {
    std::vector<std::string> texts;
};
void BETPILOT_CALL remember(void* told, const char* text, int32_t) { static_cast<Told*>(told)->texts.push_back(text); }

// A program that runs alone asks for no box at all (here by the
// environment, before the library is loaded): the missing driver is told to
// the first call's handler and log, and the call returns at once.
TEST(Dll, UnattendedTheMissingDriverReachesTheFirstCallNotABox) {
    TempDir dir;
    BoxDismisser dismisser;
    SetEnvironmentVariableA("BETPILOT_UNATTENDED", "1");
    LoadedLibrary lib(dir.path().string());
    SetEnvironmentVariableA("BETPILOT_UNATTENDED", nullptr);
    ASSERT_NE(lib.get(), nullptr);
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto call = lib.proc<betpilot_ipat_call_fn>("ipat_call");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    ASSERT_TRUE(config && call && handler);
    ASSERT_EQ(config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    Told told;
    handler(remember, &told);
    const std::string log = dir.base() + "call.log";
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof old, old);
    SetCurrentDirectoryA(dir.path().string().c_str());
    char buffer[64] = {};
    EXPECT_EQ(call(740, 2, "", buffer, log.c_str()), BETPILOT_ERR_DRIVER);
    SetCurrentDirectoryA(old);
    handler(nullptr, nullptr);
    ASSERT_GE(told.texts.size(), 2u);
    EXPECT_EQ(told.texts[0].rfind("NAVIBOT.exeが見つかりません。", 0), 0u) << told.texts[0];
    EXPECT_NE(told.texts[1].find("アプリケーション実行に失敗しました"), std::string::npos) << told.texts[1];
    const std::string logged = read_file(log);
    EXPECT_NE(logged.find("メッセージ: NAVIBOT.exeが見つかりません。"), std::string::npos) << logged;
    // A box would have stopped the call until the dismisser closed it, and
    // been recorded.
    EXPECT_TRUE(dismisser.boxes().empty()) << dismisser.boxes()[0].text;
}

TEST(Dll, ConfigCallAndXmlThroughTheEntryPoints) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto call = lib.proc<betpilot_ipat_call_fn>("ipat_call");
    auto xmldat = lib.proc<betpilot_get_xmldat_fn>("get_xmldat");
    ASSERT_TRUE(config && call && xmldat);

    // The settings file goes to the base directory, whatever the current one.
    EXPECT_EQ(config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    std::string ini = read_file(dir.path() / "BETPILOT.ini");
    EXPECT_NE(ini.find("[IPAT]"), std::string::npos);
    EXPECT_NE(ini.find("PARS="), std::string::npos);
    EXPECT_EQ(config("", "1", "2", "3"), BETPILOT_ERR_ARGUMENT);

    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    const std::string log = dir.base() + "call.log";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(call(999, 1, "", buffer, ""), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(call(110, 3, "", buffer, log.c_str()), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(buffer[0], 0);
    std::string logged = read_file(log);
    EXPECT_NE(logged.find("処理データ:[]\r\n"), std::string::npos);
    EXPECT_NE(logged.find("処理コード=110[戻値:100]\r\n"), std::string::npos);

    char value[64] = {};
    EXPECT_EQ(xmldat("<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n", "/ipat/a", value), 0);
    EXPECT_STREQ(value, "12");
}

TEST(Dll, RefusedSettingsWriteIsShownInABox) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    // The settings file is a folder here, so it cannot be written.
    std::filesystem::create_directory(dir.path() / "BETPILOT.ini");
    BoxDismisser dismisser;
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    EXPECT_EQ(config("A", "1", "2", "3"), BETPILOT_ERR_EXCEPTION);
    ASSERT_TRUE(dismisser.wait_for(1));
    EXPECT_EQ(dismisser.boxes()[0].text, dir.base() + "BETPILOT.ini に書き込めません");
    EXPECT_EQ(dismisser.boxes()[0].caption, "Betpilot");
}

BOOL CALLBACK find_progress_window(HWND w, LPARAM found) {
    if (betpilot::testing::class_of(w) != "Tf_web") return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

// The progress window of this thread (the library's, hidden between calls).
HWND progress_window() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_progress_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

using Steps = std::vector<std::pair<std::string, int32_t>>;

void BETPILOT_CALL record_step(void* steps, const char* text, int32_t percent) {
    static_cast<Steps*>(steps)->push_back({text, percent});
}

// Under a code page other than 932 the library's Japanese reaches the
// screen right: the progress window's status line (read as a person sees
// it, in UTF-16; the boxes are read in the tests above), and every step
// reaches a host's progress handler.
TEST(EnglishLocale, ProgressWindowAndProgressHandlerShowTheSteps) {
    ASSERT_NE(GetACP(), 932u) << "this test means a system whose code page is not Japanese";
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto call = lib.proc<betpilot_ipat_call_fn>("ipat_call");
    auto set_progress = lib.proc<betpilot_set_progress_handler_fn>("betpilot_set_progress_handler");
    ASSERT_TRUE(config && call && set_progress);
    ASSERT_EQ(config("A1B2C3D4", "12345678", "1234", "5678"), 0);

    Steps steps;
    set_progress(record_step, &steps);
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof old, old);
    SetCurrentDirectoryA(dir.path().string().c_str());
    char buffer[16] = {};
    EXPECT_EQ(call(220, 2, "", buffer, ""), 0);  // accepted, no page
    SetCurrentDirectoryA(old);
    set_progress(nullptr, nullptr);
    EXPECT_EQ(steps, (Steps{{"IPAT制御開始", 0}, {"IPAT制御終了", 100}}));

    HWND window = progress_window();
    ASSERT_NE(window, nullptr);
    HWND status = FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
    ASSERT_NE(status, nullptr);
    wchar_t text[64] = {};
    SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::wstring(text), L"IPAT制御終了");
}

// The progress window's title line (its static text), as a person reads it.
std::string progress_title() {
    HWND title = FindWindowExW(progress_window(), nullptr, L"STATIC", nullptr);
    if (!title) return std::string();
    wchar_t text[128] = {};
    GetWindowTextW(title, text, 128);
    return betpilot::win32::narrow(text);
}

// A caller that keeps the DLL beside its program and makes another folder,
// the base directory, current: the title carries the date of the DLL it
// loaded, and no box stops a call.
TEST(Dll, TitleDateIsTheLoadedLibrarysFromAnyFolder) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    ASSERT_FALSE(std::filesystem::exists(dir.path() / "BETPILOT.DLL"));
    BoxDismisser dismisser;
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto call = lib.proc<betpilot_ipat_call_fn>("ipat_call");
    ASSERT_TRUE(config && call);
    ASSERT_EQ(config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof old, old);
    SetCurrentDirectoryA(dir.path().string().c_str());
    char buffer[16] = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(220, 2, "", buffer, ""), 0);
    SetCurrentDirectoryA(old);
    EXPECT_TRUE(dismisser.boxes().empty()) << dismisser.boxes()[0].text;

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(
        GetFileAttributesExW((program_directory() / "BETPILOT.DLL").wstring().c_str(), GetFileExInfoStandard, &data));
    FILETIME local{};
    SYSTEMTIME t{};
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &t);
    char want[64];
    snprintf(want, sizeof want, "BETPILOT Library Version %04u.%02u.%02u", t.wYear, t.wMonth, t.wDay);
    EXPECT_EQ(progress_title(), want);
}

// Every program and library of the package carries the project's version,
// its product name and a description.
TEST(VersionInfo, EveryShippedBinaryCarriesIt) {
    for (const char* file : {"BETPILOT.DLL", "NAVIBOT.exe", "BETPILOT_Sample.exe", "betpilot.exe"}) {
        SCOPED_TRACE(file);
        const std::wstring path = (program_directory() / file).wstring();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
        auto value = [&](const wchar_t* name) {
            wchar_t* text = nullptr;
            UINT length = 0;
            const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
            if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) || !text)
                return std::string();
            return betpilot::win32::narrow(text);
        };
        EXPECT_EQ(value(L"FileVersion"), BETPILOT_VERSION_TEXT);
        EXPECT_EQ(value(L"ProductVersion"), BETPILOT_VERSION_TEXT);
        EXPECT_EQ(value(L"ProductName"), "BETPILOT");
        EXPECT_EQ(value(L"OriginalFilename"), file);
        EXPECT_FALSE(value(L"FileDescription").empty());
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(numbers, BETPILOT_VERSION_TEXT);
    }
}

}  // namespace
